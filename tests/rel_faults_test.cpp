// Every board, buffer and serial call failing, with each status the back-ends
// tell apart: the operation ends in the state it gives, writes its one warning or
// critical line, the camera can be opened and streams again, and after the delete
// no board handle, driver thread, serial reference or buffer is left. Then the
// serial line under load: two host threads and the back-end's own texts on one
// port.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "bfsdk/biapi.h"
#include "bfsdk/ciapi.h"
#include "bfsdk/clserial.h"
#include "boardregistry.h"
#include "cameraguard.h"
#include "logcapture.h"
#include "relrig.h"

using namespace reltest;

namespace {

enum class Phase { Open, Start, Stop, Close, Snap, Frame };

const char* nameOf(Phase phase)
{
    const char* const names[] = {"open", "start", "stop", "close", "snap", "frame"};
    return names[static_cast<int>(phase)];
}

enum class Level { None, Warning, Critical };

struct Row {
    Backend backend;
    Phase phase;
    const char* call;
    int64_t status;
    int result;         // of open, start or snap; -1 for the others
    Level level;        // of the one line the failure writes
    QString line;       // that line, whole
    bool opened;        // afterwards
    bool started;
    int serialRefsLeft = 0;  // references the driver itself refused to close
};

// Ci statuses: any nonzero value is a failure. Bi statuses: below 0x10000 a
// failure that replaced the call, from 0x10000 on a warning after the call did
// its work. Serial: the standard's codes.
constexpr int64_t kBiFailure = 1;
constexpr int64_t kBiLastFailure = 0xFFFF;
constexpr int64_t kBiWarning = 0x10000;
constexpr int64_t kBiWarnAlready = BI_WARN_ALREADY;
constexpr int64_t kCiFailure = CI_ERROR_STATE;

QString biOpenLine(const char* call)
{
    return QStringLiteral("%1 failed for camera  \"cam\"  -  %2").arg(QString::fromLatin1(call), bitext::kOpen);
}

std::vector<Row> biRows()
{
    const auto open = [](const char* call, int64_t status) {
        return Row{Backend::Bi, Phase::Open, call, status, 0, Level::Warning, biOpenLine(call), false, false};
    };
    const auto quietOpen = [](const char* call, int64_t status) {
        return Row{Backend::Bi, Phase::Open, call, status, 1, Level::None, QString(), true, false};
    };
    const auto unreadOpen = [](const char* call, int64_t status) {
        return Row{Backend::Bi, Phase::Open, call, status, 1, Level::Warning,
                   QStringLiteral("\"cam\"  did not accept \"S=0\\r\" answered \"\"  -  %1").arg(bitext::kOpen), true,
                   false};
    };
    const auto close = [](const char* call, int64_t status, const char* text) {
        return Row{Backend::Bi, Phase::Close, call, status, -1, text ? Level::Warning : Level::None,
                   text ? biLine(text, bitext::kClose) : QString(), false, false};
    };
    const QString startFailed = biLine(bitext::kStartFailed, bitext::kStart);
    const QString stopFailed = biLine(bitext::kStopFailed, bitext::kStop);
    return {
        open("BiBrdOpen", kBiFailure),
        open("BiBrdOpen", kBiWarnAlready),
        open("BiBufferAllocCam", kBiFailure),
        open("BiBufferAllocCam", kBiWarnAlready),
        open("BiCircAqSetup", kBiFailure),
        open("BiCircAqSetup", kBiWarnAlready),
        open("BiCallBackAdd", kBiFailure),
        open("BiCallBackAdd", kBiWarnAlready),
        // The geometry inquiries are not tested; the member keeps its value.
        quietOpen("CiBrdInquire", CI_ERROR_UNKNOWN_INQUIRY),
        // Serial text of the open: one that never reached the camera goes out
        // again; one it got but whose reply could not be read is reported once.
        quietOpen("clSerialInit", CL_ERR_PORT_IN_USE),
        quietOpen("clSerialWrite", CL_ERR_TIMEOUT),
        unreadOpen("clSerialRead", CL_ERR_INVALID_REFERENCE),
        unreadOpen("clSerialRead", CL_ERR_TIMEOUT),
        unreadOpen("clSerialRead", CL_ERR_BUFFER_TOO_SMALL),
        {Backend::Bi, Phase::Start, "BiCirControl", kBiFailure, 0, Level::Critical, startFailed, false, false},
        {Backend::Bi, Phase::Start, "BiCirControl", kBiLastFailure, 0, Level::Critical, startFailed, false, false},
        {Backend::Bi, Phase::Start, "BiCirControl", kBiWarning, 1, Level::None, QString(), true, true},
        {Backend::Bi, Phase::Start, "BiControlStatusGet", kBiFailure, 1, Level::None, QString(), true, true},
        {Backend::Bi, Phase::Stop, "BiCirControl", kBiFailure, -1, Level::Warning, stopFailed, false, false},
        {Backend::Bi, Phase::Stop, "BiCirControl", kBiWarning, -1, Level::Warning, stopFailed, true, false},
        {Backend::Bi, Phase::Stop, "BiControlStatusGet", kBiFailure, -1, Level::None, QString(), true, false},
        close("BiCirControl", kBiFailure, bitext::kCloseFailed),
        close("BiCirControl", kBiLastFailure, bitext::kCloseFailed),
        close("BiCirControl", kBiWarning, nullptr),
        close("BiCallBackRemove", kBiFailure, bitext::kCallbackRemoveFailed),
        close("BiCircCleanUp", kBiFailure, bitext::kCleanUpFailed),
        close("BiBufferFree", kBiFailure, bitext::kBufferFreeFailed),
        close("BiBrdClose", kBiFailure, bitext::kBoardCloseFailed),
        close("clSerialWrite", CL_ERR_TIMEOUT, nullptr),
        // A close the driver refuses keeps its reference; it is not closed again.
        {Backend::Bi, Phase::Close, "clSerialClose", CL_ERR_INVALID_REFERENCE, -1, Level::None, QString(), false, false,
         1},
        // The buffer stays with the module's side of the ring; 15 are left.
        {Backend::Bi, Phase::Frame, "BiCirStatusSet", kBiFailure, -1, Level::Critical,
         QStringLiteral("%1  -  %2").arg(bitext::kBufferBackFailed, bitext::kCallback), true, true},
    };
}

std::vector<Row> ciRows()
{
    const auto open = [](const char* call, const char* text) {
        return Row{Backend::Ci, Phase::Open, call, kCiFailure, 0, Level::Critical, ciLine(text, citext::kOpen), false,
                   false};
    };
    const auto close = [](const char* call, const char* text) {
        return Row{Backend::Ci, Phase::Close, call, kCiFailure, -1, Level::Warning, ciLine(text, citext::kClose), false,
                   false};
    };
    return {
        open("CiSysBrdFind", citext::kNotFound),
        open("CiBrdOpen", citext::kNotOpened),
        open("CiCallBackAdd", citext::kCallBackAddFailed),
        open("CiAqSetup", citext::kSetUpFailed),
        // The width inquiry fails and leaves 0: a pitch of 0 is refused by the set-up.
        open("CiBrdInquire", citext::kSetUpFailed),
        {Backend::Ci, Phase::Start, "CiAqCommand", kCiFailure, 0, Level::Warning,
         ciLine(citext::kResetFailed, citext::kStart), true, false},
        {Backend::Ci, Phase::Stop, "CiAqCommand", kCiFailure, -1, Level::Warning,
         ciLine(citext::kStopFailed, citext::kStop), true, false},
        {Backend::Ci, Phase::Snap, "CiAqCommand", kCiFailure, 1, Level::Warning,
         ciLine(citext::kResetFailed, citext::kSnap), true, true},
        close("CiCallBackRemove", citext::kCallbackRemoveFailed),
        close("CiAqCommand", citext::kAbortFailed),
        close("CiAqCleanUp", citext::kCleanUpFailed),
    };
}

Row ciBoardCloseRow()
{
    return Row{Backend::Ci, Phase::Close, "CiBrdClose", kCiFailure, -1, Level::Warning,
               ciLine(citext::kBoardCloseFailed, citext::kClose), false, false};
}

std::string rowName(const Row& row)
{
    return std::string(nameOf(row.backend)) + " " + nameOf(row.phase) + " " + row.call + " " + std::to_string(row.status);
}

class RelFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vxtest::Module::instance().loaded());
        quietDebugLines();
    }

    // Brings a new camera to the point just before the operation that fails.
    static void prepare(Rig& rig, Phase phase)
    {
        if (phase == Phase::Open)
            return;
        ASSERT_EQ(rig->IOpenCamera(), 1);
        if (phase == Phase::Start)
            return;
        ASSERT_EQ(rig->IStartCamera(), 1);
        if (phase != Phase::Frame) {
            ASSERT_TRUE(rig.pump(1));
        }
    }

    static int perform(Rig& rig, Phase phase)
    {
        switch (phase) {
        case Phase::Open: return rig->IOpenCamera();
        case Phase::Start: return rig->IStartCamera();
        case Phase::Stop: rig->IStopCamera(); return -1;
        case Phase::Close: rig->ICloseCamera(); return -1;
        case Phase::Snap: return rig->ISnapCamera(ISnapCameraDefault);
        case Phase::Frame: EXPECT_TRUE(rig.pump(1)); return -1;
        }
        return -1;
    }

    QStringList reported() const { return log.texts(QtWarningMsg) + log.texts(QtCriticalMsg); }

    void expectOneLine(const Row& row) const
    {
        if (row.level == Level::None) {
            EXPECT_EQ(reported(), QStringList());
            return;
        }
        const QtMsgType type = row.level == Level::Warning ? QtWarningMsg : QtCriticalMsg;
        EXPECT_EQ(log.texts(type), QStringList{row.line});
        EXPECT_EQ(reported().size(), 1) << reported().join('\n').toStdString();
    }

    // After the failure: a close, an open and a start bring frames to the host.
    static void expectUsableAgain(Rig& rig)
    {
        rig->IStopCamera();
        rig->ICloseCamera();
        ASSERT_EQ(rig->IOpenCamera(), 1);
        ASSERT_EQ(rig->IStartCamera(), 1);
        const int seen = rig.recorder.count();
        ASSERT_TRUE(rig.pump(1));
        EXPECT_EQ(rig.recorder.count(), seen + 1);
    }

    // The whole row under one watchdog, on a thread that owns the camera and runs
    // its queued hand-overs.
    void runRow(const Row& row)
    {
        SCOPED_TRACE(rowName(row));
        fgsim::reset();
        configure("width=64 height=8 bits=8 fps=manual");
        const vxtest::Holdings before = vxtest::holdingsNow();
        vxtest::runWithWatchdog(nameOf(row.phase), [&] {
            QEventLoop loop;
            Rig rig(row.backend);
            prepare(rig, row.phase);
            if (HasFatalFailure())
                return;
            log.clear();
            fgsim::injectFault(row.call, row.status, 1);
            EXPECT_EQ(perform(rig, row.phase), row.result);
            expectOneLine(row);
            // A camera that is not open is not in the registry, but for the
            // entry a failed open leaves for later. (The plug-in's cameras are
            // in the plug-in's own registry: bi_object_test looks there.)
            if (row.backend == Backend::Ci && !row.opened && row.phase != Phase::Open) {
                QMutexLocker locker(&BoardRegistry.m_mutex);
                EXPECT_TRUE(BoardRegistry.isEmpty()) << "the registry still names a camera that is not open";
            }
            EXPECT_EQ(rig->bOpened, row.opened);
            EXPECT_EQ(rig->bStarted, row.started);
            expectUsableAgain(rig);
            rig.destroy();
            runQueuedCalls();
        });
        vxtest::Holdings want = before;
        want.serialRefs += row.serialRefsLeft;
        const vxtest::Holdings after = vxtest::holdingsSettledTo(want);
        EXPECT_TRUE(vxtest::holdsNoMoreThan(after, want))
            << "before: " << describe(before) << "; after: " << describe(after);
        const fgsim::Counters c = fgsim::counters(0);
        EXPECT_EQ(c.outstanding, 0u);
        EXPECT_EQ(c.arraysFreed, c.arraysAllocated) << "every buffer array given back by the module itself";
        if (row.backend == Backend::Ci) {
            QMutexLocker locker(&BoardRegistry.m_mutex);
            EXPECT_TRUE(BoardRegistry.isEmpty()) << "no registry entry outlives its camera";
        }
    }

    vxtest::LogCapture log;
};

