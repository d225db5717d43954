// Common layer of the BitFlow back-ends.
#include "camerabitflow.h"

#include <QByteArray>
#include <QDebug>

#include <cstring>

namespace {
constexpr int kMaxCommandText = sizeof(SerialCommand::szText) - 1;
}

CCameraBitflow::CCameraBitflow(VX_CAMERA_OPTION* pOption_, IPoolCallback* pCallback_)
    : ICameraObject(pOption_, pCallback_), pCallback(pCallback_), serialPort(pOption_->nBoardNumber)
{
    nCirState = 0;
    hBoard = nullptr;
    nStartCount = 0;
}

CCameraBitflow::~CCameraBitflow()
{
    // The back-end part is gone by now: these are this layer's own versions.
    CCameraBitflow::IStopCamera();
    CCameraBitflow::ICloseCamera();
    // serialPort closes itself when it is destroyed.
}

int CCameraBitflow::IOpenCamera()
{
    return 0;
}

void CCameraBitflow::ICloseCamera() {}

int CCameraBitflow::IStartCamera()
{
    nCurTriggerMode = nTriggerMode;
    ++nStartCount;
    bStarted = true;
    return 1;
}

void CCameraBitflow::IStopCamera()
{
    bStarted = false;
    nCurTriggerMode = 0;
}

void CCameraBitflow::IEnableSendFrame() {}

void CCameraBitflow::IDisableSendFrame() {}

void CCameraBitflow::ISerialCommand(SerialCommand* pCommand)
{
    serialPort.ExecuteCommand(pCommand);
}

void CCameraBitflow::SetBitflowSerialCommand(const QString& strCommand)
{
    qDebug() << strCommand;
    SerialCommand command;
    std::memset(&command, 0, sizeof command);
    command.nCode = SerialCmdText;
    const QByteArray text = strCommand.toLatin1();
    int length = text.size();
    if (length > kMaxCommandText) {
        qWarning() << pOption->strCameraName << "serial command longer than" << kMaxCommandText
                   << "characters, sending the first" << kMaxCommandText << " - "
                   << "CCameraBitflow::SetBitflowSerialCommand";
        length = kMaxCommandText;
    }
    std::memcpy(command.szText, text.constData(), static_cast<size_t>(length));
    ISerialCommand(&command);
}

void CCameraBitflow::SendClosePortCommand()
{
    SerialCommand command;
    std::memset(&command, 0, sizeof command);
    command.nCode = SerialCmdClose;
    command.nParam = 0;
    ISerialCommand(&command);
}
