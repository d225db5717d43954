// The plug-in driven as a host drives it: loaded with QLibrary, used through the
// contract only, against the simulated board with frames paced by hand.
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QStringList>

#include <atomic>
#include <thread>

#include "fgsim/control.h"
#include "logcapture.h"
#include "modulehost.h"
#include "watchdog.h"

using vxtest::HostCamera;

namespace {

// These texts are matched against the end of logged lines, so each must equal the function name as
// the module logs it. A rename in the module has to be repeated here.
const char* const kOpen = "CCameraBitflowBi::IOpenCamera";
const char* const kClose = "CCameraBitflowBi::ICloseCamera";
const char* const kStart = "CCameraBitflowBi::IStartCamera";
const char* const kStop = "CCameraBitflowBi::IStopCamera";
const char* const kGetFrame = "CCameraBitflowBi::onGetFrame";

// A camera line as Qt prints it: quoted name, the text, " - " and the function.
QString camLine(const char* text, const char* function)
{
    return QStringLiteral("\"cam\" %1  -  %2").arg(QString::fromLatin1(text), QString::fromLatin1(function));
}

// Names of the journalled calls, in order, without those that begin with lower-case "cl". rfind
// with position 0 can match at the very start alone, and the match is case-sensitive, so
// "CiBrdInquire" stays in. Tests that want every call counted read fgsim::journal() directly.
std::vector<std::string> driverCalls()
{
    std::vector<std::string> out;
    for (const auto& name : fgsim::journalNames())
        if (name.rfind("cl", 0) != 0)
            out.push_back(name);
    return out;
}

// The arguments are compared as one piece of text, so "0, 512" must match down to the space. Where
// in the journal the call stands is not checked.
bool journalHas(const std::string& name, const std::string& args)
{
    for (const auto& call : fgsim::journal())
        if (call.name == name && call.args == args)
            return true;
    return false;
}

// Asks for n frames and returns once each was delivered or lost, so a test can check the results
// right after it without polling. The assertion needs a void function and on failure leaves just
// this helper: the test body carries on.
void pump(int n, int board = 0)
{
    fgsim::requestFrames(board, n);
    ASSERT_TRUE(fgsim::waitFrames(board)) << "frames asked for were neither delivered nor lost";
}

// Base of all the fixtures here. It starts each test from a reset simulator with a small
// hand-paced picture, and judges leaks by difference from the handle and thread counts noted at
// the start, not by absolute numbers.
class BiModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a plug-in that did not
        // load shows up as its load error and not as a crash on a null camera.
        ASSERT_TRUE(vxtest::Module::instance().loaded()) << vxtest::Module::instance().error().toStdString();
        fgsim::reset();
        configure("width=64 height=8 bits=8 fps=manual");
        // Taken before the test makes its first camera. Boards left open by an earlier test are
        // part of this base, so boardsLeft() is 0 when this test closed all it opened.
        m_boards = fgsim::openBoardHandles();
        m_threads = fgsim::acquisitionThreads();
    }

    // Board handles and driver threads this test left behind; an earlier test
    // in the same process may have left some on purpose.
    int boardsLeft() const { return fgsim::openBoardHandles() - m_boards; }
    int threadsLeft() const { return fgsim::acquisitionThreads() - m_threads; }

    // A test calls this again after SetUp with just the settings it wants changed, such as
    // "offset=1". A rejected text fails the test with the simulator's own message.
    void configure(const std::string& text)
    {
        std::string error;
        ASSERT_TRUE(fgsim::configure(text, &error)) << error;
    }

    // As a fixture member the capture exists before the test body starts and outlives the cameras
    // declared in it, so the lines a camera writes while it is being deleted are caught too.
    vxtest::LogCapture log;

private:
    int m_boards = 0;
    int m_threads = 0;
};

