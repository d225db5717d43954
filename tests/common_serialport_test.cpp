// The Camera Link serial channel against the simulated camera, as a host
// reaches it through the camera's ISerialCommand: every row of the outcome
// table, the exact bytes on the line, what a record finds left on the line,
// and one port shared by threads.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bfsdk/clserial.h"
#include "camerabitflow.h"
#include "fgsim/control.h"
#include "logcapture.h"
#include "watchdog.h"

namespace {

// The camera's port 0 as a host reaches it: every record through the camera's
// ISerialCommand, on the camera's SerialPort.
class HostPort
{
public:
    HostPort()
    {
        option.strCameraName = QStringLiteral("cam");
        camera = std::make_unique<CCameraBitflow>(&option, nullptr);
    }
    void ExecuteCommand(SerialCommand* record) { camera->ISerialCommand(record); }
    bool IsOpen() { return camera->serialPort.IsOpen(); }

private:
    VX_CAMERA_OPTION option{};
    std::unique_ptr<CCameraBitflow> camera;
};

constexpr int32_t kUntouched = 0x5a5a5a5a;  // an nResult no execution would write

// A record as a host builds it, with a marker behind the text's terminating zero
// so that "unchanged" and "zeroed" can be told apart across all 260 bytes.
SerialCommand makeRecord(int32_t nCode, const std::string& text = std::string(), int32_t nParam = 0)
{
    SerialCommand record;
    std::memset(&record, 0, sizeof record);
    record.nCode = nCode;
    record.nParam = nParam;
    std::memcpy(record.szText, text.data(), text.size());
    std::memset(record.szText + text.size() + 1, 'Z', sizeof record.szText - text.size() - 1);
    record.nResult = kUntouched;
    return record;
}

std::string textField(const SerialCommand& record)
{
    return std::string(record.szText, sizeof record.szText);
}

// The field as it must be after a reply: the reply, then zeros to the end.
std::string replyField(const std::string& reply)
{
    std::string field(sizeof(SerialCommand::szText), '\0');
    field.replace(0, reply.size(), reply);
    return field;
}

std::vector<std::string> serialCalls()
{
    std::vector<std::string> calls;
    for (const std::string& name : fgsim::journalNames())
        if (name.rfind("clSerial", 0) == 0)
            calls.push_back(name);
    return calls;
}

class Serial : public ::testing::Test
{
protected:
    // Also called again by the table tests, once per row: the old port goes
    // before the reset, so its close does not land in the new journal.
    void SetUp() override
    {
        port.reset();
        fgsim::reset();
        port = std::make_unique<HostPort>();
    }
    // The channel reports only through the record: no path of it logs, the
    // camera's own way to it included.
    void TearDown() override { EXPECT_EQ(log.texts(), QStringList()); }

    // Opens the port with one harmless command, then forgets what that did.
    void openPort()
    {
        SerialCommand record = makeRecord(SerialCmdText, "Q=0\r");
        port->ExecuteCommand(&record);
        ASSERT_TRUE(port->IsOpen());
        fgsim::clearJournal();
        fgsim::clearSerialTranscript();
    }

    vxtest::LogCapture log;
    std::unique_ptr<HostPort> port;
};

}  // namespace

TEST_F(Serial, NullRecordTouchesNeitherPortNorLine)
{
    port->ExecuteCommand(nullptr);
    EXPECT_FALSE(port->IsOpen());
    openPort();
    port->ExecuteCommand(nullptr);
    EXPECT_TRUE(port->IsOpen());
    EXPECT_TRUE(fgsim::journal().empty());
}

TEST_F(Serial, CloseRecordClosesTheReferenceAndLeavesTheRecordAlone)
{
    openPort();
    SerialCommand record = makeRecord(SerialCmdClose, "keep");
    const std::string before = textField(record);
    port->ExecuteCommand(&record);
    EXPECT_FALSE(port->IsOpen());
    EXPECT_EQ(fgsim::openSerialRefs(), 0);
    EXPECT_EQ(record.nResult, kUntouched);
    EXPECT_EQ(textField(record), before);

    port->ExecuteCommand(&record);  // already closed: nothing to do
    EXPECT_EQ(serialCalls(), std::vector<std::string>{"clSerialClose"});
    EXPECT_EQ(record.nResult, kUntouched);
}

