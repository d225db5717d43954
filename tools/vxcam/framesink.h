// vxcam's IPoolCallback: counts frames, reads their stamps, hands them to the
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

#include "framestats.h"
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

struct SinkTotals {
    uint64_t frames = 0;
    uint64_t bytes = 0;
    uint64_t stamped = 0;
    uint64_t missing = 0;
    uint64_t outOfOrder = 0;
    uint64_t latencyP50Ns = 0;
    uint64_t latencyP99Ns = 0;
    double firstToLastSeconds = 0;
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
    uint64_t bytes() const { return m_bytes; }
    Clock::time_point lastFrameAt() const;

    // Once no more frames can arrive (the camera is closed).
    vxrecord::Frame lastFrame();
    SinkTotals totals() const;

private:
    void countFrame(ICameraObject* camera, uint64_t index);

    const SinkSettings m_settings;
    std::function<void()> m_onFinished;
    std::atomic<uint64_t> m_frames{0};
    std::atomic<uint64_t> m_bytes{0};
    std::atomic<uint64_t> m_finishAt{0};  // 0: no end requested
    std::atomic<bool> m_finished{false};
    std::atomic<int64_t> m_lastFrameNs{0};

    mutable std::mutex m_mutex;  // guards what follows
    SequenceTracker m_sequence;
    LatencyHistogram m_latency;
    Clock::time_point m_first{};
    Clock::time_point m_last{};
    vxrecord::Frame m_lastCopy;
};

}  // namespace vxcam