TEST_F(BiModule, CreateAndDeleteAtOnceTouchesNeitherBoardNorCamera)
{
    {
        // The inner block deletes the camera before the log is read, so the lines of its
        // destructor are part of what is compared.
        HostCamera cam;
        ASSERT_NE(cam.camera, nullptr);
        EXPECT_FALSE(cam->bOpened);
        EXPECT_FALSE(cam->bStarted);
    }
    // The whole list is compared in order, so one extra line anywhere fails the test. The first
    // two lines belong to the creation. The last two come from the delete: the destructor
    // announces itself, then its stop finds no board.
    const QStringList expected = {
        "vxCamBitflow In",
        "\"CAM110_VERSION:v2.0.1, CAM110_BUILD_DATE:2018-1-1, BITFLOW_API:BitflowBi, BITFLOW_SDK:G6\" Camera_Create",
        "CCameraBitflowBi::~CCameraBitflowBi",
        camLine(" board has not been initialized.", kStop),
    };
    EXPECT_EQ(log.texts(), expected);
    EXPECT_TRUE(fgsim::journal().empty());

    log.clear();
    vxtest::Module::instance().destroy(nullptr);
    EXPECT_TRUE(log.texts().isEmpty());
}

TEST_F(BiModule, OpenSendsSerialModeBeforeSettingUpTheBoard)
{
    struct Row {
        bool testMode;
        std::vector<std::string> texts;
    };
    // Normal mode sends one text on open, test mode two, and their order counts.
    for (const Row& row : {Row{false, {"S=0\r"}}, Row{true, {"M=0\r", "S=2\r"}}}) {
        SCOPED_TRACE(row.testMode ? "test mode" : "normal mode");
        fgsim::reset();
        configure("width=64 height=8 bits=8 fps=manual");
        HostCamera cam(0, row.testMode);
        ASSERT_EQ(cam->IOpenCamera(), 1);
        EXPECT_EQ(fgsim::serialWrites(0), row.texts);
        // The board is opened first and the callback is added last, when the buffers and the ring
        // it reports on are already set up.
        const std::vector<std::string> expected = {"BiBrdOpen",     "CiBrdInquire",     "CiBrdInquire",
                                                   "CiBrdInquire",  "CiBrdInquire",     "BiBufferAllocCam",
                                                   "BiCircAqSetup", "BiCallBackAdd"};
        EXPECT_EQ(driverCalls(), expected);
        EXPECT_TRUE(cam->bOpened);
        EXPECT_FALSE(cam->bStarted);
        EXPECT_EQ(cam->nWidth, 64);
        EXPECT_EQ(cam->nHeight, 8);
        // 64 x 8 pixels at 8 bits each make 512 bytes.
        EXPECT_EQ(cam->nImageSize, 512);
        EXPECT_EQ(cam->nFrameCount, 0u);

        fgsim::clearJournal();
        EXPECT_EQ(cam->IOpenCamera(), 1) << "a second open answers 1";
        EXPECT_TRUE(fgsim::journal().empty()) << "and calls neither the board nor the camera";
    }
}

TEST_F(BiModule, OpenRewritesPixelFormatFromBoardDepth)
{
    struct Row {
        int bits;
        int format;
    };
    // Depths 12 and 16 share format 4, yet nBitsPerPixel keeps the board's own figure, so a 12-bit
    // board reports 12 and not 16.
    for (const Row& row : {Row{8, 1}, Row{12, 4}, Row{16, 4}, Row{24, 2}, Row{32, 3}}) {
        SCOPED_TRACE(row.bits);
        fgsim::reset();
        configure("width=16 height=4 fps=manual bits=" + std::to_string(row.bits));
        HostCamera cam;
        // Starting from 0, which no row expects, proves that the open wrote the value. It is
        // written into the host's own option record as well as into the camera.
        cam.options.record.nPixelFormat = 0;
        ASSERT_EQ(cam->IOpenCamera(), 1);
        EXPECT_EQ(cam.options.record.nPixelFormat, row.format);
        EXPECT_EQ(cam->nPixelFormat, row.format);
        EXPECT_EQ(cam->nBitsPerPixel, row.bits);
    }
}

TEST_F(BiModule, FailedOpenStepIsLoggedAndLeavesNoBoard)
{
    const char* const calls[] = {"BiBrdOpen", "BiBufferAllocCam", "BiCircAqSetup", "BiCallBackAdd"};
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        fgsim::reset();
        configure("width=64 height=8 fps=manual");
        log.clear();
        HostCamera cam;
        // The fault strikes one call and is then used up: the second open further down succeeds
        // without a reset in between.
        fgsim::injectFault(call, 1);
        EXPECT_EQ(cam->IOpenCamera(), 0);
        const QString line = QStringLiteral("%1 failed for camera  \"cam\"  -  %2").arg(call, kOpen);
        EXPECT_EQ(log.count(line), 1) << log.texts().join('\n').toStdString();
        EXPECT_FALSE(cam->bOpened);
        // This holds for the later steps too. When BiCallBackAdd fails the board is already open
        // with buffers and ring set up, and the failed open has to give all of that back itself.
        EXPECT_EQ(boardsLeft(), 0);

        fgsim::clearJournal();
        cam->ICloseCamera();
        EXPECT_TRUE(driverCalls().empty()) << "a close after a failed open does nothing";
        EXPECT_EQ(cam->IOpenCamera(), 1) << "and the next open works";
    }
}

