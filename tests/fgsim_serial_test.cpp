// The simulated serial camera behind the four Camera Link calls.
#include "bfsdk/clserial.h"
#include "fgsim/control.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Sends command texts to the simulated camera through the Camera Link calls and compares replies,
// statuses and register values. The fixture opens port 0 on a fresh simulator; write and read wrap
// one call each, and the control API then shows what the camera, the transcript and the journal
// recorded. Replies wait on the reference that sent the command, while registers belong to the
// board and last until reset. TearDown closes whatever ref holds, so a test that closes it must
// null or reopen it.
class SerialCamera : public ::testing::Test {
protected:
    void SetUp() override
    {
        fgsim::reset();
        ASSERT_EQ(clSerialInit(0, &ref), CL_ERR_NO_ERR);
    }
    void TearDown() override
    {
        if (ref)
            clSerialClose(ref);
    }

    int32_t write(void* r, std::string text)
    {
        // The count is passed by pointer, so it needs a variable of its own; the text is a copy
        // because the call takes non-const characters.
        uint32_t count = static_cast<uint32_t>(text.size());
        return clSerialWrite(r, &text[0], &count, 1000);
    }
    // Reads as the module does: `wanted` bytes into a zeroed buffer.
    std::string read(void* r, uint32_t wanted, int32_t* status, uint32_t timeout = 100)
    {
        char buffer[64] = {};
        // Goes in as the number of bytes wanted and comes back as the number delivered. Building
        // the string from that count keeps zero bytes inside a reply.
        uint32_t count = wanted;
        *status = clSerialRead(r, buffer, &count, timeout);
        return std::string(buffer, count);
    }

    void* ref = nullptr;
};

TEST_F(SerialCamera, CommandSetAnswersAtMostFourBytes)
{
    struct Row {
        const char* written;
        const char* answer;
    };
    // The rows run in order on the same registers, so each query returns what the row before it
    // wrote. The reply to B? would be "123456\r" but is cut to "1234", losing its carriage return
    // too. Refused are a lower-case name, a missing or malformed number, a missing operator, an
    // empty command and a plus sign.
    const Row rows[] = {
        {"S=2\r", "OK\r"},  {"S?\r", "2\r"},       {"A=-5\r", "OK\r"}, {"A?\r", "-5\r"},
        {"B=123456\r", "OK\r"}, {"B?\r", "1234"},  {"s=1\r", "ER\r"},  {"S=\r", "ER\r"},
        {"S=1x\r", "ER\r"}, {"SS\r", "ER\r"},      {"\r", "ER\r"},     {"S=+3\r", "ER\r"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.written);
        ASSERT_EQ(write(ref, row.written), CL_ERR_NO_ERR);
        int32_t status = 0;
        std::string got = read(ref, 4, &status);
        EXPECT_EQ(got, row.answer);
        // The status depends on the number of bytes alone: "OK\r" is a complete reply, yet 3 of 4
        // bytes count as a time-out. Only "1234" fills the request.
        EXPECT_EQ(status, got.size() == 4 ? CL_ERR_NO_ERR : CL_ERR_TIMEOUT);
    }
    // Still 2 after the refused texts that named S, so a malformed command changes no register.
    EXPECT_EQ(fgsim::cameraRegister(0, 'S'), 2);
    EXPECT_EQ(fgsim::cameraRegister(0, 'A'), -5);
    // Only the reply was cut; the register holds the full number.
    EXPECT_EQ(fgsim::cameraRegister(0, 'B'), 123456);
    auto transcript = fgsim::serialTranscript(0);
    // Refused commands are recorded as well. Stops the test on a mismatch, because an entry is
    // indexed next.
    ASSERT_EQ(transcript.size(), std::size(rows));
    EXPECT_EQ(transcript[5].written, "B?\r");
    EXPECT_EQ(transcript[5].answered, "1234");
}

