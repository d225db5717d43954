// The common layer of the BitFlow back-ends: contract defaults, the board handle,
// the circular acquisition state, the camera's serial command path, and what
// both back-ends hold alike (the send-frame switch, a board the driver kept,
// the test-pattern check). Its life is its CameraGuard's to rule.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

#include "bfsdk/bftypes.h"
#include "cameraguard.h"
#include "serialport.h"
#include "vxcamera/icameraobject.h"

class QObject;

// States of the circular acquisition in nCirState.
enum CirState : int32_t {
    kCirRunning = 0,  // started
    kCirSetUp = 1,    // buffers and circular acquisition prepared, never started
    kCirPaused = 2,   // a stop paused it; a start resumes it
    kCirEnded = 4     // the close has stopped it for good
};

// Trigger modes as the host writes them into nTriggerMode; the names say what
// the module does with each.
enum TriggerMode : int32_t {
    kTriggerStopped = 0,            // nCurTriggerMode while stopped
    kTriggerExternal = 1,           // a start sends "M=1\r"; the initial mode
    kTriggerContinuous = 2,         // a start sends "M=0\r"
    kTriggerContinuousLimited = 3,  // "M=0\r"; the snap check refuses once nFrameLimit frames were counted
    kTriggerSnapped = 4             // the copying back-end after a snap in mode 1
};

class CCameraBitflow : public ICameraObject, protected GuardedCamera
{
public:
    CCameraBitflow(VX_CAMERA_OPTION* pOption, IPoolCallback* pCallback);
    // Stops and closes with this layer's own versions, then closes the serial
    // port. A back-end object ends through Destroy, never by a delete of its class.
    ~CCameraBitflow() override;

    int IOpenCamera() override;
    void ICloseCamera() override;
    // Common start: the requested trigger mode comes into force, one more start
    // is counted, and the camera counts as started. Always 1.
    int IStartCamera() override;
    // Common stop: not started, no trigger mode in force.
    void IStopCamera() override;
    void IEnableSendFrame() override;
    void IDisableSendFrame() override;
    // Hands the record to the serial port, inside the camera's life but without
    // its lock; the outcome is in the record.
    void ISerialCommand(SerialCommand* pCommand) override;

    // Sends one camera text (ending in "\r") through ISerialCommand; the reply is
    // dropped. A text longer than 259 characters is cut to 259, with a warning.
    void SetBitflowSerialCommand(const QString& strCommand);
    // Closes the serial port through ISerialCommand.
    void SendClosePortCommand();

    // Ends the object's life: what Camera_Delete does, and the one way to end a
    // back-end object. See CameraGuard::destroy.
    void Destroy();

    // What the back-ends hand the driver as their frame callback's user data:
    // the callback reaches its camera through it.
    void* CallbackUserData() { return pGuard; }

    // A test frame: at most 8 bits per sample, and its first six bytes 0 to 5.
    static bool IsTestPattern(const unsigned char* frame, int64_t bytes, int32_t bitsPerPixel);

    IPoolCallback* pCallback;
    Bd hBoard = nullptr;
    int32_t nCirState = 0;
    SerialPort serialPort;

protected:
    using Needs = CameraGuard::Needs;
    using Operation = CameraGuard::Operation;
    CameraGuard& guard() { return *pGuard; }

    // One of the module's own mode texts: sent like SetBitflowSerialCommand, and
    // written once, since a camera may act on a text it does not answer. Only
    // a text the camera refused outright ("ER\r", so it did nothing: a host text
    // left without its carriage return spoils the next one so), or one that
    // never reached it, goes out once more. A reply other than "OK\r" after that
    // is a warning that names the camera, the text and the reply, once per open.
    void SendModeText(const char* text, const char* function);
    // A new open: the next unexpected reply is reported again.
    void ResetModeReplyReport() { bModeReplyReported = false; }

    // The per-frame debug line (" got frame."), whole, built once per open:
    // formatting it for every frame costs more than the rest of the frame's way.
    void PrepareFrameLine(const char* text, const char* function);
    // Writes it, as the message log would from a qDebug() stream.
    void LogFrameLine() const;

    // Whether frames reach the host. Switched in an operation of its own, so a
    // change never lands in the middle of a frame's handling.
    void SetSendFrame(bool bOn, const char* function);
    bool bSendFrame;

    // The board the driver still holds after a refused close: the next open and
    // the end of the object's life close it. One at a time; under the lock.
    Bd hKeptBoard = nullptr;
    // Closes the kept board with `close` (true once the driver let go of it),
    // the lock let go meanwhile: the close waits for a callback of that board,
    // which may be waiting for the lock. A refused close keeps the board. True
    // when no board is kept afterwards.
    template <typename Close>
    bool CloseKeptBoard(Close&& close)
    {
        const Bd board = hKeptBoard;
        if (board == nullptr)
            return true;
        if (guard().waitOnDriver([&] { return close(board); }))
            hKeptBoard = nullptr;
        return hKeptBoard == nullptr;
    }

    // The back-end's QObject part, whose thread runs its queued calls.
    virtual QObject* Owner() { return nullptr; }
    // Set by a back-end's take-down while the driver may still call its frame
    // callback with the guard as user data: the guard then outlives the object.
    bool bDriverHoldsGuard = false;

    // GuardedCamera. The bare layer has nothing of its own to take down.
    void takeDown() override {}

private:
    const QString& guardedName() const override;
    void letGoOfHost() override;
    bool queuedCallsMayArrive() const override;
    void release() override;

    // The camera's reply, empty when none could be read; `delivered` is false
    // when the text never reached it (the port did not open, or the write failed).
    QByteArray SendSerialText(const QString& strCommand, bool* delivered = nullptr);

    CameraGuard* pGuard;
    VX_CAMERA_OPTION stOwnOption{};
    QString strFrameLine;
    bool bModeReplyReported = false;
};

// Holds a back-end object by its class and ends it as Camera_Delete does.
struct CameraDestroyer {
    void operator()(CCameraBitflow* camera) const { camera->Destroy(); }
};
template <class Camera>
using CameraPointer = std::unique_ptr<Camera, CameraDestroyer>;
