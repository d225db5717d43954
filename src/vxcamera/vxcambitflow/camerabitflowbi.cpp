// The circular-buffer back-end: object, open and close, start and stop.
// The frame path, the bad-frame test and the reconnect are in
// camerabitflowbi_frame.cpp, which calls into this file and not the other way.
#include "camerabitflowbi.h"

#include <QDebug>

#include <cstring>
#include <functional>
#include <utility>

#include "bfsdk/ciapi.h"
#include "bitflowlog.h"
#include "boardregistry.h"
#include "camerabitflowbi_texts.h"

using namespace bitext;

namespace {
constexpr uint32_t kBufferCount = 16;
constexpr uint32_t kCircErrorMode = 3;
constexpr uint32_t kCircOptions = 4;

// Command results below 0x10000 (and not 0) are failures; from 0x10000 on they
// are warnings that let the operation go on.
bool IsHardFailure(BIRC rc)
{
    return rc != BI_OK && rc < 0x10000u;
}

// Publishes what the snap check reads when the operation ends, whatever way it
// ends, while the lock is still held.
class SnapPublisher
{
public:
    explicit SnapPublisher(std::function<void()> publish) : m_publish(std::move(publish)) {}
    ~SnapPublisher() { m_publish(); }

private:
    std::function<void()> m_publish;
};
}  // namespace


CCameraBitflowBi::CCameraBitflowBi(VX_CAMERA_OPTION* pOption_, IPoolCallback* pCallback_)
    : QObject(nullptr), CCameraBitflow(pOption_, pCallback_)
{
    std::memset(&stBufArray, 0, sizeof stBufArray);
    bBufferAllocated = false;
    bTestMode = pOption->nTestMode == 1;
    ResetTestState();
    connect(this, SIGNAL(SigReconnectCamera()), this, SLOT(OnSlotReconnectCamera()));
    connect(this, SIGNAL(SigSetBitflowSerialCommand(QString)), this, SLOT(OnSlotSetBitflowSerialCommand(QString)));
}

CCameraBitflowBi::~CCameraBitflowBi()
{
    guard().takeDownInDestructor();
}

// The end of the object's life, after the host's last operation: the
// destructor's line, stop and close, then whatever a refused step left behind.
void CCameraBitflowBi::takeDown()
{
    qDebug() << kDestructor;
    CCameraBitflowBi::IStopCamera();
    CCameraBitflowBi::ICloseCamera();
    Operation operation(guard(), Needs::Object, kDestructor);
    releaseKeptBoard();
    // A close whose end command failed leaves the callback registered; no
    // callback may reach this object once it is gone.
    if (hCallbackBoard != nullptr)
        removeFrameCallback(hCallbackBoard);
    bDriverHoldsGuard = hCallbackBoard != nullptr;
}

void CCameraBitflowBi::ResetTestState()
{
    bTestBusy = false;
    bTestPending = true;
    nCirState = kCirSetUp;
    nTestFrameCount = 0;
}

void CCameraBitflowBi::IEnableSendFrame()
{
    SetSendFrame(true, kEnableSendFrame);
}

void CCameraBitflowBi::IDisableSendFrame()
{
    SetSendFrame(false, kDisableSendFrame);
}

void CCameraBitflowBi::publishSnapState()
{
    bSnapStarted.store(bStarted, std::memory_order_relaxed);
    nSnapTriggerMode.store(nCurTriggerMode, std::memory_order_relaxed);
    nSnapFrameCount.store(nFrameCount, std::memory_order_relaxed);
}

int CCameraBitflowBi::ISnapCamera(emVxTriggerDirection /*direction*/)
{
    // The contract's check, on what the frame path and the operations published.
    CameraGuard::Pass pass(guard());
    if (!pass.admitted() || !bSnapStarted.load(std::memory_order_relaxed))
        return 0;
    if (pOption == nullptr || pOption->bDisableSnap)
        return 0;
    if (nSnapTriggerMode.load(std::memory_order_relaxed) == kTriggerContinuousLimited
        && !(nSnapFrameCount.load(std::memory_order_relaxed) < nFrameLimit))
        return 0;
    return 1;
}

