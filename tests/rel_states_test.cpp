// Every contract operation in every state of both back-ends: what it returns,
// the warning or critical line it writes, the state it leaves, the state once
// queued calls have run, and that nothing is left behind after the delete.
// Each call runs under a watchdog, so a hang is a failure, not a stuck run.
#include <gtest/gtest.h>

#include <QStringList>

#include "logcapture.h"
#include "relrig.h"

using namespace reltest;

namespace {

enum class From { New, Open, Started, Stopped, Closed, Waiting, GivenUp, FailedOpen };
enum class Op { Open, Close, Start, Stop, Snap, Enable, Disable, Serial };

const char* nameOf(From from)
{
    switch (from) {
    case From::New: return "New";
    case From::Open: return "Open";
    case From::Started: return "Started";
    case From::Stopped: return "Stopped";
    case From::Closed: return "Closed";
    case From::Waiting: return "WaitingForReconnect";
    case From::GivenUp: return "GivenUp";
    case From::FailedOpen: return "AfterFailedOpen";
    }
    return "?";
}

const char* nameOf(Op op)
{
    const char* const names[] = {"open", "close", "start", "stop", "snap", "enable send", "disable send", "serial"};
    return names[static_cast<int>(op)];
}

struct Shape {
    bool opened;
    bool started;
    bool board;  // a board handle is held
};

bool operator==(const Shape& a, const Shape& b)
{
    return a.opened == b.opened && a.started == b.started && a.board == b.board;
}

std::ostream& operator<<(std::ostream& out, const Shape& s)
{
    return out << "{opened " << s.opened << ", started " << s.started << ", board " << s.board << "}";
}

constexpr Shape kClosed{false, false, false};
constexpr Shape kOpen{true, false, true};
constexpr Shape kStarted{true, true, true};
constexpr int kVoid = -1;

struct Row {
    Op op;
    int result;            // kVoid for operations without one; serial: 1 when the reply came back
    const char* text;      // the one warning or critical line, nullptr for none
    const char* function;  // where that line comes from
    Shape after;           // right after the call
    Shape settled;         // once the calls queued for the owning thread have run
};

// States that behave alike share one table: a stopped camera answers as a
// freshly opened one, a closed or failed one as a new one.
From tableOf(From from)
{
    switch (from) {
    case From::Stopped: return From::Open;
    case From::Closed:
    case From::FailedOpen: return From::New;
    default: return from;
    }
}

std::vector<Row> rowsOf(From table)
{
    switch (table) {
    case From::New:
        return {{Op::Open, 1, nullptr, nullptr, kOpen, kOpen},
                {Op::Close, kVoid, nullptr, nullptr, kClosed, kClosed},
                {Op::Start, 0, nullptr, nullptr, kClosed, kClosed},
                {Op::Stop, kVoid, bitext::kNoBoard, bitext::kStop, kClosed, kClosed},
                {Op::Snap, 0, nullptr, nullptr, kClosed, kClosed},
                {Op::Enable, kVoid, nullptr, nullptr, kClosed, kClosed},
                {Op::Disable, kVoid, nullptr, nullptr, kClosed, kClosed},
                {Op::Serial, 1, nullptr, nullptr, kClosed, kClosed}};
    case From::Open:
        return {{Op::Open, 1, nullptr, nullptr, kOpen, kOpen},
                {Op::Close, kVoid, nullptr, nullptr, kClosed, kClosed},
                {Op::Start, 1, nullptr, nullptr, kStarted, kStarted},
                {Op::Stop, kVoid, nullptr, nullptr, kOpen, kOpen},
                {Op::Snap, 0, nullptr, nullptr, kOpen, kOpen},
                {Op::Enable, kVoid, nullptr, nullptr, kOpen, kOpen},
                {Op::Disable, kVoid, nullptr, nullptr, kOpen, kOpen},
                {Op::Serial, 1, nullptr, nullptr, kOpen, kOpen}};
    case From::Started:
        return {{Op::Open, 1, nullptr, nullptr, kStarted, kStarted},
                {Op::Close, kVoid, nullptr, nullptr, kClosed, kClosed},
                {Op::Start, 1, nullptr, nullptr, kStarted, kStarted},
                {Op::Stop, kVoid, nullptr, nullptr, kOpen, kOpen},
                {Op::Snap, 1, nullptr, nullptr, kStarted, kStarted},
                {Op::Enable, kVoid, nullptr, nullptr, kStarted, kStarted},
                {Op::Disable, kVoid, nullptr, nullptr, kStarted, kStarted},
                {Op::Serial, 1, nullptr, nullptr, kStarted, kStarted}};
    // A bad test frame stopped delivery and queued a reconnect that has not run.
    // It reopens and restarts the camera, unless the host closed or stopped it
    // in the meantime: then the camera stays as the host left it.
    case From::Waiting:
        return {{Op::Open, 1, nullptr, nullptr, kOpen, kStarted},
                {Op::Close, kVoid, nullptr, nullptr, kClosed, kClosed},
                {Op::Start, 1, nullptr, nullptr, kStarted, kStarted},
                {Op::Stop, kVoid, nullptr, nullptr, kOpen, kOpen},
                {Op::Snap, 0, nullptr, nullptr, kOpen, kStarted},
                {Op::Enable, kVoid, nullptr, nullptr, kOpen, kStarted},
                {Op::Disable, kVoid, nullptr, nullptr, kOpen, kStarted},
                {Op::Serial, 1, nullptr, nullptr, kOpen, kStarted}};
    // Three bad test frames without a reconnect in between: the camera counts
    // as started but refuses every frame; two reconnects are still queued.
    case From::GivenUp:
        return {{Op::Open, 1, nullptr, nullptr, kStarted, kStarted},
                {Op::Close, kVoid, nullptr, nullptr, kClosed, kClosed},
                {Op::Start, 1, nullptr, nullptr, kStarted, kStarted},
                {Op::Stop, kVoid, nullptr, nullptr, kOpen, kOpen},
                {Op::Snap, 1, nullptr, nullptr, kStarted, kStarted},
                {Op::Enable, kVoid, nullptr, nullptr, kStarted, kStarted},
                {Op::Disable, kVoid, nullptr, nullptr, kStarted, kStarted},
                {Op::Serial, 1, nullptr, nullptr, kStarted, kStarted}};
    default:
        return {};
    }
}

struct Param {
    Backend backend;
    From from;
};

void PrintTo(const Param& p, std::ostream* out)
{
    *out << reltest::nameOf(p.backend) << " " << nameOf(p.from);
}

std::string paramName(const ::testing::TestParamInfo<Param>& info)
{
    return std::string(reltest::nameOf(info.param.backend)) + "_" + nameOf(info.param.from);
}

class EveryOperation : public ::testing::TestWithParam<Param>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vxtest::Module::instance().loaded()) << vxtest::Module::instance().error().toStdString();
        quietDebugLines();
    }

    Backend backend() const { return GetParam().backend; }
    From from() const { return GetParam().from; }
    bool testMode() const { return from() == From::Waiting || from() == From::GivenUp; }

    void prepareDriver()
    {
        fgsim::reset();
        configure("width=64 height=8 bits=8 fps=manual");
        if (from() == From::Waiting)
            configure("offset=1");
        if (from() == From::GivenUp)
            configure("offset=100");
    }

    // Brings a new camera into the state under test, by the host's own calls and
    // frames; queued calls are not run, so a requested reconnect stays pending.
    void reach(Rig& rig)
    {
        ICameraObject* cam = rig.camera;
        switch (from()) {
        case From::New:
            break;
        case From::Open:
            ASSERT_EQ(cam->IOpenCamera(), 1);
            break;
        case From::Started:
            ASSERT_EQ(cam->IOpenCamera(), 1);
            ASSERT_EQ(cam->IStartCamera(), 1);
            break;
        case From::Stopped:
            ASSERT_EQ(cam->IOpenCamera(), 1);
            ASSERT_EQ(cam->IStartCamera(), 1);
            cam->IStopCamera();
            break;
        case From::Closed:
            ASSERT_EQ(cam->IOpenCamera(), 1);
            cam->ICloseCamera();
            break;
        case From::Waiting:
            ASSERT_EQ(cam->IOpenCamera(), 1);
            ASSERT_EQ(cam->IStartCamera(), 1);
            ASSERT_TRUE(rig.pump(1, false));
            ASSERT_FALSE(cam->bStarted) << "the bad test frame stops delivery";
            break;
        case From::GivenUp:
            ASSERT_EQ(cam->IOpenCamera(), 1);
            for (int i = 0; i < 3; ++i) {
                ASSERT_EQ(cam->IStartCamera(), 1);
                ASSERT_TRUE(rig.pump(1, false));
            }
            ASSERT_EQ(log.countContaining(" bad image exceed "), 1);
            break;
        case From::FailedOpen:
            fgsim::injectFault(backend() == Backend::Bi ? "BiCircAqSetup" : "CiAqSetup", 1);
            ASSERT_EQ(cam->IOpenCamera(), 0);
            break;
        }
    }

    static int perform(ICameraObject* cam, Op op)
    {
        switch (op) {
        case Op::Open: return cam->IOpenCamera();
        case Op::Close: cam->ICloseCamera(); return kVoid;
        case Op::Start: return cam->IStartCamera();
        case Op::Stop: cam->IStopCamera(); return kVoid;
        case Op::Snap: return cam->ISnapCamera(ISnapCameraDefault);
        case Op::Enable: cam->IEnableSendFrame(); return kVoid;
        case Op::Disable: cam->IDisableSendFrame(); return kVoid;
        case Op::Serial: return serialRoundTrip(cam, "T=7\r") == "OK\r" ? 1 : 0;
        }
        return kVoid;
    }

    Shape shapeOf(const ICameraObject* cam, const vxtest::Holdings& before) const
    {
        return {cam->bOpened, cam->bStarted, fgsim::openBoardHandles() > before.boards};
    }

    QStringList reported() const
    {
        return log.texts(QtWarningMsg) + log.texts(QtCriticalMsg);
    }

    // The copy-and-signal back-end writes no warning in any of these cases: it
    // has no line for a stop without a board.
    QStringList expectedLines(const Row& row) const
    {
        if (row.text == nullptr || backend() == Backend::Ci)
            return {};
        return {biLine(row.text, row.function)};
    }

    void runRow(const Row& row)
    {
        SCOPED_TRACE(nameOf(row.op));
        prepareDriver();
        const vxtest::Holdings before = vxtest::holdingsNow();
        {
            Rig rig(backend(), 0, testMode());
            reach(rig);
            if (HasFatalFailure())
                return;
            log.clear();
            int result = kVoid;
            guarded(nameOf(row.op), [&] { result = perform(rig.camera, row.op); });
            EXPECT_EQ(result, row.result);
            EXPECT_EQ(reported(), expectedLines(row)) << "warning and critical lines of the call";
            EXPECT_EQ(shapeOf(rig.camera, before), row.after) << "right after the call";
            runQueuedCalls();
            EXPECT_EQ(shapeOf(rig.camera, before), row.settled) << "once queued calls have run";
            guarded("delete", [&] { rig.destroy(); });
        }
        runQueuedCalls();
        const vxtest::Holdings after = vxtest::holdingsSettledTo(before);
        EXPECT_TRUE(vxtest::holdsNoMoreThan(after, before))
            << "before: " << describe(before) << "; after: " << describe(after);
    }

    vxtest::LogCapture log;
};

TEST_P(EveryOperation, ReturnsInTimeWithItsResultLineAndStateAndLeavesNothingBehind)
{
    for (const Row& row : rowsOf(tableOf(from())))
        runRow(row);
}

INSTANTIATE_TEST_SUITE_P(RelStates, EveryOperation,
                         ::testing::Values(Param{Backend::Bi, From::New}, Param{Backend::Bi, From::Open},
                                           Param{Backend::Bi, From::Started}, Param{Backend::Bi, From::Stopped},
                                           Param{Backend::Bi, From::Closed}, Param{Backend::Bi, From::Waiting},
                                           Param{Backend::Bi, From::GivenUp}, Param{Backend::Bi, From::FailedOpen},
                                           Param{Backend::Ci, From::New}, Param{Backend::Ci, From::Open},
                                           Param{Backend::Ci, From::Started}, Param{Backend::Ci, From::Stopped},
                                           Param{Backend::Ci, From::Closed}, Param{Backend::Ci, From::FailedOpen}),
                         paramName);

}  // namespace
