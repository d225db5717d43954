// The copy-and-signal camera under a free-running board: closing and destroying
// it while frames stream, reopening it larger, and frames too short to test.
#include "ci_fixture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>

#include <cstring>
#include <string>
#include <thread>

#include "bfsdk/clserial.h"
#include "cameraguard.h"
#include "holdings.h"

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

// The frame the board made while the test's end was switching the camera to
// its picture (it waited for the lock meanwhile) still shows the test pattern:
// it is dropped, and the host's first frame is a picture.
TEST_F(CiMend, FrameThatWaitedWhileTheTestEndedNeverReachesTheHostAsAPicture)
{
    configure("width=64 height=16 bits=8 fps=manual");
    option.nTestMode = 1;
    vxtest::Gate reply;
    std::atomic<bool> holdReply{false};
    fgsim::SerialHooks hooks;
    hooks.read = [&](void*, char* buffer, uint32_t* size, uint32_t timeoutMs) -> int32_t {
        if (timeoutMs > 0 && holdReply.exchange(false))
            reply.pass();
        const std::string answer = timeoutMs > 0 ? "OK\r" : "";
        std::memcpy(buffer, answer.data(), answer.size());
        *size = static_cast<uint32_t>(answer.size());
        return CL_ERR_TIMEOUT;
    };
    fgsim::setSerialHooks(hooks);
    onOwnThread("a frame during the test's end", [&] {
        CameraPointer<CCameraBitflowCi> cam(new CCameraBitflowCi(&option, &host));
        std::atomic<int> patterns{0};
        host.inspect = [&](ICameraObject* pCamera) {
            patterns += CCameraBitflow::IsTestPattern(pCamera->pFrameData, pCamera->nImageSize, 8) ? 1 : 0;
        };
        ASSERT_EQ(1, cam->IOpenCamera());
        ASSERT_EQ(1, cam->IStartCamera());
        const auto* gate = static_cast<const CameraGuard*>(cam->CallbackUserData());
        for (int k = 1; k <= 3; ++k) {
            fgsim::requestFrames(kBoard, 1);
            ASSERT_TRUE(fgsim::waitFrames(kBoard));
            ASSERT_TRUE(vxtest::processEventsUntil([&] { return cam->nTestFrameCount == k; }));
        }
        // The fourth frame ends the test; its first text's reply is held back
        // until the fifth frame, still the pattern, waits at the camera's lock.
        holdReply = true;
        std::thread board([&] {
            EXPECT_TRUE(reply.waitArrivals(1));
            fgsim::requestFrames(kBoard, 1);
            // The fifth frame has come to the camera's gate and waits there.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (gate->arrivals() < 5 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            EXPECT_EQ(5u, gate->arrivals());
            reply.open();
        });
        fgsim::requestFrames(kBoard, 1);
        ASSERT_TRUE(fgsim::waitFrames(kBoard));
        ASSERT_TRUE(vxtest::processEventsUntil([&] { return cam->bTestFinished; }));
        board.join();
        ASSERT_TRUE(fgsim::waitFrames(kBoard));
        QCoreApplication::processEvents();
        fgsim::requestFrames(kBoard, 1);
        ASSERT_TRUE(fgsim::waitFrames(kBoard));
        EXPECT_TRUE(vxtest::processEventsUntil([&] { return host.calls >= 1; }));
        EXPECT_EQ(0, patterns.load()) << "a test-pattern frame reached the host as a picture";
        EXPECT_EQ(1, host.calls.load());
        host.inspect = nullptr;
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