void CCameraBitflowBi::OnSlotSetBitflowSerialCommand(QString strCommand)
{
    SetBitflowSerialCommand(strCommand);
}

// ---- open and close ----

int CCameraBitflowBi::IOpenCamera()
{
    Operation operation(guard(), Needs::Board, kOpen);
    SnapPublisher publish([this] { publishSnapState(); });
    if (!operation.admitted() || pOption == nullptr)
        return 0;
    if (!reconnects.runningHere())
        reconnects.hostOpens();
    if (bOpened)
        return 1;
    const QString& name = pOption->strCameraName;
    // A board still held after a refused close would be lost by a new open:
    // it goes first, and while the driver keeps it, nothing opens.
    if (!releaseKeptBoard()) {
        CameraLine(qWarning(), name, kBoardCloseFailed, kOpen);
        return 0;
    }
    if (hBoard != nullptr) {
        ICloseCamera();
        if (hBoard != nullptr)
            return 0;
    }

    qDebug() << QString(kReadyToOpen).arg(name) << " - " << kOpen;
    if (BiBrdOpen(static_cast<uint32_t>(pOption->nBoardType), static_cast<uint32_t>(pOption->nBoardNumber), &hBoard)
        != BI_OK) {
        // A warning comes with a board the driver did open; it is not used, so it
        // must not stay open either.
        if (hBoard != nullptr && BiBrdClose(hBoard) != BI_OK)
            keepBoard();
        hBoard = nullptr;
        qWarning() << kBrdOpenFailed << name << " - " << kOpen;
        return 0;
    }

    ResetModeReplyReport();
    if (bTestMode) {
        SendModeText(kTestModeM, kOpen);
        SendModeText(kTestPattern, kOpen);
    } else {
        SendModeText(kNormalMode, kOpen);
    }

    RegisterBoard(hBoard, this);

    CiBrdInquire(hBoard, CI_INQ_WIDTH, &nWidth);
    CiBrdInquire(hBoard, CI_INQ_HEIGHT, &nHeight);
    CiBrdInquire(hBoard, CI_INQ_BITS, &nBitsPerPixel);
    qDebug() << kHeight << nHeight << kWidth << nWidth << kBits << nBitsPerPixel << " - " << kOpen;
    pOption->nPixelFormat = vxPixelFormatOfBits(nBitsPerPixel);
    CiBrdInquire(hBoard, CI_INQ_FRAME_SIZE_BI, &nImageSize);
    qDebug() << kImageSize << nImageSize << " - " << kOpen;

    // A failed step undoes what the open did, registry entry included, so that
    // no entry outlives this object.
    const BIRC allocated = BiBufferAllocCam(hBoard, &stBufArray, kBufferCount);
    if (allocated != BI_OK) {
        // A warning comes with the buffers allocated: they go back as well.
        bBufferAllocated = !IsHardFailure(allocated);
        takeDownBoard(TakeDown::Quietly);
        qWarning() << kBufferAllocFailed << name << " - " << kOpen;
        return 0;
    }
    bBufferAllocated = true;

    if (BiCircAqSetup(hBoard, &stBufArray, kCircErrorMode, kCircOptions) != BI_OK) {
        qWarning() << kCircAqSetupFailed << name << " - " << kOpen;
        takeDownBoard(TakeDown::Quietly);
        return 0;
    }

    if (BiCallBackAdd(hBoard, &stBufArray, &CCameraBitflowBi::BiCallBackFunc, CallbackUserData()) != BI_OK) {
        qWarning() << kCallBackAddFailed << name << " - " << kOpen;
        takeDownBoard(TakeDown::Quietly);
        return 0;
    }
    hCallbackBoard = hBoard;

    PrepareFrameLine(kGotFrame, kGetFrame);
    bTestBusy = false;
    nCirState = kCirSetUp;
    nPixelFormat = pOption->nPixelFormat;
    bOpened = true;
    bStarted = false;
    nFrameCount = 0;
    nTestFrameCount = 0;
    return 1;
}

