// The copy-and-signal camera under a free-running board: closing and destroying
// it while frames stream, reopening it larger, and frames too short to test.
#include "ci_fixture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>

#include <thread>

using namespace citest;

namespace {

class CiMend : public CiCameraTest
{
protected:
    void SetUp() override
    {
        CiCameraTest::SetUp();
        // One debug line per frame at full rate is noise here.
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        configure("width=64 height=16 bits=8 fps=free");
    }

    // Runs `body` under the watchdog on a fresh thread that owns what it creates
    // and can run Qt events, as a host's camera thread does.
    static void onOwnThread(const char* what, const std::function<void()>& body)
    {
        vxtest::runWithWatchdog(what, [&] {
            QEventLoop loop;  // gives the thread an event dispatcher
            body();
        });
    }

    // Opens and starts on the calling thread and lets the host see `frames` frames.
    CameraPointer<CCameraBitflowCi> streaming(int frames)
    {
        CameraPointer<CCameraBitflowCi> cam(new CCameraBitflowCi(&option, &host));
        EXPECT_EQ(1, cam->IOpenCamera());
        EXPECT_EQ(1, cam->IStartCamera());
        const int target = host.calls + frames;
        EXPECT_TRUE(vxtest::processEventsUntil([&] { return host.calls >= target; }));
        return cam;
    }

    // Queued calls still pending run now; none may reach the host.
    void expectNoFrameAfterClose()
    {
        const int calls = host.calls;
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, host.calls.load());
    }

    static void expectBoardGone()
    {
        EXPECT_EQ(0, fgsim::openBoardHandles());
        EXPECT_EQ(0, fgsim::acquisitionThreads());
    }

    vxtest::LogCapture log;  // keeps the dropped frames' warnings out of the output
};

TEST_F(CiMend, CloseMidStreamDoesNotHangAndNoCallbackOutlivesIt)
{
    onOwnThread("close mid-stream", [&] {
        auto cam = streaming(20);
        cam->ICloseCamera();
        EXPECT_FALSE(cam->bOpened);
        expectBoardGone();
        expectNoFrameAfterClose();
    });
}

TEST_F(CiMend, CloseFromAnotherThreadWhileTheOwnerDeliversDoesNotHang)
{
    onOwnThread("close from another thread", [&] {
        auto cam = streaming(20);
        std::atomic<bool> closed{false};
        std::thread closer([&] {
            cam->ICloseCamera();
            closed = true;
        });
        EXPECT_TRUE(vxtest::processEventsUntil([&] { return closed.load(); }));
        closer.join();
        expectBoardGone();
        expectNoFrameAfterClose();
    });
}

TEST_F(CiMend, CloseFromInsideIOnNewFrameDoesNotHang)
{
    onOwnThread("close inside IOnNewFrame", [&] {
        auto cam = streaming(5);
        host.inspect = [&](ICameraObject* pCamera) { pCamera->ICloseCamera(); };
        EXPECT_TRUE(vxtest::processEventsUntil([&] { return !cam->bOpened; }));
        host.inspect = nullptr;
        expectBoardGone();
        expectNoFrameAfterClose();
    });
}

TEST_F(CiMend, DestroyMidStreamDoesNotHangOrLetACallbackReachTheGoneObject)
{
    onOwnThread("destroy mid-stream", [&] {
        auto cam = streaming(20);
        cam.reset();
        expectBoardGone();
        expectNoFrameAfterClose();
    });
}

TEST_F(CiMend, ReopenAtALargerSizeCopiesWholeFramesIntoALargerBuffer)
{
    onOwnThread("reopen larger", [&] {
        configure("width=16 height=4");
        auto cam = streaming(5);
        cam->ICloseCamera();
        configure("width=64 height=32");
        ASSERT_EQ(1, cam->IOpenCamera());
        ASSERT_EQ(64 * 32, cam->nImageSize);
        // What the host last saw must not dangle either.
        EXPECT_EQ(cam->pFrameBuffer, cam->pFrameData);
        std::atomic<int> bad{0};
        host.inspect = [&](ICameraObject* pCamera) { bad += intactGradient(*pCamera) ? 0 : 1; };
        ASSERT_EQ(1, cam->IStartCamera());
        const int target = host.calls + 50;
        EXPECT_TRUE(vxtest::processEventsUntil([&] { return host.calls >= target; }));
        cam.reset();
        host.inspect = nullptr;
        EXPECT_EQ(0, bad.load());
    });
}

TEST_F(CiMend, FrameShorterThanTheTestPatternCountsAsOffsetAndIsNotReadPast)
{
    configure("width=2 height=2 bits=8 fps=manual");
    option.nTestMode = 1;
    CCameraBitflowCi& cam = open();
    ASSERT_EQ(4, cam.nImageSize);
    ASSERT_EQ(1, cam.IStartCamera());
    log.clear();
    for (int k = 1; k <= 3; ++k)
        frame([&] { return log.count(frameLine(citext::kBadFrame)) == k; });
    EXPECT_EQ(3, log.count(frameLine(citext::kOffsetImage, citext::kOffset)));
}

}  // namespace
