// Long runs of start and stop, open and close, create and delete, each with
// frames flowing from a free-running board: descriptors, threads, board handles,
// driver threads, serial references and driver buffers are the same at the end
// as after the first cycle. The full counts run in the plain build; the slower
// sanitizer builds run a tenth of them.
#include <gtest/gtest.h>

#include <QEventLoop>

#include <memory>

#include "relrig.h"

using namespace reltest;

namespace {

class Cycles : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vxtest::Module::instance().loaded());
        // Thousands of cycles: their per-frame and stale hand-over lines are noise.
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\ndefault.warning=false"));
        fgsim::reset();
        configure("width=64 height=16 bits=8 fps=free");
    }

    // The whole run under one watchdog, on a thread that owns the cameras it
    // makes and runs their queued hand-overs, as a host's camera thread does.
    void run(const char* what, const std::function<void()>& body)
    {
        vxtest::runWithWatchdog(what, [&] {
            QEventLoop loop;  // gives the thread its event dispatcher before anything is counted
            body();
        }, std::chrono::seconds(120));
    }

    // Waits until the host has seen one more frame.
    static ::testing::AssertionResult oneMoreFrame(const Rig& rig)
    {
        const int target = rig.recorder.count() + 1;
        if (vxtest::processEventsUntil([&] { return rig.recorder.count() >= target; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no frame reached the host";
    }

    static void startOneFrameStop(Rig& rig)
    {
        ASSERT_EQ(rig->IStartCamera(), 1);
        ASSERT_TRUE(oneMoreFrame(rig));
        rig->IStopCamera();
    }

    static void openOneFrameClose(Rig& rig)
    {
        ASSERT_EQ(rig->IOpenCamera(), 1);
        ASSERT_EQ(rig->IStartCamera(), 1);
        ASSERT_TRUE(oneMoreFrame(rig));
        rig->ICloseCamera();
    }

    // Runs `cycle` once to warm up, counts, runs it `n` more times, lets what was
    // queued run, and compares.
    static void expectSameHoldings(int n, const std::function<void()>& cycle)
    {
        cycle();
        runQueuedCalls();
        const vxtest::Holdings before = vxtest::holdingsNow();
        for (int i = 0; i < n && !::testing::Test::HasFatalFailure(); ++i)
            cycle();
        runQueuedCalls();
        const vxtest::Holdings after = vxtest::holdingsSettledTo(before);
        EXPECT_TRUE(vxtest::holdsNoMoreThan(after, before))
            << "before: " << describe(before) << "; after: " << describe(after);
    }
};

TEST_P(Cycles, ThousandStartStopCyclesLeaveNoThreadHandleOrBufferBehind)
{
    run("start/stop cycles", [&] {
        Rig rig(GetParam());
        ASSERT_EQ(rig->IOpenCamera(), 1);
        expectSameHoldings(vxtest::scaled(1000), [&] { startOneFrameStop(rig); });
        // A stop does not wait for a frame already in its callback: that buffer comes back just after.
        EXPECT_TRUE(vxtest::processEventsUntil([] { return fgsim::counters(0).outstanding == 0u; }))
            << "stopped: no buffer out";
        rig->ICloseCamera();
        EXPECT_EQ(fgsim::counters(0).outstanding, 0u);
    });
}

TEST_P(Cycles, TwoHundredOpenCloseCyclesLeaveNoThreadHandleOrBufferBehind)
{
    run("open/close cycles", [&] {
        Rig rig(GetParam());
        expectSameHoldings(vxtest::scaled(200), [&] { openOneFrameClose(rig); });
        EXPECT_EQ(fgsim::counters(0).outstanding, 0u);
    });
}

TEST_P(Cycles, HundredCreateDeleteCyclesLeaveNoThreadHandleOrBufferBehind)
{
    run("create/delete cycles", [&] {
        const Backend backend = GetParam();
        expectSameHoldings(vxtest::scaled(100), [&] {
            Rig rig(backend);
            ASSERT_EQ(rig->IOpenCamera(), 1);
            ASSERT_EQ(rig->IStartCamera(), 1);
            ASSERT_TRUE(oneMoreFrame(rig));
            rig.destroy();
        });
        EXPECT_EQ(fgsim::counters(0).outstanding, 0u);
    });
}

INSTANTIATE_TEST_SUITE_P(RelCycles, Cycles, ::testing::Values(Backend::Bi, Backend::Ci),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(nameOf(info.param)); });

}  // namespace
