// The copy-and-signal back-end over the board's single-buffer acquisition.
#include "camerabitflowci.h"

#include <QDebug>

#include <algorithm>
#include <cstring>
#include <new>

#include "bitflowlog.h"
#include "boardregistry.h"

namespace {

constexpr uint32_t kFrameCallbackKind = CI_CALLBACK_FRAME;
constexpr int32_t kTestFrames = 3;

const char* const kOpen = "CCameraBitflowCi::IOpenCamera";
const char* const kClose = "CCameraBitflowCi::ICloseCamera";
const char* const kStart = "CCameraBitflowCi::IStartCamera";
const char* const kStop = "CCameraBitflowCi::IStopCamera";
const char* const kSnap = "CCameraBitflowCi::ISnapCamera";
const char* const kGetFrame = "CCameraBitflowCi::onGetFrame";
const char* const kOffset = "CCameraBitflowCi::PictureIsOffSetInTestMode";

CIRC aqCommand(Bd hBoard, uint32_t command)
{
    return CiAqCommand(hBoard, command, 2, 0, 0);
}

// Both frame buffers start on a page boundary. The copy of every frame runs
// between them, and two heap blocks at unrelated offsets can make memcpy
// several times slower than two that agree in their offset within a page.
constexpr std::align_val_t kBufferAlignment{4096};

uint8_t* newFrameBuffer(int32_t size)
{
    void* memory = ::operator new[](static_cast<size_t>(size), kBufferAlignment, std::nothrow);
    if (memory != nullptr)
        std::memset(memory, 0, static_cast<size_t>(size));
    return static_cast<uint8_t*>(memory);
}

void deleteFrameBuffer(uint8_t* buffer)
{
    ::operator delete[](buffer, kBufferAlignment);
}

}  // namespace

CCameraBitflowCi::CCameraBitflowCi(VX_CAMERA_OPTION* pOption_, IPoolCallback* pCallback_)
    : QObject(nullptr), CCameraBitflow(pOption_, pCallback_), pHostCallback(pCallback_)
{
    std::memset(&stBoardEntry, 0, sizeof stBoardEntry);
    pFrameBuffer = nullptr;
    hBoard = nullptr;
    pAqBuffer = nullptr;
    bTestMode = pOption->nTestMode == 1;
    nTestFrameCount = 0;
    nBytesPerPixel = pOption->nBytesPerPixel;
}

CCameraBitflowCi::~CCameraBitflowCi()
{
    TearDownOnce();
    releaseFrameBuffer();
    // ~QObject drops the connection and every slotGetFrame call still queued.
}

void CCameraBitflowCi::TearDown()
{
    CCameraBitflowCi::IStopCamera();
    CCameraBitflowCi::ICloseCamera();
    CameraGuard::Operation operation(guard());
    dropStaleEntry();
    retryBoardClose();
    // A board whose close the driver keeps refusing may still call back.
    bDriverHoldsGuard = guard().keptBoard() != nullptr && bCallbackAdded;
}

// ---- open and close ----

int CCameraBitflowCi::IOpenCamera()
{
    CameraGuard::Operation operation(guard());
    if (!operation.granted() || pOption == nullptr)
        return 0;
    if (bOpened)
        return 1;
    retryBoardClose();
    if (!openBoard())
        return 0;
    dropStaleEntry();
    RegisterBoard(hBoard, this);
    if (bTestMode)
        armTest();
    inquireGeometry();
    qDebug() << "height:" << nHeight << "; width : " << nWidth << "; bit : " << nBitsPerPixel
             << "; imageSize : " << nImageSize << " - " << kOpen;
    pOption->nPixelFormat = vxPixelFormatOfBits(nBitsPerPixel);
    if (!setUpAcquisition()) {
        // The entry stays, as after any failed open; it is ours to drop later.
        hStaleEntry = hBoard;
        return 0;
    }
    nFrameCount = 0;
    bOpened = true;
    bStarted = false;
    nPixelFormat = pOption->nPixelFormat;
    PrepareFrameLine(kGetFrame);
    connectOnce();
    return 1;
}

bool CCameraBitflowCi::openBoard()
{
    const QString& name = pOption->strCameraName;
    if (CiSysBrdFind(static_cast<uint32_t>(pOption->nBoardType), static_cast<uint32_t>(pOption->nBoardNumber),
                     &stBoardEntry) != CI_OK) {
        TextFirstLine(qCritical(), "Could not find camera: ", name, kOpen);
        return false;
    }
    if (CiBrdOpen(&stBoardEntry, &hBoard, 1) != CI_OK) {
        TextFirstLine(qCritical(), "Could not open camera: ", name, kOpen);
        return false;
    }
    TextFirstLine(qDebug(), "Successfully open camera: ", name, kOpen);
    return true;
}

