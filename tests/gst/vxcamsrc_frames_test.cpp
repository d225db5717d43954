// vxcamsrc's frames: caps from the camera, rows as GStreamer lays them out,
// arrival time stamps, the camera's sequence as the offset, the bounded pool.
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>

#include "fgsim/control.h"
#include "gstrig.h"

using namespace vxgsttest;

namespace {

// The caps the element set on its pad.
struct Negotiated {
    std::string format;
    int width = 0;
    int height = 0;
};

Negotiated negotiated(Rig& rig)
{
    Negotiated result;
    GstCaps* caps = gst_pad_get_current_caps(rig.harness()->sinkpad);
    fail_unless(caps != nullptr, "no caps negotiated");
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const gchar* format = gst_structure_get_string(s, "format");
    result.format = format != nullptr ? format : "";
    gst_structure_get_int(s, "width", &result.width);
    gst_structure_get_int(s, "height", &result.height);
    gst_caps_unref(caps);
    return result;
}

uint32_t stampedSequence(GstBuffer* buffer)
{
    const std::vector<guint8> bytes = bytesOf(buffer);
    fgsim::FrameStamp stamp;
    fail_unless(fgsim::decodeStamp(bytes.data(), bytes.size(), &stamp), "the frame carries no stamp");
    return stamp.sequence;
}

}  // namespace

// Each row of the camera's frame lands at GStreamer's stride (rows padded to
// four bytes), in GRAY8 or GRAY16_LE by the camera's depth.
GST_START_TEST(RowsLandAtGStreamersStrideInTheCamerasFormat)
{
    struct Case {
        int width, height, bits;
        const char* format;
        size_t stride;
    } cases[] = {
        {101, 5, 8, "GRAY8", 104},     // a padded row
        {64, 3, 8, "GRAY8", 64},       // rows that need no padding
        {50, 4, 12, "GRAY16_LE", 100}, // 12-bit samples in two bytes
        {33, 2, 16, "GRAY16_LE", 68},
    };
    for (const Case& c : cases) {
        Rig rig("width=" + std::to_string(c.width) + " height=" + std::to_string(c.height) +
                " bits=" + std::to_string(c.bits));
        fail_unless_equals_int(gst_element_set_state(rig.element(), GST_STATE_PAUSED), GST_STATE_CHANGE_NO_PREROLL);
        // The camera is open: switch its picture to the test pattern (byte i is i mod 256).
        fgsim::setCameraRegister(kBoard, 'S', 2);
        gst_harness_play(rig.harness());
        rig.frames(1);
        GstBuffer* buffer = rig.pull();
        fail_unless(buffer != nullptr);
        const Negotiated caps = negotiated(rig);
        fail_unless_equals_string(caps.format.c_str(), c.format);
        fail_unless_equals_int(caps.width, c.width);
        fail_unless_equals_int(caps.height, c.height);
        const std::vector<guint8> bytes = bytesOf(buffer);
        fail_unless_equals_uint64(bytes.size(), c.stride * c.height);
        const size_t rowBytes = static_cast<size_t>(c.width) * ((c.bits + 7) / 8);
        for (size_t row = 0; row < static_cast<size_t>(c.height); ++row) {
            for (size_t x = 0; x < rowBytes; ++x) {
                fail_unless_equals_int(bytes[row * c.stride + x], (row * rowBytes + x) % 256);
            }
        }
        gst_buffer_unref(buffer);
    }
}
GST_END_TEST

