// The copy-and-signal back-end over the board's single-buffer acquisition.
#include "camerabitflowci.h"

#include <QDebug>

#include <algorithm>
#include <cstring>
#include <new>

#include "bitflowlog.h"
#include "boardregistry.h"
#include "camerabitflowci_texts.h"

using namespace citext;

namespace {

constexpr uint32_t kFrameCallbackKind = CI_CALLBACK_FRAME;
constexpr int32_t kTestFrames = 3;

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
    guard().takeDownInDestructor();
    releaseFrameBuffer();
    // ~QObject drops the connection and every slotGetFrame call still queued.
}

// The end of the object's life, after the host's last operation: stop and
// close, then whatever a refused step left behind.
void CCameraBitflowCi::takeDown()
{
    CCameraBitflowCi::IStopCamera();
    CCameraBitflowCi::ICloseCamera();
    Operation operation(guard(), Needs::Object, kDestructor);
    dropStaleEntry();
    releaseKeptBoard();
    // A callback the driver refused to remove, on a board it refuses to close,
    // may still call back.
    bDriverHoldsGuard = bCallbackAdded;
}

// ---- open and close ----

int CCameraBitflowCi::IOpenCamera()
{
    Operation operation(guard(), Needs::Board, kOpen);
    if (!operation.admitted() || pOption == nullptr)
        return 0;
    if (bOpened)
        return 1;
    // A board the driver kept after a refused close goes first; while the
    // driver keeps it, nothing opens.
    if (!releaseKeptBoard()) {
        TextFirstLine(qWarning(), kBoardCloseFailed, pOption->strCameraName, kOpen);
        return 0;
    }
    if (!openBoard())
        return 0;
    ResetModeReplyReport();
    dropStaleEntry();
    RegisterBoard(hBoard, this);
    if (bTestMode)
        armTest();
    inquireGeometry();
    qDebug() << kHeight << nHeight << kWidth << nWidth << kBits << nBitsPerPixel << kImageSize << nImageSize
             << " - " << kOpen;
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
    PrepareFrameLine(kGotFrame, kGetFrame);
    connectOnce();
    return 1;
}

bool CCameraBitflowCi::openBoard()
{
    const QString& name = pOption->strCameraName;
    if (CiSysBrdFind(static_cast<uint32_t>(pOption->nBoardType), static_cast<uint32_t>(pOption->nBoardNumber),
                     &stBoardEntry) != CI_OK) {
        TextFirstLine(qCritical(), kNotFound, name, kOpen);
        return false;
    }
    if (CiBrdOpen(&stBoardEntry, &hBoard, 1) != CI_OK) {
        TextFirstLine(qCritical(), kNotOpened, name, kOpen);
        return false;
    }
    TextFirstLine(qDebug(), kOpened, name, kOpen);
    return true;
}

// Every open in test mode puts the first frames through the test again, on the
// camera's test pattern; the geometry is asked only after the camera switched.
void CCameraBitflowCi::armTest()
{
    nTestFrameCount = 0;
    bTestFinished = false;
    SendModeText(kTestModeM, kOpen);
    SendModeText(kTestPattern, kOpen);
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
        takeDownBoard(TakeDown::Quietly);
        TextFirstLine(qCritical(), kCallBackAddFailed, name, kOpen);
        return false;
    }
    bCallbackAdded = true;
    const int32_t pitch = static_cast<int32_t>(static_cast<int64_t>(nWidth) * nBytesPerPixel);
    // An allocation the machine cannot give fails the open like a refused set-up.
    if (!allocateBuffers()
        || CiAqSetup(hBoard, pAqBuffer, static_cast<uint32_t>(nAqBufferSize), pitch, 3, 4, 0, false, 0, 1, 0)
               != CI_OK) {
        takeDownBoard(TakeDown::Quietly);
        TextFirstLine(qCritical(), kSetUpFailed, name, kOpen);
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
    Operation operation(guard(), Needs::BoardQuietly, kClose);
    if (!operation.admitted() || !bOpened || hBoard == nullptr)
        return;
    takeDownBoard(TakeDown::Close);
}

