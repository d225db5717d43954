// Settings text: what it accepts, what it refuses and with which message.
#include "bfsdk/biapi.h"
#include "bfsdk/ciapi.h"
#include "bfsdk/clserial.h"
#include "fgsim/control.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include <string>
#include <vector>

namespace {

// Feeds settings text to the simulator through configure, configureBoard or the FGSIM_CONFIG
// variable, then reads the outcome back from boardConfig, boardCount, the exact error text, and
// the statuses of real board and serial calls. The simulator's state is shared by the whole
// process, so the fixture clears it on both sides of each test. Its order counts: reset reads
// FGSIM_CONFIG, so the variable has to be gone before reset runs.
class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        qunsetenv("FGSIM_CONFIG");
        fgsim::reset();
    }
    // Runs even after an ASSERT has left a test early, so a refused variable or a lasting fault
    // does not reach the next test.
    void TearDown() override
    {
        qunsetenv("FGSIM_CONFIG");
        fgsim::reset();
    }
};

TEST_F(Settings, GoodTextsApplyToEveryBoard)
{
    // Space, comma and semicolon all occur in this one text, so each must work as a separator.
    ASSERT_TRUE(fgsim::configure("width=1280 height=1024, bits=12;fps=100 boards=2 offset=3 fill=once"));
    // 63 is the last valid board number and lies beyond boards=2: camera settings are held for
    // every number, however many boards the driver shows.
    for (int board : {0, 1, 63}) {
        fgsim::BoardConfig c = fgsim::boardConfig(board);
        EXPECT_EQ(c.width, 1280);
        EXPECT_EQ(c.height, 1024);
        EXPECT_EQ(c.bits, 12);
        EXPECT_EQ(c.pacing, fgsim::Pacing::Rate);
        EXPECT_DOUBLE_EQ(c.fps, 100.0);
        EXPECT_EQ(c.offset, 3);
        EXPECT_TRUE(c.fillOnce);
    }
    EXPECT_EQ(fgsim::boardCount(), 2);
    ASSERT_TRUE(fgsim::configure("boards=64"));
    EXPECT_EQ(fgsim::boardCount(), 64) << "as many boards as the driver has";
    ASSERT_TRUE(fgsim::configure("fps=free"));
    EXPECT_EQ(fgsim::boardConfig(0).pacing, fgsim::Pacing::Free);
    // When a key occurs twice the later value wins, here turning Manual back into Rate at 2.5
    // frames/s.
    ASSERT_TRUE(fgsim::configure("fps=manual fps=2.5"));
    EXPECT_EQ(fgsim::boardConfig(0).pacing, fgsim::Pacing::Rate);
    EXPECT_DOUBLE_EQ(fgsim::boardConfig(0).fps, 2.5);
    EXPECT_TRUE(fgsim::configure(""));
}

