// The circular-buffer back-end: object, open and close, start and stop.
// The frame path and the bad-frame test are in camerabitflowbi_frame.cpp.
#include "camerabitflowbi.h"

#include <QDebug>

#include <cstring>

#include "bfsdk/ciapi.h"
#include "bitflowlog.h"
#include "boardregistry.h"

namespace {
const char* const kOpen = "CCameraBitflowBi::IOpenCamera";
const char* const kClose = "CCameraBitflowBi::ICloseCamera";
const char* const kStart = "CCameraBitflowBi::IStartCamera";
const char* const kStop = "CCameraBitflowBi::IStopCamera";

constexpr uint32_t kBufferCount = 16;
constexpr uint32_t kCircErrorMode = 3;
constexpr uint32_t kCircOptions = 4;

// Command results below 0x10000 (and not 0) are failures; from 0x10000 on they
// are warnings that let the operation go on.
bool IsHardFailure(BIRC rc)
{
    return rc != BI_OK && rc < 0x10000u;
}
}  // namespace

CCameraBitflowBi::CCameraBitflowBi(VX_CAMERA_OPTION* pOption_, IPoolCallback* pCallback_)
    : QObject(nullptr), CCameraBitflow(pOption_, pCallback_), mutexCamera(QMutex::Recursive)
{
    std::memset(&stBufArray, 0, sizeof stBufArray);
    bBufferAllocated = false;
    bTestMode = pOption->nTestMode == 1;
    ResetTestState();
    bSendFrame = pOption->bSendFrame;
    connect(this, SIGNAL(SigReconnectCamera()), this, SLOT(OnSlotReconnectCamera()));
    connect(this, SIGNAL(SigSetBitflowSerialCommand(QString)), this, SLOT(OnSlotSetBitflowSerialCommand(QString)));
}

CCameraBitflowBi::~CCameraBitflowBi()
{
    qDebug() << "CCameraBitflowBi::~CCameraBitflowBi";
    CCameraBitflowBi::IStopCamera();
    CCameraBitflowBi::ICloseCamera();
    ReleaseLeftBoard();
    if (hCallbackBoard != nullptr) {
        // A close whose end command failed leaves the callback registered; no
        // callback may reach this object once it is gone.
        BiCallBackRemove(hCallbackBoard, &stBufArray);
        hCallbackBoard = nullptr;
    }
}

void CCameraBitflowBi::ResetTestState()
{
    bTestBusy = false;
    bTestPending = true;
    nCirState = 1;
    nTestFrameCount = 0;
}

void CCameraBitflowBi::IEnableSendFrame()
{
    VxLocker locker(lockCamera);
    bSendFrame = true;
}

void CCameraBitflowBi::IDisableSendFrame()
{
    VxLocker locker(lockCamera);
    bSendFrame = false;
}

int CCameraBitflowBi::ISnapCamera(emVxTriggerDirection direction)
{
    VxLocker locker(lockCamera);
    return ICameraObject::ISnapCamera(direction);
}

void CCameraBitflowBi::OnSlotSetBitflowSerialCommand(QString strCommand)
{
    SetBitflowSerialCommand(strCommand);
}

void CCameraBitflowBi::OnSlotReconnectCamera()
{
    vxHandOverAcquire(this);
    ReconnectCamera();
}

