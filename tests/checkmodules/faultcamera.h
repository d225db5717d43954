// A camera that wraps one of the real module's and breaks the contract in one
// chosen way, so that each case of vxcam check can be seen to fail.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

#include "vxcamera/icameraobject.h"

namespace vxcheck {

enum class Fault {
    None,
    DropFrame,          // every seventh frame never reaches the host
    StopNotStopping,    // IStopCamera reports stopped and leaves the camera running
    StartNothing,       // IStartCamera reports started and starts nothing
    WrongSize,          // nImageSize one line more than the geometry
    SecondOpenRefused,  // every open after the first answers 0
    CloseHangs,         // ICloseCamera never returns
    SerialSilent,       // ISerialCommand sends nothing
    FrameTwice,         // every fifth frame delivered twice
    FrameAfterStop      // the last frame delivered again just after IStopCamera returned
};

// The fault of a name ("drop-frame", ... "none"); false for an unknown name.
bool faultOfName(const QString& name, Fault* fault);

class FaultCamera : public ICameraObject
{
public:
    FaultCamera(VX_CAMERA_OPTION* option, IPoolCallback* host, Fault fault, VxCameraCreateFn create,
                VxCameraDeleteFn destroy);
    ~FaultCamera() override;
    bool valid() const { return m_inner != nullptr; }

    int IOpenCamera() override;
    void ICloseCamera() override;
    int IStartCamera() override;
    void IStopCamera() override;
    void IEnableSendFrame() override { m_inner->IEnableSendFrame(); }
    void IDisableSendFrame() override { m_inner->IDisableSendFrame(); }
    int ISnapCamera(emVxTriggerDirection direction) override;
    void ISerialCommand(SerialCommand* command) override;

private:
    // Hands the inner camera's frames on, as this camera's.
    class Relay : public IPoolCallback
    {
    public:
        explicit Relay(FaultCamera& owner) : m_owner(owner) {}
        void IOnNewFrame(ICameraObject* inner) override { m_owner.onInnerFrame(inner); }

    private:
        FaultCamera& m_owner;
    };

    void onInnerFrame(ICameraObject* inner);
    void deliver();
    // What an operation changed, copied from the inner camera.
    void pullState();
    void pullGeometry();
    void pushHostFields();
    void joinLate();

    Fault m_fault;
    IPoolCallback* m_host;
    Relay m_relay;
    VxCameraDeleteFn m_destroy;
    ICameraObject* m_inner = nullptr;
    int m_opens = 0;
    std::atomic<int> m_frames{0};
    std::mutex m_lastMutex;
    QByteArray m_last;  // the last frame, for FrameAfterStop
    std::thread m_late;
};

}  // namespace vxcheck
