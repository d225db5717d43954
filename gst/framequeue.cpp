// vxcamsrc: frames from the module's callback into a bounded pool.
#include "framequeue.h"

#include <cstring>

namespace vxgst {

// Copies camera frames into buffers made beforehand and queues them for a consumer blocked in
// take(). configure() sets the pool and the frame layout, setAccepting() opens the gate for
// IOnNewFrame(), and release() gives everything back. The callback does not wait for a free
// buffer: with none left, the frame is counted as dropped. One mutex guards the queue, counts and
// flags, and m_changed wakes take() for a frame, a flush or a wake. Gaps set m_discont, which the
// next queued frame carries downstream.
FrameQueue::FrameQueue(SequenceReader readSequence) : m_readSequence(std::move(readSequence))
{
    gst_video_info_init(&m_info);
}

FrameQueue::~FrameQueue()
{
    release();
}

bool FrameQueue::configure(const GstVideoInfo& info, int depth, std::string* error)
{
    // Also shuts the gate, so after a configure() frames are refused until setAccepting() is
    // called again.
    release();
    GstBufferPool* pool = gst_buffer_pool_new();
    // Equal minimum and maximum fix the pool at depth buffers. GStreamer reads a maximum of 0 as
    // no limit, so depth must be positive for a bounded pool. Setting the config takes ownership
    // of it, which is why only the pool is released on failure.
    GstStructure* config = gst_buffer_pool_get_config(pool);
    // All of them made now: the driver's thread only ever takes a free one.
    gst_buffer_pool_config_set_params(config, nullptr, static_cast<guint>(GST_VIDEO_INFO_SIZE(&info)),
                                      static_cast<guint>(depth), static_cast<guint>(depth));
    if (!gst_buffer_pool_set_config(pool, config) || !gst_buffer_pool_set_active(pool, TRUE)) {
        gst_object_unref(pool);
        *error = "cannot make a pool of " + std::to_string(depth) + " buffers of " +
                 std::to_string(GST_VIDEO_INFO_SIZE(&info)) + " bytes";
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pool = pool;
    m_info = info;
    // Bytes of samples in a row without padding: 642 one-byte samples give 642, while the buffer's
    // stride is 644.
    m_rowBytes = static_cast<size_t>(GST_VIDEO_INFO_WIDTH(&info)) * GST_VIDEO_INFO_COMP_PSTRIDE(&info, 0);
    m_counts = FrameCounts{};
    m_discont = true;
    m_haveSequence = false;
    return true;
}

void FrameQueue::release()
{
    // Pool and clock are swapped out under the lock and let go after it, so freeing them does not
    // hold up the other threads.
    GstBufferPool* pool = nullptr;
    GstClock* clock = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Queued& frame : m_queue)
            gst_buffer_unref(frame.buffer);
        m_queue.clear();
        std::swap(pool, m_pool);
        std::swap(clock, m_clock);
        m_accepting = false;
    }
    if (pool != nullptr) {
        // Buffers still held downstream are freed when they come back.
        gst_buffer_pool_set_active(pool, FALSE);
        gst_object_unref(pool);
    }
    if (clock != nullptr)
        gst_object_unref(clock);
}

void FrameQueue::setAccepting(bool accepting, GstClock* clock)
{
    // The new reference is taken before the old one is dropped, so passing the clock already in
    // use works. With a null clock, frames carry no arrival time.
    if (clock != nullptr)
        gst_object_ref(clock);
    GstClock* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_accepting = accepting;
        old = m_clock;
        m_clock = clock;
        m_discont = true;
    }
    if (old != nullptr)
        gst_object_unref(old);
}

void FrameQueue::setFlushing(bool flushing)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Queued frames stay where they are; take() just refuses to hand them out until the flag is
    // cleared.
    m_flushing = flushing;
    m_changed.notify_all();
}

void FrameQueue::clear()
{
    std::deque<Queued> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Frames discarded here enter neither the delivered nor the dropped count.
        dropped.swap(m_queue);
        m_discont = true;
    }
    for (Queued& frame : dropped)
        gst_buffer_unref(frame.buffer);
}

void FrameQueue::wake()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The flag stays set until take() sees it, so a wake that comes before the wait is not lost;
    // several wakes in a row may end in one onWake().
    m_woken = true;
    m_changed.notify_all();
}

