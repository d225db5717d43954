// The circular-buffer back-end: the camera object that Camera_Create returns.
// Frames are acquired into sixteen driver buffers and handed to the host on the
// driver's callback thread; in test mode the first frame is checked for an offset
// test pattern and a bad one makes the object reconnect on its owning thread.
#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

#include "bfsdk/biapi.h"
#include "camerabitflow.h"
#include "vxlock.h"

class CCameraBitflowBi : public QObject, public CCameraBitflow
{
    Q_OBJECT

public:
    CCameraBitflowBi(VX_CAMERA_OPTION* pOption, IPoolCallback* pCallback);
    // Stops and closes first; call it from the owning thread, with no other
    // thread still using the object.
    ~CCameraBitflowBi() override;

    // Opens the board, sends the serial mode, registers the object and sets up
    // the buffers, circular acquisition and frame callback. 1 also when already open.
    int IOpenCamera() override;
    // Takes everything down in reverse order. Safe from any thread, from inside
    // IOnNewFrame and on an object that is not open.
    void ICloseCamera() override;
    // Applies the trigger mode and starts or resumes the acquisition.
    int IStartCamera() override;
    // Pauses a running acquisition; a later start resumes it.
    void IStopCamera() override;
    void IEnableSendFrame() override;
    void IDisableSendFrame() override;
    // The contract's check, under the lock: the members it reads are written
    // by start, stop and the frame path on other threads.
    int ISnapCamera(emVxTriggerDirection direction) override;

    // The driver's per-frame callback; finds its camera through the board registry.
    static void BiCallBackFunc(Bd hBoard, BIBA* pBufArray, BiCirHandle cirHandle, void* pUserData);
    void onGetFrame(Bd hBoard, BIBA* pBufArray, BiCirHandle cirHandle);
    bool PictureIsOffSetInTestMode();
    void ReconnectCamera();
    void OutPutDebugInfo(QString text);
    void ResetTestState();

signals:
    void SigReconnectCamera();
    void SigSetBitflowSerialCommand(QString strCommand);

public slots:
    void OnSlotReconnectCamera();
    void OnSlotSetBitflowSerialCommand(QString strCommand);

public:
    BIBA stBufArray;
    bool bBufferAllocated;
    int32_t nTestFrameCount;
    bool bTestPending;
    bool bTestBusy;
    bool bTestMode;
    bool bSendFrame;
    QMutex mutexCamera;

private:
    void RunFrameTest();
    BIRC RemoveFrameCallback();
    void AbandonBoard();
    void FinishClose();
    void LeaveBoardAfterFailedStep();
    void ReleaseLeftBoard();
    void SendTriggerModeText();
    bool AcquisitionEndedOutside(const char* function);

    VxMutex lockCamera{mutexCamera};
    // A close is between its first and last step; while it waits for the frame
    // callback with the lock dropped, other operations must not start another.
    bool bClosing = false;
    // A host close arrived while another close (a reconnect's) was running.
    bool bCloseRequested = false;
    // Reconnects asked for by bad test frames and not yet run; the thread that
    // runs one right now; and whether the host stopped the camera meanwhile, in
    // which case the reconnect reopens it but leaves it stopped.
    int nReconnectsQueued = 0;
    Qt::HANDLE hReconnectThread = nullptr;
    bool bHostStopped = false;
    bool InOwnReconnect() const;
    // The board on which the frame callback is registered, until it is removed.
    Bd hCallbackBoard = nullptr;
    // A board that a close gave up on after a failed step: the driver still
    // holds it, so the next open or the destructor closes it.
    Bd hLeftBoard = nullptr;
};