int CCameraBitflowBi::IOpenCamera()
{
    VxLocker locker(lockCamera);
    if (pOption == nullptr)
        return 0;
    if (bOpened)
        return 1;
    const QString& name = pOption->strCameraName;
    if (bClosing) {
        CameraLine(qWarning(), name, " is being closed.", kOpen);
        return 0;
    }
    ReleaseLeftBoard();
    if (hBoard != nullptr) {
        // A board still held after an outside end or a failed board close would
        // be lost by a new open: release it first.
        ICloseCamera();
        if (hBoard != nullptr)
            return 0;
    }

    qDebug() << QString("Ready to open bitflow camera: %1").arg(name) << " - " << kOpen;
    if (BiBrdOpen(static_cast<uint32_t>(pOption->nBoardType), static_cast<uint32_t>(pOption->nBoardNumber), &hBoard)
        != BI_OK) {
        // A warning comes with a board the driver did open; it is not kept, so it
        // must not stay open either.
        if (hBoard != nullptr)
            BiBrdClose(hBoard);
        hBoard = nullptr;
        qWarning() << "BiBrdOpen failed for camera " << name << " - " << kOpen;
        return 0;
    }

    if (bTestMode) {
        OnSlotSetBitflowSerialCommand("M=0\r");
        OnSlotSetBitflowSerialCommand("S=2\r");
    } else {
        OnSlotSetBitflowSerialCommand("S=0\r");
    }

    RegisterBoard(hBoard, this);

    CiBrdInquire(hBoard, CI_INQ_WIDTH, &nWidth);
    CiBrdInquire(hBoard, CI_INQ_HEIGHT, &nHeight);
    CiBrdInquire(hBoard, CI_INQ_BITS, &nBitsPerPixel);
    qDebug() << "height:" << nHeight << "; width : " << nWidth << "; bit : " << nBitsPerPixel << " - " << kOpen;
    pOption->nPixelFormat = vxPixelFormatOfBits(nBitsPerPixel);
    CiBrdInquire(hBoard, CI_INQ_FRAME_SIZE_BI, &nImageSize);
    qDebug() << "imageSize: " << nImageSize << " - " << kOpen;

    // A failed step undoes what the open did, registry entry included, so that
    // no entry outlives this object.
    if (BiBufferAllocCam(hBoard, &stBufArray, kBufferCount) != BI_OK) {
        BiBrdClose(hBoard);
        qWarning() << "BiBufferAllocCam failed for camera " << name << " - " << kOpen;
        FinishClose();
        return 0;
    }
    bBufferAllocated = true;

    if (BiCircAqSetup(hBoard, &stBufArray, kCircErrorMode, kCircOptions) != BI_OK) {
        qWarning() << "BiCircAqSetup failed for camera " << name << " - " << kOpen;
        BiBufferFree(hBoard, &stBufArray);
        BiBrdClose(hBoard);
        FinishClose();
        return 0;
    }

    if (BiCallBackAdd(hBoard, &stBufArray, &CCameraBitflowBi::BiCallBackFunc, this) != BI_OK) {
        qWarning() << "BiCallBackAdd failed for camera " << name << " - " << kOpen;
        BiBufferFree(hBoard, &stBufArray);
        BiBrdClose(hBoard);
        FinishClose();
        return 0;
    }
    hCallbackBoard = hBoard;

    bTestBusy = false;
    nCirState = 1;
    nPixelFormat = pOption->nPixelFormat;
    bOpened = true;
    bStarted = false;
    nFrameCount = 0;
    nTestFrameCount = 0;
    return 1;
}

BIRC CCameraBitflowBi::RemoveFrameCallback()
{
    BIRC rc;
    {
        // The driver waits here for a running frame callback, which may itself
        // be waiting for this object's lock: let go of every level for the wait.
        VxUnlocker unlocker(lockCamera);
        rc = BiCallBackRemove(hBoard, &stBufArray);
    }
    if (rc == BI_OK)
        hCallbackBoard = nullptr;
    return rc;
}

void CCameraBitflowBi::FinishClose()
{
    UnregisterBoard(hBoard);
    hBoard = nullptr;
    bBufferAllocated = false;
    bOpened = false;
    bStarted = false;
    bClosing = false;
}

void CCameraBitflowBi::LeaveBoardAfterFailedStep()
{
    hLeftBoard = hBoard;
    FinishClose();
}

void CCameraBitflowBi::ReleaseLeftBoard()
{
    if (hLeftBoard == nullptr)
        return;
    const Bd board = hLeftBoard;
    hLeftBoard = nullptr;
    if (hCallbackBoard == board)
        hCallbackBoard = nullptr;
    // A frame callback of that board may still wait for this object's lock, if
    // it looked the board up before the failed close unregistered it; the
    // board's close waits for that callback, so the lock is let go meanwhile.
    // Closing the board ends whatever acquisition and callback it still had.
    bClosing = true;
    {
        VxUnlocker unlocker(lockCamera);
        BiBrdClose(board);
    }
    bClosing = false;
}

void CCameraBitflowBi::AbandonBoard()
{
    // A start or pause that failed hard leaves nothing usable. Take it all down,
    // frame callback first, so that no callback ever runs on freed buffers.
    bClosing = true;
    bOpened = false;
    bStarted = false;
    if (hCallbackBoard != nullptr)
        RemoveFrameCallback();
    BiCircCleanUp(hBoard, &stBufArray);
    BiBufferFree(hBoard, &stBufArray);
    BiBrdClose(hBoard);
    FinishClose();
}

