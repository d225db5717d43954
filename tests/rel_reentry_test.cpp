// Frames in flight and calls from inside the host's callback: a host held inside
// IOnNewFrame while another thread stops, closes or deletes the camera; every
// contract operation called from inside IOnNewFrame; a delete with a reconnect
// still queued or being asked for; and reconnect storms racing the host's stop
// and close. Each scenario runs under a watchdog.
#include <gtest/gtest.h>

#include <QEventLoop>

#include <atomic>
#include <memory>
#include <thread>

#include "logcapture.h"
#include "relrig.h"

using namespace reltest;

namespace {

struct Shape {
    bool opened;
    bool started;
};

class RelReentry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vxtest::Module::instance().loaded());
        quietDebugLines();
        fgsim::reset();
        configure("width=64 height=8 bits=8 fps=manual");
        before = vxtest::holdingsNow();
    }

    void TearDown() override
    {
        runQueuedCalls();
        const vxtest::Holdings after = vxtest::holdingsSettledTo(before);
        EXPECT_TRUE(vxtest::holdsNoMoreThan(after, before))
            << "before: " << describe(before) << "; after: " << describe(after);
        EXPECT_EQ(fgsim::counters(0).outstanding, 0u);
    }

    // On a thread of its own that owns the cameras it makes and runs their
    // queued calls, as a host's camera thread does.
    static void scenario(const char* what, const std::function<void()>& body)
    {
        vxtest::runWithWatchdog(what, [&] {
            QEventLoop loop;
            body();
        }, std::chrono::seconds(60));
    }

    vxtest::Holdings before;
    vxtest::LogCapture log;
};

// ---- a host held inside IOnNewFrame while another thread acts ----

enum class Act { Stop, Close, Delete };

const char* nameOf(Act act)
{
    return act == Act::Stop ? "stop" : act == Act::Close ? "close" : "delete";
}

// The host sits in its first frame. Another thread calls the operation; once that
// thread is asleep, which can only be on the camera's lock or on the driver's
// wait for the running callback, the host is let go. The operation then has to
// finish, the held frame's buffer go back, and the camera stay usable.
TEST_F(RelReentry, HostHeldInsideOnNewFrameWhileAnotherThreadStopsClosesOrDeletesNeitherHangsNorCrashes)
{
    struct Case {
        Backend backend;
        Act act;
    };
    // The copy-and-signal host is called on the owning thread, so deleting the
    // object from another thread meanwhile is the host's own fault; it is left out.
    const Case cases[] = {{Backend::Bi, Act::Stop}, {Backend::Bi, Act::Close}, {Backend::Bi, Act::Delete},
                          {Backend::Ci, Act::Stop}, {Backend::Ci, Act::Close}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(reltest::nameOf(c.backend)) + " " + nameOf(c.act));
        fgsim::reset();
        configure("width=64 height=8 bits=8 fps=manual");
        scenario("act while the host is held", [&] {
            vxtest::Gate gate;
            auto rig = std::make_unique<Rig>(c.backend);
            std::atomic<bool> first{true};
            rig->recorder.onFrame = [&](ICameraObject*) {
                if (first.exchange(false))
                    gate.pass();
            };
            ASSERT_EQ((*rig)->IOpenCamera(), 1);
            ASSERT_EQ((*rig)->IStartCamera(), 1);
            ICameraObject* camera = rig->camera;
            std::thread actor;
            std::thread opener([&] {
                ASSERT_TRUE(gate.waitArrivals(1));
                std::atomic<int> actorTask{0};
                actor = std::thread([&] {
                    actorTask = vxtest::currentTaskId();
                    if (c.act == Act::Stop)
                        camera->IStopCamera();
                    else if (c.act == Act::Close)
                        camera->ICloseCamera();
                    else
                        vxtest::Module::instance().destroy(camera);
                });
                while (actorTask == 0)
                    std::this_thread::yield();
                EXPECT_TRUE(vxtest::waitTaskAsleep(actorTask));
                gate.open();
            });
            ASSERT_TRUE(rig->pump(1));  // the copy-and-signal host is held in here
            opener.join();
            actor.join();
            runQueuedCalls();
            EXPECT_EQ(rig->recorder.count(), 1);
            EXPECT_EQ(fgsim::counters(0).outstanding, 0u) << "the held frame's buffer went back";
            if (c.act == Act::Delete) {
                rig->camera = nullptr;  // deleted by the actor
                return;
            }
            EXPECT_FALSE((*rig)->bStarted);
            EXPECT_EQ((*rig)->bOpened, c.act == Act::Stop);
            if (c.act == Act::Close) {
                ASSERT_EQ((*rig)->IOpenCamera(), 1);
            }
            ASSERT_EQ((*rig)->IStartCamera(), 1) << "usable again";
            ASSERT_TRUE(rig->pump(1));
            EXPECT_EQ(rig->recorder.count(), 2);
            rig->destroy();
        });
    }
}

