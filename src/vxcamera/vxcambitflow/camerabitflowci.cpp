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
constexpr int32_t kSnapMode = 4;
constexpr uint8_t kTestPattern[] = {0, 1, 2, 3, 4, 5};

const char* const kOpen = "CCameraBitflowCi::IOpenCamera";
const char* const kClose = "CCameraBitflowCi::ICloseCamera";
const char* const kStart = "CCameraBitflowCi::IStartCamera";
const char* const kStop = "CCameraBitflowCi::IStopCamera";
const char* const kSnap = "CCameraBitflowCi::ISnapCamera";
const char* const kGetFrame = "CCameraBitflowCi::onGetFrame";
const char* const kOffset = "CCameraBitflowCi::PictureIsOffSetInTestMode";

// Byte by byte, so that a sanitizer build sees every byte this reads.
bool startsWithTestPattern(const uint8_t* frame)
{
    for (size_t i = 0; i < sizeof kTestPattern; ++i)
        if (frame[i] != kTestPattern[i])
            return false;
    return true;
}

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
    bSendFrame = pOption->bSendFrame;
    bTestMode = pOption->nTestMode == 1;
    nTestFrameCount = 0;
    nBytesPerPixel = pOption->nBytesPerPixel;
}

CCameraBitflowCi::~CCameraBitflowCi()
{
    IStopCamera();
    ICloseCamera();
    VxLocker locker(lockCamera);
    dropStaleEntry();
    retryBoardClose();
    releaseFrameBuffer();
    // ~QObject drops the connection and every slotGetFrame call still queued.
}

// ---- open and close ----

