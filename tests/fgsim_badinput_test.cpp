// Bad input to the driver gets a status and one line on stderr; injected faults
// and handles behave as the module's tests need them to.
#include "bfsdk/biapi.h"
#include "bfsdk/ciapi.h"
#include "fgsim/control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

// Gives the table a real, non-null callback, so that the row using a record never allocated is
// refused for its record and not for its callback.
void noFrame(Bd, BIBA*, BiCirHandle, void*) {}

// Each test starts with boards in four different states. Board 0 (bi) is set up for circular
// acquisition but not started, board 1 (other) has buffers but no set-up, board 2 (closed) has
// been opened and closed again, and board 3 (ci) is set up through the Ci interface with a single
// destination buffer. The expected statuses depend on these states, so changing one here changes
// what the tests below mean.
class BadInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        fgsim::reset();
        ASSERT_TRUE(fgsim::configure("fps=manual width=8 height=2"));
        ASSERT_EQ(BiBrdOpen(0, 0, &bi), BI_OK);
        ASSERT_EQ(BiBufferAllocCam(bi, &array, 16), BI_OK);
        ASSERT_EQ(BiCircAqSetup(bi, &array, 3, 4), BI_OK);
        ASSERT_EQ(BiBrdOpen(0, 1, &other), BI_OK);
        ASSERT_EQ(BiBufferAllocCam(other, &otherArray, 16), BI_OK);
        ASSERT_EQ(BiBrdOpen(0, 2, &closed), BI_OK);
        // Leaves a handle that was once valid, which is a different case from a value that no open
        // ever returned.
        ASSERT_EQ(BiBrdClose(closed), BI_OK);
        ASSERT_EQ(CiSysBrdFind(0, 3, &entry), CI_OK);
        ASSERT_EQ(CiBrdOpen(&entry, &ci, 1), CI_OK);
        // One frame of 8 by 2 pixels at 8 bits takes 16 bytes, exactly the size of dest.
        ASSERT_EQ(CiAqSetup(ci, dest, sizeof dest, 8, 3, 4, 0, false, 0, 1, 0), CI_OK);
    }
    // Statuses are ignored because a SetUp that stopped at a failed assertion leaves later handles
    // null. Board 2 is absent because SetUp has already closed it.
    void TearDown() override
    {
        BiBrdClose(bi);
        BiBrdClose(other);
        CiBrdClose(ci);
    }

    Bd bi = nullptr, other = nullptr, closed = nullptr, ci = nullptr;
    BIBA array{}, otherArray{};
    CiENTRY entry{};
    // The driver is handed this address in SetUp, so the array is a member and outlives the
    // acquisition on ci, which TearDown closes first.
    uint8_t dest[16] = {};
};