TEST_F(Serial, FailedOpenSendsNothingAndTheNextRecordTriesAgain)
{
    fgsim::injectFault("clSerialInit", CL_ERR_PORT_IN_USE);
    SerialCommand record = makeRecord(SerialCmdText, "S=0\r");
    const std::string before = textField(record);
    port->ExecuteCommand(&record);
    EXPECT_EQ(record.nResult, CL_ERR_PORT_IN_USE);
    EXPECT_EQ(textField(record), before);
    EXPECT_FALSE(port->IsOpen());
    EXPECT_TRUE(fgsim::serialWrites(0).empty());

    port->ExecuteCommand(&record);
    EXPECT_EQ(record.nResult, 0);
    EXPECT_TRUE(port->IsOpen());
    EXPECT_EQ(serialCalls(), (std::vector<std::string>{"clSerialInit", "clSerialInit", "clSerialWrite", "clSerialRead"}));
    EXPECT_EQ(fgsim::serialWrites(0), std::vector<std::string>{"S=0\r"});
}

TEST_F(Serial, UnknownCodeOpensThePortAnswersOneAndSendsNothing)
{
    for (int32_t code : {0, 1, 112, 118, 120, 65534, 65536, -1}) {
        SetUp();
        SerialCommand record = makeRecord(code, "S=0\r");
        const std::string before = textField(record);
        port->ExecuteCommand(&record);
        EXPECT_EQ(record.nResult, 1) << code;
        EXPECT_TRUE(port->IsOpen()) << code;
        EXPECT_EQ(textField(record), before) << code;
        EXPECT_EQ(serialCalls(), std::vector<std::string>{"clSerialInit"}) << code;
    }
}

TEST_F(Serial, FailedWriteClosesThePortAndTheNextRecordReopensBeforeSending)
{
    const int32_t statuses[] = {CL_ERR_TIMEOUT, CL_ERR_INVALID_REFERENCE, -1, 1};
    for (int32_t status : statuses) {
        SetUp();
        fgsim::injectFault("clSerialWrite", status);
        SerialCommand record = makeRecord(SerialCmdText, "S=0\r");
        const std::string before = textField(record);
        port->ExecuteCommand(&record);
        EXPECT_EQ(record.nResult, status);
        EXPECT_EQ(textField(record), before) << status;
        EXPECT_FALSE(port->IsOpen()) << status;
        EXPECT_EQ(fgsim::openSerialRefs(), 0) << status;

        SerialCommand next = makeRecord(SerialCmdW1);
        port->ExecuteCommand(&next);
        EXPECT_EQ(next.nResult, 0) << status;
        EXPECT_EQ(serialCalls(), (std::vector<std::string>{"clSerialInit", "clSerialWrite", "clSerialClose",
                                                           "clSerialInit", "clSerialWrite", "clSerialRead"}))
            << status;
    }
}

TEST_F(Serial, ReadStatusesThatCarryAReplyFillTheWholeTextField)
{
    struct Case {
        const char* what;
        std::string command;
        int32_t injected;  // 0: none, the camera answers
        int64_t readStatus;
        std::string reply;
    };
    const Case cases[] = {
        {"all four bytes asked for", "A?\r", 0, CL_ERR_NO_ERR, "123\r"},
        {"a shorter answer ends the read", "S=0\r", 0, CL_ERR_TIMEOUT, "OK\r"},
        {"nothing delivered in time", "S=0\r", CL_ERR_TIMEOUT, CL_ERR_TIMEOUT, ""},
        {"buffer too small", "S=0\r", CL_ERR_BUFFER_TOO_SMALL, CL_ERR_BUFFER_TOO_SMALL, ""},
        {"the camera refuses", "nonsense\r", 0, CL_ERR_TIMEOUT, "ER\r"},
    };
    for (const Case& c : cases) {
        SetUp();
        fgsim::setCameraRegister(0, 'A', 123);
        if (c.injected != 0)
            fgsim::injectFault("clSerialRead", c.injected);
        SerialCommand record = makeRecord(SerialCmdText, c.command);
        port->ExecuteCommand(&record);
        EXPECT_EQ(record.nResult, 0) << c.what;
        EXPECT_EQ(textField(record), replyField(c.reply)) << c.what;
        EXPECT_TRUE(port->IsOpen()) << c.what;
        const std::vector<fgsim::Call> calls = fgsim::journal();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().name, "clSerialRead") << c.what;
        EXPECT_EQ(calls.back().args, "4, 100") << c.what << ": four bytes, 100 ms";
        EXPECT_EQ(calls.back().status, c.readStatus) << c.what;
    }
}

