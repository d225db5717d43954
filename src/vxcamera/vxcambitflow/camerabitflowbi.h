// The circular-buffer back-end: the camera object that Camera_Create returns.
// Frames are acquired into sixteen driver buffers and handed to the host on the
// driver's callback thread; in test mode the first frame is checked for an offset
// test pattern and a bad one makes the object reconnect on its owning thread.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>

#include "bfsdk/biapi.h"
#include "camerabitflow.h"

class CCameraBitflowBi final : public QObject, public CCameraBitflow
{
    Q_OBJECT

public:
    CCameraBitflowBi(VX_CAMERA_OPTION* pOption, IPoolCallback* pCallback);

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
    // The contract's check, without the camera's lock: it reads what the last
    // operation or frame published, so it never waits for a frame in the host.
    int ISnapCamera(emVxTriggerDirection direction) override;

    // The driver's per-frame callback; its user data is the camera's guard.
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

private:
    // A Bi object ends through Destroy (Camera_Delete), which takes it down
    // first; a delete through the contract takes it down here.
    ~CCameraBitflowBi() override;
    void takeDown() override;
    QObject* Owner() override { return this; }

    // The one take-down of a board: by the close, with every step logged and a
    // failed one leaving the board to the driver; or quietly, after a failed
    // open step or a start or pause that failed hard. A board the driver
    // refuses to let go of is kept, never forgotten.
    enum class TakeDown { Close, Quietly };
    void takeDownBoard(TakeDown how);
    // The one place that removes the frame callback from a board.
    BIRC removeFrameCallback(Bd board);
    bool releaseKeptBoard();
    void keepBoard();
    void forgetBoard();
    void sendTriggerModeText();
    bool acquisitionEndedOutside(const char* function);
    void runFrameTest();
    void publishSnapState();

    // What the reconnect and the host's own calls tell each other. A reconnect
    // is asked for by a bad test frame and runs later on the owning thread; the
    // host may stop or close the camera meanwhile, and its word outlasts the
    // reconnect: a closed camera stays closed, a stopped one is reopened (so the
    // test is armed) but not started.
    struct Reconnects {
        int nQueued = 0;                    // asked for and not yet run
        Qt::HANDLE hRunning = nullptr;      // the thread running one now
        bool bHostStopped = false;
        bool bHostClosed = false;
        bool runningHere() const { return hRunning != nullptr && hRunning == QThread::currentThreadId(); }
        bool pending() const { return nQueued > 0 || hRunning != nullptr; }
        // Each is called by the operation of the same name, unless the
        // reconnect itself is the caller.
        void hostOpens() { bHostClosed = false; }
        void hostCloses() { bHostClosed = true; bHostStopped = bHostStopped || pending(); }
        void hostStarts() { bHostStopped = false; }
        void hostStops() { bHostStopped = bHostStopped || pending(); }
        // One that was asked for runs now, or was refused.
        void spent()
        {
            if (nQueued > 0)
                --nQueued;
        }
        // With none left, the host's stop has had its effect.
        void settle()
        {
            if (nQueued == 0)
                bHostStopped = false;
        }
    };
    Reconnects reconnects;

    // The board on which the frame callback is registered, until it is removed.
    Bd hCallbackBoard = nullptr;
    // The kept board (CCameraBitflow::hKeptBoard) still has its buffers.
    bool bKeptBuffers = false;

    // What ISnapCamera reads without the lock, published by every operation
    // and frame that changes it.
    std::atomic<bool> bSnapStarted{false};
    std::atomic<int32_t> nSnapTriggerMode{0};
    std::atomic<uint32_t> nSnapFrameCount{0};
};
