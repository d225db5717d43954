// Loading a camera module as a host does: find the file, load it with QLibrary
// and resolve the two exports. Header-only, Qt 5 Core.
//
// Where a host looks, in this order:
//   1. the path the host was given (its --module option, a command-line argument);
//   2. the environment variable VXCAM_MODULE;
//   3. beside the program: <program dir>/, <program dir>/../lib/vxcamera/ and
//      <program dir>/../lib/, so a host installed in the same prefix as the module
//      finds it wherever the prefix was moved;
//   4. the places the host adds itself (e.g. where it was built against).
// A path named in 1 or 2 that is not there is an error, not a reason to look on:
// the user asked for that file.
//
//   vxcamera::ModuleLoader module;
//   if (!module.load(argc > 1 ? argv[1] : QString())) { print module.errorString(); }
//   ICameraObject* camera = module.create()(&option, &callback);
//   ...
//   module.destroy()(camera);
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QString>
#include <QStringList>

#include "vxcamera/icameraobject.h"

namespace vxcamera {

#if defined(_WIN32)
constexpr const char kModuleFileName[] = "vxCam_110d.dll";
#else
constexpr const char kModuleFileName[] = "vxCam_110d.so";
#endif
constexpr const char kModuleEnvironment[] = "VXCAM_MODULE";

// The module's file in the places beside the running program (step 3 above).
// Needs a QCoreApplication, whose applicationDirPath() it reads.
inline QStringList modulePathsBesideProgram(const QString& fileName = QLatin1String(kModuleFileName))
{
    const QDir dir(QCoreApplication::applicationDirPath());
    QStringList paths;
    for (const char* relative : {"", "../lib/vxcamera/", "../lib/"})
        paths << QDir::cleanPath(dir.filePath(QLatin1String(relative) + fileName));
    paths.removeDuplicates();
    return paths;
}

// Resolves Camera_Create and Camera_Delete in `library`, loading it first.
// False with *error saying what failed ("cannot load camera module <path>:
// <loader's reason>", "<path> is not a camera module: it does not export ...").
inline bool resolveModule(QLibrary& library, VxCameraCreateFn* create, VxCameraDeleteFn* destroy, QString* error)
{
    *create = nullptr;
    *destroy = nullptr;
    if (!library.load()) {
        *error = QStringLiteral("cannot load camera module %1: %2").arg(library.fileName(), library.errorString());
        return false;
    }
    *create = reinterpret_cast<VxCameraCreateFn>(library.resolve("Camera_Create"));
    *destroy = reinterpret_cast<VxCameraDeleteFn>(library.resolve("Camera_Delete"));
    if (*create == nullptr || *destroy == nullptr) {
        *error = QStringLiteral("%1 is not a camera module: it does not export %2")
                     .arg(library.fileName(),
                          *create == nullptr ? QStringLiteral("Camera_Create") : QStringLiteral("Camera_Delete"));
        *create = nullptr;
        *destroy = nullptr;
        return false;
    }
    return true;
}

// One camera module, loaded for the life of this object (QLibrary unloads
// nothing while other QLibrary objects still hold the same file).
class ModuleLoader
{
public:
    // Loads exactly `path` (made absolute, so QLibrary tries no other names).
    bool loadFile(const QString& path)
    {
        m_create = nullptr;
        m_destroy = nullptr;
        if (!QFileInfo(path).isFile()) {
            m_error = QStringLiteral("camera module %1 does not exist").arg(path);
            return false;
        }
        m_library.setFileName(QFileInfo(path).absoluteFilePath());
        return resolveModule(m_library, &m_create, &m_destroy, &m_error);
    }

    // Loads the module from the first place in the order above that names or
    // holds one. `given` empty: not given. `more` are step 4.
    bool load(const QString& given = QString(), const QStringList& more = QStringList())
    {
        if (!given.isEmpty())
            return loadFile(given);
        const QString fromEnvironment = qEnvironmentVariable(kModuleEnvironment);
        if (!fromEnvironment.isEmpty()) {
            if (loadFile(fromEnvironment))
                return true;
            m_error = QStringLiteral("%1: %2").arg(QLatin1String(kModuleEnvironment), m_error);
            return false;
        }
        QStringList candidates = modulePathsBesideProgram();
        candidates << more;
        candidates.removeDuplicates();
        for (const QString& candidate : candidates) {
            if (QFileInfo(candidate).isFile())
                return loadFile(candidate);
        }
        m_error = QStringLiteral("camera module not found (looked for %1)").arg(candidates.join(QStringLiteral(", ")));
        return false;
    }

    bool loaded() const { return m_create != nullptr && m_destroy != nullptr; }
    // The loaded file's absolute path (after a failed load: the last one tried).
    QString fileName() const { return m_library.fileName(); }
    // Why the last load failed, in one line.
    QString errorString() const { return m_error; }
    VxCameraCreateFn create() const { return m_create; }
    VxCameraDeleteFn destroy() const { return m_destroy; }

private:
    QLibrary m_library;
    QString m_error;
    VxCameraCreateFn m_create = nullptr;
    VxCameraDeleteFn m_destroy = nullptr;
};

}  // namespace vxcamera
