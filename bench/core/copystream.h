// The streams of the copy cases side by side: the module's copy back-end, the
// models of its hand-over and the yardsticks all count the same things, and a
// round measures any of them the same way, on the owner's thread (the one
// that runs the Qt event loop, where frames are handed to the host).
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace vxbench {

struct CopyCounts {
    uint64_t delivered = 0;  // calls of the host's IOnNewFrame (a yardstick: of the owner's slot)
    uint64_t distinct = 0;   // of those, frames not handed over before, by the stamp's sequence
    uint64_t copies = 0;     // frames copied
    uint64_t callbacks = 0;  // frames the driver handed to the callback (a yardstick: none)
    uint64_t lost = 0;       // frames the stream counted as lost between two deliveries
    uint64_t gaps = 0;       // frames missing between two stamps the host saw
    CopyCounts operator-(const CopyCounts& before) const;
};

class CopyStream
{
public:
    virtual ~CopyStream() = default;
    // Any thread, while frames arrive.
    virtual CopyCounts counts() const = 0;
    // Any thread: no frame after this one is copied.
    virtual void halt() = 0;
};

struct CopyRound {
    CopyCounts counts;
    double seconds = 0;
    double cpuSeconds = 0;  // the process's
    double rate(uint64_t CopyCounts::*n) const { return seconds > 0 ? double(counts.*n) / seconds : 0; }
};

// `stream`'s counts over `length` after a short warm-up, timed on another
// thread while this one runs the event loop; the stream is halted at the end,
// so that a backlog cannot stretch the window.
CopyRound measureCopyRound(CopyStream& stream, std::chrono::milliseconds length);

// One queued call of `work` to the thread of `context`.
template <typename Work>
void postTo(QObject* context, Work&& work)
{
    QMetaObject::invokeMethod(context, std::forward<Work>(work), Qt::QueuedConnection);
}

// A thread copying the same frame over and over (hot in the cache) and posting
// one queued call to the owner per copy, whose slot counts: what one thread
// does per frame at the least to copy a frame and hand it over, without a
// driver. At most 64 calls wait at a time.
class CopyPostYardstick : public CopyStream
{
public:
    explicit CopyPostYardstick(int64_t bytes);  // on the owner's thread
    ~CopyPostYardstick() override;
    CopyCounts counts() const override;
    void halt() override { m_run.store(false); }

private:
    void produce();

    QObject m_context;
    int64_t m_bytes;
    std::atomic<bool> m_run{true};
    alignas(64) std::atomic<uint64_t> m_copies{0};
    alignas(64) std::atomic<uint64_t> m_handled{0};
    std::thread m_thread;
};

// The owner's hop: a thread posting one queued call at a time to an owner
// that has gone idle (the next one only 200 us after the last was handled),
// timed from the post to the slot. Its inverse is the owner's bare rate of
// queued calls, each of which has to wake it: a copy back-end that hands over
// one frame at a time can deliver no faster, unless its next hand-over
// reaches the owner before it is idle.
class HopYardstick
{
public:
    HopYardstick();  // on the owner's thread
    ~HopYardstick();
    void halt() { m_run.store(false); }
    // After halt(): the median hop, 0 when none was timed.
    double medianHopNs() const;

private:
    void produce();

    QObject m_context;
    std::atomic<bool> m_run{true};
    alignas(64) std::atomic<bool> m_handled{false};
    std::vector<uint64_t> m_hops;  // written by the owner, read after the producer joined
    std::thread m_thread;
};

// The owner's bare queued-call rate over `length` (1 / the median hop), on the
// owner's thread, which runs the event loop meanwhile.
double measureHopRate(std::chrono::milliseconds length);

}  // namespace vxbench
