// The camera module as vxcam sees it: found and loaded by the contract's
// loader (--module, then VXCAM_MODULE, then beside vxcam), reached through its
// two exports.
#pragma once

#include <QString>
#include <QStringList>

#include "vxcamera/icameraobject.h"
#include "vxcamera/moduleloader.h"

namespace vxcam {

class Module
{
public:
    // Where vxcam looks when neither --module nor VXCAM_MODULE names a file, in
    // order: the build tree's lib folder beside bin, then the installed location.
    static QStringList defaultCandidates();

    // Loads `path`, or VXCAM_MODULE, or the first default candidate that
    // exists. False with *error naming what failed.
    bool load(const QString& path, QString* error);

    QString path() const { return m_loader.fileName(); }
    ICameraObject* create(VX_CAMERA_OPTION* option, IPoolCallback* callback) const;
    void destroy(ICameraObject* camera) const;

private:
    vxcamera::ModuleLoader m_loader;
};

}  // namespace vxcam