// PTS is the running time at which the frame came (on the pipeline's clock),
// the offset the sequence number the camera stamped into the frame, and both
// hold across a stop and a new start (the camera's count goes on, the
// module's own frame count starts again).
GST_START_TEST(BuffersCarryArrivalTimeAndTheCamerasSequence)
{
    Rig rig("width=64 height=8");
    gst_harness_use_systemclock(rig.harness());
    for (int round = 0; round < 2; ++round) {
        GstClock* clock = gst_element_get_clock(rig.element());
        fail_unless(clock != nullptr);
        // As a pipeline does: the running time starts when it plays.
        const GstClockTime base = gst_clock_get_time(clock);
        gst_element_set_base_time(rig.element(), base);
        gst_harness_play(rig.harness());
        GstClockTime previous = 0;
        for (int i = 0; i < 3; ++i) {
            const GstClockTime before = gst_clock_get_time(clock) - base;
            rig.frames(1);
            GstBuffer* buffer = rig.pull();
            const GstClockTime after = gst_clock_get_time(clock) - base;
            fail_unless(buffer != nullptr);
            const GstClockTime pts = GST_BUFFER_PTS(buffer);
            fail_unless(GST_CLOCK_TIME_IS_VALID(pts));
            fail_unless(pts >= before && pts <= after, "PTS %" GST_TIME_FORMAT " not within the frame's request %"
                        GST_TIME_FORMAT " .. %" GST_TIME_FORMAT, GST_TIME_ARGS(pts), GST_TIME_ARGS(before),
                        GST_TIME_ARGS(after));
            fail_unless(i == 0 || pts > previous);
            previous = pts;
            fail_unless_equals_uint64(GST_BUFFER_OFFSET(buffer), stampedSequence(buffer));
            // The first buffer of a start follows nothing.
            fail_unless_equals_int(GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT), i == 0);
            gst_buffer_unref(buffer);
        }
        fail_unless_equals_uint64(rig.delivered(), 3);
        fail_unless_equals_int(rig.lost(), 0);
        gst_object_unref(clock);
        fail_unless_equals_int(gst_element_set_state(rig.element(), GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
    }
}
GST_END_TEST

// With every buffer of the pool held downstream, frames are dropped and
// counted, and the driver's thread goes on (it would wait otherwise, and the
// driver never get its frames out). The next buffer is marked DISCONT; the
// drops are not losses of the camera's.
GST_START_TEST(FullPoolDropsAndCountsAndNeverHoldsTheDriver)
{
    Rig rig("width=32 height=4", {{"queue-size", "2"}});
    gst_harness_play(rig.harness());
    rig.frames(10);
    fail_unless_equals_uint64(rig.dropped(), 8);
    // (Not "first" and "second": gstcheck's comparisons name their own variables so.)
    GstBuffer* one = rig.pull();
    GstBuffer* two = rig.pull();
    fail_unless(one != nullptr && two != nullptr);
    fail_unless_equals_uint64(GST_BUFFER_OFFSET(two), GST_BUFFER_OFFSET(one) + 1);
    const guint64 last = GST_BUFFER_OFFSET(two);
    gst_buffer_unref(one);
    gst_buffer_unref(two);

    rig.frames(1);
    GstBuffer* next = rig.pull();
    fail_unless(next != nullptr);
    fail_unless_equals_uint64(GST_BUFFER_OFFSET(next), last + 9);
    fail_unless(GST_BUFFER_FLAG_IS_SET(next, GST_BUFFER_FLAG_DISCONT));
    gst_buffer_unref(next);
    fail_unless_equals_uint64(rig.delivered(), 3);
    fail_unless_equals_uint64(rig.dropped(), 8);
    fail_unless_equals_int(rig.lost(), 0);
}
GST_END_TEST

// num-buffers ends the stream with EOS after that many frames.
GST_START_TEST(NumBuffersEndsTheStreamWithEos)
{
    Rig rig("width=16 height=2", {{"num-buffers", "4"}});
    gst_harness_play(rig.harness());
    rig.frames(6);
    for (int i = 0; i < 4; ++i) {
        GstBuffer* buffer = rig.pull();
        fail_unless(buffer != nullptr);
        gst_buffer_unref(buffer);
    }
    fail_unless(rig.waitForEos());
    fail_unless(gst_harness_try_pull(rig.harness()) == nullptr);
}
GST_END_TEST

// An EOS sent while the element waits for a frame that never comes ends the
// stream; so does taking the element down (the wait is let go, nothing hangs).
GST_START_TEST(EosAndStopWhileWaitingForAFrameDoNotHang)
{
    Rig rig("width=16 height=2");
    gst_harness_play(rig.harness());
    fail_unless(gst_element_send_event(rig.element(), gst_event_new_eos()));
    fail_unless(rig.waitForEos());
    fail_unless_equals_int(gst_element_set_state(rig.element(), GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
    gst_harness_play(rig.harness());
    fail_unless_equals_int(gst_element_set_state(rig.element(), GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
    fail_unless(boardIsIdle());
}
GST_END_TEST

// NULL -> PLAYING -> NULL again and again, and PLAYING <-> PAUSED between:
// frames flow in every round, the counts start again with each start, and
// at the end no board, thread or buffer of the driver's is left.
GST_START_TEST(StateCyclesLeaveNothingBehind)
{
    Rig rig("width=16 height=2");
    for (int round = 0; round < 4; ++round) {
        gst_harness_play(rig.harness());
        for (int pause = 0; pause < 2; ++pause) {
            rig.frames(2);
            for (int i = 0; i < 2; ++i) {
                GstBuffer* buffer = rig.pull();
                fail_unless(buffer != nullptr);
                gst_buffer_unref(buffer);
            }
            fail_unless_equals_int(gst_element_set_state(rig.element(), GST_STATE_PAUSED),
                                   GST_STATE_CHANGE_NO_PREROLL);
            fail_unless_equals_uint64(fgsim::counters(kBoard).outstanding, 0);
            // A paused camera takes no frames: none are waiting when it plays again.
            fail_unless_equals_int(gst_element_set_state(rig.element(), GST_STATE_PLAYING),
                                   GST_STATE_CHANGE_SUCCESS);
        }
        fail_unless_equals_uint64(rig.delivered(), 4);
        fail_unless(gst_harness_try_pull(rig.harness()) == nullptr);
        // Each PLAYING started the camera, each PAUSED stopped it: a start
        // sends the trigger mode's text again only after a stop.
        const std::vector<std::string> writes = fgsim::serialWrites(kBoard);
        fail_unless_equals_int(std::count(writes.begin(), writes.end(), "M=1\r"), 3 * (round + 1));
        fail_unless_equals_int(gst_element_set_state(rig.element(), GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
        fail_unless(boardIsIdle(), "round %d left the board in use", round);
    }
}
GST_END_TEST

// Frames that waited in the element when it paused were taken before the
// pause: they are not pushed once it plays again.
GST_START_TEST(FramesWaitingAtAPauseAreNotPushedAfterIt)
{
    Rig rig("width=16 height=2");
    // Each push waits until the test pulls, so frames wait in the element.
    gst_harness_set_blocking_push_mode(rig.harness());
    gst_harness_play(rig.harness());
    rig.frames(3);
    // The first is taken and on its way (its push waits); two wait behind it.
    fail_unless(waitUntil([&] { return rig.delivered() == 1; }));
    fail_unless_equals_int(gst_element_set_state(rig.element(), GST_STATE_PAUSED), GST_STATE_CHANGE_NO_PREROLL);
    fail_unless_equals_int(gst_element_set_state(rig.element(), GST_STATE_PLAYING), GST_STATE_CHANGE_SUCCESS);
    GstBuffer* pushed = rig.pull();  // the one that was on its way when the element paused
    fail_unless(pushed != nullptr);
    const guint64 before = GST_BUFFER_OFFSET(pushed);
    gst_buffer_unref(pushed);
    rig.frames(1);
    GstBuffer* next = rig.pull();
    fail_unless(next != nullptr);
    fail_unless_equals_uint64(GST_BUFFER_OFFSET(next), before + 3);
    gst_buffer_unref(next);
}
GST_END_TEST

// trigger-mode is the mode each start applies: what it sends the camera.
GST_START_TEST(TriggerModeIsWhatTheStartSends)
{
    struct Case {
        const char* mode;
        const char* sent;  // by the start, after the open's texts; null: nothing
    } cases[] = {{"1", "M=1\r"}, {"2", "M=0\r"}, {"3", "M=0\r"}, {"0", nullptr}};
    for (const Case& c : cases) {
        Rig rig("width=16 height=2", {{"trigger-mode", c.mode}});
        fail_unless_equals_int(gst_element_set_state(rig.element(), GST_STATE_PAUSED), GST_STATE_CHANGE_NO_PREROLL);
        const size_t opened = fgsim::serialWrites(kBoard).size();
        gst_harness_play(rig.harness());
        const std::vector<std::string> writes = fgsim::serialWrites(kBoard);
        const std::vector<std::string> started(writes.begin() + static_cast<long>(opened), writes.end());
        if (c.sent == nullptr) {
            fail_unless_equals_int(started.size(), 0);
        } else {
            fail_unless_equals_int(started.size(), 1);
            fail_unless_equals_string(started[0].c_str(), c.sent);
        }
    }
}
GST_END_TEST

// In test mode an offset first frame makes the module reopen the camera, a
// queued call that runs only on an event loop of the camera's owner thread;
// then the next test frame passes and frames flow.
GST_START_TEST(TestModeReconnectRunsOnTheOwnersEventLoop)
{
    Rig rig("width=16 height=2 offset=1", {{"test-mode", "true"}});
    gst_harness_play(rig.harness());
    rig.frames(1);  // offset: the module asks for its reconnect
    // The test-mode open, the start; then the reconnect's close, open and start.
    const std::vector<std::string> reconnected = {"M=0\r", "S=2\r", "M=1\r", "S=0\r", "M=0\r", "S=2\r", "M=1\r"};
    fail_unless(waitUntil([&] { return fgsim::serialWrites(kBoard) == reconnected; }), "the camera was not reopened");
    rig.frames(1);  // the test pattern again, correct this time: the camera goes to its picture, no frame yet
    fail_unless(fgsim::serialWrites(kBoard).back() == "S=0\r");
    fail_unless_equals_uint64(rig.delivered(), 0);
    rig.frames(1);
    GstBuffer* buffer = rig.pull();
    fail_unless(buffer != nullptr);
    gst_buffer_unref(buffer);
    fail_unless_equals_uint64(rig.delivered(), 1);
}
GST_END_TEST

// The Qt application the element makes for the camera's event loops stays
// off the program's default GLib main context: GStreamer programs run their
// bus watches there, and they must run on the program's own thread.
GST_START_TEST(ElementLeavesTheProgramsMainContextAlone)
{
    static std::atomic<int> idleRuns{0};  // outlives a failed check, which skips the removal
    const guint idle = g_idle_add(
        [](gpointer runs) -> gboolean {
            static_cast<std::atomic<int>*>(runs)->fetch_add(1);
            return G_SOURCE_CONTINUE;
        },
        &idleRuns);
    {
        Rig rig("width=16 height=2");
        gst_harness_play(rig.harness());
        rig.frames(1);
        GstBuffer* buffer = rig.pull();
        fail_unless(buffer != nullptr);
        gst_buffer_unref(buffer);
        GMainContext* context = g_main_context_default();
        fail_unless(g_main_context_acquire(context), "another thread iterates the default main context");
        g_main_context_release(context);
    }
    fail_unless_equals_int(idleRuns.load(), 0);
    g_source_remove(idle);
}
GST_END_TEST

static Suite* vxcamsrc_frames_suite()
{
    Suite* suite = suite_create("vxcamsrc_frames");
    TCase* tc = tcase_create("frames");
    tcase_add_test(tc, RowsLandAtGStreamersStrideInTheCamerasFormat);
    tcase_add_test(tc, BuffersCarryArrivalTimeAndTheCamerasSequence);
    tcase_add_test(tc, FullPoolDropsAndCountsAndNeverHoldsTheDriver);
    tcase_add_test(tc, NumBuffersEndsTheStreamWithEos);
    tcase_add_test(tc, EosAndStopWhileWaitingForAFrameDoNotHang);
    tcase_add_test(tc, StateCyclesLeaveNothingBehind);
    tcase_add_test(tc, FramesWaitingAtAPauseAreNotPushedAfterIt);
    tcase_add_test(tc, TriggerModeIsWhatTheStartSends);
    tcase_add_test(tc, TestModeReconnectRunsOnTheOwnersEventLoop);
    tcase_add_test(tc, ElementLeavesTheProgramsMainContextAlone);
    suite_add_tcase(suite, tc);
    return suite;
}

int main(int argc, char** argv)
{
    return runChecks(argc, argv, vxcamsrc_frames_suite, "vxcamsrc_frames");
}