TEST_F(RelFaults, EveryFailingBiCallEndsInItsStateWithOneLineAndLeavesNothingBehind)
{
    for (const Row& row : biRows())
        runRow(row);
}

TEST_F(RelFaults, EveryFailingCiCallEndsInItsStateWithOneLineAndLeavesNothingBehind)
{
    for (const Row& row : ciRows())
        runRow(row);
}

// A board close that the driver refuses is reported; the board stays open until
// the next open or the delete tries again, so it does not stay for the rest of
// the process.
TEST_F(RelFaults, FailedCiBoardCloseIsTriedAgainSoTheBoardDoesNotStayOpen)
{
    runRow(ciBoardCloseRow());
}

// ---- board handles after a refused close ----

struct KeptRow {
    Backend backend;
    Phase phase;
    std::vector<std::pair<const char*, int64_t>> faults;  // once each, for the phase
    int result;  // of the phase, -1 for none
};

std::vector<KeptRow> keptRows()
{
    return {
        {Backend::Bi, Phase::Open, {{"BiBrdOpen", kBiWarnAlready}, {"BiBrdClose", kBiFailure}}, 0},
        {Backend::Bi, Phase::Open, {{"BiBufferAllocCam", kBiFailure}, {"BiBrdClose", kBiFailure}}, 0},
        {Backend::Bi, Phase::Open, {{"BiCircAqSetup", kBiFailure}, {"BiBrdClose", kBiFailure}}, 0},
        {Backend::Bi, Phase::Open, {{"BiCallBackAdd", kBiFailure}, {"BiBrdClose", kBiFailure}}, 0},
        {Backend::Bi, Phase::Start, {{"BiCirControl", kBiFailure}, {"BiBrdClose", kBiFailure}}, 0},
        {Backend::Bi, Phase::Stop, {{"BiCirControl", kBiFailure}, {"BiBrdClose", kBiFailure}}, -1},
        {Backend::Bi, Phase::Close, {{"BiCallBackRemove", kBiFailure}}, -1},
        {Backend::Bi, Phase::Close, {{"BiBrdClose", kBiFailure}}, -1},
        {Backend::Ci, Phase::Open, {{"CiCallBackAdd", kCiFailure}, {"CiBrdClose", kCiFailure}}, 0},
        {Backend::Ci, Phase::Open, {{"CiAqSetup", kCiFailure}, {"CiBrdClose", kCiFailure}}, 0},
        {Backend::Ci, Phase::Close, {{"CiBrdClose", kCiFailure}}, -1},
        {Backend::Ci, Phase::Close, {{"CiCallBackRemove", kCiFailure}, {"CiBrdClose", kCiFailure}}, -1},
    };
}

