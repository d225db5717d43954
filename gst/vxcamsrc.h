// vxcamsrc: a GStreamer source element for the cameras of a vxCam module.
//
// A live GstPushSrc. It loads the camera module through the contract, as any
// host does, opens the camera when it goes to PAUSED, starts it in PLAYING
// and stops it when it leaves PLAYING; each frame is copied into a buffer of
// its own pool and pushed downstream with the time of its arrival on the
// pipeline's clock. docs/gstreamer.md has what a user relies on.
#pragma once

#include <gst/base/gstpushsrc.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_VXCAM_SRC (gst_vxcam_src_get_type())
G_DECLARE_FINAL_TYPE(GstVxCamSrc, gst_vxcam_src, GST, VXCAM_SRC, GstPushSrc)

G_END_DECLS
