// One Camera Link serial port and the execution of SerialCommand records on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vxcamera/serialcommand.h"
#include "vxlock.h"

class SerialPort
{
public:
    explicit SerialPort(int32_t nSerialIndex);
    ~SerialPort();

    // Executes one record; the outcome goes into nResult and, for a reply, szText.
    // Each call is atomic against every other call on this port, so the host's
    // ISerialCommand and the back-end's own texts never interleave on the line.
    void ExecuteCommand(SerialCommand* pCommand);

    bool IsOpen();

private:
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    void ClosePort();
    void DrainLine();
    static bool BuildText(const SerialCommand& command, char* buffer);

    static constexpr size_t kWorkBufferBytes = 1024;

    void* hSerialRef = nullptr;
    int32_t nSerialIndex;
    VxMutex lockPort;
};
