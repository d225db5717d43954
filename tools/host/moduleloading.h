// The camera module as a host program finds and loads it, through the
// contract's loader (vxcamera/moduleloader.h, the installed public face):
// the path given (--module), else VXCAM_MODULE, else beside the program
// (<bin>/, <bin>/../lib/vxcamera/, <bin>/../lib/), else where this build puts
// it (its lib folder beside bin, and the installed location). A path given or
// named by VXCAM_MODULE that is not there is an error: nothing else is tried.
#pragma once

#include <QString>
#include <QStringList>

#include "vxcamera/icameraobject.h"
#include "vxcamera/moduleloader.h"

namespace vxhost {

// The module's file name in this build ("vxCam_110d.so", "vxCam_110d.dll").
QString moduleFileName();
// The copy plug-in's: the same two exports over the copying back-end, for
// vxcam snap and the tests; never installed as the module.
QString copyPluginFileName();

class Module
{
public:
    // Where a host looks when neither the path given nor VXCAM_MODULE names a
    // file, after the places beside the program: the build tree's lib folder
    // beside bin, then the installed location. For the module by default, or
    // for the file `fileName` (the copy plug-in's, say).
    static QStringList defaultCandidates(const QString& fileName = QString());

    // Loads `given`, else VXCAM_MODULE, else the first default place holding
    // the module. False with *error in one line; a module not found says where
    // it looked and "; give one with --module PATH or VXCAM_MODULE".
    bool load(const QString& given, QString* error);
    // Loads `given`, else the copy plug-in from the places beside the program
    // and the default ones. VXCAM_MODULE names the module, not this plug-in, so
    // it is not read.
    bool loadCopyPlugin(const QString& given, QString* error);

    bool loaded() const { return m_loader.loaded(); }
    QString path() const { return m_loader.fileName(); }
    VxCameraCreateFn createFunction() const { return m_loader.create(); }
    VxCameraDeleteFn deleteFunction() const { return m_loader.destroy(); }
    // Camera_Create and Camera_Delete; null and nothing while not loaded.
    ICameraObject* create(VX_CAMERA_OPTION* option, IPoolCallback* callback) const;
    void destroy(ICameraObject* camera) const;

private:
    vxcamera::ModuleLoader m_loader;
};

}  // namespace vxhost
