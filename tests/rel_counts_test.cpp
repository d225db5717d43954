// Exact frame accounting around the ring, with frames paced by hand: every frame
// the camera produced was delivered by the driver or lost there, every delivered
// frame reached the host, was taken by the bad-frame test, was refused with its
// line or (copy-and-signal back-end) was replaced by a newer copy before its
// hand-over ran, which the host sees as a gap in the stamps; and no buffer is
// still out after the stop and the close.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "logcapture.h"
#include "relrig.h"

using namespace reltest;

namespace {

enum class Host { Prompt, Slow };

struct Param {
    Backend backend;
    Host host;
    int frames;
};

void PrintTo(const Param& p, std::ostream* out)
{
    *out << nameOf(p.backend) << (p.host == Host::Prompt ? " prompt " : " slow ") << p.frames;
}

std::string paramName(const ::testing::TestParamInfo<Param>& info)
{
    return std::string(nameOf(info.param.backend)) + (info.param.host == Host::Prompt ? "_Prompt_" : "_Slow_")
           + std::to_string(info.param.frames);
}

std::vector<uint32_t> sequencesOf(const vxtest::FrameRecorder& recorder)
{
    std::vector<uint32_t> out;
    for (const auto& frame : recorder.frames())
        out.push_back(frame.sequence);
    return out;
}

int refusedLines(const vxtest::LogCapture& log, Backend backend)
{
    if (backend == Backend::Bi)
        return log.count(biLine(bitext::kNotStarted, bitext::kGetFrame)) + log.count(biLine(bitext::kTestBusy, bitext::kGetFrame));
    return log.count(ciFrameLine(citext::kNotStarted));
}

class ExactCounts : public ::testing::TestWithParam<Param>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vxtest::Module::instance().loaded());
        quietDebugLines();
        fgsim::reset();
        configure("width=64 height=8 bits=8 fps=manual");
    }

    // The circular-buffer host is held on the driver's thread: nothing more
    // leaves the camera until it lets go, and the frames asked for meanwhile wait.
    void slowBi(int n)
    {
        fgsim::requestFrames(0, 1);
        ASSERT_TRUE(gate.waitArrivals(1));
        if (n > 1)
            fgsim::requestFrames(0, n - 1);
        const fgsim::Counters held = fgsim::counters(0);
        EXPECT_EQ(held.produced, 1u);
        EXPECT_EQ(held.outstanding, 1u) << "the module holds the one buffer its host is in";
        gate.open();
        ASSERT_TRUE(fgsim::waitFrames(0));
    }

    // The copy-and-signal host is held on this thread, inside the hand-over; the
    // rest of the frames are asked for from another thread while it waits.
    void slowCi(Rig& rig, int n)
    {
        std::thread asker([&] {
            if (gate.waitArrivals(1) && n > 1)
                fgsim::requestFrames(0, n - 1);
            gate.open();
        });
        ASSERT_TRUE(rig.pump(1));
        asker.join();
        ASSERT_TRUE(rig.pump(0));
    }

    void prompt(Rig& rig, int n)
    {
        if (rig.backend == Backend::Bi) {
            ASSERT_TRUE(rig.pump(n));
            return;
        }
        // One frame at a time: each hand-over runs before the next frame is copied.
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(rig.pump(1));
    }

    vxtest::Gate gate;
    vxtest::LogCapture log;
};

