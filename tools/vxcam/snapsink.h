// The frame callback of vxcam snap. The copying back-end calls it on the main
// thread, but frames left over from the continuous start may still be queued
// when a snap is commanded, so the sink takes the first frame produced after
// the snap (by its stamp) or, for unstamped frames, the first that arrives.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "recorder.h"
#include "vxcamera/icameraobject.h"

namespace vxcam {

class SnapSink : public IPoolCallback
{
public:
    using Clock = std::chrono::steady_clock;

    void IOnNewFrame(ICameraObject* camera) override;

    // Called from IOnNewFrame when a frame was taken.
    void setOnTaken(std::function<void()> onTaken) { m_onTaken = std::move(onTaken); }
    // Arms the sink for the snap about to be commanded.
    void expect(uint64_t index);
    bool taken() const { return m_taken; }
    vxrecord::Frame take();
    uint64_t arrived() const { return m_arrived; }

private:
    std::function<void()> m_onTaken;
    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_taken{false};
    std::atomic<uint64_t> m_arrived{0};
    std::mutex m_mutex;
    int64_t m_armedAtNs = 0;
    uint64_t m_index = 0;
    vxrecord::Frame m_frame;
};

}  // namespace vxcam
