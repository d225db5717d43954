// The host library against the simulated driver: the set-up every host does
// first, the boards through the driver's own board calls, the option record
// from plain values, module loading, and what the simulator seam tells.
#include <gtest/gtest.h>

#include <QFileInfo>

#include <cstring>

#include "bfsdk/ciapi.h"
#include "bfsdk/clserial.h"
#include "boards.h"
#include "driversetup.h"
#include "exitcode.h"
#include "fgsim/control.h"
#include "moduleloading.h"
#include "optionrecord.h"
#include "sim/simulator.h"

namespace {

// Runs the host library's functions against the simulated driver inside the test process: fgsim's
// controls set up boards and inject faults on one side, and the vxhost calls are judged by their
// results and messages on the other. The simulator's settings, faults and counts are shared by the
// whole process, so the fixture resets them before and after each test. A test therefore
// configures its own boards first and relies on nothing an earlier one left behind.
class VxhostDriver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Module loading reads this variable, and the module test below sets it without clearing
        // it, so it is cleared before each test.
        qunsetenv("VXCAM_MODULE");
        fgsim::reset();
    }
    void TearDown() override { fgsim::reset(); }
};

TEST_F(VxhostDriver, PrepareAppliesTheSettingsTurnsTheJournalOffAndRefusesBadOnes)
{
    QString error;
    ASSERT_EQ(vxhost::prepareDriver(QStringLiteral("boards=3 width=64 bits=12"), &error), vxhost::ExitOk)
        << error.toStdString();
    // Board 2 is the last of the three, so this shows both that it exists and that the width
    // reached it.
    EXPECT_EQ(fgsim::boardConfig(2).width, 64);
    CiENTRY entry{};
    // A real driver call has to come after the set-up: a count of 0 proves the journal is off only
    // once there was something to record.
    ASSERT_EQ(CiSysBrdFind(0, 0, &entry), CI_OK);
    EXPECT_EQ(fgsim::callCount("CiSysBrdFind"), 0) << "the journal is off for a host's run";

    EXPECT_EQ(vxhost::prepareDriver(QStringLiteral("width=oops"), &error), vxhost::ExitUsage);
    EXPECT_TRUE(error.startsWith(QStringLiteral("--sim: "))) << error.toStdString();
    EXPECT_EQ(fgsim::boardConfig(0).width, 64) << "a refused setting changes nothing";
}

TEST_F(VxhostDriver, BoardsAreCountedAndDescribedByTheDriversBoardCalls)
{
    ASSERT_TRUE(fgsim::configure("boards=3 width=32 height=8 bits=10"));
    EXPECT_EQ(vxhost::countBoards(0), 3);
    // The search is what counts: one refused after two finds leaves two.
    fgsim::injectFault("CiSysBrdFind", CI_ERROR_NOT_FOUND, 1, 2);
    // Three boards are still configured, so the answer 2 can only come from the search itself, not
    // from the settings.
    EXPECT_EQ(vxhost::countBoards(0), 2);

    vxhost::BoardInfo info;
    QString why;
    ASSERT_TRUE(vxhost::inquireBoard(0, 1, &info, &why)) << why.toStdString();
    EXPECT_EQ(info.width, 32);
    EXPECT_EQ(info.height, 8);
    EXPECT_EQ(info.bits, 10);
    // Ten-bit samples take two bytes each: 32 * 8 * 2 = 512.
    EXPECT_EQ(info.frameBytes, 32 * 8 * 2);
    EXPECT_FALSE(vxhost::inquireBoard(0, 7, &info, &why));
    EXPECT_EQ(why, QStringLiteral("not found (status 0x204)"));
    // Board 0 exists and is found, so this failure is in the opening and needs a different message
    // from the absent board 7.
    fgsim::injectFault("CiBrdOpen", CI_ERROR_STATE);
    EXPECT_FALSE(vxhost::inquireBoard(0, 0, &info, &why));
    EXPECT_EQ(why, QStringLiteral("found but did not open (status 0x203; in use?)"));
    // Checked after a success, an absent board and a refused open, so a handle leaked on one of
    // those paths would show.
    EXPECT_EQ(fgsim::openBoardHandles(), 0) << "every inquiry closes its board";

    // Starts at 99 so that the 0 below must have been written by the call.
    uint64_t lost = 99;
    EXPECT_TRUE(vxhost::boardLostFrames(0, &lost)) << "the simulated driver counts lost frames";
    EXPECT_EQ(lost, 0u);
}

