// A host as a separately built application sees the contract: this file
// includes nothing of the module but the one public header and links only
// Qt 5 Core. If it stops building, hosts stop building.
#include <vxcamera/icameraobject.h>

#include <cstdio>
#include <cstring>

namespace {

class FramePool : public IPoolCallback
{
public:
    void IOnNewFrame(ICameraObject* pCamera) override
    {
        ++frames;
        lastSize = pCamera->nImageSize;
    }
    int frames = 0;
    int lastSize = -1;
};

// Stands in for the object a module's Camera_Create would hand over.
class HostSideCamera : public ICameraObject
{
public:
    using ICameraObject::ICameraObject;
    int IOpenCamera() override { return 1; }
    void ICloseCamera() override {}
    int IStartCamera() override { bStarted = true; nCurTriggerMode = nTriggerMode; return 1; }
    void IStopCamera() override { bStarted = false; nCurTriggerMode = 0; }
    void IEnableSendFrame() override {}
    void IDisableSendFrame() override {}
};

int fail(const char* what)
{
    std::fprintf(stderr, "hostbuild: %s\n", what);
    return 1;
}

}  // namespace

int main()
{
    VX_CAMERA_OPTION option{};
    option.strCameraName = QStringLiteral("host");
    option.nPixelFormat = 1;
    FramePool pool;
    ICameraObject* camera = new HostSideCamera(&option, &pool);

    if (camera->nBitsPerPixel != 8)
        return fail("GRAY8 should give 8 bits per pixel");
    if (camera->ISnapCameraDefault() != 0)
        return fail("a camera that is not started must refuse a snap");
    camera->IStartCamera();
    if (camera->ISnapCamera(ISnapCameraDefault) != 1)
        return fail("a started camera in mode 1 must allow a snap");
    camera->pPoolCallback->IOnNewFrame(camera);
    if (pool.frames != 1 || pool.lastSize != 0)
        return fail("the pool callback did not see the camera");

    SerialCommand command;
    std::memset(&command, 0, sizeof command);
    command.nCode = SerialCmdText;
    std::memcpy(command.szText, "M=1\r", 4);
    camera->ISerialCommand(&command);

    QYdMutexHash<int, ICameraObject*> cameras;
    cameras.insert(1, camera);
    if (mapCameraKindName.value(110) != QStringLiteral("BitFlow(110)") || cameras.value(1) != camera)
        return fail("name tables or guarded hash unusable");

    delete camera;
    return 0;
}