// Every path that lets go of the board comes here. The close warns of each
// failed step and goes on; after a failed open only what the open set up is
// taken down, and its registry entry stays for later. A board whose close the
// driver refused is kept for the next open and the end of the object's life.
void CCameraBitflowCi::takeDownBoard(TakeDown how)
{
    const bool close = how == TakeDown::Close;
    const QString& name = pOption->strCameraName;
    if (close) {
        // Closed from here on: a frame that comes in while the callback's
        // removal waits for it is dropped.
        bOpened = false;
        bStarted = false;
    }
    if (bCallbackAdded && removeFrameCallback(hBoard) != CI_OK && close)
        TextFirstLine(qWarning(), kCallbackRemoveFailed, name, kClose);
    if (close) {
        if (aqCommand(hBoard, CI_AQ_ABORT) != CI_OK)
            TextFirstLine(qWarning(), kAbortFailed, name, kClose);
        if (CiAqCleanUp(hBoard, 0) != CI_OK)
            TextFirstLine(qWarning(), kCleanUpFailed, name, kClose);
    }
    if (CiBrdClose(hBoard) == CI_OK) {
        bCallbackAdded = false;  // a closed board calls nobody back
    } else {
        if (close)
            TextFirstLine(qWarning(), kBoardCloseFailed, name, kClose);
        keepBoard();
    }
    releaseAqBuffer();
    if (!close)
        return;
    UnregisterBoard(hBoard);
    // A hand-over still queued carries no frame of a later open, and the
    // first frame of that open is copied.
    nStaleHandOvers = nQueuedHandOvers;
    guard().setHandOverQueued(false);
    bSnapWaiting = false;
}

// The driver's removal waits for a running callback, and that callback may be
// waiting for our lock in CopyNewFrame.
CIRC CCameraBitflowCi::removeFrameCallback(Bd board)
{
    const CIRC status = guard().waitOnDriver([&] { return CiCallBackRemove(board, kFrameCallbackKind); });
    if (status == CI_OK)
        bCallbackAdded = false;
    return status;
}

void CCameraBitflowCi::keepBoard()
{
    hKeptBoard = hBoard;
}

// The kept board, with the callback the driver may still hold on it. False
// while the driver keeps it.
bool CCameraBitflowCi::releaseKeptBoard()
{
    return CloseKeptBoard([this](Bd board) {
        if (bCallbackAdded)
            removeFrameCallback(board);
        if (CiBrdClose(board) != CI_OK)
            return false;
        bCallbackAdded = false;  // a closed board calls nobody back
        return true;
    });
}