// A board whose close the driver refuses on any way out of it is kept, never
// forgotten: the next open closes it before it opens a board of its own, and
// if there is none, the delete does. Either way no board stays open.
TEST_F(RelFaults, NoBoardHandleIsForgottenAfterARefusedCloseTheNextOpenOrTheDeleteClosesIt)
{
    for (const KeptRow& row : keptRows()) {
        for (bool reopen : {true, false}) {
            std::string what = std::string(nameOf(row.backend)) + " " + nameOf(row.phase);
            for (const auto& fault : row.faults)
                what += std::string(" ") + fault.first;
            SCOPED_TRACE(what + (reopen ? ", then the next open" : ", then the delete"));
            fgsim::reset();
            configure("width=64 height=8 bits=8 fps=manual");
            vxtest::runWithWatchdog(nameOf(row.phase), [&] {
                QEventLoop loop;
                Rig rig(row.backend);
                prepare(rig, row.phase);
                if (HasFatalFailure())
                    return;
                for (const auto& fault : row.faults)
                    fgsim::injectFault(fault.first, fault.second, 1);
                EXPECT_EQ(perform(rig, row.phase), row.result);
                EXPECT_EQ(fgsim::openBoardHandles(), 1) << "the refused board is still open";
                if (reopen) {
                    rig->IStopCamera();
                    rig->ICloseCamera();
                    ASSERT_EQ(rig->IOpenCamera(), 1);
                    EXPECT_EQ(fgsim::openBoardHandles(), 1) << "the kept board went before the new one came";
                }
                rig.destroy();
                runQueuedCalls();
                EXPECT_EQ(fgsim::openBoardHandles(), 0);
            });
        }
    }
}

