// One camera's frame path into the view.
#include "feed.h"

#include "fgsim/control.h"

namespace vxview {

namespace {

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
    const uint64_t index = m_frames.fetch_add(1, std::memory_order_relaxed) + 1;
    m_bytes.fetch_add(size, std::memory_order_relaxed);

    vxrecord::FrameInfo info;
    info.index = index;
    info.width = width;
    info.height = height;
    info.bitsPerPixel = bits;
    info.arrivedNs = nowNs();
    fgsim::FrameStamp stamp;
    if (fgsim::decodeStamp(data, size, &stamp)) {
        info.stamped = true;
        info.sequence = stamp.sequence;
        info.producedNs = stamp.producedNs;
        const uint64_t missing = m_sequence.missing();
        const uint64_t late = m_sequence.outOfOrder();
        m_sequence.add(stamp.sequence);
        m_stamped.fetch_add(1, std::memory_order_relaxed);
        if (m_sequence.missing() != missing)
            m_gaps.fetch_add(m_sequence.missing() - missing, std::memory_order_relaxed);
        if (m_sequence.outOfOrder() != late)
            m_outOfOrder.fetch_add(1, std::memory_order_relaxed);
    }

    if (m_state.load(std::memory_order_acquire) == Wanted) {
        // The capacity stays from the last copy of this size: no allocation.
        m_copy.info = info;
        m_copy.bytes.assign(data, data + size);
        m_copies.fetch_add(1, std::memory_order_relaxed);
        m_state.store(Filled, std::memory_order_release);
    }

    if (!info.stamped && !m_recording.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    if (info.stamped) {
        const int64_t age = info.arrivedNs - int64_t(info.producedNs);
        m_latencyNow->add(age > 0 ? uint64_t(age) : 0);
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
    vxcam::LatencyHistogram* last = nullptr;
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
    *last = vxcam::LatencyHistogram();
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
