// Finding and loading the camera module.
#include "module.h"

#include <QCoreApplication>
#include <QDir>

#ifndef VXCAM_MODULE_FILE
// Supplies the default places to look for the module, leaves the loading to the contract's loader
// and guards its two entry points against use before a successful load.
#define VXCAM_MODULE_FILE "vxCam_110d.so"
#endif
// Relative to the folder of the vxcam executable once installed.
#ifndef VXCAM_INSTALLED_MODULE_DIR
#define VXCAM_INSTALLED_MODULE_DIR "../lib/vxcamera"
#endif

namespace vxcam {

// For a program in /opt/app/bin the built-in names give /opt/app/lib/vxCam_110d.so, then
// /opt/app/lib/vxcamera/vxCam_110d.so. Duplicates are removed because a build may set both folders
// alike.
QStringList Module::defaultCandidates()
{
    const QDir exeDir(QCoreApplication::applicationDirPath());
    const QString file = QStringLiteral(VXCAM_MODULE_FILE);
    QStringList candidates;
    candidates << QDir::cleanPath(exeDir.filePath(QStringLiteral("../lib/") + file));
    candidates << QDir::cleanPath(exeDir.filePath(QStringLiteral(VXCAM_INSTALLED_MODULE_DIR "/") + file));
    candidates.removeDuplicates();
    return candidates;
}

bool Module::load(const QString& path, QString* error)
{
    if (m_loader.load(path, defaultCandidates()))
        return true;
    *error = m_loader.errorString();
    // The hint depends on the loader's exact wording; other failures, where a file was found, keep
    // their message unchanged.
    if (error->startsWith(QLatin1String("camera module not found")))
        *error += QStringLiteral("; give one with --module PATH or VXCAM_MODULE");
    return false;
}

// Gives null when nothing is loaded, so callers must check the result.
ICameraObject* Module::create(VX_CAMERA_OPTION* option, IPoolCallback* callback) const
{
    return m_loader.loaded() ? m_loader.create()(option, callback) : nullptr;
}

void Module::destroy(ICameraObject* camera) const
{
    if (m_loader.loaded())
        m_loader.destroy()(camera);
}

}  // namespace vxcam