TEST_F(BiModule, CloseTakesEverythingDownAndPutsCameraBackInNormalMode)
{
    HostCamera cam;
    ASSERT_EQ(cam->IOpenCamera(), 1);
    ASSERT_EQ(cam->IStartCamera(), 1);
    pump(3);
    // Log and transcript are emptied here so that what follows holds the close alone, without the
    // texts sent by the open and the start.
    log.clear();
    fgsim::clearSerialTranscript();
    cam->ICloseCamera();

    // The first line reports the end command, not the whole close. The remaining steps follow in
    // the order they must run, and the serial text comes last, after the board is closed. Qt
    // prints the quoted string with its carriage return escaped, hence the doubled backslash.
    const QStringList expected = {
        camLine(" closed successfully.", kClose),
        camLine(" remove callback successfully.", kClose),
        camLine(" clean up successfully.", kClose),
        camLine(" buffer free successfully.", kClose),
        camLine(" board closed successfully.", kClose),
        "\"S=0\\r\"",
    };
    EXPECT_EQ(log.texts(), expected);
    EXPECT_EQ(fgsim::serialWrites(0), std::vector<std::string>{"S=0\r"});
    EXPECT_EQ(fgsim::openSerialRefs(), 0) << "the serial port is released";
    EXPECT_EQ(boardsLeft(), 0);
    EXPECT_EQ(fgsim::counters(0).outstanding, 0u);
    EXPECT_FALSE(cam->bOpened);
    EXPECT_FALSE(cam->bStarted);

    fgsim::clearJournal();
    cam->ICloseCamera();
    EXPECT_TRUE(fgsim::journal().empty()) << "a second close does nothing";
}

TEST_F(BiModule, FailedCloseStepStopsTheCloseWhereThePartsSay)
{
    struct Row {
        const char* call;
        int64_t status;
        const char* warning;   // nullptr: no warning
        bool boardReleased;
        const char* nextCall;  // the call that must not follow, or nullptr
    };
    // Each row fails one step and names the step after it, which must then not be called. The
    // statuses 65535 and 65536 sit on either side of a limit: the first still stops the close with
    // a warning, the second lets it run through to the released board.
    const Row rows[] = {
        {"BiCirControl", 1, " closed failed.", false, "BiCallBackRemove"},
        {"BiCirControl", 65535, " closed failed.", false, "BiCallBackRemove"},
        {"BiCirControl", 65536, nullptr, true, nullptr},
        {"BiCallBackRemove", 1, " remove callback failed.", false, "BiCircCleanUp"},
        {"BiCircCleanUp", 1, " clean up failed.", false, "BiBufferFree"},
        {"BiBufferFree", 1, " buffer free failed.", false, "BiBrdClose"},
        {"BiBrdClose", 1, " board closed failed.", false, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.call) + " " + std::to_string(row.status));
        fgsim::reset();
        configure("width=64 height=8 fps=manual");
        const int handlesBefore = fgsim::openBoardHandles();  // earlier rows leave boards behind on purpose
        HostCamera cam;
        ASSERT_EQ(cam->IOpenCamera(), 1);
        log.clear();
        fgsim::clearJournal();
        fgsim::clearSerialTranscript();
        fgsim::injectFault(row.call, row.status);
        cam->ICloseCamera();
        EXPECT_FALSE(cam->bOpened);
        EXPECT_FALSE(cam->bStarted);
        if (row.warning != nullptr) {
            // Comparing the full list of warnings also proves that the failed step is the last one
            // to complain.
            EXPECT_EQ(log.texts(QtWarningMsg), QStringList{camLine(row.warning, kClose)});
        } else {
            EXPECT_TRUE(log.texts(QtWarningMsg).isEmpty());
        }
        // The success line of the end command is missing for every BiCirControl row, including
        // 65536. That status gives neither a warning nor the success line, though the close goes
        // on.
        const bool endCommandFailed = std::string(row.call) == "BiCirControl";
        EXPECT_EQ(log.count(camLine(" closed successfully.", kClose)), endCommandFailed ? 0 : 1);
        // Both sides are truth values: the handle count is back at its earlier figure exactly when
        // the row says the board was released.
        EXPECT_EQ(fgsim::openBoardHandles() == handlesBefore, row.boardReleased);
        if (row.nextCall != nullptr) {
            EXPECT_EQ(fgsim::callCount(row.nextCall), 0);
        }
        EXPECT_EQ(fgsim::serialWrites(0).empty(), !row.boardReleased) << "S=0 only after the board closed";
    }
}