TEST_F(SerialCamera, CommandSplitOverWritesIsAnsweredOnceComplete)
{
    // Without the closing carriage return the command is kept but neither answered nor carried
    // out.
    ASSERT_EQ(write(ref, "M="), CL_ERR_NO_ERR);
    int32_t status = 0;
    EXPECT_EQ(read(ref, 4, &status), "");
    // Completes the first command and brings a second one along. Both replies are then on the line
    // in order, 5 bytes of the 8 asked for, hence the time-out status.
    ASSERT_EQ(write(ref, "1\rM?\r"), CL_ERR_NO_ERR);
    EXPECT_EQ(read(ref, 8, &status), "OK\r1\r");
    EXPECT_EQ(status, CL_ERR_TIMEOUT);
    EXPECT_EQ(fgsim::cameraRegister(0, 'M'), 1);
}

TEST_F(SerialCamera, ShortReplyEndsTheReadAtOnceWithTimeout)
{
    ASSERT_EQ(write(ref, "S=0\r"), CL_ERR_NO_ERR);
    // A read that waited for the missing bytes would sit out a minute here.
    vxtest::runWithWatchdog("short reply", [&] {
        int32_t status = 0;
        EXPECT_EQ(read(ref, 16, &status, 60000), "OK\r");
        // Here time-out means fewer bytes than asked for, not that the time has passed.
        EXPECT_EQ(status, CL_ERR_TIMEOUT);
    });
}

TEST_F(SerialCamera, SilentCameraReadWaitsItsFullTimeout)
{
    fgsim::setSerialMode(fgsim::SerialMode::Silent);
    ASSERT_EQ(write(ref, "S=2\r"), CL_ERR_NO_ERR);
    // Taken after the write, so the measured span covers the read alone.
    auto start = std::chrono::steady_clock::now();
    int32_t status = 0;
    EXPECT_EQ(read(ref, 4, &status, 50), "");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(status, CL_ERR_TIMEOUT);
    // A silent camera still carries out the command; only its answer is missing, which the empty
    // transcript entry below confirms.
    EXPECT_EQ(fgsim::cameraRegister(0, 'S'), 2);
    EXPECT_EQ(fgsim::serialTranscript(0).at(0).answered, "");
}

// A drain before a write reads with time-out 0: it must come back at once,
// whether the camera answers or not.
TEST_F(SerialCamera, ReadWithTimeoutZeroReturnsAtOnceEvenFromASilentCamera)
{
    for (fgsim::SerialMode mode : {fgsim::SerialMode::Ok, fgsim::SerialMode::Silent}) {
        SCOPED_TRACE(mode == fgsim::SerialMode::Ok ? "ok" : "silent");
        fgsim::setSerialMode(mode);
        vxtest::runWithWatchdog("drain", [&] {
            int32_t status = 0;
            // Nothing has been written in this round, so the line is empty in both modes.
            EXPECT_EQ(read(ref, 64, &status, 0), "");
            EXPECT_EQ(status, CL_ERR_TIMEOUT);
            ASSERT_EQ(write(ref, "S=1\r"), CL_ERR_NO_ERR);
            // The reply is already on the line when the write returns, so a read that does not
            // wait finds it.
            EXPECT_EQ(read(ref, 64, &status, 0), mode == fgsim::SerialMode::Ok ? "OK\r" : "");
            EXPECT_EQ(status, CL_ERR_TIMEOUT);
        });
    }
}

// Told to refuse, the camera answers "ER\r" to as many texts as it was told,
// whatever they are, and acts on none of them; the ones after are its usual.
TEST_F(SerialCamera, RefusedTextsAreAnsweredWithAnErrorAndNotActedOn)
{
    // The number of refusals can come from the settings text or from the control API; both must
    // behave alike.
    for (const char* how : {"config", "control"}) {
        SCOPED_TRACE(how);
        if (how == std::string("config"))
            ASSERT_TRUE(fgsim::configure("refuse=2"));
        else
            fgsim::setSerialRefusals(2);
        fgsim::setCameraRegister(0, 'S', 0);
        // Two texts are refused, one of them a plain query. The third is carried out, and the
        // fourth reads back its value, so the 2 in S can only come from the third.
        const struct {
            const char* written;
            const char* answer;
        } rows[] = {{"S=2\r", "ER\r"}, {"A?\r", "ER\r"}, {"S=2\r", "OK\r"}, {"S?\r", "2\r"}};
        for (const auto& row : rows) {
            ASSERT_EQ(write(ref, row.written), CL_ERR_NO_ERR);
            int32_t status = 0;
            EXPECT_EQ(read(ref, 4, &status), row.answer) << row.written;
        }
        EXPECT_EQ(fgsim::cameraRegister(0, 'S'), 2);
        fgsim::setCameraRegister(0, 'S', 0);
    }
    // Leaves one refusal pending for the reset to remove.
    fgsim::setSerialRefusals(1);
    fgsim::reset();
    // The reference opened in SetUp still works after a reset.
    ASSERT_EQ(write(ref, "A=1\r"), CL_ERR_NO_ERR);
    int32_t status = 0;
    EXPECT_EQ(read(ref, 4, &status), "OK\r") << "a reset ends the refusals";
}

