// The circular-buffer back-end's frame path: the driver's callback, delivery to
// the host, the bad-frame test and the reconnect it asks for.
#include <QDebug>
#include <QThread>

#include "bitflowlog.h"
#include "camerabitflowbi.h"

namespace {
const char* const kGetFrame = "CCameraBitflowBi::onGetFrame";
const char* const kOffset = "CCameraBitflowBi::PictureIsOffSetInTestMode";
const char* const kReconnect = "CCameraBitflowBi::ReconnectCamera";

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
    CameraGuard::Operation operation(*guard);
    auto* camera = static_cast<CCameraBitflowBi*>(guard->camera());
    if (camera == nullptr)
        return;  // the camera is gone, and its buffers with it
    if (!operation.gone()) {
        camera->SetInCallback(true);
        camera->onGetFrame(hBoard, pBufArray, cirHandle);
        camera->SetInCallback(false);
    }
    // Still inside the operation: a host that deleted the camera from its
    // IOnNewFrame has the object freed only once this frame has left it.
    if (BiCirStatusSet(hBoard, pBufArray, cirHandle, 0) != BI_OK)
        qCritical() << "Failed to set buffer available." << " - " << "CCameraBitflowBi::BiCallBackFunc";
}

// Runs inside the frame callback's operation, with the camera's lock held.
void CCameraBitflowBi::onGetFrame(Bd /*hBoard*/, BIBA* /*pBufArray*/, BiCirHandle cirHandle)
{
    const QString& name = pOption->strCameraName;
    if (!bStarted) {
        CameraLine(qWarning(), name, " not started", kGetFrame);
        return;
    }
    if (bTestBusy) {
        CameraLine(qWarning(), name, " is busying for testing IS", kGetFrame);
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
        RunFrameTest();
        return;
    }
    if (!guard().sendFrame())
        return;
    ++nFrameCount;
    nSnapFrameCount.store(nFrameCount, std::memory_order_relaxed);
    pCallback->IOnNewFrame(this);
}

void CCameraBitflowBi::RunFrameTest()
{
    const QString& name = pOption->strCameraName;
    bTestBusy = true;
    ++nTestFrameCount;
    if (nTestFrameCount >= kGiveUpCount) {
        qWarning() << name << " bad image exceed " << kGiveUpCount
                   << " frame. Please calibrate camera and start app again." << " - " << kGetFrame;
        return;
    }
    if (PictureIsOffSetInTestMode()) {
        bStarted = false;
        PublishSnapState();
        OutPutDebugInfo(name + "  onGetFrame : emit SigReconnectCamera***********");
        QThread::msleep(kPauseBeforeReconnectMs);
        ++reconnects.nQueued;
        guard().queuedCallPosted();
        vxHandOverRelease(this);
        emit SigReconnectCamera();
        bTestBusy = false;
        qWarning() << name << " has detected bad frame." << " Will reconnect camera and do detecting again."
                   << " - " << kGetFrame;
        return;
    }
    CameraLine(qDebug(), name, "  Frame data test finished.", kGetFrame);
    qDebug() << "image is ok, set trig mode";
    SendModeText("S=0\r", kGetFrame);
    bTestBusy = false;
    bTestPending = false;
    nTestFrameCount = 0;
    CameraLine(qDebug(), name, "  in test mode.", kGetFrame);
}

bool CCameraBitflowBi::PictureIsOffSetInTestMode()
{
    if (pFrameData == nullptr)
        return true;
    if (CameraGuard::IsTestPattern(pFrameData, nImageSize, nBitsPerPixel))
        return false;
    CameraLine(qWarning(), pOption->strCameraName, " image is offset.", kOffset);
    return true;
}

void CCameraBitflowBi::OutPutDebugInfo(QString text)
{
    qDebug() << text << " - " << "CCameraBitflowBi::OutPutDebugInfo";
}

void CCameraBitflowBi::OnSlotReconnectCamera()
{
    vxHandOverAcquire(this);
    // Inside an operation before it counts as arrived: from then on the
    // operation keeps the object alive.
    CameraGuard::Operation operation(guard());
    guard().queuedCallArrived();
    if (!operation.gone())
        ReconnectCamera();
}

// Stop, close, re-arm the test, open and start, on the owning thread. The
// camera stays closed only when the host closed it; a host stop outlasts the
// reconnect, which then reopens but does not start.
void CCameraBitflowBi::ReconnectCamera()
{
    CameraGuard::Operation operation(guard());
    if (operation.gone())
        return;
    if (reconnects.nQueued > 0)
        --reconnects.nQueued;
    CameraLine(qWarning(), pOption->strCameraName, " went wrong. will reconnect again.", kReconnect);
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
    if (reconnects.nQueued == 0)
        reconnects.bHostStopped = false;
}