TEST_F(BiModule, FailedBoardCloseKeepsHandleSoTheNextCloseTriesAgain)
{
    HostCamera cam;
    ASSERT_EQ(cam->IOpenCamera(), 1);
    fgsim::injectFault("BiBrdClose", 1);
    cam->ICloseCamera();
    EXPECT_EQ(boardsLeft(), 1);
    fgsim::clearJournal();
    fgsim::clearSerialTranscript();
    cam->ICloseCamera();
    // The steps that succeeded the first time are not repeated. The second close goes straight to
    // the board, and the serial text that was held back then follows.
    EXPECT_EQ(driverCalls(), std::vector<std::string>{"BiBrdClose"});
    EXPECT_EQ(fgsim::serialWrites(0), std::vector<std::string>{"S=0\r"});
    EXPECT_EQ(boardsLeft(), 0);
}

TEST_F(BiModule, StartAppliesTriggerModeAndStartsOrResumes)
{
    HostCamera cam;
    EXPECT_EQ(cam->IStartCamera(), 0) << "not open";
    EXPECT_TRUE(log.texts().size() == 2) << "only the entry lines: a start on a closed camera logs nothing";
    ASSERT_EQ(cam->IOpenCamera(), 1);

    fgsim::clearSerialTranscript();
    fgsim::clearJournal();
    log.clear();
    // The count is read here and compared by difference, so the test does not depend on what the
    // refused start and the open did to it.
    const int starts = cam->nStartCount;
    ASSERT_EQ(cam->IStartCamera(), 1);
    EXPECT_EQ(fgsim::serialWrites(0), std::vector<std::string>{"M=1\r"});
    // The first argument tells the commands apart: 0 for this first start, 2 for the stop and 3
    // for the start after a stop. The second is 512 in all three.
    EXPECT_TRUE(journalHas("BiCirControl", "0, 512"));
    EXPECT_TRUE(log.contains(camLine(" start successfully.", kStart)));
    EXPECT_TRUE(cam->bStarted);
    EXPECT_EQ(cam->nCurTriggerMode, 1);
    EXPECT_EQ(cam->nStartCount, starts + 1);

    fgsim::clearJournal();
    fgsim::clearSerialTranscript();
    EXPECT_EQ(cam->IStartCamera(), 1);
    EXPECT_TRUE(fgsim::journal().empty()) << "started with the same mode: nothing to do";

    cam->nTriggerMode = 3;
    EXPECT_EQ(cam->IStartCamera(), 1);
    EXPECT_EQ(fgsim::serialWrites(0), std::vector<std::string>{"M=0\r"});
    EXPECT_EQ(fgsim::callCount("BiCirControl"), 0) << "running: the mode changes, no command";
    EXPECT_EQ(cam->nCurTriggerMode, 3);
    // Three starts succeeded but the count rose by two: the repeated start with an unchanged mode
    // is not counted, the change from mode 1 to mode 3 is.
    EXPECT_EQ(cam->nStartCount, starts + 2);

    log.clear();
    cam->IStopCamera();
    EXPECT_TRUE(journalHas("BiCirControl", "2, 512"));
    EXPECT_TRUE(log.contains(camLine(" stopped successfully.", kStop)));
    EXPECT_FALSE(cam->bStarted);
    EXPECT_EQ(cam->nCurTriggerMode, 0);

    fgsim::clearSerialTranscript();
    cam->nTriggerMode = 7;
    EXPECT_EQ(cam->IStartCamera(), 1);
    EXPECT_TRUE(fgsim::serialWrites(0).empty()) << "mode 7 has no text";
    EXPECT_TRUE(journalHas("BiCirControl", "3, 512")) << "a start after a stop resumes";
}

