// The common layer of the BitFlow back-ends: contract defaults, the board handle,
// the circular acquisition state, the camera's serial command path and the
// object's life (through its CameraGuard).
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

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

class CCameraBitflow : public ICameraObject
{
public:
    CCameraBitflow(VX_CAMERA_OPTION* pOption, IPoolCallback* pCallback);
    // Stops and closes with this layer's own versions, then closes the serial port.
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
    // Hands the record to the serial port; the outcome is in the record.
    void ISerialCommand(SerialCommand* pCommand) override;

    // Sends one camera text (ending in "\r") through ISerialCommand; the reply is
    // dropped. A text longer than 259 characters is cut to 259, with a warning.
    void SetBitflowSerialCommand(const QString& strCommand);
    // Closes the serial port through ISerialCommand.
    void SendClosePortCommand();

    // Ends the object's life: what Camera_Delete does. Called from inside one of
    // the object's own operations on this thread (a host deleting from
    // IOnNewFrame) it completes once that operation has returned; otherwise it
    // waits for the operations other threads have in flight, the module's own
    // reconnect included, takes everything down and frees the object. Either
    // way the host's option record and callback are not used once it returns.
    void Destroy();

    // What the back-ends hand the driver as their frame callback's user data:
    // the callback reaches its camera through it.
    void* CallbackUserData() { return pGuard; }
    // Whether frames are handed to the host (IEnableSendFrame, IDisableSendFrame).
    bool SendFrameOn() const { return pGuard->sendFrame(); }

    IPoolCallback* pCallback;
    Bd hBoard = nullptr;
    int32_t nCirState = 0;
    SerialPort serialPort;

protected:
    // One of the module's own mode texts: sent like SetBitflowSerialCommand, and
    // a reply other than "OK\r" is tried once more (a host text left without its
    // carriage return spoils only the first) and then logged as a warning that
    // names the camera, the text and the reply.
    void SendModeText(const char* text, const char* function);

    // The per-frame debug line (" got frame."), whole, built once per open:
    // formatting it for every frame costs more than the rest of the frame's way.
    void PrepareFrameLine(const char* function);
    // Writes it, as the message log would from a qDebug() stream.
    void LogFrameLine() const;

    // The back-end's stop and close, run once on the way out.
    virtual void TearDown() {}
    // The back-end's QObject part, whose thread runs its queued calls.
    virtual QObject* Owner() { return nullptr; }
    // In the back-end's destructor: takes the object down unless Destroy has.
    void TearDownOnce();

    CameraGuard& guard() { return *pGuard; }
    // Set by a back-end while the driver may still call its frame callback
    // with the guard as user data: the guard then outlives the object.
    bool bDriverHoldsGuard = false;

private:
    friend class CameraGuard;
    void FinishDestroy();
    // The host may free its record as soon as Camera_Delete returns; what the
    // object still logs on its way out reads a copy.
    void KeepOptionRecord();
    QByteArray SendSerialText(const QString& strCommand);

    CameraGuard* pGuard;
    VX_CAMERA_OPTION stOwnOption{};
    QString strFrameLine;
};
