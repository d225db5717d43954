// Camera Link serial port: one record at a time, opened on first use.
#include "serialport.h"

#include <cstdio>
#include <cstring>

#include "bfsdk/clserial.h"

namespace {
constexpr uint32_t kWriteTimeoutMs = 1000;
constexpr uint32_t kReadTimeoutMs = 100;
constexpr uint32_t kReplyBytes = 4;
constexpr size_t kWorkBufferBytes = 1024;
}  // namespace

SerialPort::SerialPort(int32_t nIndex) : nSerialIndex(nIndex) {}

SerialPort::~SerialPort()
{
    if (hSerialRef != nullptr)
        clSerialClose(hSerialRef);
}

bool SerialPort::IsOpen()
{
    VxLocker locker(lockPort);
    return hSerialRef != nullptr;
}

void SerialPort::ClosePort()
{
    clSerialClose(hSerialRef);
    hSerialRef = nullptr;
}

void SerialPort::ExecuteCommand(SerialCommand* pCommand)
{
    if (pCommand == nullptr)
        return;
    VxLocker locker(lockPort);

    if (pCommand->nCode == SerialCmdClose) {
        if (hSerialRef != nullptr)
            ClosePort();
        return;
    }

    pCommand->nResult = 0;
    if (hSerialRef == nullptr) {
        pCommand->nResult = clSerialInit(static_cast<uint32_t>(nSerialIndex), &hSerialRef);
        if (pCommand->nResult != CL_ERR_NO_ERR) {
            hSerialRef = nullptr;
            return;
        }
    }

    char buffer[kWorkBufferBytes];
    std::memset(buffer, 0, sizeof buffer);
    switch (pCommand->nCode) {
    case SerialCmdW1:
        std::memcpy(buffer, "W=1\r", 4);
        break;
    case SerialCmdI:
        std::snprintf(buffer, sizeof buffer, "I=%d\r", pCommand->nParam);
        break;
    case SerialCmdText:
        // The host's field may lack its terminating zero: never read past it.
        std::memcpy(buffer, pCommand->szText, strnlen(pCommand->szText, sizeof pCommand->szText));
        break;
    default:
        pCommand->nResult = 1;
        return;
    }

    uint32_t count = static_cast<uint32_t>(std::strlen(buffer));
    pCommand->nResult = clSerialWrite(hSerialRef, buffer, &count, kWriteTimeoutMs);
    if (pCommand->nResult != CL_ERR_NO_ERR) {
        ClosePort();
        return;
    }

    std::memset(buffer, 0, sizeof buffer);
    count = kReplyBytes;
    const int32_t readStatus = clSerialRead(hSerialRef, buffer, &count, kReadTimeoutMs);
    if (readStatus == CL_ERR_NO_ERR || readStatus == CL_ERR_TIMEOUT || readStatus == CL_ERR_BUFFER_TOO_SMALL) {
        std::memset(pCommand->szText, 0, sizeof pCommand->szText);
        std::memcpy(pCommand->szText, buffer, strnlen(buffer, sizeof pCommand->szText - 1));
        return;
    }
    ClosePort();
}
