// Four host threads call random contract operations on two cameras, one of each
// back-end, while both boards stream at 1000 frames/s. One camera of each kind,
// because they lock differently: the circular one runs the host's callback on
// the driver's thread and reconnects through a queued signal, the copying one
// hands every frame to the owning thread through a queued signal. This thread
// owns both and runs the event loop those need; delete stays with it, as the
// contract has it. The run lasts VXCAM_STRESS_SECONDS (3 by default); under the
// race detector every access it makes is checked, so a report ends the run.
#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "camerabitflowci.h"
#include "fgsim/control.h"
#include "modulehost.h"
#include "watchdog.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBiBoard = 0;
constexpr int kCiBoard = 1;
constexpr int kHostThreads = 4;
constexpr uint32_t kSeed = 20240;
// Far beyond any operation's own waits: one that takes this long is a hang.
constexpr auto kOperationLimit = std::chrono::seconds(30);

int stressSeconds()
{
    const QByteArray value = qgetenv("VXCAM_STRESS_SECONDS");
    bool ok = false;
    const int seconds = value.toInt(&ok);
    return ok && seconds > 0 ? seconds : 3;
}

// The run makes some 100 000 log lines; only their number matters here, and
// how many of them were reconnects.
std::atomic<uint64_t> g_logLines{0};
std::atomic<uint64_t> g_reconnects{0};
void countLine(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_logLines.fetch_add(1, std::memory_order_relaxed);
    if (text.contains(QLatin1String("will reconnect again")))
        g_reconnects.fetch_add(1, std::memory_order_relaxed);
}

// What a host may look at inside IOnNewFrame, checked on every frame.
class CheckingHost : public IPoolCallback
{
public:
    explicit CheckingHost(bool onDriverThread) : m_onDriverThread(onDriverThread) {}

    void IOnNewFrame(ICameraObject* pCamera) override
    {
        const bool bad = pCamera->pFrameData == nullptr || pCamera->nFrameCount == 0 || pCamera->nImageSize <= 0
                         || (m_onDriverThread && !pCamera->bInCallback);
        if (bad)
            broken.fetch_add(1);
        else
            m_sum += pCamera->pFrameData[pCamera->nImageSize - 1];  // the last byte is readable
        frames.fetch_add(1);
    }

    std::atomic<int> frames{0};
    std::atomic<int> broken{0};

private:
    const bool m_onDriverThread;
    unsigned m_sum = 0;  // only under the camera's lock
};

enum class Op { Open, Close, Start, Stop, Enable, Disable, Snap, Serial, Strings, Count };

const char* opName(Op op)
{
    static const char* const names[] = {"IOpenCamera",        "ICloseCamera",      "IStartCamera",
                                        "IStopCamera",        "IEnableSendFrame",  "IDisableSendFrame",
                                        "ISnapCamera",        "ISerialCommand",    "IGetStringList"};
    return names[static_cast<int>(op)];
}

// Start comes most often, so that frames flow much of the time; stop, open and
// close often enough that many of them meet a running frame, a hand-over or a
// reconnect.
Op pickOp(std::mt19937& random)
{
    static const int weights[] = {4, 3, 20, 8, 8, 4, 10, 10, 4};
    std::discrete_distribution<int> pick(std::begin(weights), std::end(weights));
    return static_cast<Op>(pick(random));
}

void serialRoundTrip(ICameraObject* camera, std::mt19937& random)
{
    SerialCommand record;
    std::memset(&record, 0, sizeof record);
    record.nCode = SerialCmdText;
    // A register no image depends on: the cameras' S and M stay the module's.
    const char* text = (random() & 1) ? "A?\r" : "A=7\r";
    std::memcpy(record.szText, text, std::strlen(text));
    camera->ISerialCommand(&record);
}

void runOp(ICameraObject* camera, Op op, std::mt19937& random)
{
    switch (op) {
    case Op::Open: camera->IOpenCamera(); break;
    case Op::Close: camera->ICloseCamera(); break;
    case Op::Start: camera->IStartCamera(); break;
    case Op::Stop: camera->IStopCamera(); break;
    case Op::Enable: camera->IEnableSendFrame(); break;
    case Op::Disable: camera->IDisableSendFrame(); break;
    case Op::Snap: camera->ISnapCamera(ISnapCameraDefault); break;
    case Op::Serial: serialRoundTrip(camera, random); break;
    case Op::Strings: camera->IGetStringList(); break;
    case Op::Count: break;
    }
}

