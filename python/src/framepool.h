// The frames of a stream: copies made on the driver's thread into a fixed
// number of slots, taken in order by Python. A frame that finds every slot
// taken (queued or still held by an array) is dropped and counted.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace vxpy {

// What is known of a frame besides its pixels.
struct FrameInfo {
    int width = 0;
    int height = 0;
    int bits = 0;
    bool stamped = false;      // the camera wrote a sequence and a production time
    uint32_t sequence = 0;
    int64_t producedNs = 0;    // steady clock, as the camera stamped it
    int64_t arrivalNs = 0;     // steady clock, when IOnNewFrame began
};

struct PoolCounts {
    uint64_t delivered = 0;  // frames copied into a slot
    uint64_t dropped = 0;    // frames that found no free slot
    // Frames missing between two stamped frames by their sequence numbers:
    // lost by the board or the module before they reached the pool. Only
    // measured once stamped frames came (a real camera's frames carry none).
    bool lostMeasured = false;
    uint64_t lost = 0;
};

class FramePool : public std::enable_shared_from_this<FramePool>
{
public:
    // `slots` buffers of `bytes` each, allocated here.
    FramePool(int slots, size_t bytes);

    size_t frameBytes() const { return m_bytes; }

    // Driver thread: copies the frame into a free slot and queues it, or
    // counts it dropped; counts the sequence gap before it. Never waits for
    // the consumer.
    void offer(const unsigned char* data, size_t bytes, const FrameInfo& info);

    // The oldest queued frame, waiting up to `timeout`: its slot number, or -1
    // when none came (or the pool was closed). The slot is the caller's until
    // giveBack().
    int take(std::chrono::nanoseconds timeout, FrameInfo* info);
    const unsigned char* data(int slot) const { return m_slots[size_t(slot)].get(); }
    void giveBack(int slot);

    // No more frames: offer() drops nothing and counts nothing from now on,
    // take() returns at once.
    void close();
    PoolCounts counts() const;

private:
    void countGap(const FrameInfo& info);  // m_mutex held

    const size_t m_bytes;
    std::vector<std::unique_ptr<unsigned char[]>> m_slots;
    std::vector<FrameInfo> m_info;
    mutable std::mutex m_mutex;
    std::condition_variable m_queued;
    std::vector<int> m_free;
    std::deque<int> m_ready;
    PoolCounts m_counts;
    bool m_haveSequence = false;
    uint32_t m_lastSequence = 0;
    bool m_closed = false;
};

}  // namespace vxpy
