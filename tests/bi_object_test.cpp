// The circular-buffer back-end's object seen from inside the module: its
// meta-object, its frame callback fed by hand, and the registry it keeps.
#include <gtest/gtest.h>

#include <QMetaMethod>

#include <thread>
#include <type_traits>

#include "boardregistry.h"
#include "camerabitflowbi.h"
#include "fgsim/control.h"
#include "logcapture.h"
#include "modulehost.h"
#include "watchdog.h"

namespace {

// The one way to end the object is Destroy, what Camera_Delete calls.
static_assert(!std::is_destructible<CCameraBitflowBi>::value, "a CCameraBitflowBi ends through Destroy only");

// The simulated driver is reset and configured anew before each test. The options, recorder and
// log are fixture members while each camera is a local of the test body, so the camera is
// destroyed first and the option and recorder pointers it was given stay valid for its whole life.
class BiObject : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fgsim::reset();
        std::string error;
        ASSERT_TRUE(fgsim::configure("width=32 height=4 bits=8 fps=manual", &error)) << error;
    }
    vxtest::Options options;
    vxtest::FrameRecorder recorder;
    vxtest::LogCapture log;
};

TEST_F(BiObject, MetaObjectHasTwoSignalsThenTwoSlotsAndCastsToEachBase)
{
    CameraPointer<CCameraBitflowBi> owned(new CCameraBitflowBi(&options.record, &recorder));
    CCameraBitflowBi& camera = *owned;
    const QMetaObject* meta = camera.metaObject();
    EXPECT_STREQ(meta->className(), "CCameraBitflowBi");
    EXPECT_EQ(meta->superClass(), &QObject::staticMetaObject);
    // methodOffset() skips the methods inherited from QObject, so first + 0 and first + 1 are the
    // signals and first + 2 and first + 3 the slots. A signal or slot added, removed or reordered
    // in the class fails here until the list below follows it.
    const int first = meta->methodOffset();
    ASSERT_EQ(meta->methodCount() - first, 4);
    const char* const signatures[] = {"SigReconnectCamera()", "SigSetBitflowSerialCommand(QString)",
                                      "OnSlotReconnectCamera()", "OnSlotSetBitflowSerialCommand(QString)"};
    for (int i = 0; i < 4; ++i) {
        const QMetaMethod method = meta->method(first + i);
        EXPECT_EQ(method.methodSignature(), QByteArray(signatures[i]));
        EXPECT_EQ(method.methodType(), i < 2 ? QMetaMethod::Signal : QMetaMethod::Slot);
    }
    // qt_metacast returns an untyped pointer, so it must already be adjusted to the base asked
    // for. The expected addresses are therefore converted to the base first and to void* last,
    // which also holds for a base that does not lie at the start of the object.
    ICameraObject* contract = &camera;
    EXPECT_EQ(camera.qt_metacast("CCameraBitflow"), static_cast<void*>(contract));
    EXPECT_EQ(camera.qt_metacast("CCameraBitflowBi"), static_cast<void*>(&camera));
    EXPECT_EQ(camera.qt_metacast("QObject"), static_cast<void*>(static_cast<QObject*>(&camera)));
    EXPECT_EQ(camera.nCirState, 1);
    EXPECT_TRUE(camera.bTestPending);
}

TEST_F(BiObject, OnlyTestModeOneTurnsTheTestOn)
{
    // 2 and -1 are the telling values: a plain nonzero check would take them for on. The mode goes
    // into the record before each construction because the flag is read right after the
    // constructor.
    for (int mode : {0, 1, 2, -1}) {
        options.record.nTestMode = mode;
        CameraPointer<CCameraBitflowBi> owned(new CCameraBitflowBi(&options.record, &recorder));
        CCameraBitflowBi& camera = *owned;
        EXPECT_EQ(camera.bTestMode, mode == 1) << mode;
    }
}

TEST_F(BiObject, SerialSignalFromAnotherThreadWaitsForTheOwnersEventLoop)
{
    CameraPointer<CCameraBitflowBi> owned(new CCameraBitflowBi(&options.record, &recorder));
    CCameraBitflowBi& camera = *owned;
    // join() returns only once the emit is over, so the empty transcript on the next line proves
    // that the slot did not run directly in the emitting thread. The write appears only when this
    // thread, which made the camera, processes its events.
    std::thread([&] { emit camera.SigSetBitflowSerialCommand("S=0\r"); }).join();
    EXPECT_TRUE(fgsim::serialWrites(0).empty());
    ASSERT_TRUE(vxtest::processEventsUntil([] { return !fgsim::serialWrites(0).empty(); }));
    EXPECT_EQ(fgsim::serialWrites(0), std::vector<std::string>{"S=0\r"});
}

