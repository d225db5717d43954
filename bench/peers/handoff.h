// A host that hands each frame across a thread, as Aravis's stream hands its
// buffers to a consumer: IOnNewFrame copies the stamp into a queue of 16 under
// a mutex and wakes the consumer thread, which notes the latency and counts.
// The queue works as GLib's asynchronous queue does (a mutex and a condition
// variable); when it is full, IOnNewFrame waits, as the fake camera waits for a
// free buffer.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "latency.h"
#include "measure.h"
#include "vxcamera/icameraobject.h"

namespace vxpeer {

class HandOffHost : public IPoolCallback
{
public:
    explicit HandOffHost(vxbench::LatencyRecorder* latency);
    ~HandOffHost() override;  // the camera must be stopped first
    void IOnNewFrame(ICameraObject* camera) override;
    uint64_t frames() const { return m_frames.load(std::memory_order_relaxed); }

private:
    void consume();

    vxbench::LatencyRecorder* m_latency;
    std::mutex m_mutex;
    std::condition_variable m_ready, m_room;
    std::array<uint64_t, 16> m_produced{};  // the stamps' production times, in turn
    size_t m_head = 0, m_count = 0;
    bool m_stop = false;
    alignas(64) std::atomic<uint64_t> m_frames{0};
    std::thread m_consumer;
};

}  // namespace vxpeer