TEST_F(Settings, BadTextIsRefusedWholeWithItsReason)
{
    struct Row {
        const char* text;
        const char* message;
    };
    // Messages are compared in full, so a change of wording or range must be made here too. Ranges
    // are tried just outside their ends, such as 0 and 33 for 1..32. In the last row both sizes
    // are valid alone, but 65535 * 65535 at one byte per pixel gives 4294836225 bytes, over the
    // limit for a frame.
    const Row rows[] = {
        {"width=640 colour=red", "unknown key 'colour'"},
        {"bits=0", "bad value '0' for bits (expected 1..32)"},
        {"bits=33", "bad value '33' for bits (expected 1..32)"},
        {"width=-1", "bad value '-1' for width (expected 1..65535)"},
        {"height=12x", "bad value '12x' for height (expected 1..65535)"},
        {"fps=0", "bad value '0' for fps (expected a rate above 0 and at most 1000000 frames/s, 'free' or 'manual')"},
        {"fps=fast", "bad value 'fast' for fps (expected a rate above 0 and at most 1000000 frames/s, 'free' or 'manual')"},
        {"fps=1e9", "bad value '1e9' for fps (expected a rate above 0 and at most 1000000 frames/s, 'free' or 'manual')"},
        {"boards=65", "bad value '65' for boards (expected 1..64)"},
        {"offset=-2", "bad value '-2' for offset (expected a count >= 0)"},
        {"fill=twice", "bad value 'twice' for fill (expected 'every' or 'once')"},
        {"serial=loud", "bad value 'loud' for serial (expected 'ok' or 'silent')"},
        {"refuse=-1", "bad value '-1' for refuse (expected a count >= 0)"},
        {"readchunk=1025", "bad value '1025' for readchunk (expected 0..1024 bytes)"},
        {"journal=maybe", "bad value 'maybe' for journal (expected 'on' or 'off')"},
        {"fail=BiOpen:1", "unknown call 'BiOpen' in fail=BiOpen:1"},
        {"fail=BiBrdOpen", "bad value 'BiBrdOpen' for fail (expected Call:status[:count|always[:after]])"},
        {"fail=BiBrdOpen:1:1:2:3", "bad value 'BiBrdOpen:1:1:2:3' for fail (expected Call:status[:count|always[:after]])"},
        {"fail=BiBrdOpen:1:1:-1",
         "bad value 'BiBrdOpen:1:1:-1' for fail (expected a count >= 0 of calls that work first)"},
        {"fail=BiBrdOpen:1:1:", "bad value 'BiBrdOpen:1:1:' for fail (expected a count >= 0 of calls that work first)"},
        {"fail=BiBrdOpen:x", "bad value 'BiBrdOpen:x' for fail (expected a nonzero status)"},
        {"fail=BiBrdOpen:1:0", "bad value 'BiBrdOpen:1:0' for fail (expected a nonzero count or 'always')"},
        {"width", "expected key=value, got 'width'"},
        {"width=65535 height=65535", "a frame of 4294836225 bytes is too large (at most 256 MiB)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // A new string for each row, so the message of an earlier row cannot satisfy this one.
        std::string error;
        EXPECT_FALSE(fgsim::configure(row.text, &error));
        EXPECT_EQ(error, row.message);
    }
    // Nothing of the refused texts stuck, not even their good parts.
    EXPECT_EQ(fgsim::boardConfig(0).width, 640);
    // The last row would have left 65535 here had it been applied before its size was checked.
    EXPECT_EQ(fgsim::boardConfig(0).height, 480);
    Bd board = nullptr;
    // Several refused rows name BiBrdOpen in a fail key. A plain open that works shows that none
    // of them armed a fault.
    EXPECT_EQ(BiBrdOpen(0, 0, &board), BI_OK);
    EXPECT_EQ(BiBrdClose(board), BI_OK);
}

TEST_F(Settings, OneBoardTakesOnlyCameraKeys)
{
    ASSERT_TRUE(fgsim::configureBoard(2, "width=100 fps=manual"));
    // Only board 2 changes; board 1 still has the default width of 640 below.
    EXPECT_EQ(fgsim::boardConfig(2).width, 100);
    EXPECT_EQ(fgsim::boardConfig(2).pacing, fgsim::Pacing::Manual);
    EXPECT_EQ(fgsim::boardConfig(1).width, 640);
    std::string error;
    // configure accepts this key, so the refusal has its own message and is not reported as an
    // unknown key.
    EXPECT_FALSE(fgsim::configureBoard(2, "boards=8", &error));
    EXPECT_EQ(error, "key 'boards' applies to the whole driver, not to one board");
    // The same string is passed again: the new message must replace the old one, not be added to
    // it.
    EXPECT_FALSE(fgsim::configureBoard(64, "width=1", &error));
    EXPECT_EQ(error, "no board number 64 (0..63)");
}

TEST_F(Settings, RefusedEnvironmentRefusesEveryBoardOpenUntilFixedAndReset)
{
    // Two settings are bad, the unknown speed and the out-of-range bits. Only the first in the
    // text is reported. The good width and boards stand on both sides of it, to show that neither
    // is kept.
    qputenv("FGSIM_CONFIG", QByteArrayLiteral("width=320 speed=9 boards=1 bits=99"));
    // Capturing has to start before reset, since reset is the call that prints the refusal.
    testing::internal::CaptureStderr();
    fgsim::reset();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "fgsim: FGSIM_CONFIG: unknown key 'speed'\n");
    EXPECT_EQ(fgsim::environmentError(), "unknown key 'speed'");
    // Refused whole: not even its good settings apply.
    EXPECT_EQ(fgsim::boardConfig(0).width, 640);
    // The default number of boards, not the 1 from the refused text.
    EXPECT_EQ(fgsim::boardCount(), 4);

    // Settings from code do not make the refused variable good.
    ASSERT_TRUE(fgsim::configure("width=100"));
    // Starts as a non-null value, so the null check further down proves that the failed open
    // cleared it.
    Bd board = reinterpret_cast<Bd>(1);
    CiENTRY entry{};
    // Each of the three refused calls prints one line with its own name and the stored reason.
    // Comparing the whole capture also fixes their order and excludes further output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(BiBrdOpen(0, 0, &board), BI_ERROR_STATE);
    EXPECT_EQ(board, nullptr);
    EXPECT_EQ(CiSysBrdFind(0, 0, &entry), CI_ERROR_STATE);
    EXPECT_EQ(CiBrdOpen(&entry, &board, 1), CI_ERROR_STATE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fgsim: BiBrdOpen: FGSIM_CONFIG was refused: unknown key 'speed'\n"
              "fgsim: CiSysBrdFind: FGSIM_CONFIG was refused: unknown key 'speed'\n"
              "fgsim: CiBrdOpen: FGSIM_CONFIG was refused: unknown key 'speed'\n");
    // A refused open must not leave a handle counted as open.
    EXPECT_EQ(fgsim::openBoardHandles(), 0);
    EXPECT_EQ(fgsim::environmentError(), "unknown key 'speed'");

    // The new text counts once reset has read the variable again.
    qputenv("FGSIM_CONFIG", QByteArrayLiteral("width=320 boards=1 serial=silent"));
    fgsim::reset();
    EXPECT_EQ(fgsim::environmentError(), "");
    EXPECT_EQ(fgsim::boardConfig(0).width, 320);
    EXPECT_EQ(fgsim::boardCount(), 1);
    void* ref = nullptr;
    // boards=1 limits the serial ports as well: index 0 is the only one left, so 1 is refused.
    EXPECT_EQ(clSerialInit(1, &ref), CL_ERR_INVALID_INDEX);
    ASSERT_EQ(BiBrdOpen(0, 0, &board), BI_OK);
    EXPECT_EQ(BiBrdClose(board), BI_OK);

    qunsetenv("FGSIM_CONFIG");
    fgsim::reset();
    EXPECT_EQ(fgsim::environmentError(), "");
    EXPECT_EQ(fgsim::boardConfig(0).width, 640);
}