void CCameraBitflowBi::ICloseCamera()
{
    Operation operation(guard(), Needs::BoardQuietly, kClose);
    SnapPublisher publish([this] { publishSnapState(); });
    // The host's word outlasts a reconnect, also one that is closing right now.
    if (!reconnects.runningHere())
        reconnects.hostCloses();
    if (!operation.admitted() || hBoard == nullptr)
        return;
    takeDownBoard(TakeDown::Close);
}

// Every path that lets go of a board comes here and undoes, in reverse order,
// what the open set up. The close logs each step and leaves a board whose step
// failed to the driver, kept; the quiet way takes down what there is and goes
// on past failures. A board whose close the driver refuses is kept too, except
// by the close itself, which holds on to it for the next close.
void CCameraBitflowBi::takeDownBoard(TakeDown how)
{
    const bool close = how == TakeDown::Close;
    const bool wholeSetUp = hCallbackBoard == hBoard;  // the open got as far as its callback
    const QString& name = pOption->strCameraName;
    auto step = [&](BIRC rc, const char* done, const char* failed) {
        if (!close)
            return true;
        if (rc == BI_OK) {
            if (done != nullptr)
                CameraLine(qDebug(), name, done, kClose);
            return true;
        }
        CameraLine(qWarning(), name, failed, kClose);
        keepBoard();
        forgetBoard();
        return false;
    };

    bOpened = false;
    bStarted = false;
    // Before any wait on the driver: the snap check reads this without the lock.
    publishSnapState();
    if (bBufferAllocated) {
        if (close) {
            nCirState = kCirEnded;
            const BIRC rc = BiCirControl(hBoard, &stBufArray, BI_CIR_STOP, BI_ASYNC);
            // A warning lets the close go on, without a line.
            if (!step(IsHardFailure(rc) ? rc : BIRC(BI_OK), rc == BI_OK ? kClosed : nullptr, kCloseFailed))
                return;
        }
        if (close || wholeSetUp) {
            if (!step(removeFrameCallback(hBoard), kCallbackRemoved, kCallbackRemoveFailed))
                return;
            if (!step(BiCircCleanUp(hBoard, &stBufArray), kCleanedUp, kCleanUpFailed))
                return;
        }
        if (!step(BiBufferFree(hBoard, &stBufArray), kBufferFreed, kBufferFreeFailed))
            return;
        bBufferAllocated = false;
    }

    if (BiBrdClose(hBoard) != BI_OK) {
        if (close) {
            CameraLine(qWarning(), name, kBoardCloseFailed, kClose);
            // The handle stays, so that a later close tries the board again.
            UnregisterBoard(hBoard);
            return;
        }
        keepBoard();
    } else if (close) {
        CameraLine(qDebug(), name, kBoardClosed, kClose);
        SendModeText(kNormalMode, kClose);
        SendClosePortCommand();
    }
    forgetBoard();
}

// Whatever the board still holds goes with it into the kept slot.
void CCameraBitflowBi::keepBoard()
{
    hKeptBoard = hBoard;
    bKeptBuffers = bBufferAllocated;
}

// The kept board's take-down, quietly, before the next open reuses the
// buffer-array record or the object goes. False while the driver keeps it.
bool CCameraBitflowBi::releaseKeptBoard()
{
    return CloseKeptBoard([this](Bd board) {
        if (hCallbackBoard == board)
            removeFrameCallback(board);
        if (bKeptBuffers) {
            BiCircCleanUp(board, &stBufArray);
            BiBufferFree(board, &stBufArray);
            bKeptBuffers = false;
        }
        if (BiBrdClose(board) != BI_OK)
            return false;
        if (hCallbackBoard == board)
            hCallbackBoard = nullptr;  // a closed board calls nobody back
        return true;
    });
}

// The driver waits here for a running frame callback, which may itself be
// waiting for this object's lock.
BIRC CCameraBitflowBi::removeFrameCallback(Bd board)
{
    const BIRC rc = guard().waitOnDriver([&] { return BiCallBackRemove(board, &stBufArray); });
    if (rc == BI_OK && hCallbackBoard == board)
        hCallbackBoard = nullptr;
    return rc;
}