TEST_F(BiModule, StopOnOpenCameraOnlyAsksTheStatus)
{
    HostCamera cam;
    cam->IStopCamera();
    EXPECT_TRUE(log.contains(camLine(" board has not been initialized.", kStop)));
    ASSERT_EQ(cam->IOpenCamera(), 1);
    fgsim::clearJournal();
    // The camera is open but not started, so the stop finds nothing to pause: it asks for the
    // status, sends no BiCirControl and leaves the camera open.
    cam->IStopCamera();
    EXPECT_EQ(driverCalls(), std::vector<std::string>{"BiControlStatusGet"});
    EXPECT_TRUE(cam->bOpened);
}

TEST_F(BiModule, AcquisitionEndedOutsideIsReportedByStartOrStopAndTheBoardKeptForClose)
{
    for (const char* const finder : {kStop, kStart}) {
        SCOPED_TRACE(finder);
        fgsim::reset();
        log.clear();
        HostCamera cam;
        ASSERT_EQ(cam->IOpenCamera(), 1);
        // This compares pointers, not text. It works because the loop takes its values from the
        // same two constants.
        const bool byStart = finder == kStart;
        // The start case must leave the camera unstarted. A start on a camera already running in
        // the same mode returns 1 without a driver call, so it could not notice that the
        // acquisition had ended.
        if (!byStart) {
            ASSERT_EQ(cam->IStartCamera(), 1);
        }
        fgsim::endAcquisitionOutside(0);
        if (byStart)
            EXPECT_EQ(cam->IStartCamera(), 0) << "an open camera whose acquisition ended cannot start";
        else
            cam->IStopCamera();
        EXPECT_TRUE(log.contains(camLine(" has been closed with unknown issue.", finder)));
        EXPECT_FALSE(cam->bOpened);
        EXPECT_FALSE(cam->bStarted);
        // Here bOpened is false while the board handle is still held, so the two must not be taken
        // for the same thing. The close below goes by the handle and releases it.
        EXPECT_EQ(boardsLeft(), 1);
        EXPECT_EQ(cam->IStartCamera(), 0);
        cam->ICloseCamera();
        EXPECT_EQ(boardsLeft(), 0);
    }
}

TEST_F(BiModule, HardStartFailureRemovesCallbackBeforeFreeingBuffers)
{
    HostCamera cam;
    ASSERT_EQ(cam->IOpenCamera(), 1);
    fgsim::clearJournal();
    fgsim::injectFault("BiCirControl", 1);
    EXPECT_EQ(cam->IStartCamera(), 0);
    EXPECT_TRUE(log.contains(camLine(" start failed.", kStart)));
    // The callback goes first, so that no frame can be handed over from a buffer already freed.
    // The failed BiCirControl appears once: the teardown does not send an end command after it,
    // and unlike a failed close it runs on to the board close.
    const std::vector<std::string> expected = {"BiControlStatusGet", "BiCirControl", "BiCallBackRemove",
                                               "BiCircCleanUp",      "BiBufferFree", "BiBrdClose"};
    EXPECT_EQ(driverCalls(), expected);
    EXPECT_FALSE(cam->bOpened);
    EXPECT_EQ(boardsLeft(), 0);
    EXPECT_EQ(cam->IOpenCamera(), 1) << "a new open makes the camera usable again";
}

TEST_F(BiModule, FramesReachHostInOrderWithTheirMembersSet)
{
    HostCamera cam;
    ASSERT_EQ(cam->IOpenCamera(), 1);
    ASSERT_EQ(cam->IStartCamera(), 1);
    pump(20);
    const auto frames = cam.recorder.frames();
    ASSERT_EQ(frames.size(), 20u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(frames[i].inCallback);
        EXPECT_NE(frames[i].data, nullptr);
        // The count is one-based and already raised when the host is called, so the first frame
        // shows 1.
        EXPECT_EQ(frames[i].frameCount, i + 1);
        EXPECT_EQ(frames[i].imageSize, 512);
        // Stamps are compared with the one before, so the test does not rely on where the
        // numbering starts.
        if (i > 0) {
            EXPECT_EQ(frames[i].sequence, frames[i - 1].sequence + 1) << "frames in order, none skipped";
        }
    }
    EXPECT_FALSE(cam->bInCallback);
    EXPECT_EQ(fgsim::counters(0).lost, 0u);
    EXPECT_EQ(fgsim::counters(0).outstanding, 0u);
}