int CCameraBitflowCi::IOpenCamera()
{
    VxLocker locker(lockCamera);
    if (pOption == nullptr || bClosing)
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
    SetBitflowSerialCommand(QStringLiteral("M=0\r"));
    SetBitflowSerialCommand(QStringLiteral("S=2\r"));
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
    if (CiCallBackAdd(hBoard, kFrameCallbackKind, &CCameraBitflowCi::NewFrameCallBack, &nCallbackScratch) != CI_OK) {
        CiBrdClose(hBoard);
        TextFirstLine(qCritical(), "Error registering Callback(NewFrameCallBack) for camera: ", name, kOpen);
        return false;
    }
    const int32_t pitch = static_cast<int32_t>(static_cast<int64_t>(nWidth) * nBytesPerPixel);
    // An allocation the machine cannot give fails the open like a refused set-up.
    if (!allocateBuffers()
        || CiAqSetup(hBoard, pAqBuffer, static_cast<uint32_t>(nAqBufferSize), pitch, 3, 4, 0, false, 0, 1, 0)
               != CI_OK) {
        removeFrameCallback();
        CiBrdClose(hBoard);
        releaseAqBuffer();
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
    VxLocker locker(lockCamera);
    if (!bOpened || bClosing || hBoard == nullptr)
        return;
    const QString& name = pOption->strCameraName;
    if (removeFrameCallback() != CI_OK)
        TextFirstLine(qWarning(), "Error remove Callback for camera: ", name, kClose);
    if (aqCommand(hBoard, CI_AQ_ABORT) != CI_OK)
        TextFirstLine(qWarning(), "Error stopping acquisition for camera: ", name, kClose);
    if (CiAqCleanUp(hBoard, 0) != CI_OK)
        TextFirstLine(qWarning(), "Error clean up resources for camera: ", name, kClose);
    if (CiBrdClose(hBoard) != CI_OK) {
        TextFirstLine(qWarning(), "Error close camera: ", name, kClose);
        hUnclosedBoard = hBoard;
    }
    releaseAqBuffer();
    UnregisterBoard(hBoard);
    bOpened = false;
    bStarted = false;
    nStaleHandOvers = nQueuedHandOvers;
}

// The driver's removal waits for a callback that is running, and that callback
// may be waiting for our lock in CopyNewFrame: the lock is let go for the wait,
// and bClosing keeps every other caller out of the half-done close meanwhile.
CIRC CCameraBitflowCi::removeFrameCallback()
{
    const Bd board = hBoard;
    bClosing = true;
    CIRC status;
    {
        VxUnlocker unlocker(lockCamera);
        status = CiCallBackRemove(board, kFrameCallbackKind);
    }
    bClosing = false;
    return status;
}

void CCameraBitflowCi::connectOnce()
{
    if (bConnected)
        return;
    connect(this, SIGNAL(sigGetFrame()), this, SLOT(slotGetFrame()), Qt::AutoConnection);
    bConnected = true;
}

// A board whose close the driver refused is still open, with whatever it holds:
// the next open and the delete try again. The board is unregistered, but a
// callback of it that looked it up just before may wait for our lock, and the
// board's close waits for that callback: the lock is let go for the wait.
void CCameraBitflowCi::retryBoardClose()
{
    if (hUnclosedBoard == nullptr)
        return;
    const Bd board = hUnclosedBoard;
    hUnclosedBoard = nullptr;
    bClosing = true;
    CIRC status;
    {
        VxUnlocker unlocker(lockCamera);
        status = CiBrdClose(board);
    }
    bClosing = false;
    if (status != CI_OK)
        hUnclosedBoard = board;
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
    if (nMode == 1)
        SetBitflowSerialCommand(QStringLiteral("M=1\r"));
    else if (nMode == 2 || nMode == 3)
        SetBitflowSerialCommand(QStringLiteral("M=0\r"));
    else
        return;
    SendClosePortCommand();
}

int CCameraBitflowCi::IStartCamera()
{
    VxLocker locker(lockCamera);
    if (!bOpened || bClosing)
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
    VxLocker locker(lockCamera);
    if (!bOpened || !bStarted || bClosing)
        return;
    if (aqCommand(hBoard, CI_AQ_STOP) != CI_OK)
        TextFirstLine(qWarning(), "Error stop acquisition for camera: ", pOption->strCameraName, kStop);
    nCurTriggerMode = 0;
    bStarted = false;
}

int CCameraBitflowCi::ISnapCamera(emVxTriggerDirection direction)
{
    VxLocker locker(lockCamera);
    if (!ICameraObject::ISnapCamera(direction) || bClosing)
        return 0;
    if (hBoard == nullptr)
        return 0;
    const QString& name = pOption->strCameraName;
    if (nCurTriggerMode != kSnapMode) {
        if (aqCommand(hBoard, CI_AQ_RESET) != CI_OK)
            TextFirstLine(qWarning(), "Error reset camera: ", name, kSnap);
        SetBitflowSerialCommand(QStringLiteral("M=1\r"));
        SendClosePortCommand();
    }
    if (aqCommand(hBoard, CI_AQ_SNAP) != CI_OK)
        TextFirstLine(qWarning(), "Error snap frame. camera: ", name, kSnap);
    if (nCurTriggerMode == 1)
        nCurTriggerMode = kSnapMode;
    return 1;
}

void CCameraBitflowCi::IEnableSendFrame()
{
    VxLocker locker(lockCamera);
    bSendFrame = true;
}

void CCameraBitflowCi::IDisableSendFrame()
{
    VxLocker locker(lockCamera);
    bSendFrame = false;
}

// ---- the road of a frame ----

void CCameraBitflowCi::NewFrameCallBack(Bd hBoard_, uint32_t /*nKind*/, void* /*pUserData*/)
{
    // The registry also holds the other back-end's cameras: only ours are copied into.
    auto* pCamera = dynamic_cast<CCameraBitflowCi*>(FindBoard(hBoard_));
    if (pCamera != nullptr)
        pCamera->CopyNewFrame();
}

int32_t CCameraBitflowCi::copySize() const
{
    return std::max<int32_t>(0, std::min({nImageSize, nAqBufferSize, nFrameBufferSize}));
}

void CCameraBitflowCi::CopyNewFrame()
{
    VxLocker locker(lockCamera);
    if (pAqBuffer == nullptr || bClosing)
        return;
    std::memcpy(pFrameBuffer, pAqBuffer, static_cast<size_t>(copySize()));
    // A hand-over of this open still queued shows the newest copy when it runs:
    // another one would show the host that same frame again, and an owner slower
    // than the board would never reach the end of its queue.
    if (nQueuedHandOvers > nStaleHandOvers)
        return;
    ++nQueuedHandOvers;
    vxHandOverRelease(this);
    emit sigGetFrame();
}

void CCameraBitflowCi::slotGetFrame()
{
    vxHandOverAcquire(this);
    onGetFrame();
}

void CCameraBitflowCi::onGetFrame()
{
    VxLocker locker(lockCamera);
    const QString& name = pOption->strCameraName;
    if (takeStaleHandOver() || !bStarted || !bOpened || bClosing) {
        CameraLine(qWarning(), name, " not started", kGetFrame);
        return;
    }
    // Built only when shown: formatting a debug line costs even when it is off.
    if (DebugLinesEnabled())
        CameraLine(qDebug(), name, " got frame.", kGetFrame);
    pFrameData = pFrameBuffer;
    if (bTestMode && frameTakenByTest())
        return;
    if (!bSendFrame)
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
    SetBitflowSerialCommand(QStringLiteral("M=1\r"));
    SetBitflowSerialCommand(QStringLiteral("S=0\r"));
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
    const bool longEnough = pFrameData == pFrameBuffer
                            && std::min(nImageSize, nFrameBufferSize) >= static_cast<int32_t>(sizeof kTestPattern);
    if (nBitsPerPixel <= 8 && longEnough && startsWithTestPattern(pFrameData))
        return false;
    CameraLine(qWarning(), pOption->strCameraName, " image is offset.", kOffset);
    return true;
}
