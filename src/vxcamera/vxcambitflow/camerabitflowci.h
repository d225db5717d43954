// The copy-and-signal back-end: the board writes every frame into one buffer of
// ours, the driver's callback copies it aside and signals, and the frame is
// handled and handed to the host on the thread that owns the object.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>

#include "bfsdk/ciapi.h"
#include "camerabitflow.h"

class CCameraBitflowCi final : public QObject, public CCameraBitflow
{
    Q_OBJECT

public:
    // Opens nothing and talks to nobody; both arguments must outlive the object,
    // which ends through Destroy (what Camera_Delete does), safe while frames
    // stream at full rate.
    CCameraBitflowCi(VX_CAMERA_OPTION* pOption, IPoolCallback* pCallback);

    // 1 when the camera is open afterwards (also when it already was), 0 on failure;
    // a failure leaves it closed, ready for another try.
    int IOpenCamera() override;
    // Always ends closed and unregistered; failed steps are warnings. When it
    // returns, no frame callback runs for this object any more.
    void ICloseCamera() override;
    // 1 when acquisition runs in nTriggerMode afterwards.
    int IStartCamera() override;
    void IStopCamera() override;
    // Whether onGetFrame hands frames to the host; from the next frame on.
    void IEnableSendFrame() override;
    void IDisableSendFrame() override;
    // 1 when a frame was commanded (even if the board refused the command), 0 when
    // the contract's check refuses.
    int ISnapCamera(emVxTriggerDirection direction) override;

    // Owning thread: the frame in pFrameBuffer goes through the test or to the host.
    void onGetFrame();
    // True when the frame at pFrameData is missing, too short or not the test pattern.
    bool PictureIsOffSetInTestMode();
    // Callback thread: copies the board's frame aside and signals its arrival.
    void CopyNewFrame();
    // The driver's per-frame callback; its user data is the camera's guard.
    static void NewFrameCallBack(Bd hBoard, uint32_t nKind, void* pUserData);

    // Frames copied for the host since construction, and frames that came
    // while a hand-over waited for the owner and were lost by design. Any
    // thread, at any time while the object lives.
    uint64_t copiesMade() const { return nCopiesMade.load(std::memory_order_relaxed); }
    uint64_t framesLost() const { return guard().framesTurnedAway(); }

    IPoolCallback* pHostCallback;
    CiENTRY stBoardEntry;
    uint8_t* pAqBuffer = nullptr;
    uint8_t* pFrameBuffer = nullptr;
    bool bTestMode = false;
    int32_t nTestFrameCount = 0;
    bool bTestFinished = false;
    int32_t nBytesPerPixel = 0;

signals:
    void sigGetFrame();

public slots:
    void slotGetFrame();

private:
    // A Ci object ends through Destroy, which takes it down first; a delete
    // through the contract takes it down here.
    ~CCameraBitflowCi() override;
    void takeDown() override;
    QObject* Owner() override { return this; }

    // The one take-down of a board: by the close, each failed step a warning,
    // or quietly after a failed open step, past failures. A board the driver
    // refuses to let go of is kept, never forgotten.
    enum class TakeDown { Close, Quietly };
    void takeDownBoard(TakeDown how);
    // The one place that removes the frame callback from a board.
    CIRC removeFrameCallback(Bd board);
    bool releaseKeptBoard();
    void keepBoard();
    void sendTriggerModeText();
    bool openBoard();
    void armTest();
    void inquireGeometry();
    bool setUpAcquisition();
    bool allocateBuffers();
    void releaseAqBuffer();
    void releaseFrameBuffer();
    void connectOnce();
    void dropStaleEntry();
    enum class HandOver { None, Current, Stale };
    HandOver takeHandOver();
    void handleFrame();
    bool frameTakenByTest();
    void endTest();
    int32_t copySize() const;

    int32_t nAqBufferSize = 0;     // bytes behind pAqBuffer
    int32_t nFrameBufferSize = 0;  // bytes behind pFrameBuffer
    bool bConnected = false;
    bool bCallbackAdded = false;
    // Hand-overs signalled and not yet handled, and how many of those were
    // signalled before the last close: they carry no frame of the current open.
    // At most one of the current open is queued at a time.
    int nQueuedHandOvers = 0;
    int nStaleHandOvers = 0;
    std::atomic<uint64_t> nCopiesMade{0};
    // The frame the callback copies now, numbered by the guard, and the last
    // one that arrived before the test's end switched the camera to its
    // picture: it still shows the pattern.
    uint64_t nArrival = 0;
    uint64_t nLastTestArrival = 0;
    // The frame in the frame buffer; and while a snap waits for its frame to
    // be handed over, the last arrival before that snap.
    uint64_t nCopiedArrival = 0;
    bool bSnapWaiting = false;
    uint64_t nSnapAfterArrival = 0;
    // The board of a failed open whose registry entry still names this object.
    Bd hStaleEntry = nullptr;
};