// One host thread's current call, so that the owning thread can tell a hang.
struct Heartbeat {
    std::atomic<int64_t> sinceNs{0};  // 0: between calls
    std::atomic<int> op{0};
    std::atomic<int> camera{0};
    std::atomic<uint64_t> calls{0};
};

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

class StressContract : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fgsim::reset();
        std::string error;
        // Small frames: the load is in the calls and the locks, not in the copy.
        ASSERT_TRUE(fgsim::configure("boards=2 width=64 height=16 bits=8 fps=1000 journal=off", &error)) << error;
        m_boards = fgsim::openBoardHandles();
        m_refs = fgsim::openSerialRefs();
        m_previous = qInstallMessageHandler(countLine);
    }

    void TearDown() override { qInstallMessageHandler(m_previous); }

    // Stops, closes, opens and starts again on this thread, then waits for a frame.
    static bool stillDelivers(ICameraObject* camera, CheckingHost& host)
    {
        camera->IStopCamera();
        camera->ICloseCamera();
        camera->IEnableSendFrame();
        if (camera->IOpenCamera() != 1 || camera->IStartCamera() != 1)
            return false;
        const int before = host.frames.load();
        return vxtest::processEventsUntil([&] { return host.frames.load() > before; }, std::chrono::seconds(30));
    }

    int m_boards = 0;
    int m_refs = 0;
    QtMessageHandler m_previous = nullptr;
};

// The circular camera tests frames only until one passes (each reconnect tests
// again), so the run has two phases: for its first third every test frame is
// offset, and every open the host or a reconnect makes ends in another
// reconnect racing the host's calls; then the pattern is good and frames flow.
class ReconnectPhases
{
public:
    explicit ReconnectPhases(Clock::duration run) : m_switchAt(Clock::now() + run / 3)
    {
        fgsim::configureBoard(kBiBoard, "offset=1000000000");
    }

    void step()
    {
        const auto now = Clock::now();
        if (m_bad && now >= m_switchAt) {
            fgsim::configureBoard(kBiBoard, "offset=0");
            m_bad = false;
        }
        if (now >= m_nextClear) {
            fgsim::clearSerialTranscript();  // the driver's record of the line grows with every text
            m_nextClear = now + std::chrono::seconds(1);
        }
    }

private:
    const Clock::time_point m_switchAt;
    Clock::time_point m_nextClear{};
    bool m_bad = true;
};

// The owning thread's loop: runs queued calls until the host threads are done,
// and turns a call that never returns into a failure that names it.
void pumpUntilDone(const std::atomic<int>& running, std::array<Heartbeat, kHostThreads>& beats,
                   ReconnectPhases& phases)
{
    const auto limitNs = std::chrono::duration_cast<std::chrono::nanoseconds>(kOperationLimit).count();
    vxtest::processEventsUntil(
        [&] {
            phases.step();
            for (int t = 0; t < kHostThreads; ++t) {
                const int64_t since = beats[t].sinceNs.load();
                if (since != 0 && nowNs() - since > limitNs) {
                    std::fprintf(stderr, "stress: host thread %d stuck in %s on camera %d: hang\n", t,
                                 opName(static_cast<Op>(beats[t].op.load())), beats[t].camera.load());
                    std::fflush(stderr);
                    ADD_FAILURE() << "hang in " << opName(static_cast<Op>(beats[t].op.load()));
                    std::_Exit(3);
                }
            }
            return running.load() == 0;
        },
        std::chrono::hours(2));
}

