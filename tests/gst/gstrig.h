// A vxcamsrc in a GstHarness, on a simulated camera whose frames the test
// asks for one by one (fgsim's manual pacing).
#pragma once

#include <gst/check/gstcheck.h>
#include <gst/check/gstharness.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vxgsttest {

constexpr int kBoard = 0;

using Properties = std::vector<std::pair<std::string, std::string>>;

class Rig
{
public:
    // The simulated driver back to its defaults, then `sim` (FGSIM_CONFIG
    // syntax) with manual pacing; the element made under `name` with
    // `properties` (as gst-launch would set them).
    explicit Rig(const std::string& sim = std::string(), const Properties& properties = Properties(),
                 const char* name = "cam0");
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    GstElement* element() const { return m_element; }
    GstHarness* harness() const { return m_harness; }

    // Asks the camera for `n` frames and waits until the driver has handed
    // them all to the module (the callbacks returned) or lost them.
    void frames(int n);
    // The next buffer the element pushed (null after the harness's 60 s).
    GstBuffer* pull();

    guint64 delivered() const;
    guint64 dropped() const;
    gint64 lost() const;

    // Waits until the element has pushed EOS (the events before it are dropped).
    bool waitForEos();

    // The next message of `type` on the element's bus, or null after `timeout`.
    GstMessage* message(GstMessageType type, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    GstElement* m_element = nullptr;
    GstHarness* m_harness = nullptr;
    GstBus* m_bus = nullptr;
};

// The error or warning text and debug string of a message, "text | debug".
std::string describe(GstMessage* message);

// Waits until `done` holds or `limit` passes; answers done().
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// No board handle, no acquisition thread and no buffer held by the module.
bool boardIsIdle();

// Runs the suite (the checks GST_CHECKS names) and answers main's result. A
// failed check leaves its pipeline running, which GStreamer's own clean-up at
// exit would wait for: then the process ends at once, with 1.
int runChecks(int argc, char** argv, Suite* (*suite)(), const char* name);

// The bytes of a buffer.
std::vector<guint8> bytesOf(GstBuffer* buffer);

}  // namespace vxgsttest