GstFlowReturn FrameQueue::take(GstBuffer** buffer, GstClockTime baseTime, const std::function<void()>& onWake)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Flushing goes before a wake, and a wake before a queued frame.
        if (m_flushing)
            return GST_FLOW_FLUSHING;
        if (m_woken) {
            m_woken = false;
            // onWake() runs unlocked so that it may call back into this queue. The state can
            // change meanwhile, hence the fresh pass through the loop.
            lock.unlock();
            onWake();
            lock.lock();
            continue;
        }
        if (!m_queue.empty())
            break;
        m_changed.wait(lock);
    }
    const Queued frame = m_queue.front();
    m_queue.pop_front();
    m_counts.delivered += 1;
    // Written under the lock that also guards the counts, so whoever reads a
    // count after taking the buffer sees these too.
    GstBuffer* out = frame.buffer;
    // Arrival at 5.0 s with a base time of 4.8 s gives 0.2 s. An arrival before the base gives 0,
    // as the unsigned difference would wrap to a huge time.
    if (GST_CLOCK_TIME_IS_VALID(frame.arrival) && GST_CLOCK_TIME_IS_VALID(baseTime))
        GST_BUFFER_PTS(out) = frame.arrival > baseTime ? frame.arrival - baseTime : 0;
    GST_BUFFER_DTS(out) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(out) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_OFFSET(out) = frame.offset;
    GST_BUFFER_OFFSET_END(out) = GST_BUFFER_OFFSET_NONE;
    if (frame.discont)
        GST_BUFFER_FLAG_SET(out, GST_BUFFER_FLAG_DISCONT);
    *buffer = out;
    return GST_FLOW_OK;
}

FrameCounts FrameQueue::counts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counts;
}

bool FrameQueue::fits(const ICameraObject* camera) const
{
    // Rounds up to whole bytes: 8 bits take 1, 10 bits take 2. The caller holds the mutex, since
    // m_info is read here. The image size is tested for a negative value before the cast, which
    // would make it enormous.
    const int bytesPerSample = (camera->nBitsPerPixel + 7) / 8;
    return camera->pFrameData != nullptr && camera->nWidth == GST_VIDEO_INFO_WIDTH(&m_info) &&
           camera->nHeight == GST_VIDEO_INFO_HEIGHT(&m_info) &&
           bytesPerSample == GST_VIDEO_INFO_COMP_PSTRIDE(&m_info, 0) && camera->nImageSize >= 0 &&
           static_cast<size_t>(camera->nImageSize) >= m_rowBytes * static_cast<size_t>(camera->nHeight);
}

void FrameQueue::copyInto(GstBuffer* buffer, const unsigned char* data) const
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE))
        return;
    const size_t stride = static_cast<size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&m_info, 0));
    const size_t rows = static_cast<size_t>(GST_VIDEO_INFO_HEIGHT(&m_info));
    // Without padding one copy does. Otherwise, with 642-byte rows and a stride of 644, row 1 is
    // read at 642 and written at 644.
    if (stride == m_rowBytes) {
        std::memcpy(map.data, data, m_rowBytes * rows);
    } else {
        // GStreamer pads each row to four bytes; the camera packs them.
        for (size_t row = 0; row < rows; ++row)
            std::memcpy(map.data + row * stride, data + row * m_rowBytes, m_rowBytes);
    }
    gst_buffer_unmap(buffer, &map);
}

bool FrameQueue::noteSequence(uint32_t sequence)
{
    const bool had = m_haveSequence;
    const uint32_t expected = m_lastSequence + 1;
    m_haveSequence = true;
    m_lastSequence = sequence;
    if (m_counts.lost < 0)
        m_counts.lost = 0;
    // A step back or a jump of half the range is a restarted camera, not a loss.
    const uint32_t missing = sequence - expected;
    if (!had || missing == 0 || missing >= 0x80000000u)
        return false;
    m_counts.lost += missing;
    return true;
}

void FrameQueue::IOnNewFrame(ICameraObject* pCamera)
{
    GstBufferPool* pool = nullptr;
    GstClockTime arrival = GST_CLOCK_TIME_NONE;
    uint32_t stamped = 0;
    const bool hasStamp = m_readSequence && pCamera->pFrameData != nullptr && pCamera->nImageSize > 0 &&
                          m_readSequence(pCamera->pFrameData, static_cast<size_t>(pCamera->nImageSize), &stamped);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Noted even while the gate is shut, so frames passed over then do not show up as lost
        // once it opens.
        if (hasStamp && noteSequence(stamped))
            m_discont = true;
        if (!m_accepting || m_pool == nullptr)
            return;
        if (!fits(pCamera)) {
            m_counts.dropped += 1;
            m_discont = true;
            return;
        }
        // Read before the copy, so the copying time does not enter the timestamp.
        if (m_clock != nullptr)
            arrival = gst_clock_get_time(m_clock);
        pool = m_pool;
    }
    GstBuffer* buffer = nullptr;
    GstBufferPoolAcquireParams params{};
    // Makes an empty pool fail at once instead of blocking the driver's thread until a buffer
    // returns.
    params.flags = GST_BUFFER_POOL_ACQUIRE_FLAG_DONTWAIT;
    if (gst_buffer_pool_acquire_buffer(pool, &buffer, &params) != GST_FLOW_OK) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_counts.dropped += 1;
        m_discont = true;
        return;
    }
    copyInto(buffer, pCamera->pFrameData);
    const uint64_t offset = hasStamp ? stamped : pCamera->nFrameCount;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The mark is cleared only when a frame is queued, so several drops in a row still reach the
    // next one that gets through.
    m_queue.push_back(Queued{buffer, arrival, offset, m_discont});
    m_discont = false;
    m_changed.notify_one();
}

}  // namespace vxgst