// Every open in test mode puts the first frames through the test again, on the
// camera's test pattern; the geometry is asked only after the camera switched.
void CCameraBitflowCi::armTest()
{
    nTestFrameCount = 0;
    bTestFinished = false;
    SendModeText("M=0\r", kOpen);
    SendModeText("S=2\r", kOpen);
    SendClosePortCommand();
}

// A failed inquiry leaves its member as it was; the set-up then decides.
void CCameraBitflowCi::inquireGeometry()
{
    CiBrdInquire(hBoard, CI_INQ_WIDTH, &nWidth);
    CiBrdInquire(hBoard, CI_INQ_HEIGHT, &nHeight);
    CiBrdInquire(hBoard, CI_INQ_BITS, &nBitsPerPixel);
    CiBrdInquire(hBoard, CI_INQ_FRAME_SIZE, &nImageSize);
}

// Callback, buffers and acquisition set-up; on failure the board is closed again
// and the acquisition buffer released.
bool CCameraBitflowCi::setUpAcquisition()
{
    const QString& name = pOption->strCameraName;
    if (CiCallBackAdd(hBoard, kFrameCallbackKind, &CCameraBitflowCi::NewFrameCallBack, CallbackUserData())
        != CI_OK) {
        takeDownBoard(TakeDown::FailedOpen);
        TextFirstLine(qCritical(), "Error registering Callback(NewFrameCallBack) for camera: ", name, kOpen);
        return false;
    }
    bCallbackAdded = true;
    const int32_t pitch = static_cast<int32_t>(static_cast<int64_t>(nWidth) * nBytesPerPixel);
    // An allocation the machine cannot give fails the open like a refused set-up.
    if (!allocateBuffers()
        || CiAqSetup(hBoard, pAqBuffer, static_cast<uint32_t>(nAqBufferSize), pitch, 3, 4, 0, false, 0, 1, 0)
               != CI_OK) {
        takeDownBoard(TakeDown::FailedOpen);
        TextFirstLine(qCritical(), "Could not Setting up for acquisition failed for camera: ", name, kOpen);
        return false;
    }
    return true;
}

// The frame buffer outlives closes; a reopen at a larger size gets a larger one,
// so that no copy ever runs past it.
bool CCameraBitflowCi::allocateBuffers()
{
    const int32_t size = std::max<int32_t>(nImageSize, 0);
    if (pFrameBuffer == nullptr || nFrameBufferSize < size) {
        uint8_t* fresh = newFrameBuffer(size);
        if (fresh == nullptr)
            return false;
        if (pFrameData != nullptr && pFrameData == pFrameBuffer)
            pFrameData = fresh;  // what the host last saw must not dangle
        releaseFrameBuffer();
        pFrameBuffer = fresh;
        nFrameBufferSize = size;
    }
    pAqBuffer = newFrameBuffer(size);
    if (pAqBuffer == nullptr)
        return false;
    nAqBufferSize = size;
    return true;
}

void CCameraBitflowCi::releaseAqBuffer()
{
    deleteFrameBuffer(pAqBuffer);
    pAqBuffer = nullptr;
    nAqBufferSize = 0;
}

void CCameraBitflowCi::releaseFrameBuffer()
{
    deleteFrameBuffer(pFrameBuffer);
    pFrameBuffer = nullptr;
    nFrameBufferSize = 0;
}

void CCameraBitflowCi::ICloseCamera()
{
    CameraGuard::Operation operation(guard());
    if (!operation.granted() || !bOpened || hBoard == nullptr)
        return;
    takeDownBoard(TakeDown::Close);
}