TEST_F(Serial, OtherReadStatusClosesThePortAndKeepsTheCommandText)
{
    const int32_t statuses[] = {CL_ERR_INVALID_REFERENCE, CL_ERR_PORT_IN_USE, CL_ERR_MANU_DOES_NOT_EXIST, -1, 1};
    for (int32_t status : statuses) {
        SetUp();
        fgsim::injectFault("clSerialRead", status);
        SerialCommand record = makeRecord(SerialCmdText, "S=0\r");
        const std::string before = textField(record);
        port->ExecuteCommand(&record);
        EXPECT_EQ(record.nResult, 0) << status;
        EXPECT_EQ(textField(record), before) << status;
        EXPECT_FALSE(port->IsOpen()) << status;
        EXPECT_EQ(fgsim::openSerialRefs(), 0) << status;
        EXPECT_EQ(fgsim::serialWrites(0), std::vector<std::string>{"S=0\r"}) << status;
    }
}

// The read that empties the line before a write fails: the command still goes
// out and gets its reply.
TEST_F(Serial, FailedDrainReadStillWritesTheCommandAndReadsItsReply)
{
    for (int32_t status : {int32_t(CL_ERR_INVALID_REFERENCE), int32_t(CL_ERR_PORT_IN_USE), int32_t(-1)}) {
        SetUp();
        openPort();
        fgsim::injectFault("clSerialRead", status);
        SerialCommand record = makeRecord(SerialCmdText, "A=5\r");
        port->ExecuteCommand(&record);
        EXPECT_EQ(fgsim::serialWrites(0), std::vector<std::string>{"A=5\r"}) << status;
        EXPECT_EQ(fgsim::cameraRegister(0, 'A'), 5) << status;
        EXPECT_EQ(record.nResult, 0) << status;
        EXPECT_EQ(textField(record), replyField("OK\r")) << status;
        EXPECT_TRUE(port->IsOpen()) << status;
    }
}

// Two commands in one record leave the second answer on the line. A record
// without text writes nothing and reads it, as its host asks; one with text
// has the line emptied first, in as many reads as the line takes.
TEST_F(Serial, WhatARecordFindsLeftOnTheLine)
{
    struct Case {
        const char* what;
        const char* line;  // readchunk
        std::string first;
        std::string firstReply;
        std::string second;
        std::string secondReply;
    };
    const Case cases[] = {
        {"empty text: the rest of the reply", "readchunk=0", "A=1\rB=2\r", "OK\rO", "", "K\r"},
        {"empty text on a line that trickles", "readchunk=1", "A=1\rB=2\r", "OK\rO", "", "K\r"},
        {"a command: its own reply", "readchunk=0", "A=1\rB=2\r", "OK\rO", "B?\r", "2\r"},
        {"a command after eight bytes left, two at a time", "readchunk=2", "A=1\rB=2\rC=3\rD=4\r", "OK\rO", "D?\r",
         "4\r"},
    };
    for (const Case& c : cases) {
        SetUp();
        ASSERT_TRUE(fgsim::configure(c.line));
        openPort();
        SerialCommand first = makeRecord(SerialCmdText, c.first);
        port->ExecuteCommand(&first);
        EXPECT_EQ(textField(first), replyField(c.firstReply)) << c.what;
        SerialCommand second = makeRecord(SerialCmdText, c.second);
        port->ExecuteCommand(&second);
        EXPECT_EQ(second.nResult, 0) << c.what;
        EXPECT_EQ(textField(second), replyField(c.secondReply)) << c.what;
    }
}

