// vxcamsrc: the element (its class, states, caps and data flow).
#include "vxcamsrc.h"

#include <gst/video/video.h>

#include <string>

#include "srcproperties.h"
#include "srcstate.h"

#define GST_CAT_DEFAULT (vxgst::debugCategory())

using vxgst::SourceState;
using vxgst::stateOf;

namespace {

GstStaticPadTemplate g_srcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("{ GRAY8, GRAY16_LE }")));

}  // namespace

G_DEFINE_TYPE(GstVxCamSrc, gst_vxcam_src, GST_TYPE_PUSH_SRC)

namespace {

// GRAY8 up to 8 bits a pixel, GRAY16_LE (as the camera sends wider samples)
// up to 16; nothing else is a grey frame of one sample a pixel.
GstVideoFormat formatOfBits(int bits)
{
    if (bits >= 1 && bits <= 8)
        return GST_VIDEO_FORMAT_GRAY8;
    if (bits >= 9 && bits <= 16)
        return GST_VIDEO_FORMAT_GRAY16_LE;
    return GST_VIDEO_FORMAT_UNKNOWN;
}

void teardown(GstVxCamSrc* self)
{
    SourceState& state = *self->state;
    if (state.session) {
        const vxgst::FrameCounts counts = state.frames.counts();
        GST_INFO_OBJECT(self, "frames delivered %" G_GUINT64_FORMAT ", dropped %" G_GUINT64_FORMAT ", lost %" G_GINT64_FORMAT,
                        counts.delivered, counts.dropped, counts.lost);
        state.session->close();
    }
    state.session.reset();
    state.frames.release();
    {
        std::lock_guard<std::mutex> lock(state.capsMutex);
        gst_caps_replace(&state.caps, nullptr);
    }
    if (state.log) {
        state.log->postPendingWarnings();
        state.log.reset();
    }
}

// The pool, and the caps the open camera's geometry gives. False after posting why.
bool prepareFrames(GstVxCamSrc* self, const vxgst::CameraGeometry& geometry, int queueSize)
{
    SourceState& state = *self->state;
    const GstVideoFormat format = formatOfBits(geometry.bits);
    GstVideoInfo info;
    if (format == GST_VIDEO_FORMAT_UNKNOWN || geometry.width <= 0 || geometry.height <= 0 ||
        !gst_video_info_set_format(&info, format, static_cast<guint>(geometry.width),
                                   static_cast<guint>(geometry.height))) {
        GST_ELEMENT_ERROR(self, STREAM, FORMAT,
                          ("The camera delivers %dx%d frames of %d bits a pixel; vxcamsrc takes grey frames of "
                           "1 to 16 bits",
                           geometry.width, geometry.height, geometry.bits),
                          (nullptr));
        return false;
    }
    std::string error;
    if (!state.frames.configure(info, queueSize, &error)) {
        GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, ("%s", error.c_str()), (nullptr));
        return false;
    }
    // A camera has no frame rate of its own to promise: 0/1, variable.
    GstCaps* caps = gst_video_info_to_caps(&info);
    GST_INFO_OBJECT(self, "camera open: %" GST_PTR_FORMAT, caps);
    std::lock_guard<std::mutex> lock(state.capsMutex);
    gst_caps_take(&state.caps, caps);
    return true;
}

gboolean start(GstBaseSrc* base)
{
    GstVxCamSrc* self = GST_VXCAM_SRC(base);
    SourceState& state = *self->state;
    vxgst::CameraSettings settings;
    int queueSize = vxgst::kDefaultQueueSize;
    {
        std::lock_guard<std::mutex> lock(state.settingsMutex);
        settings = state.settings;
        queueSize = state.queueSize;
    }
    // The element's own name is the camera's name in the module's log lines.
    gchar* name = gst_object_get_name(GST_OBJECT(self));
    settings.name = name != nullptr ? name : "vxcamsrc";
    g_free(name);

    state.log = std::make_unique<vxgst::ModuleLog>(GST_ELEMENT(self), settings.name);
    vxgst::FrameQueue* frames = &state.frames;
    state.log->setOnPending([frames] { frames->wake(); });
    state.session = std::make_unique<vxgst::CameraSession>(*state.log);
    vxgst::CameraGeometry geometry;
    std::string error;
    std::string detail;
    if (!state.session->open(settings, &state.frames, &geometry, &error, &detail)) {
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("%s", error.c_str()),
                          ("%s", detail.empty() ? "the camera module logged no warning" : detail.c_str()));
        teardown(self);
        return FALSE;
    }
    GST_INFO_OBJECT(self, "camera module %s, board %d: %dx%d, %d bits", state.session->modulePath().c_str(),
                    settings.board, geometry.width, geometry.height, geometry.bits);
    if (!prepareFrames(self, geometry, queueSize)) {
        teardown(self);
        return FALSE;
    }
    state.log->postPendingWarnings();
    return TRUE;
}

gboolean stop(GstBaseSrc* base)
{
    teardown(GST_VXCAM_SRC(base));
    return TRUE;
}

// The open camera's caps (a reference of the caller's), null while closed.
GstCaps* cameraCaps(SourceState& state)
{
    std::lock_guard<std::mutex> lock(state.capsMutex);
    return state.caps != nullptr ? gst_caps_ref(state.caps) : nullptr;
}