// Every path that lets go of the board comes here. The close warns of each
// failed step and goes on; a board whose close the driver refused is kept for
// the next open and the destruction to try again. After a failed open only what
// the open set up is taken down, and its registry entry stays for later.
void CCameraBitflowCi::takeDownBoard(TakeDown how)
{
    const bool close = how == TakeDown::Close;
    const QString& name = pOption->strCameraName;
    if (bCallbackAdded) {
        // The driver's removal waits for a running callback, and that callback
        // may be waiting for our lock in CopyNewFrame.
        const Bd board = hBoard;
        const CIRC status = guard().waitOnDriver([&] { return CiCallBackRemove(board, kFrameCallbackKind); });
        bCallbackAdded = status != CI_OK;
        if (status != CI_OK && close)
            TextFirstLine(qWarning(), "Error remove Callback for camera: ", name, kClose);
    }
    if (close) {
        if (aqCommand(hBoard, CI_AQ_ABORT) != CI_OK)
            TextFirstLine(qWarning(), "Error stopping acquisition for camera: ", name, kClose);
        if (CiAqCleanUp(hBoard, 0) != CI_OK)
            TextFirstLine(qWarning(), "Error clean up resources for camera: ", name, kClose);
    }
    if (CiBrdClose(hBoard) == CI_OK) {
        bCallbackAdded = false;  // a closed board calls nobody back
    } else if (close) {
        TextFirstLine(qWarning(), "Error close camera: ", name, kClose);
        guard().keepBoard(hBoard);
    }
    releaseAqBuffer();
    if (!close)
        return;
    UnregisterBoard(hBoard);
    bOpened = false;
    bStarted = false;
    nStaleHandOvers = nQueuedHandOvers;
}

void CCameraBitflowCi::connectOnce()
{
    if (bConnected)
        return;
    connect(this, SIGNAL(sigGetFrame()), this, SLOT(slotGetFrame()), Qt::AutoConnection);
    bConnected = true;
}

// A board whose close the driver refused is still open, with whatever it holds:
// the next open and the delete try again.
void CCameraBitflowCi::retryBoardClose()
{
    guard().releaseKeptBoard([this](Bd board) {
        const bool closed = CiBrdClose(board) == CI_OK;
        if (closed)
            bCallbackAdded = false;  // a closed board calls nobody back
        return closed;
    });
}

// A failed open leaves its registry entry in place; once this object opens
// another board or goes away, that entry must not name it any more.
void CCameraBitflowCi::dropStaleEntry()
{
    if (hStaleEntry != nullptr && FindBoard(hStaleEntry) == this)
        UnregisterBoard(hStaleEntry);
    hStaleEntry = nullptr;
}

// ---- start, stop, snap, send-frame switches ----

void CCameraBitflowCi::sendModeText(int32_t nMode)
{
    if (nMode == kTriggerExternal)
        SendModeText("M=1\r", kStart);
    else if (nMode == kTriggerContinuous || nMode == kTriggerContinuousLimited)
        SendModeText("M=0\r", kStart);
    else
        return;
    SendClosePortCommand();
}

int CCameraBitflowCi::IStartCamera()
{
    CameraGuard::Operation operation(guard());
    if (!operation.granted() || !bOpened)
        return 0;
    if (bStarted && nCurTriggerMode == nTriggerMode)
        return 1;
    const QString& name = pOption->strCameraName;
    if (aqCommand(hBoard, CI_AQ_RESET) != CI_OK) {
        TextFirstLine(qWarning(), "Error reset camera: ", name, kStart);
        bStarted = false;
        return 0;
    }
    if (nCurTriggerMode != nTriggerMode)
        sendModeText(nTriggerMode);
    nCurTriggerMode = nTriggerMode;
    if (aqCommand(hBoard, CI_AQ_GRAB) != CI_OK) {
        TextFirstLine(qWarning(), "Error start acquisition for camera: ", name, kStart);
        // The reset has stopped the board: a later start must not find it "running".
        bStarted = false;
        return 0;
    }
    bStarted = true;
    return 1;
}

void CCameraBitflowCi::IStopCamera()
{
    CameraGuard::Operation operation(guard());
    if (!operation.granted() || !bOpened || !bStarted)
        return;
    if (aqCommand(hBoard, CI_AQ_STOP) != CI_OK)
        TextFirstLine(qWarning(), "Error stop acquisition for camera: ", pOption->strCameraName, kStop);
    nCurTriggerMode = kTriggerStopped;
    bStarted = false;
}

int CCameraBitflowCi::ISnapCamera(emVxTriggerDirection direction)
{
    CameraGuard::Operation operation(guard());
    if (!operation.granted() || !ICameraObject::ISnapCamera(direction))
        return 0;
    if (hBoard == nullptr)
        return 0;
    const QString& name = pOption->strCameraName;
    if (nCurTriggerMode != kTriggerSnapped) {
        if (aqCommand(hBoard, CI_AQ_RESET) != CI_OK)
            TextFirstLine(qWarning(), "Error reset camera: ", name, kSnap);
        SendModeText("M=1\r", kSnap);
        SendClosePortCommand();
    }
    if (aqCommand(hBoard, CI_AQ_SNAP) != CI_OK)
        TextFirstLine(qWarning(), "Error snap frame. camera: ", name, kSnap);
    if (nCurTriggerMode == kTriggerExternal)
        nCurTriggerMode = kTriggerSnapped;
    return 1;
}

