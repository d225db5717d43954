// The test rig for vxcamsrc.
#include "gstrig.h"

#include <unistd.h>

#include <cstdio>
#include <thread>

#include <glib/gstdio.h>

#include "fgsim/control.h"

namespace vxgsttest {

Rig::Rig(const std::string& sim, const Properties& properties, const char* name)
{
    // The reset has to come before configure, which would otherwise have its settings wiped, and
    // both before the element exists, so no state of an earlier rig's driver reaches it.
    fgsim::reset();
    std::string error;
    fail_unless(fgsim::configure("fps=manual " + sim, &error), "FGSIM settings refused: %s", error.c_str());
    m_element = gst_element_factory_make("vxcamsrc", name);
    fail_unless(m_element != nullptr, "no vxcamsrc (GST_PLUGIN_PATH should name the built plugin's folder)");
    for (const auto& property : properties)
        gst_util_set_object_arg(G_OBJECT(m_element), property.first.c_str(), property.second.c_str());
    m_bus = gst_bus_new();
    // Outside a pipeline an element has no bus, and messages it posts are discarded; message()
    // depends on this one.
    gst_element_set_bus(m_element, m_bus);
    // A source has no sink pad, hence the null: the harness only attaches its receiving end to
    // "src".
    m_harness = gst_harness_new_with_element(m_element, nullptr, "src");
}

Rig::~Rig()
{
    // Teardown takes the element to NULL and ends its streaming, which must happen before its bus
    // and the last reference go.
    gst_harness_teardown(m_harness);
    gst_element_set_bus(m_element, nullptr);
    gst_object_unref(m_bus);
    gst_object_unref(m_element);
}

// Returning does not mean the buffers were pushed, since the streaming thread does that later.
// Drops are already counted, though: with queue-size 2, frames(10) leaves dropped() at 8.
void Rig::frames(int n)
{
    fgsim::requestFrames(kBoard, n);
    fail_unless(fgsim::waitFrames(kBoard), "the driver did not hand out %d frames", n);
}

// The caller owns the returned buffer and must unref it.
GstBuffer* Rig::pull()
{
    GstBuffer* buffer = gst_harness_pull(m_harness);
    // The harness hands the buffer over through GLib, which the race detector
    // does not see; the element's counts are read under the lock its
    // streaming thread held while it stamped the buffer.
    delivered();
    return buffer;
}

guint64 Rig::delivered() const
{
    // g_object_get writes through a bare pointer, so the variable's width must match the
    // property's type.
    guint64 value = 0;
    g_object_get(m_element, "frames-delivered", &value, nullptr);
    return value;
}

guint64 Rig::dropped() const
{
    guint64 value = 0;
    g_object_get(m_element, "frames-dropped", &value, nullptr);
    return value;
}

gint64 Rig::lost() const
{
    gint64 value = 0;
    g_object_get(m_element, "frames-lost", &value, nullptr);
    return value;
}

bool Rig::waitForEos()
{
    // Each poll consumes one event, the EOS included, so a second call waits for another EOS.
    return waitUntil([this] {
        GstEvent* event = gst_harness_try_pull_event(m_harness);
        const bool eos = event != nullptr && GST_EVENT_TYPE(event) == GST_EVENT_EOS;
        if (event != nullptr)
            gst_event_unref(event);
        return eos;
    });
}

GstMessage* Rig::message(GstMessageType type, std::chrono::milliseconds timeout)
{
    // Messages of other types popped on the way are discarded, so ask for a warning before the
    // error that follows it. The caller unrefs the result.
    return gst_bus_timed_pop_filtered(m_bus, static_cast<GstClockTime>(timeout.count()) * GST_MSECOND, type);
}

std::string describe(GstMessage* message)
{
    GError* error = nullptr;
    gchar* debug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
        gst_message_parse_error(message, &error, &debug);
    else
        gst_message_parse_warning(message, &error, &debug);
    // A missing part becomes empty but the separator stays, so tests can match a text's end, as in
    // "failed to start | ".
    std::string text = error != nullptr ? error->message : "";
    text += " | ";
    text += debug != nullptr ? debug : "";
    g_clear_error(&error);
    g_free(debug);
    return text;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // One last check after the deadline catches a condition that came true during the final
        // sleep.
        if (std::chrono::steady_clock::now() > until)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool boardIsIdle()
{
    return fgsim::openBoardHandles() == 0 && fgsim::waitAcquisitionThreadsEnded() &&
           fgsim::counters(kBoard).outstanding == 0;
}

int runChecks(int argc, char** argv, Suite* (*suite)(), const char* name)
{
    // A registry of an earlier run may hold the plugin as one that failed to
    // load (a scanner without the sanitizer's runtime): always a fresh one.
    if (const char* registry = g_getenv("GST_REGISTRY"))
        g_unlink(registry);
    gst_check_init(&argc, &argv);
    const int failed = gst_check_run_suite(suite(), name, __FILE__);
    if (failed != 0) {
        // _exit skips stdio's flushing, so the failure reports would be lost without these calls.
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(1);
    }
    return 0;
}

std::vector<guint8> bytesOf(GstBuffer* buffer)
{
    std::vector<guint8> bytes(gst_buffer_get_size(buffer));
    gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
    return bytes;
}

}  // namespace vxgsttest