TEST_F(BiModule, SendFrameSwitchesHoldFramesBackAndLetThemThrough)
{
    HostCamera cam;
    cam.options.record.bSendFrame = false;
    // The switch has to be in the record when the camera is created, so the camera made by
    // HostCamera is deleted and a second one is created from the changed record.
    cam.destroy();
    cam.camera = vxtest::Module::instance().create(&cam.options.record, &cam.recorder);
    ASSERT_EQ(cam->IOpenCamera(), 1);
    ASSERT_EQ(cam->IStartCamera(), 1);
    pump(3);
    EXPECT_EQ(cam.recorder.count(), 0);
    // Frames held back are not counted, though they were taken from the board.
    EXPECT_EQ(cam->nFrameCount, 0u);
    EXPECT_NE(cam->pFrameData, nullptr) << "the frame address follows every frame";
    cam->IEnableSendFrame();
    pump(1);
    EXPECT_EQ(cam.recorder.count(), 1);
    cam->IDisableSendFrame();
    pump(2);
    EXPECT_EQ(cam.recorder.count(), 1);
}

// Adds nothing to its base: the separate name groups the bad-frame tests in the results.
class BiTestMode : public BiModule
{
};

TEST_F(BiTestMode, GoodTestFrameSwitchesToTriggerModeAndIsNotDelivered)
{
    HostCamera cam(0, true);
    ASSERT_EQ(cam->IOpenCamera(), 1);
    ASSERT_EQ(cam->IStartCamera(), 1);
    // Drops the texts sent by the open and the start, so the S=0 found below can come from the
    // test frame alone.
    fgsim::clearSerialTranscript();
    log.clear();
    pump(1);
    EXPECT_TRUE(log.contains(camLine("  Frame data test finished.", kGetFrame)));
    EXPECT_TRUE(log.contains("image is ok, set trig mode"));
    EXPECT_TRUE(log.contains(camLine("  in test mode.", kGetFrame)));
    EXPECT_EQ(fgsim::serialWrites(0), std::vector<std::string>{"S=0\r"});
    EXPECT_EQ(cam.recorder.count(), 0);
    pump(2);
    EXPECT_EQ(cam.recorder.count(), 2);
    EXPECT_EQ(fgsim::serialWrites(0).size(), 1u) << "S=0 only once";
}

TEST_F(BiTestMode, OffsetTestFrameReconnectsOnTheOwningThread)
{
    configure("offset=1");
    HostCamera cam(0, true);
    ASSERT_EQ(cam->IOpenCamera(), 1);
    ASSERT_EQ(cam->IStartCamera(), 1);
    pump(1);
    EXPECT_TRUE(log.contains(camLine(" image is offset.", "CCameraBitflowBi::PictureIsOffSetInTestMode")));
    EXPECT_TRUE(log.contains("\"cam  onGetFrame : emit SigReconnectCamera***********\"  -  "
                             "CCameraBitflowBi::OutPutDebugInfo"));
    EXPECT_TRUE(log.contains("\"cam\"  has detected bad frame.  Will reconnect camera and do detecting again.  -  "
                             "CCameraBitflowBi::onGetFrame"));
    EXPECT_FALSE(cam->bStarted);

    // No events have run since the bad frame, so the reconnect is still queued and this second
    // frame meets a stopped camera.
    pump(1);
    EXPECT_TRUE(log.contains(camLine(" not started", kGetFrame))) << "frames before the reconnect are refused";
    EXPECT_EQ(log.countContaining("will reconnect again."), 0) << "the reconnect waits for the event loop";

    ASSERT_TRUE(vxtest::processEventsUntil([&] { return cam->bStarted; }));
    EXPECT_TRUE(log.contains(camLine(" went wrong. will reconnect again.", "CCameraBitflowBi::ReconnectCamera")));
    pump(1);
    EXPECT_TRUE(log.contains(camLine("  Frame data test finished.", kGetFrame))) << "tested again after reconnect";
    pump(1);
    // Four frames were asked for: the first was bad, the second refused, the third passed the test
    // after the reconnect, and the fourth is the one the host got.
    EXPECT_EQ(cam.recorder.count(), 1);
}

TEST_F(BiTestMode, DeepFramesNeverPassTheTest)
{
    // No offset is set, so the depth alone makes the frame count as offset.
    configure("bits=16");
    HostCamera cam(0, true);
    ASSERT_EQ(cam->IOpenCamera(), 1);
    ASSERT_EQ(cam->IStartCamera(), 1);
    pump(1);
    EXPECT_TRUE(log.contains(camLine(" image is offset.", "CCameraBitflowBi::PictureIsOffSetInTestMode")));
    EXPECT_EQ(cam.recorder.count(), 0);
}