TEST_F(Settings, FailKeyInjectsCountedAndLastingFaults)
{
    // Statuses may be hexadecimal or negative decimal. The first fault is used up after two calls;
    // the second lasts until it is cleared.
    ASSERT_TRUE(fgsim::configure("fail=BiBrdOpen:0x104:2 fail=clSerialInit:-10003:always"));
    Bd board = reinterpret_cast<Bd>(1);
    EXPECT_EQ(BiBrdOpen(0, 0, &board), BI_ERROR_NOT_FOUND);
    EXPECT_EQ(board, nullptr);
    EXPECT_EQ(BiBrdOpen(0, 0, &board), BI_ERROR_NOT_FOUND);
    // The third open is past the count of 2 and reaches the simulated driver.
    EXPECT_EQ(BiBrdOpen(0, 0, &board), BI_OK);
    EXPECT_EQ(BiBrdClose(board), BI_OK);
    void* ref = nullptr;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(clSerialInit(0, &ref), CL_ERR_PORT_IN_USE);
    // Without this the lasting fault would go on failing the next init.
    fgsim::clearFaults();
    EXPECT_EQ(clSerialInit(0, &ref), CL_ERR_NO_ERR);
    clSerialClose(ref);
}

// The statuses a run of calls returns, with the faults that were injected.
std::vector<int64_t> serialInitStatuses(int calls)
{
    std::vector<int64_t> out;
    for (int i = 0; i < calls; ++i) {
        // A successful init is closed again before the next one, so the calls do not pile up
        // references and each status depends on the faults alone.
        void* ref = nullptr;
        const int32_t rc = clSerialInit(0, &ref);
        out.push_back(rc);
        if (rc == CL_ERR_NO_ERR)
            clSerialClose(ref);
    }
    return out;
}

TEST_F(Settings, AFaultCanLetTheFirstCallsThroughAndFailOnlyTheNth)
{
    // Typed as the elements of the status vectors, so the rows below can list them without a
    // narrowing conversion.
    const int64_t ok = CL_ERR_NO_ERR, busy = CL_ERR_PORT_IN_USE, lost = CL_ERR_TIMEOUT;
    struct Row {
        const char* text;
        std::vector<int64_t> statuses;
    };
    // The fields after the call name are status, count and calls let through first. So -10003:2:2
    // gives two successes, two failures, then success again. In the queued row the first fault
    // uses calls 1 and 2, the second lets 3 and 4 through and fails call 5.
    const Row rows[] = {
        {"fail=clSerialInit:-10003:1:1", {ok, busy, ok, ok}},
        {"fail=clSerialInit:-10003:2:2", {ok, ok, busy, busy, ok}},
        {"fail=clSerialInit:-10003:always:3", {ok, ok, ok, busy, busy}},
        {"fail=clSerialInit:-10003:1:0", {busy, ok}},
        // Queued: the second fault counts its calls from the end of the first.
        {"fail=clSerialInit:-10003:1:1 fail=clSerialInit:-10004:1:2", {ok, busy, ok, ok, lost, ok}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Drops what the row before left armed; the one with 'always' would otherwise fail every
        // call of the next row.
        fgsim::reset();
        ASSERT_TRUE(fgsim::configure(row.text));
        // The length of the expected list sets the number of calls, so its last entries show what
        // happens after the fault.
        EXPECT_EQ(serialInitStatuses(static_cast<int>(row.statuses.size())), row.statuses);
    }
    fgsim::reset();
    // The same fault as the first row, armed from code: one failure after one call let through.
    fgsim::injectFault("clSerialInit", busy, 1, 1);
    EXPECT_EQ(serialInitStatuses(3), (std::vector<int64_t>{ok, busy, ok}));
    testing::internal::CaptureStderr();
    // A negative number to let through is reported on stderr and arms nothing, as the two
    // successes below show.
    fgsim::injectFault("clSerialInit", busy, 1, -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fgsim: injectFault: clSerialInit: -1 calls to let through (expected >= 0)\n");
    EXPECT_EQ(serialInitStatuses(2), (std::vector<int64_t>{ok, ok}));
}

}  // namespace
