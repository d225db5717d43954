// Finding and loading the camera module (and the copy plug-in).
#include "moduleloading.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// The build names the files and where an install puts them, relative to the
// programs' folder.
#ifndef VXHOST_MODULE_FILE
#define VXHOST_MODULE_FILE "vxCam_110d.so"
#endif
#ifndef VXHOST_COPY_PLUGIN_FILE
#define VXHOST_COPY_PLUGIN_FILE "vxcam_copy.so"
#endif
#ifndef VXHOST_INSTALLED_MODULE_DIR
#define VXHOST_INSTALLED_MODULE_DIR "../lib/vxcamera"
#endif
#ifndef VXHOST_INSTALLED_COPY_PLUGIN_DIR
#define VXHOST_INSTALLED_COPY_PLUGIN_DIR "../lib/vxcam"
#endif

namespace vxhost {

namespace {

// Must match the start of the loader's own error text. If that wording changes, addHint stops
// matching and the hint silently disappears.
const char kNotFound[] = "camera module not found";

// Other load errors stay as they are, since the advice to name a path fits only a module that was
// not found.
void addHint(QString* error)
{
    if (error->startsWith(QLatin1String(kNotFound)))
        *error += QStringLiteral("; give one with --module PATH or VXCAM_MODULE");
}

}  // namespace

QString moduleFileName()
{
    return QStringLiteral(VXHOST_MODULE_FILE);
}

QString copyPluginFileName()
{
    return QStringLiteral(VXHOST_COPY_PLUGIN_FILE);
}

// Builds paths without looking at the disk; an empty name means the camera module. With the
// default settings and programs in /opt/app/bin, the module gives /opt/app/lib/vxCam_110d.so, then
// /opt/app/lib/vxcamera/vxCam_110d.so. Needs a QCoreApplication to exist, for the programs'
// folder.
QStringList Module::defaultCandidates(const QString& fileName)
{
    const bool copy = fileName == copyPluginFileName();
    const QString file = fileName.isEmpty() ? moduleFileName() : fileName;
    const QString installed = QStringLiteral("%1/").arg(QLatin1String(
        copy ? VXHOST_INSTALLED_COPY_PLUGIN_DIR : VXHOST_INSTALLED_MODULE_DIR));
    const QDir programDir(QCoreApplication::applicationDirPath());
    QStringList candidates;
    candidates << QDir::cleanPath(programDir.filePath(QStringLiteral("../lib/") + file));
    candidates << QDir::cleanPath(programDir.filePath(installed + file));
    // The two paths are the same when the install folder is ../lib itself; cleanPath has made them
    // comparable as text.
    candidates.removeDuplicates();
    return candidates;
}

bool Module::load(const QString& given, QString* error)
{
    if (m_loader.load(given, defaultCandidates()))
        return true;
    *error = m_loader.errorString();
    addHint(error);
    return false;
}

bool Module::loadCopyPlugin(const QString& given, QString* error)
{
    // A path the user gave is the only one tried: falling back to another copy would hide a
    // mistyped name.
    if (!given.isEmpty()) {
        if (m_loader.loadFile(given))
            return true;
        *error = m_loader.errorString();
        return false;
    }
    const QString file = copyPluginFileName();
    // Order matters, as the first file found wins: beside the program, then the lib folder, then
    // the install folder.
    QStringList candidates = vxcamera::modulePathsBesideProgram(file) + defaultCandidates(file);
    candidates.removeDuplicates();
    for (const QString& candidate : candidates) {
        // The first candidate that exists decides. If it does not load, the search ends with the
        // loader's reason, instead of going on to a different copy or reporting that none was
        // found.
        if (QFileInfo(candidate).isFile()) {
            if (m_loader.loadFile(candidate))
                return true;
            *error = m_loader.errorString();
            return false;
        }
    }
    *error = QStringLiteral("the copy plug-in %1 was not found (looked for %2); give one with --module PATH")
                 .arg(file, candidates.join(QStringLiteral(", ")));
    return false;
}

// Null when no module is loaded. m_loader.create() only fetches the module's function; the second
// pair of brackets calls it.
ICameraObject* Module::create(VX_CAMERA_OPTION* option, IPoolCallback* callback) const
{
    return m_loader.loaded() ? m_loader.create()(option, callback) : nullptr;
}

// Hands the camera to the loaded module's own destroy function, so the module that made it must
// still be loaded; without one the call does nothing.
void Module::destroy(ICameraObject* camera) const
{
    if (m_loader.loaded())
        m_loader.destroy()(camera);
}

}  // namespace vxhost
