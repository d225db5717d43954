// The object's life against hosts that use only the contract, legally but in
// ways a careful host would not: a delete from another thread while the
// module's own reconnect runs, a delete from inside IOnNewFrame, boards whose
// handles share their low 32 bits, the snap check from another thread while a
// frame is being handled, and reconnects queued behind a failed one.
#include <gtest/gtest.h>

#include <QEventLoop>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <new>
#include <random>
#include <thread>

#include "bfsdk/clserial.h"
#include "boardregistry.h"
#include "camerabitflowbi.h"
#include "cameraguard.h"
#include "logcapture.h"
#include "relrig.h"

using namespace reltest;

namespace {

class RelLifetime : public ::testing::Test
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
        // A camera deleted from a thread that does not own it may hand its last
        // step to the owner's event loop: let it run.
        runQueuedCalls();
        const vxtest::Holdings after = vxtest::holdingsSettledTo(before);
        EXPECT_TRUE(vxtest::holdsNoMoreThan(after, before))
            << "before: " << describe(before) << "; after: " << describe(after);
        for (int board = 0; board < 2; ++board) {
            const fgsim::Counters c = fgsim::counters(board);
            EXPECT_EQ(c.outstanding, 0u) << "board " << board;
            EXPECT_EQ(c.arraysFreed, c.arraysAllocated) << "board " << board;
        }
    }

    vxtest::Holdings before;
    vxtest::LogCapture log;
};

// A host's option record as long as its fields end (the last one the module
// reads, bSendFrame at 168, rounded up to 8 bytes), right before a page that
// may not be touched: a read past the record's end stops the test.
class RecordBeforeAGuardPage
{
public:
    static constexpr size_t kBytes = 176;

