// The copy plug-in's two exports: the same Camera_Create and Camera_Delete as
// the module's, over the copying back-end, so that a host (vxcam snap, the
// tests) reaches that back-end by loading a file, as it loads any module. A
// file of its own: the module itself keeps creating the circular back-end.
#include <QDebug>

#include "camerabitflowci.h"
#include "vxcamera/icameraobject.h"

#if defined(_WIN32)
#define VXCAM_EXPORT extern "C" __declspec(dllexport)
#else
#define VXCAM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

VXCAM_EXPORT ICameraObject* Camera_Create(VX_CAMERA_OPTION* pOption, IPoolCallback* pCallback)
{
    if (pOption == nullptr) {
        // The camera reads its whole configuration from the record: there is no camera without one.
        qCritical() << "no camera option record given" << " - " << "Camera_Create";
        return nullptr;
    }
    return new CCameraBitflowCi(pOption, pCallback);
}

VXCAM_EXPORT void Camera_Delete(ICameraObject* pCamera)
{
    if (pCamera != nullptr)
        static_cast<CCameraBitflow*>(pCamera)->Destroy();
}