void CCameraBitflowCi::IEnableSendFrame()
{
    guard().setSendFrame(true);
}

void CCameraBitflowCi::IDisableSendFrame()
{
    guard().setSendFrame(false);
}

// ---- the road of a frame ----

void CCameraBitflowCi::NewFrameCallBack(Bd /*hBoard*/, uint32_t /*nKind*/, void* pUserData)
{
    // The user data is the guard of the camera that added this callback.
    auto* guard = static_cast<CameraGuard*>(pUserData);
    if (guard == nullptr)
        return;
    CameraGuard::Operation operation(*guard);
    auto* camera = static_cast<CCameraBitflowCi*>(guard->camera());
    if (camera != nullptr && operation.granted())
        camera->CopyNewFrame();
}

int32_t CCameraBitflowCi::copySize() const
{
    return std::max<int32_t>(0, std::min({nImageSize, nAqBufferSize, nFrameBufferSize}));
}

// Runs inside the frame callback's operation, with the camera's lock held.
void CCameraBitflowCi::CopyNewFrame()
{
    if (pAqBuffer == nullptr)
        return;
    std::memcpy(pFrameBuffer, pAqBuffer, static_cast<size_t>(copySize()));
    // A hand-over of this open still queued shows the newest copy when it runs:
    // another one would show the host that same frame again, and an owner slower
    // than the board would never reach the end of its queue.
    if (nQueuedHandOvers > nStaleHandOvers)
        return;
    ++nQueuedHandOvers;
    guard().queuedCallPosted();
    vxHandOverRelease(this);
    emit sigGetFrame();
}

void CCameraBitflowCi::slotGetFrame()
{
    vxHandOverAcquire(this);
    // Inside an operation before it counts as arrived: from then on the
    // operation keeps the object alive.
    CameraGuard::Operation operation(guard());
    guard().queuedCallArrived();
    if (!operation.gone())
        onGetFrame();
}

void CCameraBitflowCi::onGetFrame()
{
    CameraGuard::Operation operation(guard());
    if (operation.gone())
        return;
    const QString& name = pOption->strCameraName;
    if (takeStaleHandOver() || !bStarted || !bOpened || operation.closing()) {
        CameraLine(qWarning(), name, " not started", kGetFrame);
        return;
    }
    if (DebugLinesEnabled())
        LogFrameLine();
    pFrameData = pFrameBuffer;
    if (bTestMode && frameTakenByTest())
        return;
    if (!guard().sendFrame())
        return;
    ++nFrameCount;
    if (pHostCallback != nullptr)
        pHostCallback->IOnNewFrame(this);
}

// Runs once per hand-over. One signalled before the last close would show a
// reopened camera the buffer of an earlier open (zeros, if it was enlarged):
// it is dropped as the close would have dropped it.
bool CCameraBitflowCi::takeStaleHandOver()
{
    if (nQueuedHandOvers > 0)
        --nQueuedHandOvers;
    if (nStaleHandOvers == 0)
        return false;
    --nStaleHandOvers;
    return true;
}

// The first frames after an open are only tested; the one after them ends the
// test. Neither reaches the host.
bool CCameraBitflowCi::frameTakenByTest()
{
    if (nTestFrameCount < kTestFrames) {
        ++nTestFrameCount;
        if (PictureIsOffSetInTestMode())
            CameraLine(qCritical(), pOption->strCameraName, " has detected bad frame.", kGetFrame);
        return true;
    }
    if (bTestFinished)
        return false;
    endTest();
    return true;
}

// Back to the normal image in trigger mode, and acquisition restarted; a failure
// here is not the test's concern.
void CCameraBitflowCi::endTest()
{
    SendModeText("M=1\r", kGetFrame);
    SendModeText("S=0\r", kGetFrame);
    SendClosePortCommand();
    aqCommand(hBoard, CI_AQ_RESET);
    aqCommand(hBoard, CI_AQ_GRAB);
    bTestFinished = true;
}

bool CCameraBitflowCi::PictureIsOffSetInTestMode()
{
    if (pFrameData == nullptr)
        return true;
    // Only our own buffer's length is known; a frame too short for the pattern is offset.
    const int64_t known = pFrameData == pFrameBuffer ? std::min(nImageSize, nFrameBufferSize) : 0;
    if (CameraGuard::IsTestPattern(pFrameData, known, nBitsPerPixel))
        return false;
    CameraLine(qWarning(), pOption->strCameraName, " image is offset.", kOffset);
    return true;
}