    explicit RecordBeforeAGuardPage(int board)
    {
#if defined(_WIN32)
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        m_page = info.dwPageSize;
        m_base = static_cast<char*>(VirtualAlloc(nullptr, 2 * m_page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        VirtualProtect(m_base + m_page, m_page, PAGE_NOACCESS, &old);
#else
        m_page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        m_base = static_cast<char*>(mmap(nullptr, 2 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(m_base + m_page, m_page, PROT_NONE);
#endif
        char* bytes = m_base + m_page - kBytes;
        std::memset(bytes, 0, kBytes);
        record = reinterpret_cast<VX_CAMERA_OPTION*>(bytes);
        new (&record->strCameraName) QString(QStringLiteral("cam"));
        record->nPixelFormat = 1;
        record->nBoardNumber = board;
        record->nBytesPerPixel = 1;
        record->bSendFrame = true;
    }
    ~RecordBeforeAGuardPage()
    {
        record->strCameraName.~QString();
#if defined(_WIN32)
        VirtualFree(m_base, 0, MEM_RELEASE);
#else
        munmap(m_base, 2 * m_page);
#endif
    }
    RecordBeforeAGuardPage(const RecordBeforeAGuardPage&) = delete;
    RecordBeforeAGuardPage& operator=(const RecordBeforeAGuardPage&) = delete;

    VX_CAMERA_OPTION* record = nullptr;

private:
    size_t m_page = 0;
    char* m_base = nullptr;
};

// Spins for a few hundred microseconds at most, so that repeated runs meet the
// reconnect at different points of its way.
void jitter(std::mt19937& random)
{
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::microseconds(std::uniform_int_distribution<>(0, 500)(random));
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

// Every test frame is offset, so the module reconnects after each one, on its
// own, on the thread that owns the camera. A worker deletes the camera as soon
// as a reconnect has begun; the reconnect lets go of the camera's lock while it
// waits for the driver, so the delete lands inside it at some point. Nothing may
// run on the freed object, and nothing may be left behind.
TEST_F(RelLifetime, DeleteFromAnotherThreadWhileTheModulesOwnReconnectRunsNeverTouchesTheFreedObject)
{
    configure("width=64 height=16 fps=free offset=1000000000");
    std::mt19937 random(20261224);
    const int runs = vxtest::scaled(30, 1);
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(run);
        log.clear();
        vxtest::runWithWatchdog("delete racing the reconnect", [&] {
            QEventLoop owner;
            auto rig = std::make_unique<Rig>(Backend::Bi, 0, true);
            ASSERT_EQ((*rig)->IOpenCamera(), 1);
            ASSERT_EQ((*rig)->IStartCamera(), 1);
            ICameraObject* camera = rig->camera;
            rig->camera = nullptr;  // the worker deletes it
            std::atomic<bool> deleted{false};
            auto reconnects = log.watch(QStringLiteral(" went wrong. will reconnect again."));
            std::thread worker([&] {
                EXPECT_TRUE(waitWithoutEvents([&] { return reconnects->load() >= 1; }));
                jitter(random);
                vxtest::Module::instance().destroy(camera);
                EXPECT_EQ(fgsim::openBoardHandles(), 0) << "the board is closed once Camera_Delete has returned";
                deleted = true;
            });
            EXPECT_TRUE(vxtest::processEventsUntil([&] { return deleted.load(); }, std::chrono::seconds(30)));
            worker.join();
            runQueuedCalls();
        }, std::chrono::seconds(60));
    }
}

// The host deletes its camera from inside IOnNewFrame, on the driver's thread
// for the circular back-end and on the owning thread for the copying one. The
// delete completes once the frame has left the module: nothing runs on the
// freed object, the frame's buffer goes back, and no frame reaches the host
// after it.
TEST_F(RelLifetime, DeleteFromInsideOnNewFrameCompletesOnceTheFrameHasLeftTheModule)
{
    for (Backend backend : {Backend::Bi, Backend::Ci}) {
        SCOPED_TRACE(nameOf(backend));
        fgsim::reset();
        configure("width=64 height=8 bits=8 fps=manual");
        vxtest::runWithWatchdog("delete inside IOnNewFrame", [&] {
            Rig rig(backend);
            std::atomic<int> deletes{0};
            rig.recorder.onFrame = [&](ICameraObject*) {
                if (deletes++ == 0)
                    rig.destroy();
            };
            ASSERT_EQ(rig->IOpenCamera(), 1);
            ASSERT_EQ(rig->IStartCamera(), 1);
            ASSERT_TRUE(rig.pump(1));
            EXPECT_EQ(rig.camera, nullptr);
            EXPECT_EQ(rig.recorder.count(), 1);
            EXPECT_TRUE(fgsim::waitAcquisitionThreadsEnded());
            fgsim::requestFrames(0, 2);
            runQueuedCalls();
            EXPECT_EQ(rig.recorder.count(), 1) << "no frame after the delete";
            EXPECT_EQ(fgsim::openBoardHandles(), 0);
            EXPECT_EQ(log.texts(QtCriticalMsg), QStringList());
            if (backend == Backend::Bi) {
                const std::vector<std::string> calls = fgsim::journalNames();
                const auto handedBack = std::find(calls.begin(), calls.end(), "BiCirStatusSet");
                const auto removed = std::find(calls.begin(), calls.end(), "BiCallBackRemove");
                EXPECT_TRUE(handedBack < removed) << "the frame's buffer goes back before the take-down begins";
            }
        });
    }
}

// A host's record need not be longer than its last field: the camera reads the
// fields it uses, and keeps what it still needs once Camera_Delete has
// returned, without reading past them. From outside and from inside IOnNewFrame.
TEST_F(RelLifetime, CameraDeleteReadsNoMoreOfTheHostsRecordThanItsFields)
{
    for (Backend backend : {Backend::Bi, Backend::Ci}) {
        for (bool inside : {false, true}) {
            SCOPED_TRACE(std::string(nameOf(backend)) + (inside ? " inside IOnNewFrame" : " from outside"));
            fgsim::reset();
            configure("width=64 height=8 bits=8 fps=manual");
            vxtest::runWithWatchdog("a record that ends at its fields", [&] {
                RecordBeforeAGuardPage host(0);
                vxtest::FrameRecorder recorder;
                ICameraObject* camera = backend == Backend::Bi
                                            ? vxtest::Module::instance().create(host.record, &recorder)
                                            : new CCameraBitflowCi(host.record, &recorder);
                const auto destroy = [backend](ICameraObject* gone) {
                    if (backend == Backend::Bi)
                        vxtest::Module::instance().destroy(gone);
                    else
                        static_cast<CCameraBitflow*>(gone)->Destroy();
                };
                if (inside)
                    recorder.onFrame = [&](ICameraObject* self) { destroy(self); };
                ASSERT_EQ(camera->IOpenCamera(), 1);
                ASSERT_EQ(camera->IStartCamera(), 1);
                fgsim::requestFrames(0, 1);
                ASSERT_TRUE(fgsim::waitFrames(0));
                runQueuedCalls();
                EXPECT_EQ(recorder.count(), 1);
                if (!inside)
                    destroy(camera);
                EXPECT_TRUE(fgsim::waitAcquisitionThreadsEnded());
                EXPECT_EQ(fgsim::openBoardHandles(), 0);
            });
        }
    }
}

// What the board callback removal of each back-end is called, to hold one back.
const char* callbackRemoval(Backend backend)
{
    return backend == Backend::Bi ? "BiCallBackRemove" : "CiCallBackRemove";
}

// A host thread is inside ISerialCommand, the camera slow to answer; another
// deletes the camera, which is not even open. The delete waits until the
// command has left the module, and nothing runs on the freed object.
TEST_F(RelLifetime, CameraDeleteWaitsForASerialCommandStillOnTheLine)
{
    for (Backend backend : {Backend::Bi, Backend::Ci}) {
        SCOPED_TRACE(nameOf(backend));
        fgsim::reset();
        configure("width=64 height=8 bits=8 fps=manual");
        vxtest::Gate reply;
        fgsim::SerialHooks hooks;
        hooks.read = [&](void*, char* buffer, uint32_t* size, uint32_t timeoutMs) -> int32_t {
            if (timeoutMs > 0)
                reply.pass();
            const std::string answer = timeoutMs > 0 ? "OK\r" : "";
            std::memcpy(buffer, answer.data(), answer.size());
            *size = static_cast<uint32_t>(answer.size());
            return CL_ERR_TIMEOUT;
        };
        fgsim::setSerialHooks(hooks);
        vxtest::runWithWatchdog("delete during a serial command", [&] {
            Rig rig(backend);
            ICameraObject* camera = rig.camera;
            std::atomic<bool> answered{false};
            std::string got;
            std::thread host([&] {
                got = serialRoundTrip(camera, "A=1\r");
                answered = true;
            });
            ASSERT_TRUE(reply.waitArrivals(1));
            DeleteOnAnotherThread deleter(rig);
            EXPECT_FALSE(deleter.returnedWithoutWaiting())
                << "Camera_Delete returned while a serial command was inside the camera";
            // A host that calls the camera meanwhile breaks the contract; it is
            // told so, and nothing happens.
            EXPECT_EQ(camera->IOpenCamera(), 0);
            const char* open = backend == Backend::Bi ? bitext::kOpen : citext::kOpen;
            EXPECT_EQ(log.count(QStringLiteral("\"cam\" %1 Deleting  -  %2").arg(CameraGuard::kRefusedWhile, open)), 1);
            reply.open();
            host.join();
            deleter.join();
            EXPECT_TRUE(answered.load());
            EXPECT_EQ(got, "OK\r");
            runQueuedCalls();
        });
        fgsim::reset();
    }
}

// A host thread closes the camera and waits on the driver (its callback
// removal), the lock let go meanwhile. Another thread's Camera_Delete waits for
// that close to finish before it takes anything down; an open from a third
// thread meanwhile answers 0 with " is being closed.", a start 0 and a stop
// and another close return, each without waiting for the close.
TEST_F(RelLifetime, WhileAnotherThreadClosesOperationsAreRefusedAndTheDeleteWaitsForTheClose)
{
    for (Backend backend : {Backend::Bi, Backend::Ci}) {
        SCOPED_TRACE(nameOf(backend));
        fgsim::reset();
        configure("width=64 height=8 bits=8 fps=manual");
        log.clear();
        vxtest::runWithWatchdog("operations during a close", [&] {
            QEventLoop owner;
            auto rig = std::make_unique<Rig>(backend);
            ASSERT_EQ((*rig)->IOpenCamera(), 1);
            ASSERT_EQ((*rig)->IStartCamera(), 1);
            ICameraObject* camera = rig->camera;
            fgsim::holdCalls(callbackRemoval(backend));
            std::atomic<bool> closed{false};
            std::thread closer([&] {
                camera->ICloseCamera();
                closed = true;
            });
            ASSERT_TRUE(fgsim::waitBlockedCalls(1));

            std::thread other([&] {
                EXPECT_EQ(camera->ISnapCamera(ISnapCameraDefault), 0);
                EXPECT_EQ(camera->IOpenCamera(), 0);
                EXPECT_EQ(camera->IStartCamera(), 0);
                camera->IStopCamera();
                camera->ICloseCamera();
            });
            other.join();
            const char* open = backend == Backend::Bi ? bitext::kOpen : citext::kOpen;
            EXPECT_EQ(log.count(biLine(CameraGuard::kBeingClosed, open)), 1);

            DeleteOnAnotherThread deleter(*rig);
            EXPECT_FALSE(deleter.returnedWithoutWaiting()) << "Camera_Delete did not wait for the close under way";
            EXPECT_FALSE(closed.load());
            fgsim::releaseHeldCalls();
            closer.join();
            deleter.join();
            EXPECT_EQ(fgsim::openBoardHandles(), 0);
            EXPECT_EQ(fgsim::callCount(backend == Backend::Bi ? "BiBrdClose" : "CiBrdClose"), 1)
                << "one take-down: the close's";
            runQueuedCalls();
        });
    }
}

// A host slower than its camera, frame after frame: a close from another
// thread gets the lock as soon as the frame in the host has returned, before
// the next frame does, however quick the driver is to call back again; so
// does a delete that races the close while it waits on the driver.
TEST_F(RelLifetime, CloseAndDeleteFromOtherThreadsGetInWithinOneFrameOfASlowHost)
{
    for (bool alsoDelete : {false, true}) {
        SCOPED_TRACE(alsoDelete ? "a close and a delete" : "a close");
        fgsim::reset();
        configure("width=64 height=8 bits=8 fps=free");
        vxtest::runWithWatchdog("operations beside a slow host", [&] {
            Rig rig(Backend::Bi);
            vxtest::Gate gate;
            std::atomic<int> frames{0};
            rig.recorder.onFrame = [&](ICameraObject*) {
                if (frames++ == 0) {
                    gate.pass();
                    return;
                }
                // Slower than the driver, which has the next frame waiting.
                const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
                while (std::chrono::steady_clock::now() < until) {
                }
            };
            ASSERT_EQ(rig->IOpenCamera(), 1);
            ASSERT_EQ(rig->IStartCamera(), 1);
            ASSERT_TRUE(gate.waitArrivals(1));
            ICameraObject* camera = rig.camera;
            std::atomic<int> closerTask{0};
            std::thread closer([&] {
                closerTask = vxtest::currentTaskId();
                camera->ICloseCamera();
            });
            while (closerTask.load() == 0)
                std::this_thread::yield();
            ASSERT_TRUE(vxtest::waitTaskAsleep(closerTask));  // on the lock, held by the frame in the host
            std::unique_ptr<DeleteOnAnotherThread> deleter;
            if (alsoDelete) {
                deleter = std::make_unique<DeleteOnAnotherThread>(rig);
                EXPECT_FALSE(deleter->returnedWithoutWaiting());
            }
            gate.open();
            closer.join();
            deleter.reset();
            EXPECT_EQ(frames.load(), 1) << "frames reached the host after the close had asked for the camera";
            EXPECT_EQ(fgsim::openBoardHandles(), 0);
        });
    }
}

// In trigger mode 3 the snap check refuses once the host has been handed
// nFrameLimit frames, as soon as the frame path has counted them.
TEST_F(RelLifetime, SnapCheckRefusesOnceTheFrameLimitIsReachedInModeThree)
{
    Rig rig(Backend::Bi);
    ASSERT_EQ(rig->IOpenCamera(), 1);
    rig->nTriggerMode = 3;
    rig->nFrameLimit = 2;
    ASSERT_EQ(rig->IStartCamera(), 1);
    ASSERT_TRUE(rig.pump(1));
    EXPECT_EQ(rig->ISnapCamera(ISnapCameraDefault), 1) << "one frame of two";
    ASSERT_TRUE(rig.pump(1));
    EXPECT_EQ(rig->ISnapCamera(ISnapCameraDefault), 0) << "the limit reached";
}

// Two boards whose handles agree in their low 32 bits, each with its own
// camera and its own frame size: frames reach only the camera whose board made
// them, and each camera keeps its own registry entry, before and after the
// other one closes. (The cameras are the module's own, built here, so that
// their registry is the one this test sees.)
TEST_F(RelLifetime, BoardsWhoseHandlesShareTheirLow32BitsEachGetOnlyTheirOwnFramesAndEntries)
{
#if UINTPTR_MAX > 0xffffffffu
    ASSERT_TRUE(fgsim::configureBoard(1, "width=128 height=16"));
    vxtest::runWithWatchdog("shared low halves", [&] {
        vxtest::Options firstOptions(0), secondOptions(1);
        vxtest::FrameRecorder firstFrames, secondFrames;
        CameraPointer<CCameraBitflowBi> first(new CCameraBitflowBi(&firstOptions.record, &firstFrames));
        CameraPointer<CCameraBitflowBi> second(new CCameraBitflowBi(&secondOptions.record, &secondFrames));
        fgsim::setNextHandle(0x00000001'00004000u);
        ASSERT_EQ(first->IOpenCamera(), 1);
        fgsim::setNextHandle(0x00000002'00004000u);
        ASSERT_EQ(second->IOpenCamera(), 1);
        EXPECT_EQ(FindBoard(first->hBoard), first.get());
        EXPECT_EQ(FindBoard(second->hBoard), second.get());
        ASSERT_EQ(first->IStartCamera(), 1);
        ASSERT_EQ(second->IStartCamera(), 1);

        fgsim::requestFrames(0, 3);
        fgsim::requestFrames(1, 2);
        ASSERT_TRUE(fgsim::waitFrames(0));
        ASSERT_TRUE(fgsim::waitFrames(1));
        EXPECT_EQ(firstFrames.count(), 3);
        EXPECT_EQ(secondFrames.count(), 2);
        for (const vxtest::SeenFrame& frame : secondFrames.frames())
            EXPECT_EQ(frame.imageSize, 128 * 16);

        const Bd firstBoard = first->hBoard;
        second->ICloseCamera();
        EXPECT_EQ(FindBoard(firstBoard), first.get()) << "closing one board leaves the other's entry";
        fgsim::requestFrames(0, 2);
        ASSERT_TRUE(fgsim::waitFrames(0));
        EXPECT_EQ(firstFrames.count(), 5) << "the first camera still gets its frames";
        first->ICloseCamera();
        EXPECT_EQ(FindBoard(firstBoard), nullptr);
    });
#else
    GTEST_SKIP() << "handles are 32 bits wide here";
#endif
}

// The snap check reads what it needs without the camera's lock: from another
// thread it answers while the host is held inside IOnNewFrame, and a host that
// holds a lock of its own which its IOnNewFrame also takes does not deadlock.
TEST_F(RelLifetime, SnapCheckFromAnotherThreadAnswersWhileAFrameIsHeldInTheHost)
{
    vxtest::runWithWatchdog("snap while a frame is held", [&] {
        Rig rig(Backend::Bi);
        vxtest::Gate gate;
        std::atomic<bool> first{true};
        rig.recorder.onFrame = [&](ICameraObject*) {
            if (first.exchange(false))
                gate.pass();
        };
        ASSERT_EQ(rig->IOpenCamera(), 1);
        ASSERT_EQ(rig->IStartCamera(), 1);
        fgsim::requestFrames(0, 1);
        ASSERT_TRUE(gate.waitArrivals(1));
        ICameraObject* camera = rig.camera;
        auto answer = std::async(std::launch::async, [camera] { return camera->ISnapCamera(ISnapCameraDefault); });
        const bool answered = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        gate.open();
        EXPECT_TRUE(answered) << "the snap check waited for the frame in the host";
        EXPECT_EQ(answer.get(), 1);
        ASSERT_TRUE(fgsim::waitFrames(0));
        rig->IStopCamera();
        EXPECT_EQ(rig->ISnapCamera(ISnapCameraDefault), 0) << "a stopped camera refuses";
    });
}

// Two bad test frames have queued two reconnects; the first one's board open
// fails. The second is a reconnect like any other: it reopens and restarts the
// camera and tests its next frame. Only the host's own close keeps it closed.
TEST_F(RelLifetime, ReconnectAfterAFailedOneReopensAndRestartsTheCamera)
{
    configure("offset=1");
    Rig rig(Backend::Bi, 0, true);
    ASSERT_EQ(rig->IOpenCamera(), 1);
    ASSERT_EQ(rig->IStartCamera(), 1);
    ASSERT_TRUE(rig.pump(1, false));
    ASSERT_EQ(rig->IStartCamera(), 1) << "the host restarts before the reconnect has run";
    ASSERT_TRUE(rig.pump(1, false));
    ASSERT_EQ(log.countContaining(" has detected bad frame."), 2);

    fgsim::injectFault("BiBrdOpen", 1);
    runQueuedCalls();
    EXPECT_EQ(log.countContaining(" went wrong. will reconnect again."), 2);
    EXPECT_EQ(log.countContaining("BiBrdOpen failed for camera "), 1);
    EXPECT_TRUE(rig->bOpened);
    EXPECT_TRUE(rig->bStarted);

    ASSERT_TRUE(rig.pump(1));
    EXPECT_EQ(rig.recorder.count(), 0) << "the test was armed again: its frame is not delivered";
    EXPECT_EQ(fgsim::cameraRegister(0, 'S'), 0) << "the good test frame switched the camera back";
    ASSERT_TRUE(rig.pump(1));
    EXPECT_EQ(rig.recorder.count(), 1);

    // The host's close outlasts a reconnect that is still queued.
    rig.destroy();
    fgsim::reset();
    configure("width=64 height=8 bits=8 fps=manual offset=1");
    rig.create();
    ASSERT_EQ(rig->IOpenCamera(), 1);
    ASSERT_EQ(rig->IStartCamera(), 1);
    ASSERT_TRUE(rig.pump(1, false));
    rig->ICloseCamera();
    runQueuedCalls();
    EXPECT_FALSE(rig->bOpened);
    EXPECT_EQ(fgsim::openBoardHandles(), 0);
}

}  // namespace