// The rows run in order on the same fixture, so a row must fail without changing a board's state.
// "Resume before start", for instance, holds only while no earlier row has started board 0. The
// two rows on lost also belong together: the search for board 9 fails first, then the open is
// tried with that same entry.
TEST_F(BadInput, EveryBadCallGetsAStatusAndOneLine)
{
    Bd unknown = reinterpret_cast<Bd>(0xdead0);
    BIBA never{};
    BiCirHandle foreign{};
    foreign.ArrayId = 12345;
    BiCirHandle pastEnd{};
    // With the id of the real array the entry gets past the ownership check, so buffer number 99,
    // beyond the valid 0 to 15, is what the call refuses.
    pastEnd.ArrayId = array.Id;
    pastEnd.BufferNumber = 99;
    CiENTRY lost{0, 1, 0};
    Bd h = nullptr;
    uint32_t o = 0;
    int32_t v = 0;
    struct Row {
        const char* what;
        // The wide return type lets calls of both interfaces, with their differing status types,
        // share one table.
        std::function<int64_t()> call;
        int64_t status;
    };
    const Row rows[] = {
        {"open of a missing board", [&] { return BiBrdOpen(0, 4, &h); }, BI_ERROR_NOT_FOUND},
        {"open without a handle address", [&] { return BiBrdOpen(0, 0, nullptr); }, BI_ERROR_BAD_ARG},
        {"close of an unknown handle", [&] { return BiBrdClose(unknown); }, BI_ERROR_BAD_HANDLE},
        {"close of a closed handle", [&] { return BiBrdClose(closed); }, BI_ERROR_BAD_HANDLE},
        {"allocation without a record", [&] { return BiBufferAllocCam(bi, nullptr, 16); }, BI_ERROR_BAD_ARG},
        {"allocation of no buffers", [&] { return BiBufferAllocCam(ci, &never, 0); }, BI_ERROR_BAD_ARG},
        {"second allocation", [&] { return BiBufferAllocCam(bi, &never, 16); }, BI_ERROR_STATE},
        {"set-up of a record never allocated", [&] { return BiCircAqSetup(bi, &never, 3, 4); }, BI_ERROR_NOT_SET_UP},
        {"command on another board's array", [&] { return BiCirControl(bi, &otherArray, 0, 512); }, BI_ERROR_NOT_SET_UP},
        {"command out of range", [&] { return BiCirControl(bi, &array, 7, 512); }, BI_ERROR_BAD_ARG},
        {"resume before start", [&] { return BiCirControl(bi, &array, BI_CIR_RESUME, 512); }, BI_ERROR_STATE},
        {"command before set-up", [&] { return BiCirControl(other, &otherArray, 0, 512); }, BI_ERROR_NOT_SET_UP},
        {"status without outputs", [&] { return BiControlStatusGet(bi, &array, &o, &o, nullptr, &o, &o); }, BI_ERROR_BAD_ARG},
        {"hand-back of a foreign entry", [&] { return BiCirStatusSet(bi, &array, foreign, 0); }, BI_ERROR_NOT_SET_UP},
        {"hand-back past the last buffer", [&] { return BiCirStatusSet(bi, &array, pastEnd, 0); }, BI_ERROR_BAD_ARG},
        {"null callback", [&] { return BiCallBackAdd(bi, &array, nullptr, nullptr); }, BI_ERROR_BAD_ARG},
        {"callback on a record never allocated", [&] { return BiCallBackAdd(bi, &never, &noFrame, nullptr); }, BI_ERROR_NOT_SET_UP},
        {"search for a missing board", [&] { return CiSysBrdFind(0, 9, &lost); }, CI_ERROR_NOT_FOUND},
        {"search without an entry", [&] { return CiSysBrdFind(0, 0, nullptr); }, CI_ERROR_BAD_ARG},
        {"open of an entry not found", [&] { return CiBrdOpen(&lost, &h, 1); }, CI_ERROR_NOT_FOUND},
        {"unknown inquiry", [&] { return CiBrdInquire(bi, 0x10099, &v); }, CI_ERROR_UNKNOWN_INQUIRY},
        {"inquiry without an answer address", [&] { return CiBrdInquire(bi, CI_INQ_WIDTH, nullptr); }, CI_ERROR_BAD_ARG},
        {"inquiry on an unknown handle", [&] { return CiBrdInquire(unknown, CI_INQ_WIDTH, &v); }, CI_ERROR_BAD_HANDLE},
        {"callback of another kind", [&] { return CiCallBackAdd(ci, 3, [](Bd, uint32_t, void*) {}, nullptr); }, CI_ERROR_BAD_ARG},
        {"removal of another kind", [&] { return CiCallBackRemove(ci, 5); }, CI_ERROR_BAD_ARG},
        {"command before set-up", [&] { return CiAqCommand(other, CI_AQ_GRAB, 2, 0, 0); }, CI_ERROR_STATE},
        {"command out of range", [&] { return CiAqCommand(ci, 4, 2, 0, 0); }, CI_ERROR_BAD_ARG},
        {"clean-up before set-up", [&] { return CiAqCleanUp(other, 0); }, CI_ERROR_STATE},
        {"single buffer on a circular board", [&] { return CiAqSetup(bi, dest, 16, 8, 3, 4, 0, false, 0, 1, 0); }, CI_ERROR_STATE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Capturing around each single call ties the output to its row; one capture around the
        // loop could not tell a silent call from one that printed twice.
        testing::internal::CaptureStderr();
        int64_t status = row.call();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, row.status);
        // rfind with start position 0 can match only at the beginning, so this tests for a prefix.
        EXPECT_EQ(err.rfind("fgsim: ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

TEST_F(BadInput, FailedOpenLeavesTheHandleNull)
{
    // A non-null start value proves that the failing call itself wrote the null. It is set again
    // before each further open for the same reason.
    Bd h = reinterpret_cast<Bd>(0x77);
    EXPECT_EQ(BiBrdOpen(0, 4, &h), BI_ERROR_NOT_FOUND);
    EXPECT_EQ(h, nullptr);
    h = reinterpret_cast<Bd>(0x77);
    CiENTRY missing{0, 7, 0};
    EXPECT_EQ(CiSysBrdFind(0, 7, &missing), CI_ERROR_NOT_FOUND);
    EXPECT_EQ(CiBrdOpen(&missing, &h, 1), CI_ERROR_NOT_FOUND);
    EXPECT_EQ(h, nullptr);
    // The entry used next is valid, so the injected status is the only cause of failure, and the
    // handle must be nulled on that path too.
    fgsim::injectFault("CiBrdOpen", CI_ERROR_STATE);
    h = reinterpret_cast<Bd>(0x77);
    EXPECT_EQ(CiBrdOpen(&entry, &h, 1), CI_ERROR_STATE);
    EXPECT_EQ(h, nullptr);
    // bi, other and ci remain open; the failed opens added no handle.
    EXPECT_EQ(fgsim::openBoardHandles(), 3);
}

TEST_F(BadInput, InjectedFaultReplacesTheCallAndABiWarningLetsItWork)
{
    fgsim::clearJournal();
    // The count of 2 makes the next two calls fail without doing their work. The status query then
    // still shows start as 0, and the third call really starts the board.
    fgsim::injectFault("BiCirControl", BI_ERROR_STATE, 2);
    EXPECT_EQ(BiCirControl(bi, &array, BI_CIR_START, BI_ASYNC), BI_ERROR_STATE);
    EXPECT_EQ(BiCirControl(bi, &array, BI_CIR_START, BI_ASYNC), BI_ERROR_STATE);
    uint32_t start = 9, stop, abort, pause, cleanup;
    ASSERT_EQ(BiControlStatusGet(bi, &array, &start, &stop, &abort, &pause, &cleanup), BI_OK);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(BiCirControl(bi, &array, BI_CIR_START, BI_ASYNC), BI_OK);

    // Unlike the error above, a warning status replaces only the return value: the pause takes
    // effect, as the pause output of 1 shows.
    fgsim::injectFault("BiCirControl", 0x10002);
    EXPECT_EQ(BiCirControl(bi, &array, BI_CIR_PAUSE, BI_ASYNC), 0x10002u);
    ASSERT_EQ(BiControlStatusGet(bi, &array, &start, &stop, &abort, &pause, &cleanup), BI_OK);
    EXPECT_EQ(pause, 1u);

    // A count of -1 keeps the fault in place until clearFaults, and width keeps its -1 because the
    // faulted calls write no answer.
    fgsim::injectFault("CiBrdInquire", 5, -1);
    int32_t width = -1;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(CiBrdInquire(bi, CI_INQ_WIDTH, &width), 5);
    EXPECT_EQ(width, -1);
    fgsim::clearFaults();
    EXPECT_EQ(CiBrdInquire(bi, CI_INQ_WIDTH, &width), CI_OK);
    EXPECT_EQ(width, 8);

    auto calls = fgsim::journal();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0].name, "BiCirControl");
    // Faulted calls are journalled too, with their arguments and the injected status.
    EXPECT_EQ(calls[0].args, "0, 512");
    EXPECT_EQ(calls[0].board, 0);
    EXPECT_EQ(calls[0].status, BI_ERROR_STATE);
}

TEST_F(BadInput, HandlesAreNewPerOpenAndCanShareTheirLow32Bits)
{
    Bd again = nullptr;
    ASSERT_EQ(BiBrdOpen(0, 0, &again), BI_OK);
    EXPECT_NE(again, bi);
    // Only bit 32 is added: if again were 0x1000, wide would be 0x100001000. Code that cuts
    // handles to 32 bits would take the two for one. The shift needs a 64-bit uintptr_t.
    const uintptr_t wide = (uintptr_t(1) << 32) | reinterpret_cast<uintptr_t>(again);
    fgsim::setNextHandle(wide);
    CiENTRY e{};
    ASSERT_EQ(CiSysBrdFind(0, 0, &e), CI_OK);
    Bd twin = nullptr;
    ASSERT_EQ(CiBrdOpen(&e, &twin, 1), CI_OK);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(twin), wide);
    EXPECT_EQ(uint32_t(reinterpret_cast<uintptr_t>(twin)), uint32_t(reinterpret_cast<uintptr_t>(again)));
    // Inquiries work on a handle of either open.
    int32_t bits = 0;
    EXPECT_EQ(CiBrdInquire(again, CI_INQ_BITS, &bits), CI_OK);
    EXPECT_EQ(bits, 8);
    // The closes are crossed on purpose: the handle opened through Ci is closed through Bi, and
    // the other way round.
    EXPECT_EQ(BiBrdClose(twin), BI_OK);
    EXPECT_EQ(CiBrdClose(again), CI_OK);
}

TEST_F(BadInput, JournalKeepsTheFirstCallsAndCountsTheRest)
{
    fgsim::clearJournal();
    int32_t v = 0;
    // Of 100005 calls the journal keeps 100000 and reports 5 as dropped, while callCount still
    // counts all of them.
    for (int i = 0; i < 100005; ++i)
        CiBrdInquire(bi, CI_INQ_WIDTH, &v);
    EXPECT_EQ(fgsim::journal().size(), 100000u);
    EXPECT_EQ(fgsim::journalDropped(), 5u);
    EXPECT_EQ(fgsim::callCount("CiBrdInquire"), 100005);
    // The full journal has to be emptied first, otherwise the check for an empty one could not
    // show that the next call went unrecorded.
    fgsim::clearJournal();
    fgsim::setJournalEnabled(false);
    CiBrdInquire(bi, CI_INQ_WIDTH, &v);
    EXPECT_TRUE(fgsim::journal().empty());
}

}  // namespace