// The board kept after a failed close step refuses its close once more when the
// next open tries it: that open fails rather than forget it, and the one after
// closes it and opens.
TEST_F(RelFaults, KeptBoardThatRefusesItsCloseAgainKeepsTheNextOpenFromLosingIt)
{
    for (Backend backend : {Backend::Bi, Backend::Ci}) {
        SCOPED_TRACE(nameOf(backend));
        const bool bi = backend == Backend::Bi;
        fgsim::reset();
        configure("width=64 height=8 bits=8 fps=manual");
        vxtest::runWithWatchdog("kept board refused twice", [&] {
            QEventLoop loop;
            Rig rig(backend);
            ASSERT_EQ(rig->IOpenCamera(), 1);
            fgsim::injectFault(bi ? "BiCallBackRemove" : "CiBrdClose", bi ? kBiFailure : kCiFailure, 1);
            rig->ICloseCamera();
            fgsim::injectFault(bi ? "BiBrdClose" : "CiBrdClose", bi ? kBiFailure : kCiFailure, 1);
            log.clear();
            EXPECT_EQ(rig->IOpenCamera(), 0);
            EXPECT_EQ(log.texts(QtWarningMsg),
                      QStringList{bi ? biLine(bitext::kBoardCloseFailed, bitext::kOpen)
                                     : ciLine(citext::kBoardCloseFailed, citext::kOpen)});
            EXPECT_EQ(fgsim::openBoardHandles(), 1);
            ASSERT_EQ(rig->IOpenCamera(), 1);
            EXPECT_EQ(fgsim::openBoardHandles(), 1);
            rig.destroy();
        });
        EXPECT_EQ(fgsim::openBoardHandles(), 0);
    }
}

