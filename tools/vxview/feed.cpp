// One camera's frame path into the view.
#include "feed.h"

#include "framestamp.h"

#include <algorithm>

namespace vxview {

namespace {

// The counters have one writer, the frame path: a load and a store, not a
// locked read-modify-write, and the display's reads stay whole.
void add(std::atomic<uint64_t>& counter, uint64_t n)
{
    counter.store(counter.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

// Latency samples a second that are enough for its p50 and p99.
constexpr double kLatencySamples = 50000;
constexpr uint32_t kLongestStride = 1u << 20;

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

CameraFeed::CameraFeed() : m_sampledAt(Clock::now()) {}

void CameraFeed::IOnNewFrame(ICameraObject* camera)
{
    if (camera == nullptr || camera->pFrameData == nullptr || camera->nImageSize <= 0)
        return;
    frame(camera->pFrameData, size_t(camera->nImageSize), camera->nWidth, camera->nHeight, camera->nBitsPerPixel);
}

void CameraFeed::frame(const unsigned char* data, size_t size, int width, int height, int bits)
{
    const uint64_t index = m_frames.load(std::memory_order_relaxed) + 1;
    m_frames.store(index, std::memory_order_relaxed);
    add(m_bytes, size);

    vxrecord::FrameInfo info;
    info.index = index;
    info.width = width;
    info.height = height;
    info.bitsPerPixel = bits;
    vxhost::FrameStamp stamp;
    if (vxhost::readStamp(data, size, &stamp)) {
        info.stamped = true;
        info.sequence = stamp.sequence;
        info.producedNs = stamp.producedNs;
        const uint64_t missing = m_sequence.missing();
        const uint64_t late = m_sequence.outOfOrder();
        m_sequence.add(stamp.sequence);
        add(m_stamped, 1);
        if (m_sequence.missing() != missing)
            add(m_gaps, m_sequence.missing() - missing);
        if (m_sequence.outOfOrder() != late)
            add(m_outOfOrder, 1);
    }

    // Reading the clock costs about as much as the rest of this: at rates
    // above kLatencySamples a second only every m_latencyEvery-th stamped
    // frame is timed (the display sets it from the rate each second, and a
    // burst before that thins itself below).
    const bool timed = info.stamped && ++m_sinceTimed >= m_latencyEvery.load(std::memory_order_relaxed);
    const bool copy = m_state.load(std::memory_order_acquire) == Wanted;
    const bool recording = m_recording.load(std::memory_order_acquire);
    if (timed || copy || recording)
        info.arrivedNs = nowNs();

    if (copy) {
        // The capacity stays from the last copy of this size: no allocation.
        m_copy.info = info;
        m_copy.bytes.assign(data, data + size);
        add(m_copies, 1);
        m_state.store(Filled, std::memory_order_release);
    }

    if (!timed && !recording)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    if (timed) {
        m_sinceTimed = 0;
        const int64_t age = info.arrivedNs - int64_t(info.producedNs);
        m_latencyNow->add(age > 0 ? uint64_t(age) : 0);
        // A burst the display has not seen the rate of yet (the first second
        // of a free-running camera): each kLatencySamples timed frames make
        // the stride twice as long, odd, until the display sets it.
        if (m_latencyNow->count() % uint64_t(kLatencySamples) == 0) {
            const uint32_t every = m_latencyEvery.load(std::memory_order_relaxed);
            if (every < kLongestStride)
                m_latencyEvery.store(every * 2 + 1, std::memory_order_relaxed);
        }
    }
    if (m_recorder != nullptr) {
        // A recording counts its own frames from 1; a gap is a frame it dropped.
        info.index = ++m_recordIndex;
        m_recorder->take(data, size, info);
    }
}

void CameraFeed::requestFrame()
{
    int idle = Idle;
    m_state.compare_exchange_strong(idle, Wanted, std::memory_order_acq_rel);
}

bool CameraFeed::takeFrame(vxrecord::Frame* shown)
{
    if (m_state.load(std::memory_order_acquire) != Filled)
        return false;
    std::swap(*shown, m_copy);
    m_state.store(Idle, std::memory_order_release);
    return true;
}

FeedSecond CameraFeed::sample()
{
    const Clock::time_point now = Clock::now();
    const FeedTotals current = totals();
    vxhost::LatencyHistogram* last = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        last = m_latencyNow;
        m_latencyNow = last == &m_latency[0] ? &m_latency[1] : &m_latency[0];
    }
    FeedSecond second;
    second.seconds = std::chrono::duration<double>(now - m_sampledAt).count();
    second.frames = current.frames - m_sampled.frames;
    second.bytes = current.bytes - m_sampled.bytes;
    second.gaps = current.gaps - m_sampled.gaps;
    second.latencyCount = last->count();
    second.latencyP50Ns = last->percentile(0.50);
    second.latencyP99Ns = last->percentile(0.99);
    // Not the frame path's any more until the next sample swaps it back.
    *last = vxhost::LatencyHistogram();
    // An odd step, so that the timed frames walk through every buffer of the
    // driver's ring rather than always meeting the same one.
    // A span shorter than a second counts as one: a burst does not thin them.
    const double rate = second.frames / std::max(second.seconds, 1.0);
    m_latencyEvery.store(rate > kLatencySamples ? uint32_t(rate / kLatencySamples) | 1u : 1u,
                         std::memory_order_relaxed);
    m_sampled = current;
    m_sampledAt = now;
    return second;
}

FeedTotals CameraFeed::totals() const
{
    FeedTotals totals;
    totals.frames = m_frames.load(std::memory_order_relaxed);
    totals.bytes = m_bytes.load(std::memory_order_relaxed);
    totals.stamped = m_stamped.load(std::memory_order_relaxed);
    totals.gaps = m_gaps.load(std::memory_order_relaxed);
    totals.outOfOrder = m_outOfOrder.load(std::memory_order_relaxed);
    totals.copies = m_copies.load(std::memory_order_relaxed);
    return totals;
}

void CameraFeed::setRecorder(vxrecord::Recorder* recorder)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_recorder = recorder;
    m_recordIndex = 0;
    m_recording.store(recorder != nullptr, std::memory_order_release);
}

}  // namespace vxview