TEST_F(BiTestMode, FrameTooSmallForThePatternCountsAsOffset)
{
    configure("width=2 height=2 bits=8");
    HostCamera cam(0, true);
    ASSERT_EQ(cam->IOpenCamera(), 1);
    ASSERT_EQ(cam->IStartCamera(), 1);
    pump(1);
    EXPECT_TRUE(log.contains(camLine(" image is offset.", "CCameraBitflowBi::PictureIsOffSetInTestMode")));
}

TEST_F(BiTestMode, WithoutEventLoopTheThirdTestedFrameGivesUp)
{
    configure("offset=100");
    HostCamera cam(0, true);
    ASSERT_EQ(cam->IOpenCamera(), 1);
    ASSERT_EQ(cam->IStartCamera(), 1);
    // Two bad frames, each followed by a start from the host in place of the reconnect, whose
    // queued call cannot run because no events are processed. The frame after the loop is the
    // third bad one and reaches the limit.
    for (int i = 0; i < 2; ++i) {
        pump(1);
        EXPECT_FALSE(cam->bStarted);
        ASSERT_EQ(cam->IStartCamera(), 1) << "the host restarts the waiting camera";
    }
    log.clear();
    pump(1);
    EXPECT_TRUE(log.contains("\"cam\"  bad image exceed  3  frame. Please calibrate camera and start app again.  -  "
                             "CCameraBitflowBi::onGetFrame"));
    pump(2);
    // After giving up, the camera answers every further frame with this line: two frames pumped,
    // two lines.
    EXPECT_EQ(log.count(camLine(" is busying for testing IS", kGetFrame)), 2);
    EXPECT_EQ(cam.recorder.count(), 0);
}

TEST_F(BiTestMode, HostCloseBeforeTheReconnectRunsKeepsTheCameraClosed)
{
    configure("offset=1");
    HostCamera cam(0, true);
    ASSERT_EQ(cam->IOpenCamera(), 1);
    ASSERT_EQ(cam->IStartCamera(), 1);
    pump(1);
    cam->ICloseCamera();
    // Waiting for this line proves that the queued reconnect really ran. Without it the checks
    // below would pass simply because nothing had happened yet.
    ASSERT_TRUE(vxtest::processEventsUntil([&] { return log.countContaining("will reconnect again.") > 0; }));
    EXPECT_FALSE(cam->bOpened);
    EXPECT_EQ(boardsLeft(), 0);
}

// Free-running boards: the mends that keep the module from hanging or touching
// freed memory while frames keep arriving. Each body runs under a watchdog, on a
// thread that owns the camera and runs its events.
class BiFreeRunning : public BiModule
{
protected:
    void SetUp() override
    {
        // The base has to run first: it resets the simulator and sets hand pacing, which would
        // otherwise undo the free-running setting.
        BiModule::SetUp();
        configure("width=64 height=16 fps=free");
    }
};

TEST_F(BiFreeRunning, ReconnectCompletesWhileFramesKeepComing)
{
    configure("offset=1");
    vxtest::runWithWatchdog("reconnect under a free-running board", [&] {
        HostCamera cam(0, true);
        ASSERT_EQ(cam->IOpenCamera(), 1);
        ASSERT_EQ(cam->IStartCamera(), 1);
        // Fifty frames at the host mean the test was passed after the reconnect, and the single
        // reconnect line below shows that frames arriving in between did not queue more of them.
        EXPECT_TRUE(vxtest::processEventsUntil([&] { return cam.recorder.count() >= 50; }));
        EXPECT_EQ(log.countContaining("will reconnect again."), 1);
    });
}

TEST_F(BiFreeRunning, CloseFromAnotherThreadWhileFramesStreamDoesNotHang)
{
    vxtest::runWithWatchdog("close while streaming", [&] {
        HostCamera cam;
        ASSERT_EQ(cam->IOpenCamera(), 1);
        ASSERT_EQ(cam->IStartCamera(), 1);
        EXPECT_TRUE(vxtest::processEventsUntil([&] { return cam.recorder.count() >= 20; }));
        // While the closer works, the owning thread waits in join and runs no events, so a close
        // that needed the owner's event loop would hang here and be caught by the watchdog.
        std::thread closer([&] { cam->ICloseCamera(); });
        closer.join();
        EXPECT_FALSE(cam->bOpened);
    });
    EXPECT_EQ(boardsLeft(), 0);
    EXPECT_EQ(threadsLeft(), 0);
}