TEST_P(ExactCounts, EveryProducedFrameIsDeliveredLostOrRefusedAndNoBufferStaysOut)
{
    const Param p = GetParam();
    Rig rig(p.backend);
    std::atomic<bool> first{true};
    if (p.host == Host::Slow)
        rig.recorder.onFrame = [&](ICameraObject*) {
            if (first.exchange(false))
                gate.pass();
        };
    ASSERT_EQ(rig->IOpenCamera(), 1);
    ASSERT_EQ(rig->IStartCamera(), 1);
    if (p.host == Host::Prompt)
        prompt(rig, p.frames);
    else if (p.backend == Backend::Bi)
        slowBi(p.frames);
    else
        slowCi(rig, p.frames);

    guarded("stop", [&] { rig->IStopCamera(); });
    EXPECT_EQ(fgsim::counters(0).outstanding, 0u) << "after the stop";
    guarded("close", [&] { rig->ICloseCamera(); });
    EXPECT_EQ(fgsim::counters(0).outstanding, 0u) << "after the close";

    const fgsim::Counters c = fgsim::counters(0);
    const uint64_t n = static_cast<uint64_t>(p.frames);
    EXPECT_EQ(c.produced, n);
    EXPECT_EQ(c.delivered + c.lost, c.produced);
    EXPECT_EQ(c.lost, 0u) << "frames asked for wait in the camera while the host is busy";
    EXPECT_EQ(refusedLines(log, p.backend), 0);
    EXPECT_EQ(rig->nFrameCount, static_cast<uint32_t>(rig.recorder.count()));

    // Frames the host did not see show as gaps in the stamps, before, between
    // and after the frames it saw.
    const std::vector<uint32_t> seen = sequencesOf(rig.recorder);
    ASSERT_FALSE(seen.empty());
    uint64_t gaps = seen.front() + (n - 1 - seen.back());
    for (size_t i = 1; i < seen.size(); ++i) {
        ASSERT_LT(seen[i - 1], seen[i]) << "in order, and no frame twice";
        gaps += seen[i] - seen[i - 1] - 1;
    }
    EXPECT_EQ(static_cast<uint64_t>(rig.recorder.count()) + gaps, c.delivered);
    if (p.backend == Backend::Ci && p.host == Host::Slow) {
        // One private copy: frames that arrive while a hand-over waits replace
        // the copy it will show, so the host gets the newest frame, not each one.
        EXPECT_EQ(seen.back(), static_cast<uint32_t>(p.frames - 1)) << "the last frame is seen";
    } else {
        EXPECT_EQ(gaps, 0u) << "every frame reached the host";
    }
    guarded("delete", [&] { rig.destroy(); });
}

std::vector<Param> allParams()
{
    std::vector<Param> out;
    for (Backend b : {Backend::Bi, Backend::Ci})
        for (Host h : {Host::Prompt, Host::Slow})
            for (int n : {1, 15, 16, 17, 100, 1000})
                out.push_back({b, h, n});
    return out;
}

INSTANTIATE_TEST_SUITE_P(RelCounts, ExactCounts, ::testing::ValuesIn(allParams()), paramName);

class RelCounts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vxtest::Module::instance().loaded());
        quietDebugLines();
        fgsim::reset();
    }
    vxtest::LogCapture log;
};

// A host that sits on one frame far longer than the ring lasts at 1000 frames/s:
// the frames that find no free buffer are lost in the driver, counted there, and
// show as gaps in the stamps; nothing else goes missing. The host stops the
// camera from inside its last frame, so no frame is in flight at the end.
TEST_F(RelCounts, RingOverflowLosesFramesOnlyInTheDriverAndEachLossIsAGapInTheStamps)
{
    configure("width=64 height=8 bits=8 fps=1000");
    constexpr int kLastFrame = 40;
    constexpr auto kHold = std::chrono::milliseconds(60);  // 60 frame times against 16 buffers
    Rig rig(Backend::Bi);
    rig.recorder.onFrame = [&](ICameraObject* camera) {
        const int n = rig.recorder.count();
        if (n == 1)
            std::this_thread::sleep_for(kHold);  // the slow host itself, not a wait for anything
        if (n == kLastFrame)
            camera->IStopCamera();
    };
    ASSERT_EQ(rig->IOpenCamera(), 1);
    ASSERT_EQ(rig->IStartCamera(), 1);
    ASSERT_TRUE(vxtest::processEventsUntil([&] {
        const fgsim::Counters c = fgsim::counters(0);
        return rig.recorder.count() >= kLastFrame && c.delivered == static_cast<uint64_t>(rig.recorder.count());
    }));

    const fgsim::Counters c = fgsim::counters(0);
    EXPECT_EQ(rig.recorder.count(), kLastFrame) << "nothing after the host's stop";
    EXPECT_EQ(c.delivered + c.lost, c.produced);
    EXPECT_GE(c.lost, 60u - 16u - 1u) << "the ring ran full while the host held its frame";
    EXPECT_EQ(c.outstanding, 0u);
    const std::vector<uint32_t> seen = sequencesOf(rig.recorder);
    uint64_t gaps = 0;
    for (size_t i = 1; i < seen.size(); ++i) {
        ASSERT_LT(seen[i - 1], seen[i]) << "in order";
        gaps += seen[i] - seen[i - 1] - 1;
    }
    EXPECT_EQ(seen.front(), 0u);
    EXPECT_EQ(gaps, c.lost) << "every lost frame is a gap the host can see, and no gap is unexplained";
    guarded("close", [&] { rig->ICloseCamera(); });
    EXPECT_EQ(fgsim::counters(0).outstanding, 0u);
}