// Bytes that have arrived come a few at a time to a read that does not wait;
// a read that waits gets what it asks for.
TEST_F(SerialCamera, LineWithAReadChunkHandsOverWhatHasArrivedAFewBytesAtATime)
{
    ASSERT_TRUE(fgsim::configure("readchunk=1"));
    ASSERT_EQ(write(ref, "A=1\rB=2\r"), CL_ERR_NO_ERR);  // "OK\rOK\r" on the line
    int32_t status = 0;
    // One byte comes although 1024 were asked for and more had arrived; the shortfall is reported
    // as a time-out.
    EXPECT_EQ(read(ref, 1024, &status, 0), "O");
    EXPECT_EQ(status, CL_ERR_TIMEOUT);
    EXPECT_EQ(read(ref, 1024, &status, 0), "K");
    // With a time-out above 0 the chunk does not limit the read: the remaining four of the six
    // bytes come at once.
    EXPECT_EQ(read(ref, 4, &status, 100), "\rOK\r");
    EXPECT_EQ(status, CL_ERR_NO_ERR);
    EXPECT_EQ(read(ref, 1024, &status, 0), "");
    // A chunk of 0 lifts the limit.
    fgsim::setSerialReadChunk(0);
    ASSERT_EQ(write(ref, "A=1\rB=2\r"), CL_ERR_NO_ERR);
    EXPECT_EQ(read(ref, 1024, &status, 0), "OK\rOK\r") << "without a chunk, all at once";
}

