// The plug-in's two exported functions: nothing else leaves the module.
#include <QDebug>
#include <QString>

#include "camerabitflowbi.h"
#include "vxcamera/icameraobject.h"

#if defined(_WIN32)
#define VXCAM_EXPORT extern "C" __declspec(dllexport)
#else
#define VXCAM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

VXCAM_EXPORT ICameraObject* Camera_Create(VX_CAMERA_OPTION* pOption, IPoolCallback* pCallback)
{
    qDebug() << "vxCamBitflow In";
    const QString version = QString("CAM110_VERSION:%1, CAM110_BUILD_DATE:%2, BITFLOW_API:%3, BITFLOW_SDK:%4")
                                .arg(QString("v2.0.1"), 0, QLatin1Char(' '))
                                .arg(QString("2018-1-1"), 0, QLatin1Char(' '))
                                .arg(QString("BitflowBi"), 0, QLatin1Char(' '))
                                .arg(QString("G6"), 0, QLatin1Char(' '));
    qWarning() << version << "Camera_Create";
    if (pOption == nullptr) {
        // The camera reads its whole configuration from the record: there is no camera without one.
        qCritical() << "no camera option record given" << " - " << "Camera_Create";
        return nullptr;
    }
    return new CCameraBitflowBi(pOption, pCallback);
}

VXCAM_EXPORT void Camera_Delete(ICameraObject* pCamera)
{
    // Every object this module hands out is one of its two back-ends.
    if (pCamera != nullptr)
        static_cast<CCameraBitflow*>(pCamera)->Destroy();
}