void CCameraBitflowCi::connectOnce()
{
    if (bConnected)
        return;
    connect(this, SIGNAL(sigGetFrame()), this, SLOT(slotGetFrame()), Qt::AutoConnection);
    bConnected = true;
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

void CCameraBitflowCi::sendTriggerModeText()
{
    if (nTriggerMode == kTriggerExternal)
        SendModeText(kModeExternal, kStart);
    else if (nTriggerMode == kTriggerContinuous || nTriggerMode == kTriggerContinuousLimited)
        SendModeText(kModeContinuous, kStart);
    else
        return;
    SendClosePortCommand();
}

int CCameraBitflowCi::IStartCamera()
{
    Operation operation(guard(), Needs::BoardQuietly, kStart);
    if (!operation.admitted() || !bOpened)
        return 0;
    if (bStarted && nCurTriggerMode == nTriggerMode)
        return 1;
    const QString& name = pOption->strCameraName;
    if (aqCommand(hBoard, CI_AQ_RESET) != CI_OK) {
        TextFirstLine(qWarning(), kResetFailed, name, kStart);
        bStarted = false;
        return 0;
    }
    if (nCurTriggerMode != nTriggerMode)
        sendTriggerModeText();
    nCurTriggerMode = nTriggerMode;
    if (aqCommand(hBoard, CI_AQ_GRAB) != CI_OK) {
        TextFirstLine(qWarning(), kGrabFailed, name, kStart);
        // The reset has stopped the board: a later start must not find it "running".
        bStarted = false;
        return 0;
    }
    bStarted = true;
    return 1;
}

void CCameraBitflowCi::IStopCamera()
{
    Operation operation(guard(), Needs::BoardQuietly, kStop);
    if (!operation.admitted() || !bOpened || !bStarted)
        return;
    if (aqCommand(hBoard, CI_AQ_STOP) != CI_OK)
        TextFirstLine(qWarning(), kStopFailed, pOption->strCameraName, kStop);
    nCurTriggerMode = kTriggerStopped;
    bStarted = false;
}

int CCameraBitflowCi::ISnapCamera(emVxTriggerDirection direction)
{
    Operation operation(guard(), Needs::BoardQuietly, kSnap);
    if (!operation.admitted() || !ICameraObject::ISnapCamera(direction))
        return 0;
    if (hBoard == nullptr)
        return 0;
    const QString& name = pOption->strCameraName;
    if (nCurTriggerMode != kTriggerSnapped) {
        if (aqCommand(hBoard, CI_AQ_RESET) != CI_OK)
            TextFirstLine(qWarning(), kResetFailed, name, kSnap);
        SendModeText(kModeExternal, kSnap);
        SendClosePortCommand();
    }
    // The host asked for a frame after this one: until one is handed over,
    // the frames that come are let in even while a hand-over waits, and the
    // newest replaces that hand-over's copy (one from before the snap would
    // be shown in its place otherwise, and the snap's frame turned away).
    bSnapWaiting = true;
    nSnapAfterArrival = guard().arrivals();
    guard().setHandOverQueued(false);
    if (aqCommand(hBoard, CI_AQ_SNAP) != CI_OK)
        TextFirstLine(qWarning(), kSnapFailed, name, kSnap);
    if (nCurTriggerMode == kTriggerExternal)
        nCurTriggerMode = kTriggerSnapped;
    return 1;
}

void CCameraBitflowCi::IEnableSendFrame()
{
    SetSendFrame(true, kEnableSendFrame);
}

void CCameraBitflowCi::IDisableSendFrame()
{
    SetSendFrame(false, kDisableSendFrame);
}

// ---- the road of a frame ----

void CCameraBitflowCi::NewFrameCallBack(Bd /*hBoard*/, uint32_t /*nKind*/, void* pUserData)
{
    // The user data is the guard of the camera that added this callback.
    auto* guard = static_cast<CameraGuard*>(pUserData);
    if (guard == nullptr)
        return;
    const uint64_t arrival = guard->arrive();
    // While the last copy waits for the owner, this frame is for nobody: it is
    // not copied, and the driver's thread does not wait for the owner's.
    if (guard->turnAwayWhileHandOverQueued())
        return;
    Operation operation(*guard, Needs::Frame, kCallback);
    auto* camera = static_cast<CCameraBitflowCi*>(guard->camera());
    if (camera == nullptr || !operation.admitted())
        return;
    camera->nArrival = arrival;
    camera->CopyNewFrame();
}

int32_t CCameraBitflowCi::copySize() const
{
    return std::max<int32_t>(0, std::min({nImageSize, nAqBufferSize, nFrameBufferSize}));
}

// Runs inside the frame callback's operation, with the camera's lock held.
// The frame buffer is written only here, and only while no hand-over waits in
// the owner's queue (or, after a snap, over the copy that hand-over carries):
// the copy the host is shown never changes under it (the host holds the lock
// meanwhile).
void CCameraBitflowCi::CopyNewFrame()
{
    if (pAqBuffer == nullptr || !bOpened)
        return;
    // A frame that waited for the lock while the test ended was made before the
    // camera left its test pattern: it is no picture.
    if (nArrival <= nLastTestArrival)
        return;
    // Another callback thread may have posted one while this frame waited for
    // the lock; only a frame after a snap replaces that one's copy.
    const bool pending = nQueuedHandOvers > nStaleHandOvers;
    const bool afterSnap = bSnapWaiting && nArrival > nSnapAfterArrival;
    if (pending && !afterSnap) {
        guard().countFrameLost();
        return;
    }
    std::memcpy(pFrameBuffer, pAqBuffer, static_cast<size_t>(copySize()));
    nCopiesMade.store(nCopiesMade.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (pending) {
        guard().countFrameLost();  // the copy this one replaced
        nCopiedArrival = nArrival;
        return;
    }
    nCopiedArrival = nArrival;
    ++nQueuedHandOvers;
    if (!bSnapWaiting)
        guard().setHandOverQueued(true);
    guard().queuedCallPosted();
    vxHandOverRelease(this);
    emit sigGetFrame();
}

void CCameraBitflowCi::slotGetFrame()
{
    vxHandOverAcquire(this);
    // Inside an operation before it counts as arrived: from then on the
    // operation keeps the object alive.
    Operation operation(guard(), Needs::Frame, kSlotGetFrame, Operation::Arrival::Queued);
    if (operation.admitted())
        onGetFrame();
}

void CCameraBitflowCi::onGetFrame()
{
    Operation operation(guard(), Needs::Frame, kGetFrame);
    if (!operation.admitted())
        return;
    // The hand-over has reached the owner: a frame that comes from now on is
    // copied, once the host is done with this one (it waits for the lock).
    if (takeHandOver() == HandOver::Stale) {
        CameraLine(qWarning(), pOption->strCameraName, kNotStarted, kGetFrame);
        return;
    }
    if (bSnapWaiting && nCopiedArrival > nSnapAfterArrival)
        bSnapWaiting = false;
    if (nQueuedHandOvers <= nStaleHandOvers)
        guard().setHandOverQueued(false);
    handleFrame();
}

void CCameraBitflowCi::handleFrame()
{
    const QString& name = pOption->strCameraName;
    if (!bStarted || !bOpened) {
        CameraLine(qWarning(), name, kNotStarted, kGetFrame);
        return;
    }
    if (FrameLineEnabled())
        LogFrameLine();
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
CCameraBitflowCi::HandOver CCameraBitflowCi::takeHandOver()
{
    if (nQueuedHandOvers == 0)
        return HandOver::None;
    --nQueuedHandOvers;
    if (nStaleHandOvers == 0)
        return HandOver::Current;
    --nStaleHandOvers;
    return HandOver::Stale;
}

// The first frames after an open are only tested; the one after them ends the
// test. Neither reaches the host.
bool CCameraBitflowCi::frameTakenByTest()
{
    if (nTestFrameCount < kTestFrames) {
        ++nTestFrameCount;
        if (PictureIsOffSetInTestMode())
            CameraLine(qCritical(), pOption->strCameraName, kBadFrame, kGetFrame);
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
    SendModeText(kModeExternal, kGetFrame);
    SendModeText(kNormalMode, kGetFrame);
    SendClosePortCommand();
    aqCommand(hBoard, CI_AQ_RESET);
    aqCommand(hBoard, CI_AQ_GRAB);
    nLastTestArrival = guard().arrivals();
    bTestFinished = true;
}

bool CCameraBitflowCi::PictureIsOffSetInTestMode()
{
    if (pFrameData == nullptr)
        return true;
    // Only our own buffer's length is known; a frame too short for the pattern is offset.
    const int64_t known = pFrameData == pFrameBuffer ? std::min(nImageSize, nFrameBufferSize) : 0;
    if (IsTestPattern(pFrameData, known, nBitsPerPixel))
        return false;
    CameraLine(qWarning(), pOption->strCameraName, kOffsetImage, kOffset);
    return true;
}
