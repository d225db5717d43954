// The common layer: its defaults, the common start and stop, the records its
// serial helpers build, and the port's life with the camera object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camerabitflow.h"
#include "fgsim/control.h"
#include "logcapture.h"

namespace {

// Sees every record the helpers hand to ISerialCommand, without sending it.
class RecordingCamera : public CCameraBitflow
{
public:
    using CCameraBitflow::CCameraBitflow;
    // Copies the record, so a test can examine it after the helper that built it has returned.
    void ISerialCommand(SerialCommand* pCommand) override { records.push_back(*pCommand); }
    std::vector<SerialCommand> records;
};

// memset clears any padding along with the fields, which the byte comparison in sameBytes relies
// on.
SerialCommand zeroRecord(int32_t nCode)
{
    SerialCommand record;
    std::memset(&record, 0, sizeof record);
    record.nCode = nCode;
    return record;
}

// Compares the whole record, so stray bytes behind the text fail the test too; a string comparison
// would stop at the first zero.
bool sameBytes(const SerialCommand& a, const SerialCommand& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class CommonLayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fgsim::reset();
        option.strCameraName = QStringLiteral("cam1");
        option.nPixelFormat = 1;
        // Not 0, so that a text sent to a default port 0 can be told from one sent to the option's
        // board.
        option.nBoardNumber = 1;
    }

    VX_CAMERA_OPTION option{};
};

}  // namespace

TEST_F(CommonLayer, BareLayerOpensNothingAndCountsEveryStart)
{
    CCameraBitflow camera(&option, nullptr);
    EXPECT_EQ(camera.hBoard, nullptr);
    EXPECT_EQ(camera.nCirState, 0);
    EXPECT_EQ(camera.nStartCount, 0);
    EXPECT_EQ(camera.IOpenCamera(), 0);
    EXPECT_FALSE(camera.bOpened);

    // The start copies the requested mode into nCurTriggerMode; 3 and then 2 are used so that each
    // copy is visible.
    camera.nTriggerMode = 3;
    EXPECT_EQ(camera.IStartCamera(), 1);
    EXPECT_TRUE(camera.bStarted);
    EXPECT_EQ(camera.nCurTriggerMode, 3);
    camera.nTriggerMode = 2;
    EXPECT_EQ(camera.IStartCamera(), 1) << "a start while started is counted too";
    EXPECT_EQ(camera.nCurTriggerMode, 2);
    EXPECT_EQ(camera.nStartCount, 2);

    // Stop clears only the running state: the current mode falls to 0, while the requested mode
    // and the start count survive for the next start.
    camera.IStopCamera();
    EXPECT_FALSE(camera.bStarted);
    EXPECT_EQ(camera.nCurTriggerMode, 0);
    EXPECT_EQ(camera.nTriggerMode, 2) << "the requested mode is the host's";
    EXPECT_EQ(camera.nStartCount, 2);
    EXPECT_EQ(fgsim::callCount("clSerialInit"), 0) << "start and stop of the bare layer send nothing";
}

TEST_F(CommonLayer, CameraTextBecomesAZeroFilledTextRecord)
{
    struct Case {
        QString text;
        std::string bytes;  // what szText must start with; the rest is zero
    };
    const Case cases[] = {
        {QStringLiteral("M=1\r"), "M=1\r"},
        {QString(), ""},
        {QString::fromUtf8("K=\xc3\xa9\r"), "K=\xe9\r"},           // Latin-1 character: its byte
        {QString::fromUtf8("K=\xe2\x82\xac\r"), "K=?\r"},          // outside Latin-1: a question mark
        {QString(259, QLatin1Char('x')), std::string(259, 'x')},  // the longest that fits
    };
    for (const Case& c : cases) {
        RecordingCamera camera(&option, nullptr);
        vxtest::LogCapture log;
        camera.SetBitflowSerialCommand(c.text);

        // The expected record is built from zeros with the text laid over it, so everything behind
        // the text is required to be zero.
        SerialCommand expected = zeroRecord(SerialCmdText);
        // Copies the characters without a terminator, which the zero fill supplies; for the empty
        // text nothing is copied.
        std::memcpy(expected.szText, c.bytes.data(), c.bytes.size());
        // ASSERT and not EXPECT, because the next line reads records[0].
        ASSERT_EQ(camera.records.size(), 1u) << c.bytes;
        EXPECT_TRUE(sameBytes(camera.records[0], expected)) << "record for '" << c.bytes << "'";
        EXPECT_TRUE(log.texts(QtWarningMsg).isEmpty()) << c.bytes;
    }
}

TEST_F(CommonLayer, CameraTextIsLoggedAsOneQuotedItem)
{
    RecordingCamera camera(&option, nullptr);
    vxtest::LogCapture log;
    camera.SetBitflowSerialCommand(QStringLiteral("S=0\r"));
    // Qt's debug stream puts a QString in quotes and escapes control characters, so the carriage
    // return is logged as a backslash and an r.
    EXPECT_EQ(log.texts(), QStringList{QStringLiteral("\"S=0\\r\"")});
    EXPECT_EQ(log.lines().at(0).type, QtDebugMsg);
}

