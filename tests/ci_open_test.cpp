// Opening and closing the copy-and-signal camera: what goes to the board and the
// camera, in which order, and what every failure undoes.
#include "ci_fixture.h"

#include "boardregistry.h"

using namespace citest;

namespace {

// Drives a camera from the fixture against the simulated board layer and checks each open and
// close from three sides: the simulator's journal of driver calls, the captured log lines and the
// camera's own fields. Failures are made by naming a driver call in injectFault before the
// operation runs. The journal is cleared between steps so that each comparison sees the calls of
// one step only. The board registry is checked as well, because an entry must follow its camera
// through failed opens, reopens and destruction.
class CiOpen : public CiCameraTest
{
};

constexpr int64_t kRefused = CI_ERROR_STATE;

// Gives the calls that follow the named one, which after a failed step are its clean-up. If the
// call is absent, the result is a one-element marker and not an empty list: an empty list would
// equal the expected clean-up of CiSysBrdFind and hide that the step was never reached.
std::vector<std::string> namesAfter(const std::vector<std::string>& names, const std::string& call)
{
    const int at = indexOf(names, call);
    if (at < 0)
        return {"<" + call + " not called>"};
    // The + 1 leaves out the failing call itself; when it was the last entry, the range is empty.
    return std::vector<std::string>(names.begin() + at + 1, names.end());
}

TEST_F(CiOpen, EachFailedStepIsUndoneAndTheNextOpenStartsAgainFromTheSearch)
{
    // Each undone list runs backwards through what had succeeded. When CiAqSetup fails, the
    // callback goes first and then the board; when CiBrdOpen fails, there is no board to close
    // yet.
    const struct {
        const char* call;
        const char* text;
        std::vector<std::string> undone;
    } cases[] = {
        {"CiSysBrdFind", citext::kNotFound, {}},
        {"CiBrdOpen", citext::kNotOpened, {}},
        {"CiCallBackAdd", citext::kCallBackAddFailed, {"CiBrdClose"}},
        {"CiAqSetup", citext::kSetUpFailed, {"CiCallBackRemove", "CiBrdClose"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        fgsim::reset();
        configure("width=32 height=8 bits=8 fps=manual");
        CCameraBitflowCi& cam = make();
        // The count of 1 spends the fault on the first open, so the second open below can succeed
        // without disarming anything.
        fgsim::injectFault(c.call, kRefused, 1);
        {
            vxtest::LogCapture log;
            EXPECT_EQ(0, cam.IOpenCamera());
            // Comparing the whole list also proves that a failed open logs one critical line and
            // no second one from its clean-up.
            EXPECT_EQ(QStringList{textLine(c.text, citext::kOpen)}, log.texts(QtCriticalMsg));
        }
        EXPECT_EQ(c.undone, namesAfter(fgsim::journalNames(), c.call));
        EXPECT_FALSE(cam.bOpened);
        EXPECT_EQ(nullptr, cam.pAqBuffer);
        EXPECT_EQ(0, fgsim::openBoardHandles());

        // Without this the failed attempt's own search would sit at index 0 and the check below
        // would prove nothing about the retry.
        fgsim::clearJournal();
        EXPECT_EQ(1, cam.IOpenCamera());
        EXPECT_EQ(0, indexOf(fgsim::journalNames(), "CiSysBrdFind"));
        EXPECT_EQ(&cam, static_cast<CCameraBitflowCi*>(FindBoard(cam.hBoard)));
    }
}

TEST_F(CiOpen, TestModeTextsGoOutAndThePortClosesBeforeTheGeometryIsAsked)
{
    // Mode 0 must send nothing at all, and mode 1 exactly these two texts in this order.
    const struct {
        int nTestMode;
        std::vector<std::string> texts;
    } cases[] = {{0, {}}, {1, {"M=0\r", "S=2\r"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nTestMode);
        fgsim::reset();
        configure("width=32 height=8 bits=8 fps=manual");
        option.nTestMode = c.nTestMode;
        open();
        EXPECT_EQ(c.texts, fgsim::serialWrites(kBoard));
        EXPECT_EQ(0, fgsim::openSerialRefs());
        const auto names = fgsim::journalNames();
        // The order is checked only where texts went out. The last close must precede the first
        // inquiry, so a port reopened between the two would fail.
        if (!c.texts.empty()) {
            EXPECT_LT(lastIndexOf(names, "clSerialClose"), indexOf(names, "CiBrdInquire"));
        }
    }
}

TEST_F(CiOpen, GeometryComesFromTheBoardAndTheDepthPicksThePixelFormat)
{
    // 12 and 16 bits share format 4, and the codes do not rise with the depth: 24 bits give 2 and
    // 32 bits give 3.
    const struct {
        int bits;
        int format;
    } cases[] = {{8, 1}, {12, 4}, {16, 4}, {24, 2}, {32, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        fgsim::reset();
        configure("width=32 height=8 fps=manual bits=" + std::to_string(c.bits));
        // Rounds up to whole bytes: 12 bits give 19 / 8 = 2, so the image size expected below is
        // 32 * 8 * 2 = 512.
        const int bytes = (c.bits + 7) / 8;
        option.nBytesPerPixel = bytes;
        // Starts from 0, which is no case's result, so the check on the option record shows that
        // the open wrote the format back to it.
        option.nPixelFormat = 0;
        vxtest::LogCapture log;
        CCameraBitflowCi& cam = open();
        EXPECT_EQ(32, cam.nWidth);
        EXPECT_EQ(8, cam.nHeight);
        EXPECT_EQ(c.bits, cam.nBitsPerPixel);
        EXPECT_EQ(32 * 8 * bytes, cam.nImageSize);
        EXPECT_EQ(c.format, option.nPixelFormat);
        EXPECT_EQ(c.format, cam.nPixelFormat);
        EXPECT_TRUE(log.contains(textLine(citext::kOpened, citext::kOpen)));
        EXPECT_TRUE(log.contains(QStringLiteral("height: 8 ; width :  32 ; bit :  %1 ; imageSize :  %2  -  "
                                                "CCameraBitflowCi::IOpenCamera")
                                     .arg(c.bits)
                                     .arg(32 * 8 * bytes)));
    }
}

TEST_F(CiOpen, ReopenKeepsTheFrameBufferAndOpenWhileOpenCallsNothing)
{
    CCameraBitflowCi& cam = open();
    // Kept to compare addresses later: a buffer that moved on reopen would leave holders of the
    // old pointer with a stale one.
    uint8_t* const frameBuffer = cam.pFrameBuffer;
    ASSERT_NE(nullptr, frameBuffer);
    ASSERT_NE(nullptr, cam.pAqBuffer);
    fgsim::clearJournal();
    EXPECT_EQ(1, cam.IOpenCamera());
    EXPECT_TRUE(fgsim::journal().empty());

    cam.ICloseCamera();
    // Close drops the acquisition buffer pointer but not the frame buffer, so the two have
    // different lifetimes: one per open, the other across opens.
    EXPECT_EQ(nullptr, cam.pAqBuffer);
    EXPECT_EQ(frameBuffer, cam.pFrameBuffer);
    EXPECT_EQ(nullptr, FindBoard(cam.hBoard));
    ASSERT_EQ(1, cam.IOpenCamera());
    EXPECT_EQ(frameBuffer, cam.pFrameBuffer);
    EXPECT_NE(nullptr, cam.pAqBuffer);
}

TEST_F(CiOpen, CloseWhoseFourCallsAllFailStillEndsClosedAndUnregistered)
{
    CCameraBitflowCi& cam = open();
    // Copied before the close, since the registry check and the clean-up by hand at the end both
    // need the handle afterwards.
    const Bd board = cam.hBoard;
    for (const char* call : {"CiCallBackRemove", "CiAqCommand", "CiAqCleanUp", "CiBrdClose"})
        fgsim::injectFault(call, kRefused, 1);
    fgsim::clearJournal();
    {
        vxtest::LogCapture log;
        cam.ICloseCamera();
        const QStringList expected{textLine(citext::kCallbackRemoveFailed, citext::kClose),
                                   textLine(citext::kAbortFailed, citext::kClose),
                                   textLine(citext::kCleanUpFailed, citext::kClose),
                                   textLine(citext::kBoardCloseFailed, citext::kClose)};
        // Four warnings in call order show that a failed step is reported and the close still goes
        // on to the next one.
        EXPECT_EQ(expected, log.texts(QtWarningMsg));
    }
    EXPECT_EQ((std::vector<std::string>{"CiCallBackRemove", "CiAqCommand", "CiAqCleanUp", "CiBrdClose"}),
              fgsim::journalNames());
    EXPECT_EQ((std::vector<int>{CI_AQ_ABORT}), aqCommands());
    EXPECT_FALSE(cam.bOpened);
    EXPECT_EQ(nullptr, cam.pAqBuffer);
    EXPECT_EQ(nullptr, FindBoard(board));

    fgsim::clearJournal();
    // A second close finds the camera closed already and must not retry the calls that failed.
    cam.ICloseCamera();
    EXPECT_TRUE(fgsim::journal().empty());

    // The driver still has the board: give it back by hand.
    CiCallBackRemove(board, CI_CALLBACK_FRAME);
    CiAqCleanUp(board, 0);
    CiBrdClose(board);
}

}  // namespace

namespace {

// A failed open leaves its registry entry for later. Once another camera has
// opened a board under the same handle, that entry is the other camera's: this
// camera's clean-up of its old entry, at its next open and at its destruction,
// must leave it alone.
TEST_F(CiOpen, StaleEntryCleanUpLeavesAnotherCamerasEntryUnderTheSameHandle)
{
    // A fixed handle value lets both cameras be given the same one through setNextHandle.
    const Bd shared = reinterpret_cast<Bd>(uintptr_t(0x6000));
    CCameraBitflowCi& first = make();
    fgsim::setNextHandle(uintptr_t(shared));
    // CiAqSetup comes after the board was opened and registered, so failing here leaves an entry
    // for a board that is closed again.
    fgsim::injectFault("CiAqSetup", kRefused, 1);
    ASSERT_EQ(0, first.IOpenCamera());
    EXPECT_EQ(FindBoard(shared), static_cast<CCameraBitflow*>(&first)) << "a failed open keeps its entry";

    VX_CAMERA_OPTION other = option;
    // A board number of its own, so the two cameras share nothing but the handle value.
    other.nBoardNumber = 1;
    RecordingHost otherHost;
    CameraPointer<CCameraBitflowCi> second(new CCameraBitflowCi(&other, &otherHost));
    fgsim::setNextHandle(uintptr_t(shared));
    ASSERT_EQ(1, second->IOpenCamera());
    EXPECT_EQ(FindBoard(shared), static_cast<CCameraBitflow*>(second.get()));

    // No handle is forced this time. The reopen drops the first camera's old entry, and removing
    // it by handle alone would delete the second camera's.
    ASSERT_EQ(1, first.IOpenCamera());
    EXPECT_EQ(FindBoard(shared), static_cast<CCameraBitflow*>(second.get())) << "after the first camera's reopen";
    first.ICloseCamera();
    // Destroys the first camera, which the fixture's pointer owns, giving its destructor the same
    // chance to remove the wrong entry.
    camera.reset();
    EXPECT_EQ(FindBoard(shared), static_cast<CCameraBitflow*>(second.get())) << "after the first camera went";
    second.reset();
    EXPECT_EQ(FindBoard(shared), nullptr);
}

}  // namespace