// ---- every operation from inside IOnNewFrame ----

enum class Inside { Open, Close, Start, Stop, Snap, Enable, Disable, Serial, Reopen };

const char* nameOf(Inside op)
{
    const char* const names[] = {"open",         "close",  "start",  "stop",
                                 "snap",         "enable", "disable", "serial", "close, open and start"};
    return names[static_cast<int>(op)];
}

int performInside(ICameraObject* cam, Inside op)
{
    switch (op) {
    case Inside::Open: return cam->IOpenCamera();
    case Inside::Close: cam->ICloseCamera(); return -1;
    case Inside::Start: return cam->IStartCamera();
    case Inside::Stop: cam->IStopCamera(); return -1;
    case Inside::Snap: return cam->ISnapCamera(ISnapCameraDefault);
    case Inside::Enable: cam->IEnableSendFrame(); return -1;
    case Inside::Disable: cam->IDisableSendFrame(); return -1;
    case Inside::Serial: return serialRoundTrip(cam, "T=7\r") == "OK\r" ? 1 : 0;
    case Inside::Reopen:
        cam->ICloseCamera();
        return cam->IOpenCamera() == 1 && cam->IStartCamera() == 1 ? 1 : 0;
    }
    return -1;
}

// The host calls the operation from inside its first frame, with the camera's
// lock held by the frame path. It must return, leave the state it leaves from
// outside, and the frames after it must do what that state says.
TEST_F(RelReentry, EveryOperationCalledFromInsideOnNewFrameReturnsAndLeavesAWorkingCamera)
{
    struct Row {
        Inside op;
        int result;     // -1: none
        Shape after;
        int asked;      // frames asked for afterwards
        int reached;    // of those, frames that reach the host
        int ciReached;  // the same for the copy-and-signal back-end
    };
    // The copy-and-signal back-end hands over one frame for two asked for at once:
    // the second arrives while the first one's hand-over is still queued.
    const Row rows[] = {
        {Inside::Open, 1, {true, true}, 2, 2, 1},
        {Inside::Close, -1, {false, false}, 0, 0, 0},
        {Inside::Start, 1, {true, true}, 2, 2, 1},
        {Inside::Stop, -1, {true, false}, 0, 0, 0},
        // One frame only: the copy-and-signal snap switched the board from
        // streaming to single frames.
        {Inside::Snap, 1, {true, true}, 1, 1, 1},
        {Inside::Enable, -1, {true, true}, 2, 2, 1},
        {Inside::Disable, -1, {true, true}, 2, 0, 0},
        {Inside::Serial, 1, {true, true}, 2, 2, 1},
        {Inside::Reopen, 1, {true, true}, 2, 2, 1},
    };
    for (Backend backend : {Backend::Bi, Backend::Ci}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(reltest::nameOf(backend)) + " " + nameOf(row.op));
            fgsim::reset();
            configure("width=64 height=8 bits=8 fps=manual");
            scenario("operation inside IOnNewFrame", [&] {
                Rig rig(backend);
                std::atomic<int> result{-2};
                rig.recorder.onFrame = [&](ICameraObject* camera) {
                    if (result == -2)
                        result = performInside(camera, row.op);
                };
                ASSERT_EQ(rig->IOpenCamera(), 1);
                ASSERT_EQ(rig->IStartCamera(), 1);
                ASSERT_TRUE(rig.pump(1));
                EXPECT_EQ(result.load(), row.result);
                EXPECT_EQ(rig->bOpened, row.after.opened);
                EXPECT_EQ(rig->bStarted, row.after.started);
                EXPECT_EQ(fgsim::counters(0).outstanding, 0u);
                if (row.asked > 0) {
                    ASSERT_TRUE(rig.pump(row.asked));
                }
                EXPECT_EQ(rig.recorder.count(), 1 + (backend == Backend::Bi ? row.reached : row.ciReached));
                if (!row.after.opened) {
                    ASSERT_EQ(rig->IOpenCamera(), 1);
                }
                ASSERT_EQ(rig->IStartCamera(), 1);
                rig->IEnableSendFrame();
                const int seen = rig.recorder.count();
                ASSERT_TRUE(rig.pump(1));
                EXPECT_EQ(rig.recorder.count(), seen + 1) << "frames flow again";
                rig.destroy();
            });
        }
    }
}