TEST_F(CommonLayer, OverlongCameraTextIsCutTo259CharactersWithAWarning)
{
    RecordingCamera camera(&option, nullptr);
    vxtest::LogCapture log;
    // 300 characters are 41 too many for the limit of 259.
    camera.SetBitflowSerialCommand(QString(300, QLatin1Char('y')));

    ASSERT_EQ(camera.records.size(), 1u);
    SerialCommand expected = zeroRecord(SerialCmdText);
    // Byte 259 stays zero from zeroRecord, so the cut text is still terminated.
    std::memset(expected.szText, 'y', 259);
    EXPECT_TRUE(sameBytes(camera.records[0], expected)) << "the first 259 characters, then the terminating zero";
    EXPECT_EQ(log.texts(QtWarningMsg),
              QStringList{QStringLiteral("\"cam1\" serial command longer than 259 characters, sending the first "
                                         "259  -  CCameraBitflow::SetBitflowSerialCommand")});
}

TEST_F(CommonLayer, ClosePortCommandIsAZeroFilledCloseRecord)
{
    RecordingCamera camera(&option, nullptr);
    camera.SendClosePortCommand();
    ASSERT_EQ(camera.records.size(), 1u);
    EXPECT_TRUE(sameBytes(camera.records[0], zeroRecord(SerialCmdClose)));
}

TEST_F(CommonLayer, ClosePortCommandOnANeverOpenedPortMakesNoSerialCall)
{
    // The plain class and not RecordingCamera, so the close record goes through the real
    // ISerialCommand and would show up in the journal.
    CCameraBitflow camera(&option, nullptr);
    camera.SendClosePortCommand();
    EXPECT_FALSE(camera.serialPort.IsOpen());
    EXPECT_TRUE(fgsim::journal().empty());
}

TEST_F(CommonLayer, HostRecordReachesTheCameraOnTheBoardNumbersPort)
{
    CCameraBitflow camera(&option, nullptr);
    SerialCommand record = zeroRecord(SerialCmdText);
    // Four characters without a terminator; the zeroed record ends the string.
    std::memcpy(record.szText, "A=5\r", 4);
    camera.ISerialCommand(&record);

    EXPECT_EQ(record.nResult, 0);
    // The reply replaces the command in the same szText, so a caller that needs the sent text
    // afterwards must keep its own copy.
    EXPECT_STREQ(record.szText, "OK\r");
    EXPECT_EQ(fgsim::cameraRegister(1, 'A'), 5);
    EXPECT_EQ(fgsim::serialWrites(1), std::vector<std::string>{"A=5\r"});
    // Port 0 staying silent proves that the port was chosen by nBoardNumber, which is 1 here.
    EXPECT_TRUE(fgsim::serialWrites(0).empty());
}

TEST_F(CommonLayer, DestructionClosesAnOpenPortExactlyOnce)
{
    struct Case {
        const char* what;
        bool closeFirst;
    };
    for (const Case& c : {Case{"port open at destruction", false}, Case{"port closed before", true}}) {
        fgsim::reset();
        {
            // Lives in an inner block so that the destructor has run before the counters below are
            // read.
            auto camera = std::make_unique<CCameraBitflow>(&option, nullptr);
            // The port opens with the first text sent, not with the camera object, so a text is
            // needed before there is anything to close.
            camera->SetBitflowSerialCommand(QStringLiteral("S=0\r"));
            ASSERT_EQ(fgsim::openSerialRefs(), 1) << c.what;
            if (c.closeFirst)
                camera->SendClosePortCommand();
        }
        EXPECT_EQ(fgsim::openSerialRefs(), 0) << c.what;
        // One close in both cases: the destructor makes the call if the port is still open and
        // adds none after an explicit close.
        EXPECT_EQ(fgsim::callCount("clSerialClose"), 1) << c.what;
    }
}

// The test-pattern check both back-ends use: exactly the first six bytes, at
// most 8 bits per sample, and never past a frame's end.
TEST(TestPattern, OnlyAWholeSixByteRunFromZeroAtEightBitsOrLessPasses)
{
    struct Case {
        const char* what;
        std::vector<unsigned char> frame;
        int32_t bits;
        bool pattern;
    };
    // Each failing row breaks one condition and keeps the others valid: a differing byte, a length
    // of 5, or a depth of 12 bits with the right bytes.
    const Case cases[] = {
        {"the pattern", {0, 1, 2, 3, 4, 5, 6, 7}, 8, true},
        {"exactly six bytes", {0, 1, 2, 3, 4, 5}, 8, true},
        {"the pattern at 1 bit", {0, 1, 2, 3, 4, 5}, 1, true},
        {"byte 5 differs", {0, 1, 2, 3, 4, 6}, 8, false},
        {"byte 0 differs (an offset pattern)", {1, 2, 3, 4, 5, 6}, 8, false},
        {"byte 3 differs", {0, 1, 2, 9, 4, 5}, 8, false},
        {"too short to hold it", {0, 1, 2, 3, 4}, 8, false},
        {"wider than 8 bits", {0, 1, 2, 3, 4, 5}, 12, false},
    };
    for (const Case& c : cases) {
        // Exactly as long as the frame, so a sanitizer build sees a read past it.
        std::unique_ptr<unsigned char[]> frame(new unsigned char[c.frame.size()]);
        std::copy(c.frame.begin(), c.frame.end(), frame.get());
        EXPECT_EQ(CCameraBitflow::IsTestPattern(frame.get(), static_cast<int64_t>(c.frame.size()), c.bits), c.pattern)
            << c.what;
    }
    // Length 6 and depth 8 would pass on their own, so only the null pointer can cause the
    // refusal.
    EXPECT_FALSE(CCameraBitflow::IsTestPattern(nullptr, 6, 8));
}