TEST_F(SerialCamera, BadIndexAndReferenceGetStatusesNotCrashes)
{
    // A made-up reference that no init has returned. It also shows that a failed init leaves the
    // caller's pointer as it was.
    void* other = reinterpret_cast<void*>(0x1234);
    // With the default four boards the ports are 0 to 3, so 4 is the first one outside.
    EXPECT_EQ(clSerialInit(4, &other), CL_ERR_INVALID_INDEX);
    EXPECT_EQ(other, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(clSerialInit(0, nullptr), CL_ERR_INVALID_REFERENCE);
    EXPECT_EQ(write(other, "S?\r"), CL_ERR_INVALID_REFERENCE);
    int32_t status = 0;
    read(other, 4, &status);
    EXPECT_EQ(status, CL_ERR_INVALID_REFERENCE);
    uint32_t count = 4;
    // Only a failure is required for a null buffer; the exact status is left open.
    EXPECT_NE(clSerialRead(ref, nullptr, &count, 100), CL_ERR_NO_ERR);
    EXPECT_NE(clSerialWrite(ref, nullptr, &count, 100), CL_ERR_NO_ERR);
    clSerialClose(other);
    clSerialClose(nullptr);
    // Closing an unknown or a null reference must not lower the count of open ones.
    EXPECT_EQ(fgsim::openSerialRefs(), 1);
    clSerialClose(ref);
    clSerialClose(ref);  // a second close of the same reference is only reported
    // Keeps TearDown from closing the reference once more.
    ref = nullptr;
    EXPECT_EQ(fgsim::openSerialRefs(), 0);
}

TEST_F(SerialCamera, RegistersOutliveTheReferenceAndRepliesGoToTheWriter)
{
    // The same port may be opened twice; each reference has its own replies.
    void* second = nullptr;
    ASSERT_EQ(clSerialInit(0, &second), CL_ERR_NO_ERR);
    EXPECT_EQ(fgsim::openSerialRefs(), 2);
    ASSERT_EQ(write(second, "G=7\r"), CL_ERR_NO_ERR);
    int32_t status = 0;
    // The answer to G=7 went to the reference that wrote it, so this one finds nothing.
    EXPECT_EQ(read(ref, 4, &status), "");
    EXPECT_EQ(read(second, 4, &status), "OK\r");
    clSerialClose(second);
    ASSERT_EQ(write(ref, "G?\r"), CL_ERR_NO_ERR);
    // The value set through the closed reference is still there: it belongs to the board.
    EXPECT_EQ(read(ref, 4, &status), "7\r");
    fgsim::reset();
    EXPECT_EQ(fgsim::cameraRegister(0, 'G'), 0);
}

TEST_F(SerialCamera, JournalAndInjectedFaults)
{
    // Drops the init from SetUp, so entry 0 is the first write below.
    fgsim::clearJournal();
    fgsim::injectFault("clSerialWrite", CL_ERR_TIMEOUT, 1);
    // A count of -1 makes the fault last, which is why both inits further down fail.
    fgsim::injectFault("clSerialInit", CL_ERR_PORT_IN_USE, -1);
    EXPECT_EQ(write(ref, "S=2\r"), CL_ERR_TIMEOUT);
    EXPECT_EQ(fgsim::cameraRegister(0, 'S'), 0);  // the failed write did not reach the camera
    EXPECT_EQ(write(ref, "S=2\r"), CL_ERR_NO_ERR);
    int32_t status = 0;
    read(ref, 4, &status);
    void* other = nullptr;
    EXPECT_EQ(clSerialInit(1, &other), CL_ERR_PORT_IN_USE);
    EXPECT_EQ(clSerialInit(1, &other), CL_ERR_PORT_IN_USE);
    EXPECT_EQ(other, nullptr);

    auto calls = fgsim::journal();
    // Two writes, one read and two inits: calls that failed by injection are journaled too.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].name, "clSerialWrite");
    // Control characters are journaled escaped, so this is a backslash followed by an r.
    EXPECT_EQ(calls[0].args, "S=2\\r");
    EXPECT_EQ(calls[0].status, CL_ERR_TIMEOUT);
    EXPECT_EQ(calls[0].board, 0);
    EXPECT_EQ(calls[2].name, "clSerialRead");
    // The bytes asked for and the time-out in milliseconds, as the caller gave them.
    EXPECT_EQ(calls[2].args, "4, 100");
    EXPECT_EQ(calls[3].args, "1");
    EXPECT_EQ(calls[3].board, 1);
    EXPECT_EQ(fgsim::callCount("clSerialInit"), 2);
}

TEST_F(SerialCamera, ReadHookAnswersInTheCamerasPlaceAndTheRestStaysSimulated)
{
    std::vector<std::string> seen;
    fgsim::SerialHooks hooks;
    // Refers to locals of this test, so the hook has to be gone before the test ends; the reset
    // further down removes it.
    hooks.read = [&](void* r, char* buffer, uint32_t* size, uint32_t timeoutMs) -> int32_t {
        seen.push_back(std::to_string(*size) + "/" + std::to_string(timeoutMs) + (r == ref ? "" : " foreign"));
        // Holds no lock of fgsim's: the control API answers from inside.
        seen.push_back("writes " + std::to_string(fgsim::serialWrites(0).size()));
        // The zero byte in the middle shows that the length comes from *size and not from a
        // terminator.
        std::memcpy(buffer, "7\0X", 3);
        *size = 3;
        // No other read in these tests returns this status, so it can be traced to the hook.
        return CL_ERR_BUFFER_TOO_SMALL;
    };
    fgsim::setSerialHooks(hooks);
    fgsim::clearJournal();
    // Only the read hook is set, so this write still goes to the simulated camera.
    ASSERT_EQ(write(ref, "A=5\r"), CL_ERR_NO_ERR);
    int32_t status = 0;
    EXPECT_EQ(read(ref, 4, &status), std::string("7\0X", 3));
    EXPECT_EQ(status, CL_ERR_BUFFER_TOO_SMALL);
    // One read called the hook once, with the caller's own size, time-out and reference.
    EXPECT_EQ(seen, (std::vector<std::string>{"4/100", "writes 1"}));
    EXPECT_EQ(fgsim::cameraRegister(0, 'A'), 5);  // the write reached the simulated camera

    // An injected fault still comes first.
    fgsim::injectFault("clSerialRead", CL_ERR_TIMEOUT);
    read(ref, 4, &status);
    EXPECT_EQ(status, CL_ERR_TIMEOUT);
    // Still two entries: the injected fault answered before the hook was asked.
    EXPECT_EQ(seen.size(), 2u);

    const auto calls = fgsim::journal();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].name, "clSerialRead");
    EXPECT_EQ(calls[1].args, "4, 100");
    EXPECT_EQ(calls[1].board, 0);
    EXPECT_EQ(calls[1].status, CL_ERR_BUFFER_TOO_SMALL);

    // A reset takes the hook away: the camera answers again.
    clSerialClose(ref);
    fgsim::reset();
    ASSERT_EQ(clSerialInit(0, &ref), CL_ERR_NO_ERR);
    ASSERT_EQ(write(ref, "A?\r"), CL_ERR_NO_ERR);
    // Register A is back to 0 after the reset, and the "OK\r" for A=5, which the hooked read left
    // behind, does not turn up on the new reference.
    EXPECT_EQ(read(ref, 4, &status), "0\r");
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(SerialCamera, HookedLineTakesEveryCallWholeAndKeepsNothingOfItsOwn)
{
    std::vector<std::string> line;
    int token = 0;
    // The address of a local serves as a reference that differs from those the simulator gave out.
    void* const lineRef = &token;
    fgsim::SerialHooks hooks;
    hooks.init = [&](uint32_t index, void** r) -> int32_t {
        line.push_back("init " + std::to_string(index));
        *r = lineRef;
        return CL_ERR_NO_ERR;
    };
    hooks.write = [&](void* r, char* buffer, uint32_t* size, uint32_t timeoutMs) -> int32_t {
        line.push_back("write " + std::string(buffer, *size) + " " + std::to_string(timeoutMs) +
                       (r == lineRef ? "" : " foreign"));
        // A failure chosen by the hook, to show that its status reaches both the caller and the
        // journal unchanged.
        return CL_ERR_PORT_IN_USE;
    };
    hooks.read = [&](void*, char*, uint32_t* size, uint32_t) -> int32_t {
        *size = 0;
        return CL_ERR_TIMEOUT;
    };
    hooks.close = [&](void* r) { line.push_back(r == lineRef ? "close" : "close foreign"); };
    fgsim::setSerialHooks(hooks);
    fgsim::clearJournal();

    // Index 9 is no port of fgsim's: only the hook judges it.
    void* mine = nullptr;
    ASSERT_EQ(clSerialInit(9, &mine), CL_ERR_NO_ERR);
    EXPECT_EQ(mine, lineRef);
    EXPECT_EQ(write(mine, "S=2\r"), CL_ERR_PORT_IN_USE);
    clSerialClose(mine);
    EXPECT_EQ(line, (std::vector<std::string>{"init 9", "write S=2\r 1000", "close"}));
    EXPECT_EQ(fgsim::cameraRegister(0, 'S'), 0);
    // Neither the register nor the transcript shows the write, so a hooked call does not touch the
    // simulated camera.
    EXPECT_TRUE(fgsim::serialTranscript(0).empty());
    EXPECT_EQ(fgsim::openSerialRefs(), 1);  // the fixture's own, from before the hooks
    // Hooked calls are journaled like simulated ones, each with the status that the hook returned.
    EXPECT_EQ(fgsim::journalNames(), (std::vector<std::string>{"clSerialInit", "clSerialWrite", "clSerialClose"}));
    EXPECT_EQ(fgsim::journal()[1].status, CL_ERR_PORT_IN_USE);

    // Empty hooks: the simulated line again.
    fgsim::setSerialHooks({});
    // The fixture's reference was opened before the hooks and works again once they are removed.
    ASSERT_EQ(write(ref, "S=2\r"), CL_ERR_NO_ERR);
    EXPECT_EQ(fgsim::cameraRegister(0, 'S'), 2);
}

}  // namespace