void CCameraBitflowBi::forgetBoard()
{
    UnregisterBoard(hBoard);
    hBoard = nullptr;
    bBufferAllocated = false;
    bOpened = false;
    bStarted = false;
}

// ---- start and stop ----

void CCameraBitflowBi::sendTriggerModeText()
{
    switch (nTriggerMode) {
    case kTriggerExternal:
        SendModeText(kModeExternal, kStart);
        break;
    case kTriggerContinuous:
    case kTriggerContinuousLimited:
        SendModeText(kModeContinuous, kStart);
        break;
    default:
        break;
    }
}

bool CCameraBitflowBi::acquisitionEndedOutside(const char* function)
{
    uint32_t start = 0, stop = 0, abort = 0, pause = 0, cleanup = 0;
    BiControlStatusGet(hBoard, &stBufArray, &start, &stop, &abort, &pause, &cleanup);
    if (abort == 0 && cleanup == 0)
        return false;
    // The board is kept: a following close releases it.
    bStarted = false;
    bOpened = false;
    CameraLine(qWarning(), pOption->strCameraName, kEndedOutside, function);
    return true;
}

int CCameraBitflowBi::IStartCamera()
{
    Operation operation(guard(), Needs::BoardQuietly, kStart);
    SnapPublisher publish([this] { publishSnapState(); });
    if (!reconnects.runningHere())
        reconnects.hostStarts();
    if (!operation.admitted() || !bOpened)
        return 0;
    const QString& name = pOption->strCameraName;
    if (hBoard == nullptr) {
        bStarted = false;
        CameraLine(qWarning(), name, kNoBoard, kStart);
        return 0;
    }
    if (nCurTriggerMode != nTriggerMode) {
        sendTriggerModeText();
        bStarted = false;
    }
    if (bStarted)
        return 1;

    if (acquisitionEndedOutside(kStart))
        return 0;

    BIRC rc = BI_OK;
    if (nCirState == kCirSetUp)
        rc = BiCirControl(hBoard, &stBufArray, BI_CIR_START, BI_ASYNC);
    else if (nCirState == kCirPaused)
        rc = BiCirControl(hBoard, &stBufArray, BI_CIR_RESUME, BI_ASYNC);

    if (rc == BI_OK) {
        CameraLine(qDebug(), name, kStarted, kStart);
        nCirState = kCirRunning;
    } else if (IsHardFailure(rc)) {
        CameraLine(qCritical(), name, kStartFailed, kStart);
        takeDownBoard(TakeDown::Quietly);
        return 0;
    } else {
        // A warning: the command did its work and the acquisition runs, so a
        // later stop has to pause it.
        nCirState = kCirRunning;
    }
    CCameraBitflow::IStartCamera();
    return 1;
}

void CCameraBitflowBi::IStopCamera()
{
    Operation operation(guard(), Needs::BoardQuietly, kStop);
    SnapPublisher publish([this] { publishSnapState(); });
    if (!reconnects.runningHere())
        reconnects.hostStops();
    if (!operation.admitted())
        return;
    const QString& name = pOption->strCameraName;
    if (hBoard == nullptr) {
        CameraLine(qWarning(), name, kNoBoard, kStop);
        return;
    }
    if (acquisitionEndedOutside(kStop))
        return;
    if (bStarted && nCirState == kCirRunning) {
        nCirState = kCirPaused;
        bStarted = false;
        const BIRC rc = BiCirControl(hBoard, &stBufArray, BI_CIR_PAUSE, BI_ASYNC);
        if (rc == BI_OK)
            CameraLine(qDebug(), name, kStopped, kStop);
        else
            CameraLine(qWarning(), name, kStopFailed, kStop);
        if (IsHardFailure(rc))
            takeDownBoard(TakeDown::Quietly);
    }
    bStarted = false;
    CCameraBitflow::IStopCamera();
}
