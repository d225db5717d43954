// The check's frame callback: what IOnNewFrame saw of each frame, and a way to
// wait for frames while the thread that owns the camera runs its event loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform.h"
#include "vxcamera/icameraobject.h"

namespace vxcam::check {

using Clock = std::chrono::steady_clock;

// What one IOnNewFrame call showed.
struct SeenFrame {
    Clock::time_point at;
    bool ownCamera = false;  // called with the camera Camera_Create returned
    bool hasData = false;    // pFrameData was not null
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;
    int32_t imageSize = 0;
    int32_t pixelFormat = 0;
    uint32_t frameCount = 0;
    bool stamped = false;
    FrameStamp stamp;
    unsigned char first[6] = {};
    uint64_t sum = 0;  // of every byte read, so each one was read
};

class FrameWatch : public IPoolCallback
{
public:
    explicit FrameWatch(const Platform& platform) : m_platform(platform) {}

    // The camera whose frames are expected (others count as foreign).
    void setCamera(ICameraObject* camera);
    // Runs inside IOnNewFrame after the frame is noted, on the calling thread.
    void setAction(std::function<void(ICameraObject*, int index)> action);

    void IOnNewFrame(ICameraObject* camera) override;

    int count() const;
    std::vector<SeenFrame> frames(int from = 0) const;

    // Runs the calling thread's events until `done` holds or `limit` passes;
    // true when it held. Frames of either back-end arrive meanwhile.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
    // Until count() reaches `count`.
    bool waitCount(int count, std::chrono::milliseconds limit);
    // Runs the events for `period` and gives the frames that came meanwhile.
    int watch(std::chrono::milliseconds period);

private:
    const Platform& m_platform;
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    ICameraObject* m_camera = nullptr;
    std::function<void(ICameraObject*, int)> m_action;
    std::vector<SeenFrame> m_frames;
};

}  // namespace vxcam::check