TEST_F(BiObject, CallbackWithNullPixelsOrWithoutItsCameraStillHandsTheBufferBack)
{
    CameraPointer<CCameraBitflowBi> owned(new CCameraBitflowBi(&options.record, &recorder));
    CCameraBitflowBi& camera = *owned;
    ASSERT_EQ(camera.IOpenCamera(), 1);
    ASSERT_EQ(camera.IStartCamera(), 1);
    log.clear();
    // Cleared after open and start, so that the call count at the end covers the two callbacks fed
    // by hand and nothing else.
    fgsim::clearJournal();

    BiCirHandle empty{};
    CCameraBitflowBi::BiCallBackFunc(camera.hBoard, &camera.stBufArray, empty, camera.CallbackUserData());
    EXPECT_EQ(recorder.count(), 0);
    EXPECT_EQ(log.countContaining("got frame"), 0) << "a null pixel address changes nothing";
    EXPECT_EQ(camera.pFrameData, nullptr);

    // A whole frame of 32 x 4 one-byte pixels is 128 bytes, so the buffer itself gives no reason
    // to refuse it. What keeps it from the recorder is the null user data, which names no camera.
    unsigned char pixels[128] = {};
    BiCirHandle stranger{};
    stranger.pBufData = pixels;
    CCameraBitflowBi::BiCallBackFunc(reinterpret_cast<Bd>(uintptr_t(0x7777000)), &camera.stBufArray, stranger,
                                     nullptr);
    EXPECT_EQ(recorder.count(), 0) << "a callback that names no camera reaches none";
    EXPECT_EQ(fgsim::callCount("BiCirStatusSet"), 2) << "both buffers are handed back";
}

TEST_F(BiObject, FailedOpenLeavesNoRegistryEntry)
{
    for (const char* call : {"BiBufferAllocCam", "BiCircAqSetup", "BiCallBackAdd"}) {
        SCOPED_TRACE(call);
        CameraPointer<CCameraBitflowBi> owned(new CCameraBitflowBi(&options.record, &recorder));
        CCameraBitflowBi& camera = *owned;
        // Set after construction, so that the open is what meets the fault. SetUp runs once for
        // the whole loop and the registry outlives each camera, so an entry left by one pass would
        // show up in the next as well.
        fgsim::injectFault(call, 1);
        EXPECT_EQ(camera.IOpenCamera(), 0);
        EXPECT_TRUE(BoardRegistry.isEmpty());
        EXPECT_EQ(camera.hBoard, nullptr);
        EXPECT_FALSE(camera.bBufferAllocated);
    }
}

// A close whose step fails leaves the board to the driver, and one whose board
// close is refused keeps the handle for another try: neither leaves the camera
// in the registry.
TEST_F(BiObject, FailedCloseStepLeavesNoRegistryEntry)
{
    for (const char* call : {"BiCirControl", "BiCallBackRemove", "BiCircCleanUp", "BiBufferFree", "BiBrdClose"}) {
        SCOPED_TRACE(call);
        CameraPointer<CCameraBitflowBi> owned(new CCameraBitflowBi(&options.record, &recorder));
        CCameraBitflowBi& camera = *owned;
        ASSERT_EQ(camera.IOpenCamera(), 1);
        // Without an entry to begin with, the empty registry after the close would prove nothing.
        ASSERT_FALSE(BoardRegistry.isEmpty());
        fgsim::injectFault(call, 1);
        camera.ICloseCamera();
        EXPECT_FALSE(camera.bOpened);
        EXPECT_TRUE(BoardRegistry.isEmpty());
    }
}

TEST_F(BiObject, OpenRegistersAndCloseUnregistersUnderTheWholeHandle)
{
    CameraPointer<CCameraBitflowBi> owned(new CCameraBitflowBi(&options.record, &recorder));
    CCameraBitflowBi& camera = *owned;
    // The handle needs more than 32 bits, and its low 32 bits are 0x42. A key cut to 32 bits would
    // file the camera under 0x42, which the second lookup below rules out.
    fgsim::setNextHandle(uintptr_t(0x500000042));
    ASSERT_EQ(camera.IOpenCamera(), 1);
    EXPECT_EQ(BoardRegistry.value(quintptr(0x500000042), nullptr), static_cast<CCameraBitflow*>(&camera));
    EXPECT_EQ(BoardRegistry.value(quintptr(0x42), nullptr), nullptr);
    camera.ICloseCamera();
    EXPECT_TRUE(BoardRegistry.isEmpty());
}

}  // namespace
