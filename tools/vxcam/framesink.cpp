// The host's frame callback.
#include "framesink.h"

#include "csvlog.h"
#include "framestamp.h"

namespace vxcam {

namespace {

// Takes frames as the camera delivers them, numbers them and passes them on. IOnNewFrame drops
// null cameras and counts late frames apart; countFrame stamps the arrival, feeds the recorder and
// the CSV log if set, updates the totals and decides whether this frame is the last. The counter
// and the kept copy are guarded by m_mutex.
int64_t nanosecondsOf(FrameSink::Clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

}  // namespace

void FrameSink::IOnNewFrame(ICameraObject* camera)
{
    if (camera == nullptr)
        return;
    if (m_finished) {
        ++m_afterEnd;
        return;
    }
    countFrame(camera, ++m_frames);
}

void FrameSink::countFrame(ICameraObject* camera, uint64_t index)
{
    // The clock is read before other work, so the time spent on recording and logging does not add
    // to the frame's latency.
    const Clock::time_point now = Clock::now();
    const size_t size = camera->nImageSize > 0 && camera->pFrameData != nullptr ? size_t(camera->nImageSize) : 0;
    m_bytes += size;
    m_lastFrameNs = nanosecondsOf(now);

    vxrecord::FrameInfo info = vxrecord::frameInfo(*camera, index);
    info.arrivedNs = nanosecondsOf(now);
    vxhost::FrameStamp stamp;
    if (vxhost::readStamp(camera->pFrameData, size, &stamp)) {
        info.stamped = true;
        info.sequence = stamp.sequence;
        info.producedNs = stamp.producedNs;
    }
    if (m_settings.recorder != nullptr)
        m_settings.recorder->take(camera->pFrameData, size, info);
    if (m_settings.csv != nullptr)
        m_settings.csv->add(CsvRow{index, info.arrivedNs, info.stamped, info.sequence, info.producedNs});

    const uint64_t finishAt = m_finishAt;
    // A frameLimit or finishAt of 0 means no such end.
    const bool last = (m_settings.frameLimit != 0 && index >= m_settings.frameLimit) ||
                      (finishAt != 0 && index >= finishAt);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_counter.count(size, info.arrivedNs, info.stamped ? &stamp : nullptr);
        if (last && m_settings.keepLast) {
            m_lastCopy.info = info;
            m_lastCopy.bytes.assign(camera->pFrameData, camera->pFrameData + size);
        }
    }
    // The copy is stored before the end is announced, and m_onFinished runs with m_mutex released,
    // so it can call lastFrame() or totals() without a deadlock.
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
    // With 41 frames seen, frame 42 becomes the last. If 42 slips in before this is stored, the >=
    // test in countFrame ends at 43 instead.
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
    // Moves the copy out instead of duplicating the pixels, so it is meant to be fetched once.
    return std::move(m_lastCopy);
}

vxhost::FrameTotals FrameSink::totals() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counter.totals();
}

}  // namespace vxcam
