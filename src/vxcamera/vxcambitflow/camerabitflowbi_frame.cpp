// The circular-buffer back-end's frame path: the driver's callback, delivery to
// the host, the bad-frame test and the reconnect it asks for.
#include <QDebug>
#include <QThread>

#include <cstring>
#include <typeinfo>

#include "bitflowlog.h"
#include "boardregistry.h"
#include "camerabitflowbi.h"

namespace {
const char* const kGetFrame = "CCameraBitflowBi::onGetFrame";
const char* const kOffset = "CCameraBitflowBi::PictureIsOffSetInTestMode";
const char* const kReconnect = "CCameraBitflowBi::ReconnectCamera";

constexpr int32_t kGiveUpCount = 3;
constexpr unsigned long kPauseBeforeReconnectMs = 100;
const unsigned char kTestPattern[6] = {0, 1, 2, 3, 4, 5};
}  // namespace

void CCameraBitflowBi::BiCallBackFunc(Bd hBoard, BIBA* pBufArray, BiCirHandle cirHandle, void* /*pUserData*/)
{
    // The registry holds both back-ends; only a circular-buffer camera handles
    // this. Comparing the exact type is a pointer compare, cheaper per frame than
    // a dynamic_cast, and nothing derives from this class.
    CCameraBitflow* found = FindBoard(hBoard);
    if (found != nullptr && typeid(*found) == typeid(CCameraBitflowBi)) {
        auto* camera = static_cast<CCameraBitflowBi*>(found);
        camera->SetInCallback(true);
        camera->onGetFrame(hBoard, pBufArray, cirHandle);
        camera->SetInCallback(false);
    }
    if (BiCirStatusSet(hBoard, pBufArray, cirHandle, 0) != BI_OK)
        qCritical() << "Failed to set buffer available." << " - " << "CCameraBitflowBi::BiCallBackFunc";
}

void CCameraBitflowBi::onGetFrame(Bd /*hBoard*/, BIBA* /*pBufArray*/, BiCirHandle cirHandle)
{
    VxLocker locker(lockCamera);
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
        CameraLine(qDebug(), name, " got frame.", kGetFrame);
    pFrameData = static_cast<unsigned char*>(cirHandle.pBufData);
    if (!bTestMode)
        bTestPending = false;
    if (bTestPending) {
        RunFrameTest();
        return;
    }
    if (!bSendFrame)
        return;
    ++nFrameCount;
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
        OutPutDebugInfo(name + "  onGetFrame : emit SigReconnectCamera***********");
        QThread::msleep(kPauseBeforeReconnectMs);
        ++nReconnectsQueued;
        vxHandOverRelease(this);
        emit SigReconnectCamera();
        bTestBusy = false;
        qWarning() << name << " has detected bad frame." << " Will reconnect camera and do detecting again."
                   << " - " << kGetFrame;
        return;
    }
    CameraLine(qDebug(), name, "  Frame data test finished.", kGetFrame);
    qDebug() << "image is ok, set trig mode";
    OnSlotSetBitflowSerialCommand("S=0\r");
    bTestBusy = false;
    bTestPending = false;
    nTestFrameCount = 0;
    CameraLine(qDebug(), name, "  in test mode.", kGetFrame);
}

bool CCameraBitflowBi::PictureIsOffSetInTestMode()
{
    if (pFrameData == nullptr)
        return true;
    // A frame too small to hold the pattern cannot show it, and is never read past its end.
    if (nBitsPerPixel <= 8 && nImageSize >= static_cast<int32_t>(sizeof kTestPattern)
        && std::memcmp(pFrameData, kTestPattern, sizeof kTestPattern) == 0)
        return false;
    CameraLine(qWarning(), pOption->strCameraName, " image is offset.", kOffset);
    return true;
}

void CCameraBitflowBi::OutPutDebugInfo(QString text)
{
    qDebug() << text << " - " << "CCameraBitflowBi::OutPutDebugInfo";
}

bool CCameraBitflowBi::InOwnReconnect() const
{
    return hReconnectThread != nullptr && hReconnectThread == QThread::currentThreadId();
}

void CCameraBitflowBi::ReconnectCamera()
{
    VxLocker locker(lockCamera);
    if (nReconnectsQueued > 0)
        --nReconnectsQueued;
    CameraLine(qWarning(), pOption->strCameraName, " went wrong. will reconnect again.", kReconnect);
    const bool bHadBoard = hBoard != nullptr;
    hReconnectThread = QThread::currentThreadId();
    IStopCamera();
    ICloseCamera();
    // A camera that the host closed before or during the reconnect stays closed;
    // one that it stopped is reopened, so the test is armed, but not started.
    if (!bHadBoard || bCloseRequested) {
        bCloseRequested = false;
    } else {
        ResetTestState();
        IOpenCamera();
        if (!bHostStopped)
            IStartCamera();
    }
    hReconnectThread = nullptr;
    if (nReconnectsQueued == 0)
        bHostStopped = false;
}
