// The copy-and-signal camera's hand-over at the host's pace: a frame is copied
// only while no hand-over waits in the owner's queue, so every copy made
// reaches the owner; the frames that come meanwhile are not copied, do not
// wait, and are counted as lost. The copy the host holds never changes under
// it. A frame that waits for the camera's lock when a close or a delete comes
// is never copied into buffers on their way out.
#include "ci_fixture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>

#include <chrono>
#include <thread>

#include "cameraguard.h"
#include "holdings.h"

using namespace citest;

namespace {

class CiHandOver : public CiCameraTest
{
protected:
    void SetUp() override
    {
        CiCameraTest::SetUp();
        configure("width=40 height=12 bits=8 fps=manual");
    }

    const CameraGuard& guardOf(CCameraBitflowCi& cam)
    {
        return *static_cast<const CameraGuard*>(cam.CallbackUserData());
    }

    vxtest::LogCapture log;  // the dropped frames' lines stay out of the output
};

// A frame that comes while the host is inside IOnNewFrame waits for it, as
// the host may have asked for it from there (a snap), and is copied and handed
// over once the host is done: never over the copy the host is reading.
TEST_F(CiHandOver, FrameThatComesWhileTheHostHoldsItsCopyWaitsAndIsDeliveredNext)
{
    CCameraBitflowCi& cam = open();
    ASSERT_EQ(1, cam.IStartCamera());
    const CameraGuard& guard = guardOf(cam);
    std::vector<uint32_t> stamps;
    host.inspect = [&](ICameraObject* pCamera) {
        stamps.push_back(stampOf(pCamera->pFrameData));
        if (stamps.size() > 1)
            return;
        const uint64_t before = guard.arrivals();
        fgsim::requestFrames(kBoard, 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (guard.arrivals() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(before + 1, guard.arrivals()) << "the next frame did not come";
        EXPECT_EQ(1u, cam.copiesMade()) << "copied while the host held its copy";
        EXPECT_EQ(stamps.front(), stampOf(pCamera->pFrameData));
        EXPECT_TRUE(intactGradient(*pCamera));
    };
    // The second hand-over may run in the same turn of the event loop.
    frame([&] { return host.calls >= 1; });
    ASSERT_TRUE(fgsim::waitFrames(kBoard));
    ASSERT_TRUE(vxtest::processEventsUntil([&] { return host.calls == 2; }));
    ASSERT_EQ(2u, stamps.size());
    EXPECT_EQ(stamps[0] + 1, stamps[1]);
    EXPECT_EQ(2u, cam.copiesMade());
    EXPECT_EQ(0u, cam.framesLost());
}

// While the owner is busy elsewhere the one hand-over waits queued with the
// copy made when the owner was last free; the frames after it are neither
// copied nor waited for but counted lost, and the owner, once back, is handed
// that copy once.
TEST_F(CiHandOver, OwnerBusyElsewhereFindsOneHandOverWithTheCopyMadeWhileItWasFree)
{
    CCameraBitflowCi& cam = open();
    ASSERT_EQ(1, cam.IStartCamera());
    std::vector<uint32_t> stamps;
    host.inspect = [&](ICameraObject* pCamera) { stamps.push_back(stampOf(pCamera->pFrameData)); };
    fgsim::requestFrames(kBoard, 5);
    ASSERT_TRUE(fgsim::waitFrames(kBoard)) << "a frame callback waited for the owner";
    EXPECT_EQ(1u, cam.copiesMade());
    EXPECT_EQ(4u, cam.framesLost());
    ASSERT_TRUE(vxtest::processEventsUntil([&] { return host.calls == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(1, host.calls.load()) << "one hand-over, not one per frame";
    frame([&] { return host.calls == 2; });
    ASSERT_EQ(2u, stamps.size());
    EXPECT_EQ(stamps[0] + 5, stamps[1]);
    EXPECT_EQ(6u, cam.framesLost() + cam.copiesMade()) << "every frame either copied or counted lost";
}

// A snap asks for a frame after it. When a hand-over of a frame from before
// the snap still waits (the owner was inside the snap), the snap's frame is
// not turned away: it replaces that hand-over's copy, and the host is shown
// it once. The snap's frame also comes in while the host is inside
// IOnNewFrame, and is shown next.
TEST_F(CiHandOver, SnapsFrameReplacesTheCopyOfAnEarlierFrameThatStillWaits)
{
    CCameraBitflowCi& cam = open();
    ASSERT_EQ(1, cam.IStartCamera());
    std::vector<uint32_t> stamps;
    host.inspect = [&](ICameraObject* pCamera) { stamps.push_back(stampOf(pCamera->pFrameData)); };
    fgsim::requestFrames(kBoard, 1);
    ASSERT_TRUE(fgsim::waitFrames(kBoard));
    ASSERT_EQ(1u, cam.copiesMade());  // its hand-over waits: the owner is here
    ASSERT_EQ(1, cam.ISnapCamera(ISnapCameraDefault));
    fgsim::requestFrames(kBoard, 1);
    ASSERT_TRUE(fgsim::waitFrames(kBoard)) << "the snap's frame waited for the owner";
    ASSERT_TRUE(vxtest::processEventsUntil([&] { return host.calls == 1; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(1u, stamps.size()) << "the replaced copy was handed over too";
    EXPECT_EQ(2u, cam.copiesMade());
    EXPECT_EQ(1u, cam.framesLost()) << "the frame whose copy was replaced";
    const uint32_t snapped = stamps[0];

    // A snap from inside IOnNewFrame: its frame waits for the host, then comes.
    host.inspect = [&](ICameraObject* pCamera) {
        stamps.push_back(stampOf(pCamera->pFrameData));
        if (stamps.size() == 2) {
            EXPECT_EQ(1, pCamera->ISnapCamera(ISnapCameraDefault));
            fgsim::requestFrames(kBoard, 1);
        }
    };
    ASSERT_EQ(1, cam.ISnapCamera(ISnapCameraDefault));
    frame([&] { return host.calls == 3; });
    ASSERT_EQ(3u, stamps.size());
    EXPECT_LT(snapped, stamps[1]);
    EXPECT_LT(stamps[1], stamps[2]);
    EXPECT_EQ(1u, cam.framesLost());
}

// A frame waits for the camera's lock (an operation holds it) when a close or
// a delete from another thread comes: the close gets the lock first, and the
// frame, let in while the close waits for the driver, finds the camera closed
// and copies nothing into the buffers the close then releases. The address
// sanitizer sees any copy that would.
TEST_F(CiHandOver, FrameWaitingForTheLockWhenACloseOrDeleteComesIsNeverCopied)
{
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "delete" : "close");
        fgsim::reset();
        configure("width=40 height=12 bits=8 fps=manual");
        host.calls = 0;
        vxtest::runWithWatchdog("a frame at the lock when the board goes", [&] {
            QEventLoop owner;
            CCameraBitflowCi& cam = open();
            ASSERT_EQ(1, cam.IStartCamera());
            auto* guard = static_cast<CameraGuard*>(cam.CallbackUserData());
            std::atomic<int> goerTask{0};
            std::thread goer;
            {
                // What any operation of the host does: the camera's lock, for a while.
                CameraGuard::Operation holding(*guard, CameraGuard::Needs::Object, "test");
                fgsim::requestFrames(kBoard, 1);
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (guard->arrivals() < 1 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
                ASSERT_EQ(1u, guard->arrivals());
                goer = std::thread([&] {
                    goerTask = vxtest::currentTaskId();
                    if (destroy)
                        camera.reset();
                    else
                        cam.ICloseCamera();
                });
                while (goerTask.load() == 0)
                    std::this_thread::yield();
                EXPECT_TRUE(vxtest::waitTaskAsleep(goerTask));  // on the lock, beside the frame
            }
            goer.join();
            EXPECT_TRUE(fgsim::waitFrames(kBoard));
            if (!destroy) {
                EXPECT_FALSE(cam.bOpened);
                EXPECT_EQ(0u, cam.copiesMade()) << "the frame was copied while the board was taken down";
            }
            EXPECT_EQ(0, fgsim::openBoardHandles());
            QCoreApplication::processEvents();
            EXPECT_EQ(0, host.calls.load());
            camera.reset();
        });
    }
}

// Close and delete from another thread while a free-running board's frames are
// copied (large enough that many a close meets a copy under way): neither
// hangs, no frame reaches the host after the close, and under the sanitizers
// no copy touches a buffer the close released.
TEST_F(CiHandOver, CloseAndDeleteFromAnotherThreadWhileFramesAreCopiedLeaveNothingBehind)
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    configure("width=1024 height=512 bits=8 fps=free");
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "delete" : "close");
        for (int round = 0; round < vxtest::scaled(20, 4); ++round) {
            vxtest::runWithWatchdog("a close beside the copies", [&] {
                QEventLoop owner;
                CCameraBitflowCi& cam = open();
                ASSERT_EQ(1, cam.IStartCamera());
                const uint64_t copies = 2 + static_cast<uint64_t>(round % 5);
                ASSERT_TRUE(vxtest::processEventsUntil([&] { return cam.copiesMade() >= copies; }));
                std::atomic<bool> done{false};
                std::thread goer([&] {
                    if (destroy)
                        camera.reset();
                    else
                        cam.ICloseCamera();
                    done = true;
                });
                EXPECT_TRUE(vxtest::processEventsUntil([&] { return done.load(); }));
                goer.join();
                const int calls = host.calls;
                QCoreApplication::processEvents();
                EXPECT_EQ(calls, host.calls.load()) << "a frame reached the host after the close";
                EXPECT_EQ(0, fgsim::openBoardHandles());
                camera.reset();
            });
        }
    }
    EXPECT_EQ(0, fgsim::acquisitionThreads());
}

}  // namespace