TEST_F(BiFreeRunning, CloseFromInsideOnNewFrameDoesNotHang)
{
    vxtest::runWithWatchdog("close inside IOnNewFrame", [&] {
        HostCamera cam;
        std::atomic<bool> closed{false};
        cam.recorder.onFrame = [&](ICameraObject* camera) {
            // The handler runs on the driver's thread. The exchange lets the first frame alone
            // call the close, so frames that still arrive do not start another.
            if (!closed.exchange(true))
                camera->ICloseCamera();
        };
        ASSERT_EQ(cam->IOpenCamera(), 1);
        ASSERT_EQ(cam->IStartCamera(), 1);
        // The close ends on the driver's thread: read bOpened once that thread is gone.
        EXPECT_TRUE(vxtest::processEventsUntil([&] { return boardsLeft() == 0 && threadsLeft() == 0; }));
        EXPECT_FALSE(cam->bOpened);
    });
    EXPECT_EQ(threadsLeft(), 0);
}

TEST_F(BiFreeRunning, PauseFailureWhileStreamingTearsDownWithoutHang)
{
    vxtest::runWithWatchdog("failed pause while streaming", [&] {
        HostCamera cam;
        ASSERT_EQ(cam->IOpenCamera(), 1);
        ASSERT_EQ(cam->IStartCamera(), 1);
        EXPECT_TRUE(vxtest::processEventsUntil([&] { return cam.recorder.count() >= 10; }));
        // Injected after the start, so the fault meets the pause command of the stop and not the
        // start command. A failed pause does not leave the camera open: it is torn down and the
        // board released.
        fgsim::injectFault("BiCirControl", 2);
        cam->IStopCamera();
        EXPECT_TRUE(log.contains(camLine(" stopped failed.", kStop)));
        EXPECT_FALSE(cam->bOpened);
    });
    EXPECT_EQ(boardsLeft(), 0);
}

TEST_F(BiFreeRunning, DeleteWhileFramesArriveAtFullRateDoesNotHang)
{
    vxtest::runWithWatchdog("delete while streaming", [&] {
        for (int i = 0; i < vxtest::scaled(20, 4); ++i) {
            // Each round ends with the block deleting a camera that is still streaming, with no
            // stop or close before it, so the destructor has to do all of that against arriving
            // frames.
            HostCamera cam;
            ASSERT_EQ(cam->IOpenCamera(), 1);
            ASSERT_EQ(cam->IStartCamera(), 1);
            EXPECT_TRUE(vxtest::processEventsUntil([&] { return cam.recorder.count() >= 5; }));
        }
    });
    EXPECT_EQ(boardsLeft(), 0);
    EXPECT_EQ(threadsLeft(), 0);
}

}  // namespace

namespace {

// The per-frame debug line is built once per open and written whole: every
// frame's line reads exactly as a message stream would have written it, and a
// camera renamed between opens is named anew.
TEST_F(BiModule, FrameDebugLineIsTheSameLineForEveryFrameAndFollowsARename)
{
    // Filter rules hold for the whole process, so they are set back at the end of the test. The
    // rule turns on the debug lines that are counted here.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=true"));
    HostCamera cam;
    ASSERT_EQ(cam->IOpenCamera(), 1);
    ASSERT_EQ(cam->IStartCamera(), 1);
    pump(3);
    EXPECT_EQ(log.count(QStringLiteral("\"cam\"  got frame.  -  CCameraBitflowBi::onGetFrame")), 3);
    cam->ICloseCamera();
    // The same camera object is opened again after the change, so the new name must be read at the
    // open and not kept from the creation. The quotes inside the name check that it is escaped as
    // Qt would print it.
    cam.options.record.strCameraName = QStringLiteral("left \"eye\"");
    ASSERT_EQ(cam->IOpenCamera(), 1);
    ASSERT_EQ(cam->IStartCamera(), 1);
    pump(1);
    EXPECT_EQ(log.count(QStringLiteral("\"left \\\"eye\\\"\"  got frame.  -  CCameraBitflowBi::onGetFrame")), 1);
    QLoggingCategory::setFilterRules(QString());
}

}  // namespace
