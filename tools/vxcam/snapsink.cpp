// Taking the snapped frame.
#include "snapsink.h"

#include "framestamp.h"

namespace vxcam {

namespace {

// Holds the one frame a snap waits for. expect() notes the time and arms the sink, IOnNewFrame
// copies the first acceptable frame and disarms it, and take() moves that frame out. Times come
// from the steady clock, so frame stamps must be on that clock to compare.
int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SnapSink::Clock::now().time_since_epoch()).count();
}

}  // namespace

void SnapSink::expect(uint64_t index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_armedAtNs = nowNs();
    m_index = index;
    m_taken = false;
    m_frame = vxrecord::Frame();
    m_armed = true;
}

void SnapSink::IOnNewFrame(ICameraObject* camera)
{
    // Counts every call, including those ignored below.
    ++m_arrived;
    if (camera == nullptr || !m_armed || camera->pFrameData == nullptr || camera->nImageSize <= 0)
        return;
    const size_t size = static_cast<size_t>(camera->nImageSize);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        vxhost::FrameStamp stamp;
        const bool stamped = vxhost::readStamp(camera->pFrameData, size, &stamp);
        if (stamped && static_cast<int64_t>(stamp.producedNs) < m_armedAtNs)
            return;  // produced before the snap: left over from the start
        vxrecord::FrameInfo& info = m_frame.info;
        info.width = camera->nWidth;
        info.height = camera->nHeight;
        info.bitsPerPixel = camera->nBitsPerPixel;
        info.index = m_index;
        info.stamped = stamped;
        info.sequence = stamp.sequence;
        info.producedNs = stamp.producedNs;
        info.arrivedNs = nowNs();
        m_frame.bytes.assign(camera->pFrameData, camera->pFrameData + size);
        // Later frames are now ignored until the next expect().
        m_armed = false;
        m_taken = true;
    }
    // Called after the lock is released, so the callback may call take() without deadlocking.
    if (m_onTaken)
        m_onTaken();
}

vxrecord::Frame SnapSink::take()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_taken = false;
    return std::move(m_frame);
}

}  // namespace vxcam
