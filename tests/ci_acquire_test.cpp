// Start, stop and snap of the copy-and-signal camera: the commands and camera
// texts each sends from each trigger mode, and the state it leaves.
#include "ci_fixture.h"

using namespace citest;

namespace {

// Each test brings the camera to a known state, calls forget() and then makes the one call under
// test, so the commands and texts it compares come from that call alone. Skipping forget() would
// mix in what open and start sent.
class CiAcquire : public CiCameraTest
{
protected:
    // Forget what the driver and the camera saw so far.
    static void forget()
    {
        fgsim::clearJournal();
        fgsim::clearSerialTranscript();
    }

    static std::vector<std::string> texts() { return fgsim::serialWrites(kBoard); }
};

using Commands = std::vector<int>;
using Texts = std::vector<std::string>;

TEST_F(CiAcquire, StartResetsSendsTheModeTextThenStartsAndASecondStartSendsNothing)
{
    // Mode 1 is started with M=1, modes 2 and 3 with M=0, and mode 5 without a text. The reset and
    // the grab are sent in all four.
    const struct {
        int mode;
        Texts texts;
    } cases[] = {{1, {"M=1\r"}}, {2, {"M=0\r"}}, {3, {"M=0\r"}}, {5, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        fgsim::reset();
        configure("width=32 height=8 bits=8 fps=manual");
        CCameraBitflowCi& cam = open();
        cam.nTriggerMode = c.mode;
        forget();
        EXPECT_EQ(1, cam.IStartCamera());
        EXPECT_EQ((Commands{CI_AQ_RESET, CI_AQ_GRAB}), aqCommands());
        EXPECT_EQ(c.texts, texts());
        EXPECT_EQ(0, fgsim::openSerialRefs());
        const auto names = fgsim::journalNames();
        // The first acquisition command is the reset and the last is the grab, so these two checks
        // place the whole serial exchange between them: the port is closed again before frames can
        // start. Mode 5 writes nothing and has no such order to check.
        if (!c.texts.empty()) {
            EXPECT_LT(indexOf(names, "CiAqCommand"), indexOf(names, "clSerialWrite"));
            EXPECT_LT(lastIndexOf(names, "clSerialClose"), lastIndexOf(names, "CiAqCommand"));
        }
        EXPECT_TRUE(cam.bStarted);
        EXPECT_EQ(c.mode, cam.nCurTriggerMode);

        forget();
        // The mode is unchanged, so the second start answers 1 without a single driver call, and
        // nStartCount stays 0.
        EXPECT_EQ(1, cam.IStartCamera());
        EXPECT_TRUE(fgsim::journal().empty());
        EXPECT_EQ(0, cam.nStartCount);
    }
}

TEST_F(CiAcquire, StartInAnotherModeWhileStartedSwitchesTheCamera)
{
    CCameraBitflowCi& cam = open();
    ASSERT_EQ(1, cam.IStartCamera());
    // Unlike a repeated start in the same mode, this goes through the full sequence again, with no
    // stop command before the reset.
    cam.nTriggerMode = 2;
    forget();
    EXPECT_EQ(1, cam.IStartCamera());
    EXPECT_EQ((Commands{CI_AQ_RESET, CI_AQ_GRAB}), aqCommands());
    EXPECT_EQ(Texts{"M=0\r"}, texts());
    EXPECT_EQ(2, cam.nCurTriggerMode);
}

TEST_F(CiAcquire, StartRefusedWhenClosedOrWhenTheResetFails)
{
    CCameraBitflowCi& cam = make();
    EXPECT_EQ(0, cam.IStartCamera());
    EXPECT_TRUE(fgsim::journal().empty());

    ASSERT_EQ(1, cam.IOpenCamera());
    // Injected after the open, so that the start's reset is the command that fails. The start
    // gives up there: no mode text, no grab, and bStarted stays false.
    fgsim::injectFault("CiAqCommand", CI_ERROR_STATE, 1);
    forget();
    vxtest::LogCapture log;
    EXPECT_EQ(0, cam.IStartCamera());
    EXPECT_EQ(QStringList{textLine(citext::kResetFailed, citext::kStart)}, log.texts(QtWarningMsg));
    EXPECT_EQ(Commands{CI_AQ_RESET}, aqCommands());
    EXPECT_TRUE(texts().empty());
    EXPECT_FALSE(cam.bStarted);
}

TEST_F(CiAcquire, StopSendsTheStopCommandOnlyWhenStartedAndAFailureStillStops)
{
    CCameraBitflowCi& cam = open();
    // 7 serves as a marker. A stop that does its work sets the mode to 0, so finding 7 afterwards
    // shows that stopping a camera that was not started returned before touching the state.
    cam.nCurTriggerMode = 7;
    forget();
    cam.IStopCamera();
    EXPECT_TRUE(fgsim::journal().empty());
    EXPECT_EQ(7, cam.nCurTriggerMode);

    cam.nCurTriggerMode = 0;
    // The failing pass comes second, so its start also shows that a camera can be started again
    // after a stop.
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        ASSERT_EQ(1, cam.IStartCamera());
        // Set between start and stop, so that the stop command meets the fault. It is sent once
        // and not repeated, and the camera counts as stopped although the driver refused.
        if (fails)
            fgsim::injectFault("CiAqCommand", CI_ERROR_STATE, 1);
        forget();
        vxtest::LogCapture log;
        cam.IStopCamera();
        EXPECT_EQ(Commands{CI_AQ_STOP}, aqCommands());
        EXPECT_EQ(fails ? QStringList{textLine(citext::kStopFailed, citext::kStop)} : QStringList{},
                  log.texts(QtWarningMsg));
        EXPECT_FALSE(cam.bStarted);
        EXPECT_EQ(0, cam.nCurTriggerMode);
    }
}

TEST_F(CiAcquire, SnapFromEachModeSendsWhatThatModeNeedsEveryTime)
{
    // A snap in mode 1 moves the camera to mode 4, so the second one needs neither reset nor text.
    // Modes 2 and 3 stay as they are, and therefore send the reset and M=1 before every snap. Mode
    // 4 sends the snap command alone from the first.
    const struct {
        int mode;
        Commands first;
        Texts firstTexts;
        Commands second;
        Texts secondTexts;
        int modeAfter;
    } cases[] = {
        {1, {CI_AQ_RESET, CI_AQ_SNAP}, {"M=1\r"}, {CI_AQ_SNAP}, {}, 4},
        {2, {CI_AQ_RESET, CI_AQ_SNAP}, {"M=1\r"}, {CI_AQ_RESET, CI_AQ_SNAP}, {"M=1\r"}, 2},
        {3, {CI_AQ_RESET, CI_AQ_SNAP}, {"M=1\r"}, {CI_AQ_RESET, CI_AQ_SNAP}, {"M=1\r"}, 3},
        {4, {CI_AQ_SNAP}, {}, {CI_AQ_SNAP}, {}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        fgsim::reset();
        configure("width=32 height=8 bits=8 fps=manual");
        CCameraBitflowCi& cam = open();
        cam.nTriggerMode = c.mode;
        cam.nFrameLimit = 10;  // mode 3 limits snaps by it
        // Snaps are refused on a camera that is not started, so the start comes first, and the
        // forget() after it drops the start's own reset, text and grab.
        ASSERT_EQ(1, cam.IStartCamera());

        forget();
        EXPECT_EQ(1, cam.ISnapCamera(ISnapCameraDefault));
        EXPECT_EQ(c.first, aqCommands());
        EXPECT_EQ(c.firstTexts, texts());
        EXPECT_EQ(0, fgsim::openSerialRefs());

        forget();
        EXPECT_EQ(1, cam.ISnapCameraDefault());  // the contract's way in reaches the same snap
        EXPECT_EQ(c.second, aqCommands());
        EXPECT_EQ(c.secondTexts, texts());
        EXPECT_EQ(c.modeAfter, cam.nCurTriggerMode);
        EXPECT_TRUE(cam.bStarted);
    }
}

TEST_F(CiAcquire, SnapRefusedByTheContractCheckSendsNothing)
{
    // Each row breaks one condition. The last leaves nFrameLimit untouched, where the test above
    // raises it to 10 to let two snaps through in mode 3.
    const struct {
        const char* why;
        bool start;
        bool disableSnap;
        int mode;
    } cases[] = {
        {"not started", false, false, 1},
        {"snaps disabled", true, true, 1},
        {"mode 3 at its frame limit", true, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fgsim::reset();
        configure("width=32 height=8 bits=8 fps=manual");
        // Written in every pass, so that the second row's true does not carry over to the third,
        // and before open(), so that the camera is opened with it.
        option.bDisableSnap = c.disableSnap;
        CCameraBitflowCi& cam = open();
        cam.nTriggerMode = c.mode;
        if (c.start) {
            ASSERT_EQ(1, cam.IStartCamera());
        }
        forget();
        EXPECT_EQ(0, cam.ISnapCamera(ISnapCameraDefault));
        EXPECT_TRUE(fgsim::journal().empty());
    }
}

TEST_F(CiAcquire, FailingOneFrameCommandIsReportedAndTheSnapStillAnswersOne)
{
    CCameraBitflowCi& cam = open();
    // In mode 4 a snap sends only its own command, with no reset ahead of it that could use up the
    // injected fault. The warning is then the one sign of the failure, as the answer is still 1.
    cam.nTriggerMode = 4;
    ASSERT_EQ(1, cam.IStartCamera());
    fgsim::injectFault("CiAqCommand", CI_ERROR_STATE, 1);
    vxtest::LogCapture log;
    EXPECT_EQ(1, cam.ISnapCamera(ISnapCameraDefault));
    EXPECT_EQ(QStringList{textLine(citext::kSnapFailed, citext::kSnap)}, log.texts(QtWarningMsg));
}

}  // namespace
