// Common layer of the BitFlow back-ends.
#include "camerabitflow.h"

#include <QByteArray>
#include <QDebug>
#include <QObject>
#include <QThread>

#include <cstring>

namespace {
constexpr int kMaxCommandText = sizeof(SerialCommand::szText) - 1;
const QByteArray kAccepted("OK\r");
}

CCameraBitflow::CCameraBitflow(VX_CAMERA_OPTION* pOption_, IPoolCallback* pCallback_)
    : ICameraObject(pOption_, pCallback_), pCallback(pCallback_), serialPort(pOption_->nBoardNumber),
      pGuard(new CameraGuard(*this, pOption_->bSendFrame))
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
    if (bDriverHoldsGuard)
        pGuard->orphan();
    else
        delete pGuard;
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
    nCurTriggerMode = kTriggerStopped;
}

void CCameraBitflow::IEnableSendFrame() {}

void CCameraBitflow::IDisableSendFrame() {}

void CCameraBitflow::ISerialCommand(SerialCommand* pCommand)
{
    serialPort.ExecuteCommand(pCommand);
}

QByteArray CCameraBitflow::SendSerialText(const QString& strCommand)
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
    if (command.nResult != 0)
        return QByteArray();
    return QByteArray(command.szText, static_cast<int>(strnlen(command.szText, sizeof command.szText)));
}

void CCameraBitflow::SetBitflowSerialCommand(const QString& strCommand)
{
    SendSerialText(strCommand);
}

void CCameraBitflow::SendModeText(const char* text, const char* function)
{
    const QString command = QString::fromLatin1(text);
    QByteArray reply = SendSerialText(command);
    if (reply != kAccepted)
        reply = SendSerialText(command);
    if (reply != kAccepted)
        qWarning() << pOption->strCameraName << " did not accept" << command << "answered"
                   << QString::fromLatin1(reply) << " - " << function;
}

void CCameraBitflow::PrepareFrameLine(const char* function)
{
    QString line;
    QDebug(&line) << pOption->strCameraName << " got frame." << " - " << function;
    // A message stream drops the space after its last item; this one keeps it.
    if (line.endsWith(QLatin1Char(' ')))
        line.chop(1);
    strFrameLine = line;
}

void CCameraBitflow::LogFrameLine() const
{
    static const QMessageLogContext context(nullptr, 0, nullptr, "default");
    qt_message_output(QtDebugMsg, context, strFrameLine);
}

void CCameraBitflow::SendClosePortCommand()
{
    SerialCommand command;
    std::memset(&command, 0, sizeof command);
    command.nCode = SerialCmdClose;
    command.nParam = 0;
    ISerialCommand(&command);
}

void CCameraBitflow::KeepOptionRecord()
{
    if (pOption == &stOwnOption)
        return;
    stOwnOption = *pOption;
    pOption = &stOwnOption;
}

void CCameraBitflow::Destroy()
{
    if (pGuard->deferDestroy()) {
        KeepOptionRecord();
        return;
    }
    FinishDestroy();
}

void CCameraBitflow::TearDownOnce()
{
    if (!pGuard->beginDestroy())
        return;
    TearDown();
    pGuard->endDestroy();
}

void CCameraBitflow::FinishDestroy()
{
    if (pGuard->beginDestroy()) {
        KeepOptionRecord();
        TearDown();
        pGuard->endDestroy();
    }
    // A queued call may be on its way into the object on the owning thread:
    // the object then lives until that call has found it gone. On the owning
    // thread itself none is on its way (the ones still queued go with the
    // object), and a finished thread delivers none. Everything the host lent is
    // let go already.
    QObject* owner = Owner();
    QThread* ownerThread = owner != nullptr ? owner->thread() : nullptr;
    const bool ownerRuns =
        ownerThread != nullptr && ownerThread != QThread::currentThread() && !ownerThread->isFinished();
    if (pGuard->freeWhenIdle(ownerRuns))
        delete this;
}