TEST_F(StressContract, RandomOperationsFromFourThreadsOnBothBackEndsLeaveNoRaceHangOrLeak)
{
    const int seconds = stressSeconds();
    std::printf("stress: %d s, seed %u, %d host threads\n", seconds, kSeed, kHostThreads);
    ASSERT_TRUE(vxtest::Module::instance().loaded()) << vxtest::Module::instance().error().toStdString();

    vxtest::runWithWatchdog(
        "stress run",
        [&] {
            CheckingHost biHost(true), ciHost(false);
            vxtest::Options biOptions(kBiBoard, true, QStringLiteral("bi0"));
            vxtest::Options ciOptions(kCiBoard, true, QStringLiteral("ci1"));
            ICameraObject* bi = vxtest::Module::instance().create(&biOptions.record, &biHost);
            CameraPointer<CCameraBitflowCi> ci(new CCameraBitflowCi(&ciOptions.record, &ciHost));
            ICameraObject* const cameras[] = {bi, ci.get()};

            std::array<Heartbeat, kHostThreads> beats;
            std::atomic<int> running{kHostThreads};
            ReconnectPhases phases{std::chrono::seconds(seconds)};
            const auto end = Clock::now() + std::chrono::seconds(seconds);
            std::vector<std::thread> hosts;
            for (int t = 0; t < kHostThreads; ++t) {
                hosts.emplace_back([&, t] {
                    std::mt19937 random(kSeed + static_cast<uint32_t>(t));
                    while (Clock::now() < end) {
                        const int which = static_cast<int>(random() % 2);
                        const Op op = pickOp(random);
                        beats[t].op.store(static_cast<int>(op));
                        beats[t].camera.store(which);
                        beats[t].sinceNs.store(nowNs());
                        runOp(cameras[which], op, random);
                        beats[t].sinceNs.store(0);
                        beats[t].calls.fetch_add(1);
                        // Paces the calls (it synchronises nothing): a few per
                        // frame time, so that frames get through between them.
                        std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
                    }
                    running.fetch_sub(1);
                });
            }
            pumpUntilDone(running, beats, phases);
            for (auto& h : hosts)
                h.join();

            uint64_t calls = 0;
            for (const auto& b : beats)
                calls += b.calls.load();
            std::printf("stress: %llu calls, frames to the host: bi %d, ci %d; %llu reconnects, %llu log lines\n",
                        static_cast<unsigned long long>(calls), biHost.frames.load(), ciHost.frames.load(),
                        static_cast<unsigned long long>(g_reconnects.load()),
                        static_cast<unsigned long long>(g_logLines.load()));
            EXPECT_GT(calls, 0u);

            // After the storm both cameras still work from a plain open and start.
            EXPECT_TRUE(stillDelivers(bi, biHost)) << "circular back-end after the run";
            EXPECT_TRUE(stillDelivers(ci.get(), ciHost)) << "copying back-end after the run";
            EXPECT_EQ(biHost.broken.load(), 0) << "frames handed over without data or outside the callback";
            EXPECT_EQ(ciHost.broken.load(), 0) << "frames handed over without data";

            vxtest::Module::instance().destroy(bi);
            ci.reset();
        },
        std::chrono::seconds(seconds + 300));

    EXPECT_TRUE(fgsim::waitAcquisitionThreadsEnded());
    EXPECT_EQ(fgsim::openBoardHandles(), m_boards);
    EXPECT_EQ(fgsim::openSerialRefs(), m_refs);
    for (int board : {kBiBoard, kCiBoard}) {
        const fgsim::Counters c = fgsim::counters(board);
        EXPECT_EQ(c.outstanding, 0u) << "board " << board << ": buffers still held";
        EXPECT_GT(c.delivered, 0u) << "board " << board;
    }
}

// Found by the run above: the circular back-end answered ISnapCamera with the
// contract's check, which reads bStarted and the trigger mode without the lock
// that start and stop write them under. Caught by the race detector; elsewhere
// it only shows that the answers stay 0 or 1.
TEST_F(StressContract, BiSnapCheckDoesNotRaceStartAndStop)
{
    fgsim::reset();
    std::string error;
    ASSERT_TRUE(fgsim::configure("width=16 height=4 fps=manual journal=off", &error)) << error;
    vxtest::runWithWatchdog("snap against start and stop", [&] {
        CheckingHost host(true);
        vxtest::Options options(kBiBoard, false, QStringLiteral("bi0"));
        ICameraObject* bi = vxtest::Module::instance().create(&options.record, &host);
        ASSERT_EQ(bi->IOpenCamera(), 1);
        const int rounds = vxtest::scaled(2000, 4);
        std::atomic<bool> done{false};
        std::atomic<int> odd{0};
        // The snap checks go on for as long as the starts and stops do.
        std::thread snapper([&] {
            while (!done.load()) {
                const int answer = bi->ISnapCamera(ISnapCameraDefault);
                if (answer != 0 && answer != 1)
                    odd.fetch_add(1);
            }
        });
        for (int i = 0; i < rounds; ++i) {
            bi->IStartCamera();
            bi->IStopCamera();
        }
        done.store(true);
        snapper.join();
        EXPECT_EQ(odd.load(), 0);
        vxtest::Module::instance().destroy(bi);
    });
}

}  // namespace
