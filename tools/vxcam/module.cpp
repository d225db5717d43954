// Finding and loading the camera module.
#include "module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef VXCAM_MODULE_FILE
#define VXCAM_MODULE_FILE "vxCam_110d.so"
#endif
// Relative to the folder of the vxcam executable once installed.
#ifndef VXCAM_INSTALLED_MODULE_DIR
#define VXCAM_INSTALLED_MODULE_DIR "../lib/vxcamera"
#endif

namespace vxcam {

QStringList Module::defaultCandidates()
{
    const QDir exeDir(QCoreApplication::applicationDirPath());
    const QString file = QStringLiteral(VXCAM_MODULE_FILE);
    QStringList candidates;
    candidates << QDir::cleanPath(exeDir.filePath(QStringLiteral("../lib/") + file));
    candidates << QDir::cleanPath(
        exeDir.filePath(QStringLiteral(VXCAM_INSTALLED_MODULE_DIR "/") + file));
    candidates.removeDuplicates();
    return candidates;
}

bool Module::load(const QString& path, QString* error)
{
    QString chosen = path;
    if (chosen.isEmpty()) {
        const QStringList candidates = defaultCandidates();
        for (const QString& candidate : candidates) {
            if (QFileInfo(candidate).isFile()) {
                chosen = candidate;
                break;
            }
        }
        if (chosen.isEmpty()) {
            *error = QStringLiteral("camera module not found (looked for %1); give one with --module PATH")
                         .arg(candidates.join(QStringLiteral(", ")));
            return false;
        }
    }
    if (!QFileInfo(chosen).isFile()) {
        *error = QStringLiteral("camera module %1 does not exist").arg(chosen);
        return false;
    }
    // An absolute path keeps QLibrary from trying other names and folders.
    m_path = QFileInfo(chosen).absoluteFilePath();
    m_library.setFileName(m_path);
    if (!m_library.load()) {
        *error = QStringLiteral("cannot load camera module %1: %2").arg(m_path, m_library.errorString());
        return false;
    }
    m_create = reinterpret_cast<VxCameraCreateFn>(m_library.resolve("Camera_Create"));
    m_delete = reinterpret_cast<VxCameraDeleteFn>(m_library.resolve("Camera_Delete"));
    if (m_create == nullptr || m_delete == nullptr) {
        *error = QStringLiteral("%1 is not a camera module: it does not export %2")
                     .arg(m_path, m_create == nullptr ? QStringLiteral("Camera_Create")
                                                      : QStringLiteral("Camera_Delete"));
        return false;
    }
    return true;
}

ICameraObject* Module::create(VX_CAMERA_OPTION* option, IPoolCallback* callback) const
{
    return m_create != nullptr ? m_create(option, callback) : nullptr;
}

void Module::destroy(ICameraObject* camera) const
{
    if (m_delete != nullptr)
        m_delete(camera);
}

}  // namespace vxcam
