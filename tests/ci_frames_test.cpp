// The road of a frame in the copy-and-signal camera: the driver's callback copies,
// the queued signal carries it to the owning thread, the bad-frame test or the
// host gets it.
#include "ci_fixture.h"

#include <QCoreApplication>

#include "boardregistry.h"

using namespace citest;

namespace {

// The fixture's board is set to fps=manual, so a test asks for its frames one at a time and can
// check the state between two of them.
class CiFrames : public CiCameraTest
{
protected:
    // Counts the hand-overs that onGetFrame has logged, including frames the host is not given,
    // such as tested or withheld ones. The capture must exist before the first frame to be
    // counted.
    int handled(const vxtest::LogCapture& log) const { return log.countContaining(QStringLiteral(" got frame.")); }
};

TEST_F(CiFrames, FrameReachesTheHostOnTheOwningThreadOnlyThroughTheQueuedSignal)
{
    CCameraBitflowCi& cam = open();
    ASSERT_EQ(1, cam.IStartCamera());
    for (int k = 1; k <= 3; ++k) {
        fgsim::requestFrames(kBoard, 1);
        ASSERT_TRUE(fgsim::waitFrames(kBoard));
        // The driver's callback has returned: the host has not been called from there.
        EXPECT_EQ(k - 1, host.calls.load());
        // The copy is already made, but its queued call runs only when this thread processes
        // events, which is why the count was still k - 1 above.
        ASSERT_TRUE(vxtest::processEventsUntil([&] { return host.calls == k; }));
        EXPECT_EQ(QThread::currentThread(), host.thread.load());
        EXPECT_EQ(static_cast<uint32_t>(k), cam.nFrameCount);
        EXPECT_EQ(cam.pFrameBuffer, cam.pFrameData);
    }
}

TEST_F(CiFrames, EveryStreamedFrameArrivesIntactWithARisingStamp)
{
    configure("width=40 height=12 bits=8 fps=manual");
    std::vector<uint32_t> stamps;
    host.inspect = [&](ICameraObject* pCamera) {
        // The check covers the row layout too: at width 40, byte 45 is x = 5, y = 1, so the frame
        // with sequence 3 must hold 9 there.
        EXPECT_TRUE(intactGradient(*pCamera));
        stamps.push_back(stampOf(pCamera->pFrameData));
    };
    CCameraBitflowCi& cam = open();
    ASSERT_EQ(40 * 12, cam.nImageSize);
    ASSERT_EQ(1, cam.IStartCamera());
    for (int k = 1; k <= 10; ++k)
        frame([&] { return host.calls == k; });
    // RecordingHost runs inspect before it raises calls, so once calls reads 10 the tenth stamp is
    // in the vector.
    ASSERT_EQ(10u, stamps.size());
    for (size_t i = 1; i < stamps.size(); ++i)
        EXPECT_LT(stamps[i - 1], stamps[i]) << "frame " << i;
}

TEST_F(CiFrames, SnapBringsOneFrameToTheHost)
{
    CCameraBitflowCi& cam = open();
    ASSERT_EQ(1, cam.IStartCamera());
    ASSERT_EQ(1, cam.ISnapCamera(ISnapCameraDefault));
    frame([&] { return host.calls == 1; });
    EXPECT_EQ(4, cam.nCurTriggerMode);
    EXPECT_EQ(1u, cam.nFrameCount);
}

TEST_F(CiFrames, TestModeTestsThreeFramesEndsWithTheFourthAndDeliversTheFifth)
{
    // badFrames is how many of the three tested frames must be judged bad. The 12-bit camera is
    // expected to fail all three, with the same lines as the offset pattern.
    const struct {
        const char* what;
        const char* config;
        int bytesPerPixel;
        int badFrames;
    } cases[] = {
        {"8-bit test pattern", "width=32 height=8 bits=8 fps=manual", 1, 0},
        {"8-bit offset pattern", "width=32 height=8 bits=8 fps=manual offset=1", 1, 3},
        {"12-bit camera", "width=32 height=8 bits=12 fps=manual", 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fgsim::reset();
        configure(c.config);
        option.nTestMode = 1;
        option.nBytesPerPixel = c.bytesPerPixel;
        host.calls = 0;
        CCameraBitflowCi& cam = open();
        ASSERT_EQ(1, cam.IStartCamera());
        // Clears what opening and starting left behind, so the checks below see only what the
        // frames themselves cause.
        fgsim::clearSerialTranscript();
        fgsim::clearJournal();
        vxtest::LogCapture log;
        for (int k = 1; k <= 3; ++k)
            frame([&] { return handled(log) == k; });
        EXPECT_EQ(3, cam.nTestFrameCount);
        EXPECT_TRUE(fgsim::serialWrites(kBoard).empty());

        frame([&] { return handled(log) == 4; });
        // The fourth frame sends both texts, resets and restarts acquisition, and gives the serial
        // port back, still without a call to the host.
        EXPECT_EQ((std::vector<std::string>{"M=1\r", "S=0\r"}), fgsim::serialWrites(kBoard));
        EXPECT_EQ((std::vector<int>{CI_AQ_RESET, CI_AQ_GRAB}), aqCommands());
        EXPECT_EQ(0, fgsim::openSerialRefs());
        EXPECT_EQ(0, host.calls.load());

        frame([&] { return host.calls == 1; });
        EXPECT_EQ(1u, cam.nFrameCount);
        // Still two writes: the fifth frame does not run the end of the test again.
        EXPECT_EQ(2u, fgsim::serialWrites(kBoard).size());

        QStringList verdicts;
        for (const auto& line : log.lines())
            if (line.type == QtWarningMsg || line.type == QtCriticalMsg)
                verdicts << line.text;
        // Each bad frame logs two lines in this order, so three give six. Comparing the whole list
        // also shows that the fourth and fifth frames were not judged bad.
        QStringList expected;
        for (int i = 0; i < c.badFrames; ++i)
            expected << frameLine(citext::kOffsetImage, citext::kOffset)
                     << frameLine(citext::kBadFrame);
        EXPECT_EQ(expected, verdicts);
    }
}

TEST_F(CiFrames, QueuedCallThatRunsAfterAStopIsDroppedAsNotStarted)
{
    CCameraBitflowCi& cam = open();
    ASSERT_EQ(1, cam.IStartCamera());
    fgsim::requestFrames(kBoard, 1);
    // Waiting here puts the hand-over in the queue before the stop; no events run in between, so
    // it is still pending afterwards.
    ASSERT_TRUE(fgsim::waitFrames(kBoard));
    cam.IStopCamera();
    vxtest::LogCapture log;
    ASSERT_TRUE(vxtest::processEventsUntil([&] { return log.count(frameLine(citext::kNotStarted)) == 1; }));
    EXPECT_EQ(QStringList{frameLine(citext::kNotStarted)}, log.texts());
    EXPECT_EQ(0, host.calls.load());
    EXPECT_EQ(nullptr, cam.pFrameData);
}

// The camera is started again when the old call runs, so a check of the started state alone would
// let it through. It must be refused as belonging to the earlier run.
TEST_F(CiFrames, HandOverQueuedBeforeACloseDoesNotShowTheReopenedCameraABlankFrame)
{
    CCameraBitflowCi& cam = open();
    ASSERT_EQ(1, cam.IStartCamera());
    fgsim::requestFrames(kBoard, 1);
    ASSERT_TRUE(fgsim::waitFrames(kBoard));
    cam.ICloseCamera();
    configure("width=64 height=16");  // larger: the reopen gets a fresh, blank frame buffer
    ASSERT_EQ(1, cam.IOpenCamera());
    ASSERT_EQ(1, cam.IStartCamera());
    host.inspect = [&](ICameraObject* pCamera) { EXPECT_TRUE(intactGradient(*pCamera)); };
    vxtest::LogCapture log;
    ASSERT_TRUE(vxtest::processEventsUntil([&] { return log.count(frameLine(citext::kNotStarted)) == 1; }));
    EXPECT_EQ(0, host.calls.load());
    // Refusing the old call must not block the new run: its own first frame arrives, and inspect
    // checks it at the new size.
    frame([&] { return host.calls == 1; });
}

TEST_F(CiFrames, SendFrameSwitchesDecideWhetherTheHostGetsTheNextFrame)
{
    option.bSendFrame = false;
    CCameraBitflowCi& cam = open();
    ASSERT_EQ(1, cam.IStartCamera());
    vxtest::LogCapture log;
    // The calls are running totals. Enabling twice must leave sending on, not toggle it off, so
    // the total goes 0, 1, 2 and stays at 2 after the disable.
    const struct {
        void (CCameraBitflowCi::*toggle)();
        int calls;
    } steps[] = {
        {nullptr, 0},
        {&CCameraBitflowCi::IEnableSendFrame, 1},
        {&CCameraBitflowCi::IEnableSendFrame, 2},
        {&CCameraBitflowCi::IDisableSendFrame, 2},
    };
    int k = 0;
    for (const auto& step : steps) {
        if (step.toggle != nullptr)
            (cam.*step.toggle)();
        ++k;
        // Waits on the log because a withheld frame never raises host.calls.
        frame([&] { return handled(log) == k; });
        EXPECT_EQ(step.calls, host.calls.load()) << "frame " << k;
        // nFrameCount follows the frames delivered, not those seen: after the fourth frame it is
        // 2.
        EXPECT_EQ(static_cast<uint32_t>(step.calls), cam.nFrameCount) << "frame " << k;
    }
}

TEST_F(CiFrames, CallbackThatNamesNoCameraChangesNothing)
{
    CCameraBitflowCi& cam = open();
    ASSERT_EQ(1, cam.IStartCamera());
    vxtest::LogCapture log;
    // With null user data even the open camera's own board handle must not lead the callback to
    // the camera; the second call tries a handle that is not the camera's.
    CCameraBitflowCi::NewFrameCallBack(cam.hBoard, CI_CALLBACK_FRAME, nullptr);
    CCameraBitflowCi::NewFrameCallBack(reinterpret_cast<Bd>(static_cast<uintptr_t>(0x7778000)), CI_CALLBACK_FRAME,
                                       nullptr);
    // Gives a wrongly queued hand-over the chance to run, so that the checks below would catch it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.texts().empty());
    EXPECT_EQ(0, host.calls.load());
    EXPECT_EQ(nullptr, cam.pFrameData);
}

}  // namespace
