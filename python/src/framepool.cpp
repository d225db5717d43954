// The stream's bounded pool of frame copies.
#include "framepool.h"

#include <cstring>

namespace vxpy {

// The free list is a stack used from its back, so it is filled in reverse: 3 slots give 2, 1, 0
// and slot 0 goes out first.
FramePool::FramePool(int slots, size_t bytes) : m_bytes(bytes), m_info(size_t(slots))
{
    for (int i = 0; i < slots; ++i) {
        m_slots.push_back(std::make_unique<unsigned char[]>(bytes));
        m_free.push_back(slots - 1 - i);
    }
}

void FramePool::offer(const unsigned char* data, size_t bytes, const FrameInfo& info)
{
    int slot = -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed)
            return;
        // Counted before the drop test, so a frame dropped here still moves the sequence on and is
        // not counted as lost at the next one.
        countGap(info);
        if (m_free.empty() || bytes != m_bytes) {
            ++m_counts.dropped;
            return;
        }
        slot = m_free.back();
        m_free.pop_back();
    }
    // The slot is this thread's alone until it is queued.
    std::memcpy(m_slots[size_t(slot)].get(), data, bytes);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_info[size_t(slot)] = info;
        m_ready.push_back(slot);
        ++m_counts.delivered;
    }
    m_queued.notify_one();
}

int FramePool::take(std::chrono::nanoseconds timeout, FrameInfo* info)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A closed pool still hands out the frames already queued; -1 comes once the queue is empty.
    if (!m_queued.wait_for(lock, timeout, [this] { return !m_ready.empty() || m_closed; }) || m_ready.empty())
        return -1;
    const int slot = m_ready.front();
    m_ready.pop_front();
    *info = m_info[size_t(slot)];
    return slot;
}

void FramePool::countGap(const FrameInfo& info)
{
    if (!info.stamped)
        return;
    // Unsigned difference: the sequence may wrap.
    if (m_haveSequence) {
        // From 10 to 14 the step is 4, so 3 are lost; from 0xFFFFFFFF to 1 it is 2, so 1 is lost.
        // A repeat gives 0, and going back from 10 to 8 gives 0xFFFFFFFE, which the upper bound
        // ignores.
        const uint32_t step = info.sequence - m_lastSequence;
        if (step > 1 && step < 0x80000000u)
            m_counts.lost += step - 1;
    }
    m_haveSequence = true;
    m_lastSequence = info.sequence;
    m_counts.lostMeasured = true;
}

// Call it once for each slot taken: a slot listed twice could be handed to two frames.
void FramePool::giveBack(int slot)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_free.push_back(slot);
}

void FramePool::close()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
    }
    m_queued.notify_all();
}

PoolCounts FramePool::counts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counts;
}

}  // namespace vxpy
