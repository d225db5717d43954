// The common layer of the BitFlow back-ends: contract defaults, the board handle,
// the circular acquisition state and the camera's serial command path.
#pragma once

#include <QString>

#include <cstdint>

#include "bfsdk/bftypes.h"
#include "serialport.h"
#include "vxcamera/icameraobject.h"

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

    IPoolCallback* pCallback;
    Bd hBoard = nullptr;
    int32_t nCirState = 0;
    SerialPort serialPort;
};
