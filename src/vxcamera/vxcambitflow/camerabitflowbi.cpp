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
    TearDownOnce();
}

void CCameraBitflowBi::TearDown()
{
    qDebug() << "CCameraBitflowBi::~CCameraBitflowBi";
    CCameraBitflowBi::IStopCamera();
    CCameraBitflowBi::ICloseCamera();
    CameraGuard::Operation operation(guard());
    ReleaseKeptBoard();
    if (hCallbackBoard != nullptr) {
        // A close whose end command failed leaves the callback registered; no
        // callback may reach this object once it is gone.
        const Bd board = hCallbackBoard;
        if (guard().waitOnDriver([&] { return BiCallBackRemove(board, &stBufArray); }) == BI_OK)
            hCallbackBoard = nullptr;
    }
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
    guard().setSendFrame(true);
}

void CCameraBitflowBi::IDisableSendFrame()
{
    guard().setSendFrame(false);
}

void CCameraBitflowBi::PublishSnapState()
{
    bSnapStarted.store(bStarted, std::memory_order_relaxed);
    nSnapTriggerMode.store(nCurTriggerMode, std::memory_order_relaxed);
    nSnapFrameCount.store(nFrameCount, std::memory_order_relaxed);
}

int CCameraBitflowBi::ISnapCamera(emVxTriggerDirection /*direction*/)
{
    // The contract's check, on what the frame path and the operations published.
    if (!bSnapStarted.load(std::memory_order_relaxed))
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
    CameraGuard::Operation operation(guard());
    SnapPublisher publish([this] { PublishSnapState(); });
    if (operation.gone() || pOption == nullptr)
        return 0;
    if (!reconnects.runningHere())
        reconnects.hostOpens();
    if (bOpened)
        return 1;
    const QString& name = pOption->strCameraName;
    if (operation.closing()) {
        CameraLine(qWarning(), name, " is being closed.", kOpen);
        return 0;
    }
    ReleaseKeptBoard();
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
        SendModeText("M=0\r", kOpen);
        SendModeText("S=2\r", kOpen);
    } else {
        SendModeText("S=0\r", kOpen);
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
    const BIRC allocated = BiBufferAllocCam(hBoard, &stBufArray, kBufferCount);
    if (allocated != BI_OK) {
        // A warning comes with the buffers allocated: they go back as well.
        bBufferAllocated = !IsHardFailure(allocated);
        TakeDownBoard(TakeDown::Abandon);
        qWarning() << "BiBufferAllocCam failed for camera " << name << " - " << kOpen;
        return 0;
    }
    bBufferAllocated = true;

    if (BiCircAqSetup(hBoard, &stBufArray, kCircErrorMode, kCircOptions) != BI_OK) {
        qWarning() << "BiCircAqSetup failed for camera " << name << " - " << kOpen;
        TakeDownBoard(TakeDown::Abandon);
        return 0;
    }

    if (BiCallBackAdd(hBoard, &stBufArray, &CCameraBitflowBi::BiCallBackFunc, CallbackUserData()) != BI_OK) {
        qWarning() << "BiCallBackAdd failed for camera " << name << " - " << kOpen;
        TakeDownBoard(TakeDown::Abandon);
        return 0;
    }
    hCallbackBoard = hBoard;

    PrepareFrameLine("CCameraBitflowBi::onGetFrame");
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
    CameraGuard::Operation operation(guard());
    SnapPublisher publish([this] { PublishSnapState(); });
    if (operation.gone())
        return;
    if (!reconnects.runningHere())
        reconnects.hostCloses();
    // A close that is under way on another thread finishes the job.
    if (hBoard == nullptr || operation.closing())
        return;
    TakeDownBoard(TakeDown::Close);
}

// Every path that lets go of a board comes here and undoes, in reverse order,
// what the open set up. The close logs each step and leaves a board whose step
// failed to the driver, kept for the next open or the destruction; the quiet
// way, after a failed open step or a start or pause that failed hard, takes
// down what there is and goes on past failures.
void CCameraBitflowBi::TakeDownBoard(TakeDown how)
{
    const bool close = how == TakeDown::Close;
    const bool wholeSetUp = hCallbackBoard != nullptr;  // the open got as far as its callback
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
        guard().keepBoard(hBoard);
        bKeptBuffers = bBufferAllocated;
        ForgetBoard();
        return false;
    };

    bOpened = false;
    bStarted = false;
    if (bBufferAllocated) {
        if (close) {
            nCirState = kCirEnded;
            const BIRC rc = BiCirControl(hBoard, &stBufArray, BI_CIR_STOP, BI_ASYNC);
            // A warning lets the close go on, without a line.
            if (!step(IsHardFailure(rc) ? rc : BIRC(BI_OK), rc == BI_OK ? " closed successfully." : nullptr,
                      " closed failed."))
                return;
        }
        if (close || wholeSetUp) {
            if (!step(RemoveFrameCallback(), " remove callback successfully.", " remove callback failed."))
                return;
            if (!step(BiCircCleanUp(hBoard, &stBufArray), " clean up successfully.", " clean up failed."))
                return;
        }
        if (!step(BiBufferFree(hBoard, &stBufArray), " buffer free successfully.", " buffer free failed."))
            return;
        bBufferAllocated = false;
    }

    if (BiBrdClose(hBoard) != BI_OK && close) {
        CameraLine(qWarning(), name, " board closed failed.", kClose);
        // Keep the handle so that a later close tries the board again.
        UnregisterBoard(hBoard);
        return;
    }
    if (close) {
        CameraLine(qDebug(), name, " board closed successfully.", kClose);
        SendModeText("S=0\r", kClose);
        SendClosePortCommand();
    }
    ForgetBoard();
}