GstCaps* getCaps(GstBaseSrc* base, GstCaps* filter)
{
    GstCaps* caps = cameraCaps(stateOf(base));
    if (caps == nullptr)
        caps = gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(base));
    if (filter != nullptr) {
        GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

// The camera's format is the only one: downstream takes it or the stream
// cannot start, and the error says what each side wanted.
gboolean negotiate(GstBaseSrc* base)
{
    GstCaps* ours = cameraCaps(stateOf(base));
    if (ours == nullptr)
        return FALSE;
    GstCaps* accepted = gst_pad_peer_query_caps(GST_BASE_SRC_PAD(base), nullptr);
    gboolean done = accepted != nullptr && gst_caps_can_intersect(ours, accepted) &&
                    gst_base_src_set_caps(base, ours);
    if (!done) {
        gchar* offered = gst_caps_to_string(ours);
        gchar* wanted = accepted != nullptr ? gst_caps_to_string(accepted) : g_strdup("nothing");
        GST_ELEMENT_ERROR(base, STREAM, FORMAT,
                          ("Downstream refuses the camera's format: the camera delivers %s", offered),
                          ("downstream accepts %s", wanted));
        g_free(offered);
        g_free(wanted);
    }
    if (accepted != nullptr)
        gst_caps_unref(accepted);
    gst_caps_unref(ours);
    return done;
}

// Frames are copied into the element's own pool; a pool downstream offers
// is not used, so none is set up.
gboolean decideAllocation(GstBaseSrc*, GstQuery* query)
{
    while (gst_query_get_n_allocation_pools(query) > 0)
        gst_query_remove_nth_allocation_pool(query, 0);
    return TRUE;
}

// Live, with no delay of its own before the time stamp (taken as the frame
// arrives), and no bound on how long a frame may wait in the pool (frames
// are dropped when it is full, never for their age).
gboolean query(GstBaseSrc* base, GstQuery* query)
{
    if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
        gst_query_set_latency(query, TRUE, 0, GST_CLOCK_TIME_NONE);
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(gst_vxcam_src_parent_class)->query(base, query);
}

gboolean unlock(GstBaseSrc* base)
{
    stateOf(base).frames.setFlushing(true);
    return TRUE;
}

gboolean unlockStop(GstBaseSrc* base)
{
    stateOf(base).frames.setFlushing(false);
    return TRUE;
}

GstFlowReturn create(GstPushSrc* push, GstBuffer** buffer)
{
    SourceState& state = stateOf(push);
    vxgst::ModuleLog* log = state.log.get();
    log->postPendingWarnings();
    const GstClockTime baseTime = gst_element_get_base_time(GST_ELEMENT(push));
    return state.frames.take(buffer, baseTime, [log] { log->postPendingWarnings(); });
}

// The camera acquires only while the element plays; the frames of a pause
// are not kept.
bool startCamera(GstVxCamSrc* self)
{
    SourceState& state = *self->state;
    int triggerMode = vxgst::kDefaultTriggerMode;
    {
        std::lock_guard<std::mutex> lock(state.settingsMutex);
        triggerMode = state.settings.triggerMode;
    }
    GstClock* clock = gst_element_get_clock(GST_ELEMENT(self));
    state.frames.setAccepting(true, clock);
    if (clock != nullptr)
        gst_object_unref(clock);
    std::string error;
    std::string detail;
    const bool started = state.session && state.session->start(triggerMode, &error, &detail);
    state.log->postPendingWarnings();
    if (!started) {
        state.frames.setAccepting(false, nullptr);
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("%s", error.c_str()),
                          ("%s", detail.empty() ? "the camera module logged no warning" : detail.c_str()));
    }
    return started;
}

void stopCamera(GstVxCamSrc* self)
{
    SourceState& state = *self->state;
    state.frames.setAccepting(false, nullptr);
    if (state.session)
        state.session->stop();
    // Whatever came before the stop returned is from the time before the pause.
    state.frames.clear();
    state.log->postPendingWarnings();
}

GstStateChangeReturn changeState(GstElement* element, GstStateChange transition)
{
    GstVxCamSrc* self = GST_VXCAM_SRC(element);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_PLAYING && !startCamera(self))
        return GST_STATE_CHANGE_FAILURE;
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(gst_vxcam_src_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PLAYING_TO_PAUSED)
        stopCamera(self);
    return result;
}

void finalize(GObject* object)
{
    GstVxCamSrc* self = GST_VXCAM_SRC(object);
    teardown(self);
    delete self->state;
    self->state = nullptr;
    G_OBJECT_CLASS(gst_vxcam_src_parent_class)->finalize(object);
}

}  // namespace

static void gst_vxcam_src_class_init(GstVxCamSrcClass* klass)
{
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass* baseClass = GST_BASE_SRC_CLASS(klass);
    GstPushSrcClass* pushClass = GST_PUSH_SRC_CLASS(klass);

    objectClass->set_property = vxgst::setProperty;
    objectClass->get_property = vxgst::getProperty;
    objectClass->finalize = finalize;
    vxgst::installProperties(objectClass);

    gst_element_class_add_static_pad_template(elementClass, &g_srcTemplate);
    gst_element_class_set_static_metadata(
        elementClass, "vxCam camera source", "Source/Video/Hardware",
        "Frames of a Camera Link camera on a frame grabber, driven through a vxCam camera module (vxCam_110d); "
        "the element's name is the camera's name in the module's log",
        "the vxcambitflow authors");
    elementClass->change_state = changeState;

    baseClass->start = start;
    baseClass->stop = stop;
    baseClass->get_caps = getCaps;
    baseClass->negotiate = negotiate;
    baseClass->decide_allocation = decideAllocation;
    baseClass->query = query;
    baseClass->unlock = unlock;
    baseClass->unlock_stop = unlockStop;
    pushClass->create = create;
}

static void gst_vxcam_src_init(GstVxCamSrc* self)
{
    self->state = new vxgst::SourceState;
    GstBaseSrc* base = GST_BASE_SRC(self);
    gst_base_src_set_live(base, TRUE);
    gst_base_src_set_format(base, GST_FORMAT_TIME);
    gst_base_src_set_do_timestamp(base, FALSE);
}
