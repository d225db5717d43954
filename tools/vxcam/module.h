// The camera module as a host sees it: a library found beside vxcam (or named
// with --module), loaded with QLibrary, reached through its two exports.
#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>

#include "vxcamera/icameraobject.h"

namespace vxcam {

class Module
{
public:
    // Where vxcam looks when no path is given, in order: the build tree's lib
    // folder beside bin, then the installed location.
    static QStringList defaultCandidates();

    // Loads `path`, or the first default candidate that exists when it is
    // empty. False with *error naming what failed.
    bool load(const QString& path, QString* error);

    QString path() const { return m_path; }
    ICameraObject* create(VX_CAMERA_OPTION* option, IPoolCallback* callback) const;
    void destroy(ICameraObject* camera) const;

private:
    QLibrary m_library;
    QString m_path;
    VxCameraCreateFn m_create = nullptr;
    VxCameraDeleteFn m_delete = nullptr;
};

}  // namespace vxcam
