// The host's frame callback.
#include "framesink.h"

#include "csvlog.h"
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
    const size_t size = camera->nImageSize > 0 && camera->pFrameData != nullptr ? size_t(camera->nImageSize) : 0;
    m_bytes += size;
    m_lastFrameNs = nanosecondsOf(now);

    vxrecord::FrameInfo info = vxrecord::frameInfo(*camera, index);
    info.arrivedNs = nanosecondsOf(now);
    fgsim::FrameStamp stamp;
    if (fgsim::decodeStamp(camera->pFrameData, size, &stamp)) {
        info.stamped = true;
        info.sequence = stamp.sequence;
        info.producedNs = stamp.producedNs;
    }
    if (m_settings.recorder != nullptr)
        m_settings.recorder->take(camera->pFrameData, size, info);
    if (m_settings.csv != nullptr)
        m_settings.csv->add(CsvRow{index, info.arrivedNs, info.stamped, info.sequence, info.producedNs});

    const uint64_t finishAt = m_finishAt;
    const bool last = (m_settings.frameLimit != 0 && index >= m_settings.frameLimit) ||
                      (finishAt != 0 && index >= finishAt);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (index == 1)
            m_first = now;
        m_last = now;
        if (info.stamped) {
            m_sequence.add(stamp.sequence);
            const int64_t age = info.arrivedNs - static_cast<int64_t>(stamp.producedNs);
            m_latency.add(age > 0 ? static_cast<uint64_t>(age) : 0);
        }
        if (last && m_settings.keepLast) {
            m_lastCopy.info = info;
            m_lastCopy.bytes.assign(camera->pFrameData, camera->pFrameData + size);
        }
    }
    if (last) {
        m_finished = true;
        if (m_onFinished)
            m_onFinished();
    }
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

vxrecord::Frame FrameSink::lastFrame()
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
    if (m_frames > 1)
        totals.firstToLastSeconds = std::chrono::duration<double>(m_last - m_first).count();
    return totals;
}

}  // namespace vxcam