// The driver refuses to remove the callback and to close the board, for good:
// it may still call back after the delete, so what its callback reaches (the
// camera's guard) outlives the camera, and finds it gone.
TEST_F(RelFaults, CallbackTheDriverRefusesToLetGoOfOutlivesTheCamera)
{
    fgsim::reset();
    configure("width=64 height=8 bits=8 fps=manual");
    const int kept = CameraGuard::orphans();
    Bd board = nullptr;
    vxtest::runWithWatchdog("a callback the driver keeps", [&] {
        QEventLoop loop;
        Rig rig(Backend::Ci);
        ASSERT_EQ(rig->IOpenCamera(), 1);
        auto* camera = static_cast<CCameraBitflow*>(rig.camera);
        board = camera->hBoard;
        const auto* guard = static_cast<const CameraGuard*>(camera->CallbackUserData());
        fgsim::injectFault("CiCallBackRemove", kCiFailure, -1);
        fgsim::injectFault("CiBrdClose", kCiFailure, -1);
        rig.destroy();
        runQueuedCalls();
        EXPECT_EQ(CameraGuard::orphans(), kept + 1) << "the driver still holds the callback";
        EXPECT_EQ(guard->life(), CameraGuard::Life::Gone);
        EXPECT_EQ(guard->camera(), nullptr);
    });
    fgsim::clearFaults();
    EXPECT_EQ(CiBrdClose(board), CI_OK);
    EXPECT_TRUE(fgsim::waitAcquisitionThreadsEnded());
}

// The platform's warnings say the command did its work: a start that came back
// with one runs the board like any other start, so the stop after it has to
// pause the board, and the start after that resumes it.
TEST_F(RelFaults, StartThatReturnsAWarningCountsAsRunningSoTheNextStopPausesTheBoard)
{
    fgsim::reset();
    configure("width=64 height=8 bits=8 fps=manual");
    Rig rig(Backend::Bi);
    ASSERT_EQ(rig->IOpenCamera(), 1);
    fgsim::injectFault("BiCirControl", kBiWarning, 1);
    ASSERT_EQ(rig->IStartCamera(), 1);
    ASSERT_TRUE(rig.pump(1));
    fgsim::clearJournal();
    rig->IStopCamera();
    std::vector<std::string> commands;
    for (const fgsim::Call& call : fgsim::journal())
        if (call.name == "BiCirControl")
            commands.push_back(call.args);
    EXPECT_EQ(commands, std::vector<std::string>{"2, 512"}) << "the stop pauses the running board";
    fgsim::requestFrames(0, 3);
    ASSERT_EQ(rig->IStartCamera(), 1);
    ASSERT_TRUE(fgsim::waitFrames(0));
    EXPECT_EQ(rig.recorder.count(), 4);
    EXPECT_EQ(log.count(biLine(bitext::kNotStarted, bitext::kGetFrame)), 0) << "no frame came while stopped";
}