TEST_F(VxhostDriver, OptionRecordTakesTheValuesAndTheBoardsDepthWhenNoneIsGiven)
{
    ASSERT_TRUE(fgsim::configure("boards=2 bits=12"));
    // bytesPerPixel is left unset on purpose: the record then has to ask board 1 for its depth.
    vxhost::CameraValues values;
    values.cameraName = QStringLiteral("left");
    values.board = 1;
    values.boardType = 3;
    values.testMode = true;
    VX_CAMERA_OPTION record = vxhost::optionRecord(values);
    EXPECT_EQ(record.strCameraName, QStringLiteral("left"));
    EXPECT_EQ(record.nBoardNumber, 1);
    EXPECT_EQ(record.nBoardType, 3);
    EXPECT_EQ(record.nTestMode, 1);
    EXPECT_EQ(record.nPixelFormat, 1);
    EXPECT_EQ(record.nBytesPerPixel, 2) << "12-bit samples take two bytes";
    EXPECT_TRUE(record.bSendFrame);
    EXPECT_FALSE(record.bDisableSnap);

    values.board = 5;  // no such board: nothing says its depth
    // Without a depth to go by, the record falls back to one byte.
    EXPECT_EQ(vxhost::optionRecord(values).nBytesPerPixel, 1);
    values.bytesPerPixel = 4;
    EXPECT_EQ(vxhost::optionRecord(values).nBytesPerPixel, 4) << "a value given is kept";
}

TEST_F(VxhostDriver, ModuleAndCopyPluginAreFoundBesideTheProgramAndAGivenPathIsTheOnlyOneTried)
{
    vxhost::Module module;
    QString error;
    // An empty path with VXCAM_MODULE unset leaves the place beside the program.
    ASSERT_TRUE(module.load(QString(), &error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(module.path()).fileName(), vxhost::moduleFileName());

    // VXCAM_MODULE names the module; the copy plug-in is looked for on its own.
    qputenv("VXCAM_MODULE", "/nowhere/vxCam_110d.so");
    vxhost::Module copy;
    ASSERT_TRUE(copy.loadCopyPlugin(QString(), &error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(copy.path()).fileName(), vxhost::copyPluginFileName());
    vxhost::Module named;
    EXPECT_FALSE(named.load(QString(), &error));
    // The message starts with the variable's name because the path came from there; the path given
    // as an argument below gets no such prefix.
    EXPECT_EQ(error, QStringLiteral("VXCAM_MODULE: camera module /nowhere/vxCam_110d.so does not exist"));

    EXPECT_FALSE(named.loadCopyPlugin(QStringLiteral("/nowhere/copy.so"), &error));
    EXPECT_EQ(error, QStringLiteral("camera module /nowhere/copy.so does not exist"));
    // create() on a module that failed to load has to return null rather than call into it.
    EXPECT_EQ(named.create(nullptr, nullptr), nullptr) << "nothing loaded, nothing created";
}

TEST_F(VxhostDriver, TheSimulatorSaysItsRateOffsetCountsAndSerialWrites)
{
    ASSERT_TRUE(vxhost::sim::present());
    QString error;
    ASSERT_TRUE(vxhost::sim::configure(QStringLiteral("boards=2 fps=50"), &error)) << error.toStdString();
    // Changes board 1 alone; the note of board 0 below must still show the 50 frames/s set for
    // both.
    ASSERT_TRUE(vxhost::sim::configureBoard(1, QStringLiteral("fps=free offset=2"), &error)) << error.toStdString();
    EXPECT_EQ(vxhost::sim::note(0), QStringLiteral("50 frames/s"));
    EXPECT_EQ(vxhost::sim::note(1), QStringLiteral("free-running, first 2 test pattern(s) offset"));
    // The key is misspelt deliberately: an unknown key is refused with a reason, not ignored.
    EXPECT_FALSE(vxhost::sim::configure(QStringLiteral("widht=1"), &error));
    EXPECT_FALSE(error.isEmpty());
    vxhost::sim::Board board;
    EXPECT_TRUE(vxhost::sim::board(1, &board));
    EXPECT_FALSE(vxhost::sim::board(2, &board)) << "two boards: 0 and 1";

    void* port = nullptr;
    ASSERT_EQ(clSerialInit(1, &port), 0);
    // Camera Link's clSerialWrite takes a writable buffer and a length it updates, so the text is
    // copied and the size set afresh for each write.
    for (const char* text : {"S=2\r", "S=0\r", "S=2\r"}) {
        char buffer[8] = {};
        uint32_t size = uint32_t(std::strlen(text));
        std::memcpy(buffer, text, size);
        clSerialWrite(port, buffer, &size, 100);
    }
    clSerialClose(port);
    // Two of the three writes match the text; S=0 is not counted. Taking them also clears them,
    // which the second call shows.
    EXPECT_EQ(vxhost::sim::takeSerialWrites(1, QStringLiteral("S=2\r")), 2u);
    EXPECT_EQ(vxhost::sim::takeSerialWrites(1, QStringLiteral("S=2\r")), 0u) << "each write is counted once";
}

}  // namespace
