// vxcamsrc: the properties, kept until the element starts (trigger-mode: until it plays).
#include "srcproperties.h"

#include "srcstate.h"

namespace vxgst {

namespace {

// Describes the element's properties to GObject and moves their values in and out of its
// SourceState. A write only stores the setting under settingsMutex; nothing here touches the
// camera. The frame counters are read-only and come from the frame queue instead. The ids tie the
// parts together: a new setting needs an entry here, a spec in installProperties() and a case in
// both setProperty() and getProperty(). PROP_0 holds the place of id 0, which GObject does not
// accept.
enum {
    PROP_0,
    PROP_MODULE,
    PROP_BOARD,
    PROP_TEST_MODE,
    PROP_TRIGGER_MODE,
    PROP_BYTES_PER_PIXEL,
    PROP_QUEUE_SIZE,
    PROP_FRAMES_DELIVERED,
    PROP_FRAMES_DROPPED,
    PROP_FRAMES_LOST
};

constexpr int kMaxQueueSize = 1024;

}  // namespace

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec)
{
    SourceState& state = stateOf(object);
    // Keeps a reader on another thread from meeting a half-assigned module string. Ranges are not
    // checked here, since GObject checks a value against its spec before it calls the setter.
    std::lock_guard<std::mutex> lock(state.settingsMutex);
    vxgst::CameraSettings& settings = state.settings;
    switch (id) {
    case PROP_MODULE: {
        const gchar* text = g_value_get_string(value);
        // NULL is stored as an empty string, which moduleCandidates() takes as not set:
        // VXCAM_MODULE is tried next, then the installed module.
        settings.module = text != nullptr ? text : "";
        break;
    }
    case PROP_BOARD: settings.board = g_value_get_int(value); break;
    case PROP_TEST_MODE: settings.testMode = g_value_get_boolean(value) != FALSE; break;
    case PROP_TRIGGER_MODE: settings.triggerMode = g_value_get_int(value); break;
    case PROP_BYTES_PER_PIXEL: settings.bytesPerPixel = g_value_get_int(value); break;
    case PROP_QUEUE_SIZE: state.queueSize = g_value_get_int(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
    SourceState& state = stateOf(object);
    if (id == PROP_FRAMES_DELIVERED || id == PROP_FRAMES_DROPPED || id == PROP_FRAMES_LOST) {
        // A snapshot by value, taken without settingsMutex, which guards only the settings.
        const vxgst::FrameCounts counts = state.frames.counts();
        if (id == PROP_FRAMES_DELIVERED)
            g_value_set_uint64(value, counts.delivered);
        else if (id == PROP_FRAMES_DROPPED)
            g_value_set_uint64(value, counts.dropped);
        else
            g_value_set_int64(value, counts.lost);
        return;
    }
    std::lock_guard<std::mutex> lock(state.settingsMutex);
    const vxgst::CameraSettings& settings = state.settings;
    switch (id) {
    // An empty module reads back as NULL, the spec's default. g_value_set_string copies the text,
    // so the result outlasts the lock and later changes.
    case PROP_MODULE: g_value_set_string(value, settings.module.empty() ? nullptr : settings.module.c_str()); break;
    case PROP_BOARD: g_value_set_int(value, settings.board); break;
    case PROP_TEST_MODE: g_value_set_boolean(value, settings.testMode); break;
    case PROP_TRIGGER_MODE: g_value_set_int(value, settings.triggerMode); break;
    case PROP_BYTES_PER_PIXEL: g_value_set_int(value, settings.bytesPerPixel); break;
    case PROP_QUEUE_SIZE: g_value_set_int(value, state.queueSize); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
}

void installProperties(GObjectClass* objectClass)
{
    // GST_PARAM_MUTABLE_READY is a hint to applications, not a barrier: setProperty() stores a
    // value in any state. Without G_PARAM_CONSTRUCT the defaults below are not written to a new
    // object, so they must agree with what SourceState starts with.
    const GParamFlags setting =
        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
    // Not writable, so GObject turns a write away before setProperty(), which has no case for
    // these ids.
    const GParamFlags counter = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(
        objectClass, PROP_MODULE,
        g_param_spec_string("module", "Camera module",
                            "The camera module file to load (default: the file VXCAM_MODULE names, else the "
                            "module installed with this plugin)",
                            nullptr, setting));
    g_object_class_install_property(
        objectClass, PROP_BOARD,
        g_param_spec_int("board", "Board", "Frame grabber board number (also the camera's serial port)", 0,
                         G_MAXINT, 0, setting));
    g_object_class_install_property(
        objectClass, PROP_TEST_MODE,
        g_param_spec_boolean("test-mode", "Test mode",
                             "Check the camera's test pattern first and reopen the camera while it is offset",
                             FALSE, setting));
    // Has flags of its own because the mode is applied at each change to PLAYING and so can still
    // be changed in PAUSED. kDefaultTriggerMode must stay within 0 to 3, or GLib refuses the spec.
    g_object_class_install_property(
        objectClass, PROP_TRIGGER_MODE,
        g_param_spec_int("trigger-mode", "Trigger mode",
                         "The mode the start applies: 1 sends M=1, 2 and 3 send M=0 (3: snaps up to the frame "
                         "limit), 0 sends nothing. Applied each time the element goes to PLAYING",
                         0, 3, kDefaultTriggerMode,
                         static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                  GST_PARAM_MUTABLE_PAUSED)));
    g_object_class_install_property(
        objectClass, PROP_BYTES_PER_PIXEL,
        g_param_spec_int("bytes-per-pixel", "Bytes per pixel",
                         "The option record's bytes per pixel (the copying back-end's line pitch); 0: from the "
                         "camera's depth",
                         0, 8, 0, setting));
    // The minimum is 1 because a frame needs a buffer to be copied into.
    g_object_class_install_property(
        objectClass, PROP_QUEUE_SIZE,
        g_param_spec_int("queue-size", "Queue size",
                         "Buffers in the element's pool: frames waiting to be pushed or still held downstream. "
                         "A frame that finds none free is dropped and counted",
                         1, kMaxQueueSize, kDefaultQueueSize, setting));
    g_object_class_install_property(
        objectClass, PROP_FRAMES_DELIVERED,
        g_param_spec_uint64("frames-delivered", "Frames delivered", "Frames pushed downstream since the start", 0,
                            G_MAXUINT64, 0, counter));
    g_object_class_install_property(
        objectClass, PROP_FRAMES_DROPPED,
        g_param_spec_uint64("frames-dropped", "Frames dropped",
                            "Frames the camera delivered that found no free buffer in the pool, since the start",
                            0, G_MAXUINT64, 0, counter));
    // Signed, unlike the other two counters, so that -1 (not measured) stays apart from 0
    // (sequence numbers seen, none missing).
    g_object_class_install_property(
        objectClass, PROP_FRAMES_LOST,
        g_param_spec_int64("frames-lost", "Frames lost",
                           "Frames missing in the camera's sequence numbers before they reached the element, "
                           "since the start; -1 while no frame carried a sequence number (not measured)",
                           -1, G_MAXINT64, -1, counter));
}

}  // namespace vxgst
