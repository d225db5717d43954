// vxcamsrc: the plugin (libgstvxcam) and its one element.
#include <gst/gst.h>

#include "modulelog.h"
#include "vxcamsrc.h"

#ifndef VXCAM_VERSION
#define VXCAM_VERSION "0"
#endif
// GST_PLUGIN_DEFINE names the plugin's source package by this macro.
#define PACKAGE "vxcambitflow"

static gboolean pluginInit(GstPlugin* plugin)
{
    vxgst::initDebugCategory();
    return gst_element_register(plugin, "vxcamsrc", GST_RANK_NONE, GST_TYPE_VXCAM_SRC);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, vxcam,
                  "Camera Link cameras through a vxCam camera module", pluginInit, VXCAM_VERSION, "MIT/X11",
                  "vxcambitflow", "https://vxcambitflow.invalid/")