// An owner thread that is busy while a free-running board delivers thousands of
// frames finds one hand-over waiting, not one per frame: a queue that grew with
// every frame would keep an owner slower than the board in its event loop for
// ever and its memory growing without bound.
TEST_F(RelCounts, CopyAndSignalOwnerBusyWhileTheBoardFreeRunsFindsOneHandOverNotOnePerFrame)
{
    configure("width=64 height=8 bits=8 fps=free");
    Rig rig(Backend::Ci);
    ASSERT_EQ(rig->IOpenCamera(), 1);
    ASSERT_EQ(rig->IStartCamera(), 1);
    ASSERT_TRUE(waitWithoutEvents([] { return fgsim::counters(0).delivered >= 2000; }));
    guarded("stop", [&] { rig->IStopCamera(); });
    runQueuedCalls();
    EXPECT_EQ(log.count(ciFrameLine(citext::kNotStarted)), 1) << "the one hand-over queued, dropped after the stop";
    EXPECT_EQ(rig.recorder.count(), 0);
}

// Frames that reach the module but not the host: taken by the bad-frame test or
// refused with a line while the camera waits for its reconnect, has given up, or
// was stopped with a hand-over still queued.
TEST_F(RelCounts, RefusedAndTestFramesAreCountedApartFromDeliveredOnes)
{
    struct Case {
        const char* what;
        Backend backend;
        const char* config;
        bool testMode;
        std::function<void(Rig&)> run;
        int tested;   // frames the bad-frame test took
        int refused;  // frames refused with a line
        int host;     // frames that reached the host
    };
    const Case cases[] = {
        {"waiting for the reconnect, then reconnected", Backend::Bi, "offset=1", true,
         [](Rig& rig) {
             ASSERT_TRUE(rig.pump(6, false));  // one bad test frame, five refused
             runQueuedCalls();                 // the reconnect
             ASSERT_TRUE(rig.pump(8));         // one good test frame, seven to the host
         },
         2, 5, 7},
        {"given up", Backend::Bi, "offset=100", true,
         [](Rig& rig) {
             for (int i = 0; i < 3; ++i) {
                 ASSERT_EQ(rig->IStartCamera(), 1);
                 ASSERT_TRUE(rig.pump(1, false));
             }
             ASSERT_TRUE(rig.pump(9, false));  // refused as busy
         },
         2, 9, 0},
        {"stopped with a hand-over queued", Backend::Ci, "", false,
         [](Rig& rig) {
             for (int i = 0; i < 3; ++i)
                 ASSERT_TRUE(rig.pump(1));
             ASSERT_TRUE(rig.pump(1, false));
             rig->IStopCamera();
             runQueuedCalls();
         },
         0, 1, 3},
        {"test frames after the open", Backend::Ci, "", true,
         [](Rig& rig) {
             for (int i = 0; i < 10; ++i)
                 ASSERT_TRUE(rig.pump(1));
         },
         4, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fgsim::reset();
        configure("width=64 height=8 bits=8 fps=manual");
        if (c.config[0] != '\0')
            configure(c.config);
        log.clear();
        Rig rig(c.backend, 0, c.testMode);
        ASSERT_EQ(rig->IOpenCamera(), 1);
        ASSERT_EQ(rig->IStartCamera(), 1);
        c.run(rig);
        guarded("delete", [&] { rig.destroy(); });
        const fgsim::Counters k = fgsim::counters(0);
        // The first given-up test frame counts one, the next ones are not examined.
        const int gaveUp = log.countContaining(" bad image exceed ");
        EXPECT_EQ(k.lost, 0u);
        EXPECT_EQ(k.delivered, k.produced);
        EXPECT_EQ(refusedLines(log, c.backend), c.refused);
        EXPECT_EQ(rig.recorder.count(), c.host);
        EXPECT_EQ(k.delivered, static_cast<uint64_t>(c.tested + gaveUp + c.refused + c.host));
        EXPECT_EQ(k.outstanding, 0u);
    }
}

}  // namespace