TEST_F(Serial, EachCodePutsExactlyItsTextOnTheLine)
{
    struct Case {
        int32_t code;
        int32_t param;
        std::string text;
        std::string line;
    };
    const Case cases[] = {
        {SerialCmdW1, 0, "", "W=1\r"},
        {SerialCmdW1, 9, "S=2\r", "W=1\r"},  // text and parameter are not its business
        {SerialCmdI, -5, "", "I=-5\r"},
        {SerialCmdI, 0, "S=2\r", "I=0\r"},
        {SerialCmdI, INT32_MIN, "", "I=-2147483648\r"},
        {SerialCmdI, INT32_MAX, "", "I=2147483647\r"},
        {SerialCmdText, 7, "S=0\r", "S=0\r"},
        {SerialCmdText, 0, "M=1\r\nX", "M=1\r\nX"},  // sent unchanged, no line end of our own
        {SerialCmdText, 0, "", ""},
    };
    for (const Case& c : cases) {
        SetUp();
        SerialCommand record = makeRecord(c.code, c.text, c.param);
        port->ExecuteCommand(&record);
        EXPECT_EQ(fgsim::serialWrites(0), std::vector<std::string>{c.line}) << "code " << c.code;
    }
}

TEST_F(Serial, HostTextWithoutTerminatorGoesOutAsExactlyTheField)
{
    // The host filled all 260 bytes: the text ends with the field, not with
    // whatever follows it in memory.
    auto record = std::make_unique<SerialCommand>();
    std::memset(record.get(), 0, sizeof *record);
    record->nCode = SerialCmdText;
    std::memset(record->szText, 'T', sizeof record->szText);
    record->nResult = -1;
    port->ExecuteCommand(record.get());
    EXPECT_EQ(fgsim::serialWrites(0), std::vector<std::string>{std::string(260, 'T')});
    EXPECT_EQ(record->nResult, 0);
}

TEST_F(Serial, DestructionClosesTheOpenReferenceOnce)
{
    openPort();
    port.reset();
    EXPECT_EQ(fgsim::openSerialRefs(), 0);
    EXPECT_EQ(serialCalls(), std::vector<std::string>{"clSerialClose"});
}

TEST_F(Serial, TwoThreadsOnOnePortNeverInterleaveOnTheLine)
{
    // Each thread reads back its own register; one also closes the port now and
    // then, so opens, closes and exchanges of both threads contend.
    fgsim::setCameraRegister(0, 'A', 7);
    fgsim::setCameraRegister(0, 'B', 42);
    const int rounds = 1000;
    struct Worker {
        std::string command;
        std::string reply;
        bool closes;
        int wrongReplies = 0;
        int failures = 0;
    };
    Worker workers[] = {{"A?\r", "7\r", false}, {"B?\r", "42\r", true}};
    auto run = [this, rounds](Worker* w) {
        for (int i = 0; i < rounds; ++i) {
            SerialCommand record = makeRecord(SerialCmdText, w->command);
            port->ExecuteCommand(&record);
            w->failures += record.nResult != 0 ? 1 : 0;
            w->wrongReplies += std::string(record.szText) != w->reply ? 1 : 0;
            if (w->closes && i % 16 == 15) {
                SerialCommand close = makeRecord(SerialCmdClose);
                port->ExecuteCommand(&close);
            }
        }
    };
    vxtest::runWithWatchdog("two threads on one serial port", [&] {
        std::thread first(run, &workers[0]);
        std::thread second(run, &workers[1]);
        first.join();
        second.join();
    });

    for (const Worker& w : workers) {
        EXPECT_EQ(w.failures, 0) << w.command;
        EXPECT_EQ(w.wrongReplies, 0) << w.command;
    }
    // On the line every write is followed by its own read before anything else
    // happens, and every close hits a live reference.
    const std::vector<fgsim::Call> calls = fgsim::journal();
    int writes = 0;
    int writesNotFollowedByTheirRead = 0;
    int closesOfDeadReferences = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name == "clSerialClose" && calls[i].status != 0)
            ++closesOfDeadReferences;
        if (calls[i].name != "clSerialWrite")
            continue;
        ++writes;
        if (i + 1 == calls.size() || calls[i + 1].name != "clSerialRead")
            ++writesNotFollowedByTheirRead;
    }
    EXPECT_EQ(writesNotFollowedByTheirRead, 0);
    EXPECT_EQ(closesOfDeadReferences, 0);
    EXPECT_EQ(writes, 2 * rounds);
    EXPECT_EQ(fgsim::callCount("clSerialInit"), 1 + rounds / 16);
    EXPECT_EQ(fgsim::openSerialRefs(), 1);
}
