// The circular-buffer back-end's frame path: the driver's callback, delivery to
// the host, the bad-frame test and the reconnect it asks for.
#include <QDebug>
#include <QThread>

#include "bitflowlog.h"
#include "camerabitflowbi.h"
#include "camerabitflowbi_texts.h"

using namespace bitext;

namespace {
constexpr int32_t kGiveUpCount = 3;
constexpr unsigned long kPauseBeforeReconnectMs = 100;
}  // namespace

void CCameraBitflowBi::BiCallBackFunc(Bd hBoard, BIBA* pBufArray, BiCirHandle cirHandle, void* pUserData)
{
    // The user data is the guard of the camera that added this callback: no
    // registry lookup, and no lock but the camera's own, on the way of a frame.
    auto* guard = static_cast<CameraGuard*>(pUserData);
    if (guard == nullptr) {
        BiCirStatusSet(hBoard, pBufArray, cirHandle, 0);
        return;
    }
    Operation operation(*guard, Needs::Frame, kCallback);
    auto* camera = static_cast<CCameraBitflowBi*>(guard->camera());
    if (camera == nullptr)
        return;  // the camera is gone, and the buffer array with it
    if (operation.admitted()) {
        camera->SetInCallback(true);
        camera->onGetFrame(hBoard, pBufArray, cirHandle);
        camera->SetInCallback(false);
    }
    // Still inside the operation: a host that deleted the camera from its
    // IOnNewFrame has the object freed only once this frame has left it.
    if (BiCirStatusSet(hBoard, pBufArray, cirHandle, 0) != BI_OK)
        qCritical() << kBufferBackFailed << " - " << kCallback;
}

// Runs inside the frame callback's operation, with the camera's lock held.
void CCameraBitflowBi::onGetFrame(Bd /*hBoard*/, BIBA* /*pBufArray*/, BiCirHandle cirHandle)
{
    const QString& name = pOption->strCameraName;
    if (!bStarted) {
        CameraLine(qWarning(), name, kNotStarted, kGetFrame);
        return;
    }
    if (bTestBusy) {
        CameraLine(qWarning(), name, kTestBusy, kGetFrame);
        return;
    }
    if (pCallback == nullptr || cirHandle.pBufData == nullptr)
        return;
    if (DebugLinesEnabled())
        LogFrameLine();
    pFrameData = static_cast<unsigned char*>(cirHandle.pBufData);
    if (!bTestMode)
        bTestPending = false;
    if (bTestPending) {
        runFrameTest();
        return;
    }
    if (!bSendFrame)
        return;
    ++nFrameCount;
    nSnapFrameCount.store(nFrameCount, std::memory_order_relaxed);
    pCallback->IOnNewFrame(this);
}

void CCameraBitflowBi::runFrameTest()
{
    const QString& name = pOption->strCameraName;
    bTestBusy = true;
    ++nTestFrameCount;
    if (nTestFrameCount >= kGiveUpCount) {
        qWarning() << name << kGiveUp << kGiveUpCount << kGiveUpEnd << " - " << kGetFrame;
        return;
    }
    if (PictureIsOffSetInTestMode()) {
        bStarted = false;
        publishSnapState();
        OutPutDebugInfo(name + kReconnectAsked);
        QThread::msleep(kPauseBeforeReconnectMs);
        ++reconnects.nQueued;
        guard().queuedCallPosted();
        vxHandOverRelease(this);
        emit SigReconnectCamera();
        bTestBusy = false;
        qWarning() << name << kBadFrame << kWillReconnect << " - " << kGetFrame;
        return;
    }
    CameraLine(qDebug(), name, kTestFinished, kGetFrame);
    qDebug() << kImageOk;
    SendModeText(kNormalMode, kGetFrame);
    bTestBusy = false;
    bTestPending = false;
    nTestFrameCount = 0;
    CameraLine(qDebug(), name, kInTestMode, kGetFrame);
}

bool CCameraBitflowBi::PictureIsOffSetInTestMode()
{
    if (pFrameData == nullptr)
        return true;
    if (IsTestPattern(pFrameData, nImageSize, nBitsPerPixel))
        return false;
    CameraLine(qWarning(), pOption->strCameraName, kOffsetImage, kOffset);
    return true;
}

void CCameraBitflowBi::OutPutDebugInfo(QString text)
{
    qDebug() << text << " - " << kDebugInfo;
}

void CCameraBitflowBi::OnSlotReconnectCamera()
{
    vxHandOverAcquire(this);
    // Inside an operation before it counts as arrived: from then on the
    // operation keeps the object alive.
    Operation operation(guard(), Needs::BoardQuietly, kReconnect, Operation::Arrival::Queued);
    if (operation.admitted()) {
        ReconnectCamera();
        return;
    }
    // The host's close under way, or the object's end, has the last word.
    reconnects.spent();
    reconnects.settle();
}

// Stop, close, re-arm the test, open and start, on the owning thread. The
// camera stays closed only when the host closed it; a host stop outlasts the
// reconnect, which then reopens but does not start.
void CCameraBitflowBi::ReconnectCamera()
{
    Operation operation(guard(), Needs::BoardQuietly, kReconnect);
    if (!operation.admitted())
        return;
    reconnects.spent();
    CameraLine(qWarning(), pOption->strCameraName, kWentWrong, kReconnect);
    reconnects.hRunning = QThread::currentThreadId();
    IStopCamera();
    ICloseCamera();
    if (!reconnects.bHostClosed) {
        ResetTestState();
        IOpenCamera();
        if (!reconnects.bHostStopped)
            IStartCamera();
    }
    reconnects.hRunning = nullptr;
    reconnects.settle();
}
