// The copy-and-signal camera as an object: construction, its meta-object, the
// one signal connection.
#include "ci_fixture.h"

#include <type_traits>

using namespace citest;

namespace {

// A delete of the class (from inside IOnNewFrame, say) would free the object
// under the operation that runs it: the one way to end it is Destroy.
static_assert(!std::is_destructible<CCameraBitflowCi>::value, "a CCameraBitflowCi ends through Destroy only");

class CiObject : public CiCameraTest
{
};

TEST_F(CiObject, NewObjectIsClosedAndDestroyingItTouchesNeitherBoardNorCamera)
{
    option.nBytesPerPixel = 2;
    option.bSendFrame = false;
    CCameraBitflowCi& cam = make();
    EXPECT_FALSE(cam.bOpened);
    EXPECT_FALSE(cam.bStarted);
    EXPECT_EQ(nullptr, cam.hBoard);
    EXPECT_EQ(nullptr, cam.pAqBuffer);
    EXPECT_EQ(nullptr, cam.pFrameBuffer);
    EXPECT_EQ(&host, cam.pHostCallback);
    EXPECT_EQ(2, cam.nBytesPerPixel);
    EXPECT_EQ(0, cam.ISnapCamera(ISnapCameraDefault));
    camera.reset();
    EXPECT_TRUE(fgsim::journal().empty());
    EXPECT_TRUE(fgsim::serialWrites(kBoard).empty());
}

TEST_F(CiObject, OnlyTestModeOneTurnsTheBadFrameTestOn)
{
    const struct {
        int nTestMode;
        bool on;
    } cases[] = {{0, false}, {1, true}, {2, false}, {-1, false}};
    for (const auto& c : cases) {
        option.nTestMode = c.nTestMode;
        EXPECT_EQ(c.on, make().bTestMode) << "nTestMode " << c.nTestMode;
    }
}

TEST_F(CiObject, MetaCastAnswersBothClassNamesWithTheRightAddresses)
{
    CCameraBitflowCi& cam = make();
    ICameraObject* asHost = &cam;
    EXPECT_STREQ("CCameraBitflowCi", cam.metaObject()->className());
    EXPECT_EQ(static_cast<void*>(&cam), cam.qt_metacast("CCameraBitflowCi"));
    EXPECT_EQ(static_cast<void*>(asHost), cam.qt_metacast("CCameraBitflow"));
    EXPECT_NE(static_cast<void*>(&cam), static_cast<void*>(asHost));
}

TEST_F(CiObject, ReopenDoesNotConnectTheSignalTwice)
{
    CCameraBitflowCi& cam = open();
    cam.ICloseCamera();
    ASSERT_EQ(1, cam.IOpenCamera());
    vxtest::LogCapture log;
    // Emitted on the owning thread the slot runs at once: once per connection.
    emit cam.sigGetFrame();
    EXPECT_EQ(1, log.count(frameLine(citext::kNotStarted)));
}

TEST_F(CiObject, DeletingThroughTheContractClosesTheBoard)
{
    ICameraObject* asHost = &open();
    ASSERT_EQ(1, fgsim::openBoardHandles());
    camera.release();
    delete asHost;
    EXPECT_EQ(0, fgsim::openBoardHandles());
    EXPECT_EQ(1, fgsim::callCount("CiBrdClose"));
}

}  // namespace