void CCameraBitflowBi::ICloseCamera()
{
    VxLocker locker(lockCamera);
    if (hBoard == nullptr)
        return;
    if (bClosing) {
        // Another close is taking the board down right now and finishes the job.
        bCloseRequested = true;
        return;
    }
    bClosing = true;
    bCloseRequested = false;
    const QString& name = pOption->strCameraName;

    if (bBufferAllocated) {
        bOpened = false;
        bStarted = false;
        nCirState = 4;
        const BIRC rc = BiCirControl(hBoard, &stBufArray, BI_CIR_STOP, BI_ASYNC);
        if (rc == BI_OK) {
            CameraLine(qDebug(), name, " closed successfully.", kClose);
        } else if (IsHardFailure(rc)) {
            CameraLine(qWarning(), name, " closed failed.", kClose);
            LeaveBoardAfterFailedStep();
            return;
        }
        if (RemoveFrameCallback() != BI_OK) {
            CameraLine(qWarning(), name, " remove callback failed.", kClose);
            LeaveBoardAfterFailedStep();
            return;
        }
        CameraLine(qDebug(), name, " remove callback successfully.", kClose);
        if (BiCircCleanUp(hBoard, &stBufArray) != BI_OK) {
            CameraLine(qWarning(), name, " clean up failed.", kClose);
            LeaveBoardAfterFailedStep();
            return;
        }
        CameraLine(qDebug(), name, " clean up successfully.", kClose);
        if (BiBufferFree(hBoard, &stBufArray) != BI_OK) {
            CameraLine(qWarning(), name, " buffer free failed.", kClose);
            LeaveBoardAfterFailedStep();
            return;
        }
        CameraLine(qDebug(), name, " buffer free successfully.", kClose);
        bBufferAllocated = false;
    }

    if (BiBrdClose(hBoard) != BI_OK) {
        CameraLine(qWarning(), name, " board closed failed.", kClose);
        // Keep the handle so that a later close tries the board again.
        UnregisterBoard(hBoard);
        bOpened = false;
        bStarted = false;
        bClosing = false;
        return;
    }
    CameraLine(qDebug(), name, " board closed successfully.", kClose);
    OnSlotSetBitflowSerialCommand("S=0\r");
    SendClosePortCommand();
    FinishClose();
}

void CCameraBitflowBi::SendTriggerModeText()
{
    switch (nTriggerMode) {
    case 1:
        OnSlotSetBitflowSerialCommand("M=1\r");
        break;
    case 2:
    case 3:
        OnSlotSetBitflowSerialCommand("M=0\r");
        break;
    default:
        break;
    }
}

bool CCameraBitflowBi::AcquisitionEndedOutside(const char* function)
{
    uint32_t start = 0, stop = 0, abort = 0, pause = 0, cleanup = 0;
    BiControlStatusGet(hBoard, &stBufArray, &start, &stop, &abort, &pause, &cleanup);
    if (abort == 0 && cleanup == 0)
        return false;
    // The board is kept: a following close releases it.
    bStarted = false;
    bOpened = false;
    CameraLine(qWarning(), pOption->strCameraName, " has been closed with unknown issue.", function);
    return true;
}

int CCameraBitflowBi::IStartCamera()
{
    VxLocker locker(lockCamera);
    if (!InOwnReconnect())
        bHostStopped = false;
    if (!bOpened)
        return 0;
    const QString& name = pOption->strCameraName;
    if (hBoard == nullptr) {
        bStarted = false;
        CameraLine(qWarning(), name, " board has not been initialized.", kStart);
        return 0;
    }
    if (nCurTriggerMode != nTriggerMode) {
        SendTriggerModeText();
        bStarted = false;
    }
    if (bStarted)
        return 1;

    if (AcquisitionEndedOutside(kStart))
        return 0;

    BIRC rc = BI_OK;
    if (nCirState == 1)
        rc = BiCirControl(hBoard, &stBufArray, BI_CIR_START, BI_ASYNC);
    else if (nCirState == 2)
        rc = BiCirControl(hBoard, &stBufArray, BI_CIR_RESUME, BI_ASYNC);

    if (rc == BI_OK) {
        CameraLine(qDebug(), name, " start successfully.", kStart);
        nCirState = 0;
    } else if (IsHardFailure(rc)) {
        CameraLine(qCritical(), name, " start failed.", kStart);
        AbandonBoard();
        return 0;
    } else {
        // A warning: the command did its work and the acquisition runs, so a
        // later stop has to pause it.
        nCirState = 0;
    }
    CCameraBitflow::IStartCamera();
    return 1;
}

void CCameraBitflowBi::IStopCamera()
{
    VxLocker locker(lockCamera);
    // A reconnect that is queued or running would start the camera again behind
    // the host's back; the host's stop has to outlast it.
    if (!InOwnReconnect() && (nReconnectsQueued > 0 || hReconnectThread != nullptr))
        bHostStopped = true;
    const QString& name = pOption->strCameraName;
    if (hBoard == nullptr) {
        CameraLine(qWarning(), name, " board has not been initialized.", kStop);
        return;
    }
    if (AcquisitionEndedOutside(kStop))
        return;
    if (bStarted && nCirState == 0) {
        nCirState = 2;
        bStarted = false;
        const BIRC rc = BiCirControl(hBoard, &stBufArray, BI_CIR_PAUSE, BI_ASYNC);
        if (rc == BI_OK)
            CameraLine(qDebug(), name, " stopped successfully.", kStop);
        else
            CameraLine(qWarning(), name, " stopped failed.", kStop);
        if (IsHardFailure(rc))
            AbandonBoard();
    }
    bStarted = false;
    CCameraBitflow::IStopCamera();
}