// A board that a failed close step left to the driver: the rest of its
// take-down, quietly, before the next open reuses the buffer-array record or the
// object goes. A callback of that board may still be waiting for the lock, and
// the removal and the board close wait for it: the lock is let go meanwhile, and
// other operations find the camera closing.
void CCameraBitflowBi::ReleaseKeptBoard()
{
    guard().releaseKeptBoard([this](Bd board) {
        if (hCallbackBoard == board && BiCallBackRemove(board, &stBufArray) == BI_OK)
            hCallbackBoard = nullptr;
        if (bKeptBuffers) {
            BiCircCleanUp(board, &stBufArray);
            BiBufferFree(board, &stBufArray);
            bKeptBuffers = false;
        }
        BiBrdClose(board);
        if (hCallbackBoard == board)
            hCallbackBoard = nullptr;  // a closed board calls nobody back
        return true;
    });
}

// The driver waits here for a running frame callback, which may itself be
// waiting for this object's lock.
BIRC CCameraBitflowBi::RemoveFrameCallback()
{
    const Bd board = hBoard;
    const BIRC rc = guard().waitOnDriver([&] { return BiCallBackRemove(board, &stBufArray); });
    if (rc == BI_OK)
        hCallbackBoard = nullptr;
    return rc;
}

void CCameraBitflowBi::ForgetBoard()
{
    UnregisterBoard(hBoard);
    hBoard = nullptr;
    bBufferAllocated = false;
    bOpened = false;
    bStarted = false;
}

// ---- start and stop ----

void CCameraBitflowBi::SendTriggerModeText()
{
    switch (nTriggerMode) {
    case kTriggerExternal:
        SendModeText("M=1\r", kStart);
        break;
    case kTriggerContinuous:
    case kTriggerContinuousLimited:
        SendModeText("M=0\r", kStart);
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
    CameraGuard::Operation operation(guard());
    SnapPublisher publish([this] { PublishSnapState(); });
    if (operation.gone())
        return 0;
    if (!reconnects.runningHere())
        reconnects.hostStarts();
    if (!bOpened || operation.closing())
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
    if (nCirState == kCirSetUp)
        rc = BiCirControl(hBoard, &stBufArray, BI_CIR_START, BI_ASYNC);
    else if (nCirState == kCirPaused)
        rc = BiCirControl(hBoard, &stBufArray, BI_CIR_RESUME, BI_ASYNC);

    if (rc == BI_OK) {
        CameraLine(qDebug(), name, " start successfully.", kStart);
        nCirState = kCirRunning;
    } else if (IsHardFailure(rc)) {
        CameraLine(qCritical(), name, " start failed.", kStart);
        TakeDownBoard(TakeDown::Abandon);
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
    CameraGuard::Operation operation(guard());
    SnapPublisher publish([this] { PublishSnapState(); });
    if (operation.gone())
        return;
    if (!reconnects.runningHere())
        reconnects.hostStops();
    if (operation.closing()) {
        // The close under way takes the acquisition down.
        CCameraBitflow::IStopCamera();
        return;
    }
    const QString& name = pOption->strCameraName;
    if (hBoard == nullptr) {
        CameraLine(qWarning(), name, " board has not been initialized.", kStop);
        return;
    }
    if (AcquisitionEndedOutside(kStop))
        return;
    if (bStarted && nCirState == kCirRunning) {
        nCirState = kCirPaused;
        bStarted = false;
        const BIRC rc = BiCirControl(hBoard, &stBufArray, BI_CIR_PAUSE, BI_ASYNC);
        if (rc == BI_OK)
            CameraLine(qDebug(), name, " stopped successfully.", kStop);
        else
            CameraLine(qWarning(), name, " stopped failed.", kStop);
        if (IsHardFailure(rc))
            TakeDownBoard(TakeDown::Abandon);
    }
    bStarted = false;
    CCameraBitflow::IStopCamera();
}