// ---- deletes around a reconnect ----

// A bad test frame has queued a reconnect that the owning thread has not run:
// the delete drops it with the object, and nothing runs on the freed object.
TEST_F(RelReentry, DeleteWithAReconnectQueuedDropsItAndNothingRunsOnTheFreedObject)
{
    configure("offset=1");
    {
        Rig rig(Backend::Bi, 0, true);
        ASSERT_EQ(rig->IOpenCamera(), 1);
        ASSERT_EQ(rig->IStartCamera(), 1);
        ASSERT_TRUE(rig.pump(1, false));
        ASSERT_EQ(log.countContaining(" has detected bad frame."), 1);
        guarded("delete", [&] { rig.destroy(); });
    }
    runQueuedCalls();
    EXPECT_EQ(log.countContaining(" went wrong. will reconnect again."), 0);
}

// The delete comes while the frame path holds the lock in its pause before it
// asks for the reconnect: the delete waits for that frame, and the request it
// then makes goes with the object.
TEST_F(RelReentry, DeleteWhileABadTestFrameIsBeingExaminedWaitsForItAndDropsItsReconnect)
{
    configure("offset=1");
    {
        Rig rig(Backend::Bi, 0, true);
        ASSERT_EQ(rig->IOpenCamera(), 1);
        ASSERT_EQ(rig->IStartCamera(), 1);
        fgsim::requestFrames(0, 1);
        ASSERT_TRUE(waitWithoutEvents([&] { return log.countContaining(" image is offset.") == 1; }));
        guarded("delete", [&] { rig.destroy(); });
        EXPECT_TRUE(fgsim::waitFrames(0));
    }
    runQueuedCalls();
    EXPECT_EQ(log.countContaining(" went wrong. will reconnect again."), 0);
}

// ---- reconnect storms ----

// Every test frame is offset, so every frame the camera tests asks for a
// reconnect, without end. Another host thread stops and closes the camera the
// moment each reconnect begins (it drops the lock while it waits for the
// driver), then starts or reopens it so that the storm goes on.
TEST_F(RelReentry, ReconnectStormRacingHostStopAndCloseNeverHangsAndLeavesNothingBehind)
{
    configure("width=64 height=16 fps=free offset=1000000000");
    const int storms = vxtest::scaled(10, 2);
    scenario("reconnect storm", [&] {
        Rig rig(Backend::Bi, 0, true);
        ASSERT_EQ(rig->IOpenCamera(), 1);
        ASSERT_EQ(rig->IStartCamera(), 1);
        ICameraObject* camera = rig.camera;
        std::atomic<bool> done{false};
        // Until the camera streams again: an open refused while a close is under
        // way, or a start refused on a camera the reconnect has not reopened yet,
        // is tried again.
        auto restart = [&] {
            return waitWithoutEvents([&] { return camera->IOpenCamera() == 1 && camera->IStartCamera() == 1; });
        };
        std::thread racer([&] {
            for (int i = 1; i <= storms; ++i) {
                const bool begun = waitWithoutEvents(
                    [&] { return log.countContaining(" went wrong. will reconnect again.") >= i; });
                EXPECT_TRUE(begun) << "reconnect " << i << " never began";
                if (!begun)
                    break;
                if (i % 2 == 0)
                    camera->IStopCamera();
                else
                    camera->ICloseCamera();
                EXPECT_TRUE(restart()) << "after reconnect " << i;
            }
            done = true;
        });
        EXPECT_TRUE(vxtest::processEventsUntil([&] { return done.load(); }, std::chrono::seconds(50)));
        racer.join();
        rig.destroy();
    });
    EXPECT_GE(log.countContaining(" went wrong. will reconnect again."), storms);
}

}  // namespace