// ---- the serial line under load ----

// Two host threads send records on the camera's port while the back-end sends
// its own texts and closes the port (start and stop, close and open). Each host
// thread writes its own register and reads it back, so a reply that went to the
// wrong caller shows; every reference the driver handed out is closed once.
TEST_F(RelFaults, TwoHostThreadsAndTheBackEndsOwnTextsShareOnePortWithoutCrossTalkOrALeakedReference)
{
    const int perThread = vxtest::scaled(5000);  // records; 10 000 in all
    for (Backend backend : {Backend::Bi, Backend::Ci}) {
        SCOPED_TRACE(nameOf(backend));
        fgsim::reset();
        configure("width=64 height=8 bits=8 fps=manual");
        const int refsBefore = fgsim::openSerialRefs();
        vxtest::runWithWatchdog("serial load", [&] {
            Rig rig(backend);
            ASSERT_EQ(rig->IOpenCamera(), 1);
            ICameraObject* camera = rig.camera;
            std::atomic<int> running{2};
            std::atomic<int> wrong{0};
            // Each side does its share while the other is at work: the host
            // threads go on past their records until the back-end has done its
            // cycles, however the two threads and this one get the CPU. The
            // back-end stops cycling after kMaxCycles, so that hosts the CPU
            // seldom gets to (two cores, an emulator) do not let the journal,
            // which counts every reference, overflow meanwhile.
            constexpr int kMinCycles = 16;
            constexpr int kMaxCycles = 256;
            std::atomic<int> cycles{0};
            std::mutex cycleLock;
            std::condition_variable cycleDone;
            auto host = [&](char reg) {
                int seen = -1;
                for (int i = 0;; ++i) {
                    if (i >= perThread / 2) {
                        // Past its records: one more per back-end cycle until it
                        // has done its minimum, so the two host threads cannot keep
                        // the port from the back-end between them.
                        std::unique_lock<std::mutex> lock(cycleLock);
                        cycleDone.wait(lock, [&] { return cycles.load() != seen; });
                        seen = cycles.load();
                        if (seen >= kMinCycles)
                            break;
                    }
                    const int value = i % 1000;
                    const std::string set = std::string(1, reg) + "=" + std::to_string(value) + "\r";
                    const std::string get = std::string(1, reg) + "?\r";
                    wrong += serialRoundTrip(camera, set.c_str()) == "OK\r" ? 0 : 1;
                    wrong += serialRoundTrip(camera, get.c_str()) == std::to_string(value) + "\r" ? 0 : 1;
                }
                --running;
            };
            std::thread a(host, 'A');
            std::thread b(host, 'B');
            while (running > 0 && cycles < kMaxCycles) {
                // The back-end's own texts: mode texts at each start, the normal
                // mode text and the port's release at each close.
                rig->nTriggerMode = 1 + cycles % 2;
                rig->IStartCamera();
                rig->IStopCamera();
                if ((cycles + 1) % 8 == 0) {
                    rig->ICloseCamera();
                    rig->IOpenCamera();
                }
                {
                    std::lock_guard<std::mutex> lock(cycleLock);
                    ++cycles;
                }
                cycleDone.notify_all();
            }
            a.join();
            b.join();
            EXPECT_EQ(wrong.load(), 0) << "replies that did not answer their own record";
            EXPECT_GE(cycles.load(), kMinCycles);
            rig.destroy();
        }, std::chrono::seconds(120));
        int inits = 0, closes = 0;
        for (const fgsim::Call& call : fgsim::journal()) {
            if (call.name == "clSerialInit" && call.status == CL_ERR_NO_ERR)
                ++inits;
            if (call.name == "clSerialClose") {
                ++closes;
                EXPECT_EQ(call.status, CL_ERR_NO_ERR) << "a reference closed twice or never opened";
            }
        }
        EXPECT_EQ(fgsim::journalDropped(), 0u);
        EXPECT_EQ(inits, closes) << "every reference closed exactly once";
        EXPECT_EQ(fgsim::openSerialRefs(), refsBefore);
        EXPECT_GE(fgsim::callCount("clSerialWrite"), 2 * perThread);
    }
}

}  // namespace
