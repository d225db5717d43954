// Aravis's in-process fake camera as a yardstick: its public C API only, frame
// period register forced to its minimum and its pixel fill replaced by one that
// writes only a 12-byte stamp, as fgsim's fill=once does, so that what is timed
// is its buffer cycling. Its producing thread paces each frame with a sleep:
// that thread alone gets a timer slack of 1 ns, or the kernel's default 50 us
// would stretch every sleep and set its rate.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "latency.h"
#include "measure.h"

namespace vxpeer {

// Where the frame reaches the code that reads it.
enum class Delivery {
    ProducingThread,  // the stream's callback on the thread that filled the buffer
    Consumer          // a consumer thread that pops the buffer from the stream's queue
};

class FakeStream
{
public:
    // Creates the fake camera at `size`, 8-bit, with 16 buffers, a frame every
    // `periodUs` (1, its minimum: as fast as it goes). With `exactSleeps` off
    // the producing thread keeps the default timer slack.
    FakeStream(vxbench::Size size, Delivery delivery, bool exactSleeps = true, unsigned periodUs = 1);
    ~FakeStream();
    bool ready() const { return m_stream != nullptr; }
    // Starts acquisition and a consumer thread. Each frame is read (stamp,
    // latency when asked) and counted where `delivery` says; the consumer
    // thread pushes every buffer back to the stream either way, since Aravis
    // returns buffers only through its queues.
    bool start(vxbench::LatencyRecorder* latency);
    void stop();
    uint64_t frames() const { return m_frames.load(std::memory_order_relaxed); }
    // The producing thread's timer slack as it read it, in ns (0 before the first frame).
    uint64_t producerSlackNs() const { return m_slackNs.load(std::memory_order_relaxed); }

    // The stream's callback (an ArvStreamCallbackType and an ArvBuffer*), on
    // the thread that fills the buffers.
    void onStream(int type, void* buffer);

private:
    void see(const void* buffer);
    void consume();

    Delivery m_delivery;
    bool m_exactSleeps;
    void* m_device = nullptr;  // ArvDevice*
    void* m_camera = nullptr;  // ArvCamera*
    void* m_stream = nullptr;  // ArvStream*
    vxbench::LatencyRecorder* m_latency = nullptr;
    std::thread m_consumer;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_slackNs{0};
    alignas(64) std::atomic<uint64_t> m_frames{0};
};

}  // namespace vxpeer
