// vxcam's IPoolCallback: counts frames, reads their stamps (where they carry one), hands them to the
// recorder and the per-frame table, and copies the one that --save keeps.
// IOnNewFrame runs on the driver's thread (the circular back-end) or the main
// thread (the copying one) with the camera's lock held, so it does only that;
// the disk is the writers' business.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "framecount.h"
#include "recorder.h"
#include "vxcamera/icameraobject.h"

namespace vxcam {

class CsvLog;

struct SinkSettings {
    uint64_t frameLimit = 0;               // 0: no limit
    bool keepLast = false;                 // copy the frame that ends the run (--save)
    vxrecord::Recorder* recorder = nullptr;  // --record, --save-every
    CsvLog* csv = nullptr;                 // --csv
};

class FrameSink : public IPoolCallback
{
public:
    using Clock = std::chrono::steady_clock;

    explicit FrameSink(const SinkSettings& settings) : m_settings(settings) {}

    void IOnNewFrame(ICameraObject* camera) override;

    // Called on the thread that delivered the last counted frame; the caller
    // posts from there to its own thread.
    void setOnFinished(std::function<void()> onFinished) { m_onFinished = std::move(onFinished); }

    // Ends the run at the next frame, which is copied when keepLast is set.
    // Returns true when the run had already finished.
    bool finishAtNextFrame();
    // Ends the run now: frames from here on are not counted.
    void finishNow() { m_finished = true; }
    bool finished() const { return m_finished; }

    uint64_t frames() const { return m_frames; }
    // Frames that came after the run had ended (before the camera stopped):
    // not counted above, not kept.
    uint64_t afterEnd() const { return m_afterEnd; }
    uint64_t bytes() const { return m_bytes; }
    Clock::time_point lastFrameAt() const;

    // Once no more frames can arrive (the camera is closed).
    vxrecord::Frame lastFrame();
    vxhost::FrameTotals totals() const;

private:
    void countFrame(ICameraObject* camera, uint64_t index);

    const SinkSettings m_settings;
    std::function<void()> m_onFinished;
    std::atomic<uint64_t> m_frames{0};
    std::atomic<uint64_t> m_afterEnd{0};
    std::atomic<uint64_t> m_bytes{0};
    std::atomic<uint64_t> m_finishAt{0};  // 0: no end requested
    std::atomic<bool> m_finished{false};
    std::atomic<int64_t> m_lastFrameNs{0};

    mutable std::mutex m_mutex;  // guards what follows
    vxhost::FrameCounter m_counter;
    vxrecord::Frame m_lastCopy;
};

}  // namespace vxcam
