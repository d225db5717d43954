// The fault module's two exports: Camera_Create loads the real module (the
// file in VXCAM_CHECK_INNER_MODULE, else the one this build made) and wraps
// its camera with the fault named in VXCAM_CHECK_FAULT ("none" when unset).
#include <QDebug>
#include <QString>

#include "faultcamera.h"
#include "vxcamera/moduleloader.h"

#if defined(_WIN32)
#define VXCHECK_EXPORT extern "C" __declspec(dllexport)
#else
#define VXCHECK_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

vxcamera::ModuleLoader* innerModule()
{
    static vxcamera::ModuleLoader* loader = [] {
        auto* module = new vxcamera::ModuleLoader;  // kept loaded for the process's life
        QString path = qEnvironmentVariable("VXCAM_CHECK_INNER_MODULE");
        if (path.isEmpty())
            path = QStringLiteral(VXCHECK_INNER_MODULE);
        if (!module->loadFile(path))
            qCritical() << "fault module:" << module->errorString();
        return module;
    }();
    return loader;
}

}  // namespace

VXCHECK_EXPORT ICameraObject* Camera_Create(VX_CAMERA_OPTION* pOption, IPoolCallback* pCallback)
{
    vxcheck::Fault fault = vxcheck::Fault::None;
    const QString name = qEnvironmentVariable("VXCAM_CHECK_FAULT", QStringLiteral("none"));
    if (!vxcheck::faultOfName(name, &fault)) {
        qCritical() << "fault module: no fault" << name;
        return nullptr;
    }
    vxcamera::ModuleLoader* inner = innerModule();
    if (pOption == nullptr || !inner->loaded())
        return nullptr;
    auto* camera = new vxcheck::FaultCamera(pOption, pCallback, fault, inner->create(), inner->destroy());
    if (!camera->valid()) {
        delete camera;
        return nullptr;
    }
    return camera;
}

VXCHECK_EXPORT void Camera_Delete(ICameraObject* pCamera)
{
    delete static_cast<vxcheck::FaultCamera*>(pCamera);
}
