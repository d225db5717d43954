// The cross-thread host of the peer comparison.
#include "handoff.h"

namespace vxpeer {

HandOffHost::HandOffHost(vxbench::LatencyRecorder* latency) : m_latency(latency)
{
    m_consumer = std::thread([this] { consume(); });
}

HandOffHost::~HandOffHost()
{
    {
        // Set under the mutex so that a thread between testing its condition and sleeping cannot
        // miss the wake-up. Stamps still queued are dropped uncounted.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_ready.notify_one();
    m_room.notify_all();
    m_consumer.join();
}

void HandOffHost::IOnNewFrame(ICameraObject* camera)
{
    // Only the time is queued, so the frame's memory is not needed once this returns.
    const uint64_t produced = vxbench::readStamp(camera->pFrameData).timeNs;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_room.wait(lock, [this] { return m_count < m_produced.size() || m_stop; });
        if (m_stop)
            return;
        // Next free slot of the ring: head 14 with 3 queued gives 17 % 16 = slot 1.
        m_produced[(m_head + m_count) % m_produced.size()] = produced;
        ++m_count;
    }
    m_ready.notify_one();
}

void HandOffHost::consume()
{
    for (;;) {
        uint64_t produced = 0;
        bool wasFull = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_ready.wait(lock, [this] { return m_count > 0 || m_stop; });
            if (m_stop)
                return;
            // Taken before the decrement: the producer waits only on a full queue, so only a pop
            // from 16 to 15 needs to wake it.
            wasFull = m_count == m_produced.size();
            produced = m_produced[m_head];
            m_head = (m_head + 1) % m_produced.size();
            --m_count;
        }
        if (wasFull)
            m_room.notify_one();
        // Outside the lock, so recording does not hold up the producer.
        if (m_latency != nullptr)
            m_latency->add(produced, vxbench::steadyNs());
        m_frames.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace vxpeer
