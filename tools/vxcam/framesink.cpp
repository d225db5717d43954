// The host's frame callback.
#include "framesink.h"

#include "fgsim/control.h"

namespace vxcam {

namespace {

int64_t nanosecondsOf(FrameSink::Clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

}  // namespace

void FrameSink::IOnNewFrame(ICameraObject* camera)
{
    if (camera == nullptr || m_finished)
        return;
    countFrame(camera, ++m_frames);
}

void FrameSink::countFrame(ICameraObject* camera, uint64_t index)
{
    const Clock::time_point now = Clock::now();
    const size_t size = camera->nImageSize > 0 ? static_cast<size_t>(camera->nImageSize) : 0;
    m_bytes += size;
    m_lastFrameNs = nanosecondsOf(now);

    fgsim::FrameStamp stamp;
    const bool stamped = fgsim::decodeStamp(camera->pFrameData, size, &stamp);
    const uint64_t finishAt = m_finishAt;
    const bool last = (m_settings.frameLimit != 0 && index >= m_settings.frameLimit) ||
                      (finishAt != 0 && index >= finishAt);
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (index == 1)
            m_first = now;
        m_last = now;
        if (stamped) {
            m_sequence.add(stamp.sequence);
            const int64_t age = nanosecondsOf(now) - static_cast<int64_t>(stamp.producedNs);
            m_latency.add(age > 0 ? static_cast<uint64_t>(age) : 0);
        }
        if (m_settings.saveEvery != 0 && index % m_settings.saveEvery == 0) {
            if (m_queued.size() < m_settings.maxQueued) {
                m_queued.push_back(copyOf(camera, index));
                queued = true;
            } else {
                ++m_skipped;
            }
        }
        if (last && m_settings.keepLast)
            m_lastCopy = copyOf(camera, index);
    }
    if (queued && m_onQueued)
        m_onQueued();
    if (last) {
        m_finished = true;
        if (m_onFinished)
            m_onFinished();
    }
}

FrameCopy FrameSink::copyOf(ICameraObject* camera, uint64_t index)
{
    FrameCopy copy;
    copy.width = camera->nWidth;
    copy.height = camera->nHeight;
    copy.bitsPerPixel = camera->nBitsPerPixel;
    copy.index = index;
    if (camera->pFrameData != nullptr && camera->nImageSize > 0)
        copy.bytes.assign(camera->pFrameData, camera->pFrameData + camera->nImageSize);
    return copy;
}

bool FrameSink::finishAtNextFrame()
{
    if (m_finished)
        return true;
    m_finishAt = m_frames + 1;
    return false;
}

FrameSink::Clock::time_point FrameSink::lastFrameAt() const
{
    return Clock::time_point(std::chrono::nanoseconds(m_lastFrameNs.load()));
}

std::deque<FrameCopy> FrameSink::takeQueued()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::deque<FrameCopy> taken;
    taken.swap(m_queued);
    return taken;
}

FrameCopy FrameSink::lastFrame()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::move(m_lastCopy);
}

SinkTotals FrameSink::totals() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SinkTotals totals;
    totals.frames = m_frames;
    totals.bytes = m_bytes;
    totals.stamped = m_sequence.seen();
    totals.missing = m_sequence.missing();
    totals.outOfOrder = m_sequence.outOfOrder();
    totals.latencyP50Ns = m_latency.percentile(0.50);
    totals.latencyP99Ns = m_latency.percentile(0.99);
    totals.skippedCopies = m_skipped;
    if (m_frames > 1)
        totals.firstToLastSeconds = std::chrono::duration<double>(m_last - m_first).count();
    return totals;
}

}  // namespace vxcam
