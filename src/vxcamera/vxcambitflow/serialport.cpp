// Camera Link serial port: one record at a time, opened on first use.
#include "serialport.h"

#include <cstdio>
#include <cstring>

#include "bfsdk/clserial.h"

namespace {
constexpr uint32_t kWriteTimeoutMs = 1000;
constexpr uint32_t kReadTimeoutMs = 100;
constexpr uint32_t kReplyBytes = 4;
constexpr int kDrainRounds = 4;
constexpr uint32_t kDrainTimeoutMs = 0;

// The statuses after which a read counts as a reply (possibly empty).
bool IsReplyStatus(int32_t status)
{
    return status == CL_ERR_NO_ERR || status == CL_ERR_TIMEOUT || status == CL_ERR_BUFFER_TOO_SMALL;
}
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

// Takes the outgoing text from the record before anything is written into it,
// so that a host field without its terminating zero is never read past, even
// when the bytes after it are not zero. False for a code that sends nothing.
bool SerialPort::BuildText(const SerialCommand& command, char* buffer)
{
    switch (command.nCode) {
    case SerialCmdW1:
        std::memcpy(buffer, "W=1\r", 4);
        return true;
    case SerialCmdI:
        std::snprintf(buffer, kWorkBufferBytes, "I=%d\r", command.nParam);
        return true;
    case SerialCmdText:
        std::memcpy(buffer, command.szText, strnlen(command.szText, sizeof command.szText));
        return true;
    default:
        return false;
    }
}

// Bytes still on the line (the rest of a reply longer than four bytes, or the
// answer to a second command that a host put into one record) would be read
// as this command's reply, and every reply after it would be off by as many:
// they are read away first, in as many reads as the line takes to hand them
// over. A reference opened for this command has nothing of ours pending. A read
// that fails ends the draining, never the command: the write that follows
// finds out whether the line still works.
void SerialPort::DrainLine()
{
    char pending[kWorkBufferBytes];
    for (int round = 0; round < kDrainRounds; ++round) {
        uint32_t count = sizeof pending;
        const int32_t status = clSerialRead(hSerialRef, pending, &count, kDrainTimeoutMs);
        if (!IsReplyStatus(status) || count == 0)
            break;
    }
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

    char buffer[kWorkBufferBytes];
    std::memset(buffer, 0, sizeof buffer);
    const bool sends = BuildText(*pCommand, buffer);

    pCommand->nResult = 0;
    const bool wasOpen = hSerialRef != nullptr;
    if (!wasOpen) {
        pCommand->nResult = clSerialInit(static_cast<uint32_t>(nSerialIndex), &hSerialRef);
        if (pCommand->nResult != CL_ERR_NO_ERR) {
            hSerialRef = nullptr;
            return;
        }
    }
    if (!sends) {
        pCommand->nResult = 1;
        return;
    }
    // A record without text writes nothing and reads what is on the line: the
    // rest of an earlier reply is what its host asks for.
    uint32_t count = static_cast<uint32_t>(std::strlen(buffer));
    if (wasOpen && count > 0)
        DrainLine();

    pCommand->nResult = clSerialWrite(hSerialRef, buffer, &count, kWriteTimeoutMs);
    if (pCommand->nResult != CL_ERR_NO_ERR) {
        ClosePort();
        return;
    }

    std::memset(buffer, 0, sizeof buffer);
    count = kReplyBytes;
    const int32_t readStatus = clSerialRead(hSerialRef, buffer, &count, kReadTimeoutMs);
    if (IsReplyStatus(readStatus)) {
        std::memset(pCommand->szText, 0, sizeof pCommand->szText);
        std::memcpy(pCommand->szText, buffer, strnlen(buffer, sizeof pCommand->szText - 1));
        return;
    }
    ClosePort();
}
