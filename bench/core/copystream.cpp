// One round of a copy stream, and the two yardsticks of the copy cases.
#include "copystream.h"

#include <QCoreApplication>

#include <cstring>

#include "ciboard.h"
#include "measure.h"
#include "results.h"

namespace vxbench {

CopyCounts CopyCounts::operator-(const CopyCounts& b) const
{
    // The values are matched by position, so their order must follow the members of CopyCounts.
    // The argument is the earlier reading.
    return CopyCounts{delivered - b.delivered, distinct - b.distinct, copies - b.copies,
                      callbacks - b.callbacks, lost - b.lost,         gaps - b.gaps};
}

CopyRound measureCopyRound(CopyStream& stream, std::chrono::milliseconds length)
{
    CopyRound r;
    pumpWhile([&] {
        // Lets the stream settle before the first reading, so that its start is not part of the
        // round.
        pass(std::chrono::milliseconds(30), false);
        const CopyCounts before = stream.counts();
        const uint64_t start = steadyNs();
        const double cpu0 = processCpuSeconds();
        pass(length, false);
        r.counts = stream.counts() - before;
        r.seconds = (steadyNs() - start) * 1e-9;
        r.cpuSeconds = processCpuSeconds() - cpu0;
        // Halted only after the last readings, which keeps the stopping out of the counts and
        // times.
        stream.halt();
    });
    return r;
}

namespace {
void pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}
}  // namespace

CopyPostYardstick::CopyPostYardstick(int64_t bytes) : m_bytes(bytes)
{
    m_thread = std::thread([this] { produce(); });
}

CopyPostYardstick::~CopyPostYardstick()
{
    // produce() loops until m_run is cleared, so the halt has to come before the join.
    halt();
    m_thread.join();
}

void CopyPostYardstick::produce()
{
    uint8_t* from = newPageBuffer(m_bytes);
    uint8_t* to = newPageBuffer(m_bytes);
    std::memset(from, 1, size_t(m_bytes));
    uint64_t posted = 0;
    while (m_run.load(std::memory_order_relaxed)) {
        std::memcpy(to, from, size_t(m_bytes));
        asm volatile("" : : "r"(to) : "memory");  // the copy is used
        // A separate load and store are enough because only the producing thread writes m_copies;
        // other threads just read it.
        m_copies.store(m_copies.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        // Keeps the queue bounded: with 64 posted and none handled the producer waits, and one
        // handled call (63 waiting) lets it post again. A halt also ends the wait, after which one
        // last call is still posted.
        while (posted - m_handled.load(std::memory_order_acquire) >= 64 && m_run.load(std::memory_order_relaxed))
            std::this_thread::yield();
        ++posted;
        postTo(&m_context, [this] { m_handled.fetch_add(1, std::memory_order_release); });
    }
    deletePageBuffer(from);
    deletePageBuffer(to);
}

CopyCounts CopyPostYardstick::counts() const
{
    CopyCounts c;
    c.delivered = c.distinct = m_handled.load(std::memory_order_relaxed);
    c.copies = m_copies.load(std::memory_order_relaxed);
    return c;
}

HopYardstick::HopYardstick()
{
    // Room for 65536 hops up front; later ones are dropped, so recording does not reallocate. With
    // at least 200 microseconds between posts this lasts some 13 seconds.
    m_hops.reserve(1 << 16);
    m_thread = std::thread([this] { produce(); });
}

HopYardstick::~HopYardstick()
{
    halt();
    if (m_thread.joinable())
        m_thread.join();
}

void HopYardstick::produce()
{
    while (m_run.load(std::memory_order_relaxed)) {
        // Cleared before posting: done afterwards, it could wipe out the call's own store and
        // leave the loop below waiting until the halt. Only one call is in flight at a time, so a
        // hop does not queue behind another.
        m_handled.store(false, std::memory_order_relaxed);
        const uint64_t posted = steadyNs();
        postTo(&m_context, [this, posted] {
            if (m_hops.size() < m_hops.capacity())
                m_hops.push_back(steadyNs() - posted);
            m_handled.store(true, std::memory_order_release);
        });
        while (!m_handled.load(std::memory_order_acquire) && m_run.load(std::memory_order_relaxed))
            pause();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

double HopYardstick::medianHopNs() const
{
    std::vector<double> v(m_hops.begin(), m_hops.end());
    return median(v);
}

double measureHopRate(std::chrono::milliseconds length)
{
    HopYardstick hop;
    pumpWhile([&] {
        pass(length, false);
        hop.halt();
    });
    // The producer may still be waiting for its last call; the owner handles
    // it here or drops it with the yardstick.
    QCoreApplication::processEvents();
    const double ns = hop.medianHopNs();
    // The rate is the inverse of the median hop, without the producer's sleeps: 5000 ns gives
    // 200000 per second.
    return ns > 0 ? 1e9 / ns : 0;
}

}  // namespace vxbench
