// vxcamsrc: the host's frame callback, a bounded pool of copies and the queue
// the streaming thread takes them from.
#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "vxcamera/icameraobject.h"

namespace vxgst {

struct FrameCounts {
    uint64_t delivered = 0;  // taken by the streaming thread
    uint64_t dropped = 0;    // came while every buffer of the pool was in use (or did not fit)
    int64_t lost = -1;       // missing in the camera's sequence; -1: no frame carried one
};

// Reads the sequence number a frame carries, where the platform stamps frames.
using SequenceReader = std::function<bool(const unsigned char* data, size_t bytes, uint32_t* sequence)>;

// IOnNewFrame runs on the driver's thread with the camera's lock held, and the
// driver's buffer is the module's again as soon as it returns, so each frame
// is copied, into a buffer of a pool of a fixed number. It never waits: with
// every buffer in use (queued here or still held downstream) the frame is
// dropped and counted. The pool lives from configure() to release().
class FrameQueue : public IPoolCallback
{
public:
    explicit FrameQueue(SequenceReader readSequence = nullptr);
    ~FrameQueue() override;
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // A pool of `depth` buffers of the layout `info` (rows padded as GStreamer
    // lays them out), and the counts back to zero. False with *error.
    bool configure(const GstVideoInfo& info, int depth, std::string* error);
    // Frees the queued frames and the pool. Only once no callback can come.
    void release();

    // Frames are taken only while accepting (the element is playing); the
    // clock stamps their arrival (none: no time stamps).
    void setAccepting(bool accepting, GstClock* clock);
    // While flushing, take() returns GST_FLOW_FLUSHING at once.
    void setFlushing(bool flushing);
    // Drops the frames queued so far.
    void clear();
    // Makes a waiting take() run its `onWake` once (and wait again).
    void wake();

    // Waits for the next frame: GST_FLOW_OK with *buffer, or GST_FLOW_FLUSHING.
    // The buffer carries its arrival as a running time from `baseTime` (none
    // without a clock), the camera's sequence number as its offset, and
    // DISCONT when frames went missing just before it.
    GstFlowReturn take(GstBuffer** buffer, GstClockTime baseTime, const std::function<void()>& onWake);

    FrameCounts counts() const;

    void IOnNewFrame(ICameraObject* pCamera) override;

private:
    bool fits(const ICameraObject* camera) const;
    void copyInto(GstBuffer* buffer, const unsigned char* data) const;
    // Under m_mutex: counts the sequence's gap; true when there was one.
    bool noteSequence(uint32_t sequence);

    struct Queued {
        GstBuffer* buffer;
        GstClockTime arrival;  // on the element's clock
        uint64_t offset;
        bool discont;
    };

    SequenceReader m_readSequence;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Queued> m_queue;
    GstBufferPool* m_pool = nullptr;
    GstClock* m_clock = nullptr;
    GstVideoInfo m_info;
    size_t m_rowBytes = 0;
    bool m_accepting = false;
    bool m_flushing = false;
    bool m_woken = false;
    bool m_discont = true;
    bool m_haveSequence = false;
    uint32_t m_lastSequence = 0;
    FrameCounts m_counts;
};

}  // namespace vxgst
