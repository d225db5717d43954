// The soak's host side: the plug-in loaded as a host loads it, one camera on
// one simulated board, and a callback that counts frames and checks their order.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

#include "moduleloading.h"
#include "vxcamera/icameraobject.h"

namespace soak {

class FrameCounter : public IPoolCallback
{
public:
    // Driver's thread, camera lock held: reads the stamp of normal frames.
    void IOnNewFrame(ICameraObject* pCamera) override;

    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> outOfOrder{0};  // a sequence number not above the last one

private:
    uint32_t m_last = 0;
    bool m_haveLast = false;
};

class SoakCamera
{
public:
    SoakCamera(const QString& modulePath, int board);
    ~SoakCamera();
    bool loaded() const { return m_module.loaded(); }
    QString error() const { return m_error; }

    // A new camera object in test mode, opened and started. False on failure.
    bool createAndStart();
    // Stop, close and delete, as a host ends with a camera.
    void takeDown();
    ICameraObject* camera() const { return m_camera; }

    FrameCounter counter;

private:
    vxhost::Module m_module;
    QString m_error;
    VX_CAMERA_OPTION m_option{};
    ICameraObject* m_camera = nullptr;
};

}  // namespace soak
