// Aravis's in-process fake camera as a yardstick: its public C API only, frame
// period register forced to its minimum and its pixel fill replaced by one that
// writes only a 12-byte stamp, as fgsim's fill=once does, so that what is timed
// is its buffer cycling (camera thread, stream queues, consumer thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "latency.h"
#include "measure.h"

namespace vxpeer {

class FakeStream
{
public:
    // Creates the fake camera at `size`, 8-bit, with 16 buffers.
    explicit FakeStream(vxbench::Size size);
    ~FakeStream();
    bool ready() const { return m_stream != nullptr; }
    // Starts acquisition and a consumer thread that pops each buffer, counts
    // it, records its latency when asked, and pushes it back.
    bool start(vxbench::LatencyRecorder* latency);
    void stop();
    uint64_t frames() const { return m_frames.load(std::memory_order_relaxed); }

private:
    void consume();

    void* m_device = nullptr;  // ArvDevice*
    void* m_camera = nullptr;  // ArvCamera*
    void* m_stream = nullptr;  // ArvStream*
    vxbench::LatencyRecorder* m_latency = nullptr;
    std::thread m_consumer;
    std::atomic<bool> m_stop{false};
    alignas(64) std::atomic<uint64_t> m_frames{0};
};

}  // namespace vxpeer
