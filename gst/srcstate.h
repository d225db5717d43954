// vxcamsrc: what the element keeps besides its GObject parts, shared by its
// source files.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <mutex>

#include "camerasession.h"
#include "framequeue.h"
#include "framestamp.h"
#include "modulelog.h"
#include "vxcamsrc.h"

namespace vxgst {

constexpr int kDefaultTriggerMode = 1;
constexpr int kDefaultQueueSize = 8;

struct SourceState {
    // The properties, read when the element starts (trigger-mode: when it plays).
    std::mutex settingsMutex;
    CameraSettings settings;
    int queueSize = kDefaultQueueSize;

    // From start() to stop(). The offset of a buffer is the sequence number
    // the camera stamped into its frame, where the platform stamps frames.
    FrameQueue frames{[](const unsigned char* data, size_t bytes, uint32_t* sequence) {
        vxhost::FrameStamp stamp;
        if (!vxhost::readStamp(data, bytes, &stamp))
            return false;
        *sequence = stamp.sequence;
        return true;
    }};
    std::unique_ptr<ModuleLog> log;
    std::unique_ptr<CameraSession> session;
    std::mutex capsMutex;
    GstCaps* caps = nullptr;  // the open camera's
};

}  // namespace vxgst

struct _GstVxCamSrc {
    GstPushSrc parent;
    vxgst::SourceState* state;
};

namespace vxgst {

inline SourceState& stateOf(gpointer element)
{
    return *GST_VXCAM_SRC(element)->state;
}

}  // namespace vxgst
