// vxview's IPoolCallback: what one camera's frames tell the view. IOnNewFrame
// runs on the driver's thread with the camera's lock held, so it only counts,
// reads the stamp, copies a frame when the display has asked for one and hands
// frames to a recorder; it never waits for the GUI thread and, once the copy
// buffers have the frame's size, allocates nothing. Above 50000 frames a
// second the latency is taken from a sample of the stamped frames.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "framestats.h"
#include "recorder.h"
#include "vxcamera/icameraobject.h"

namespace vxview {

// What came in one second (or whatever span lay between two samples).
struct FeedSecond {
    double seconds = 0;
    uint64_t frames = 0;
    uint64_t bytes = 0;
    uint64_t gaps = 0;         // frames missing by the stamps' sequence
    uint64_t latencyCount = 0; // stamped frames timed (all of them up to 50000 a second)
    uint64_t latencyP50Ns = 0;
    uint64_t latencyP99Ns = 0;
    double fps() const { return seconds > 0 ? frames / seconds : 0; }
    double megabytesPerSecond() const { return seconds > 0 ? bytes / seconds / 1e6 : 0; }
};

struct FeedTotals {
    uint64_t frames = 0;
    uint64_t bytes = 0;
    uint64_t stamped = 0;
    uint64_t gaps = 0;
    uint64_t outOfOrder = 0;
    uint64_t copies = 0;  // frames copied for the display
};

class CameraFeed : public IPoolCallback
{
public:
    CameraFeed();
    void IOnNewFrame(ICameraObject* camera) override;
    // The same for a frame given directly (tests, and any host that has one).
    void frame(const unsigned char* data, size_t size, int width, int height, int bits);

    // The display's side, one thread (the GUI's). requestFrame() asks for the
    // next frame; takeFrame() swaps it into *shown once it has come, and the
    // buffer *shown held becomes the next copy's, so the two are reused.
    void requestFrame();
    bool takeFrame(vxrecord::Frame* shown);

    // Counters since the last sample; the first sample counts from construction.
    FeedSecond sample();
    FeedTotals totals() const;

    // Frames go to `recorder` from the next one on (null: to none). When this
    // returns, the frame path no longer uses the one set before.
    void setRecorder(vxrecord::Recorder* recorder);

private:
    using Clock = std::chrono::steady_clock;
    enum State : int { Idle, Wanted, Filled };

    alignas(64) std::atomic<uint64_t> m_frames{0};
    std::atomic<uint64_t> m_bytes{0};
    std::atomic<uint64_t> m_stamped{0};
    std::atomic<uint64_t> m_gaps{0};
    std::atomic<uint64_t> m_outOfOrder{0};
    std::atomic<uint64_t> m_copies{0};
    std::atomic<int> m_state{Idle};
    std::atomic<bool> m_recording{false};
    std::atomic<uint32_t> m_latencyEvery{1};  // set by the display from the rate, longer in a burst

    // The frame path's alone (frames of one camera come one after another).
    vxhost::SequenceTracker m_sequence;
    uint32_t m_sinceTimed = 0;
    // The frame path's while Wanted, the display's otherwise.
    vxrecord::Frame m_copy;

    // Held by the frame path for a latency sample and a recorder's take, by
    // the display only to swap a pointer.
    std::mutex m_lock;
    vxhost::LatencyHistogram m_latency[2];
    vxhost::LatencyHistogram* m_latencyNow = &m_latency[0];
    vxrecord::Recorder* m_recorder = nullptr;
    uint64_t m_recordIndex = 0;

    // The display's.
    Clock::time_point m_sampledAt;
    FeedTotals m_sampled;
};

}  // namespace vxview
