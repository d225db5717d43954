// Common layer of the BitFlow back-ends.
#include "camerabitflow.h"

#include <QByteArray>
#include <QDebug>
#include <QObject>
#include <QThread>

#include <cstring>

#include "bitflowlog.h"

using namespace bitflowtext;

namespace {
// 259: one of the 260 bytes of szText stays free for the terminating NUL.
constexpr int kMaxCommandText = sizeof(SerialCommand::szText) - 1;
}

// Reads the option record at once, so pOption_ must not be null.
CCameraBitflow::CCameraBitflow(VX_CAMERA_OPTION* pOption_, IPoolCallback* pCallback_)
    : ICameraObject(pOption_, pCallback_), pCallback(pCallback_), serialPort(pOption_->nBoardNumber),
      bSendFrame(pOption_->bSendFrame), pGuard(new CameraGuard(*this))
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
    // A guard the driver still holds must outlive this object, so it is orphaned instead of
    // deleted.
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
    // The mode is copied at start, so a mode the host writes to nTriggerMode while acquisition
    // runs has no effect here until the next start.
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
    // Inside the camera's life, so that Camera_Delete waits for a slow reply.
    CameraGuard::Pass pass(guard());
    if (pass.admitted())
        serialPort.ExecuteCommand(pCommand);
}

// Sends one text and returns the reply, empty on failure. delivered may be null; it reflects
// nResult alone, so it can be true while the returned reply is empty.
QByteArray CCameraBitflow::SendSerialText(const QString& strCommand, bool* delivered)
{
    qDebug() << strCommand;
    SerialCommand command;
    std::memset(&command, 0, sizeof command);
    command.nCode = SerialCmdText;
    const QByteArray text = strCommand.toLatin1();
    int length = text.size();
    if (length > kMaxCommandText) {
        qWarning() << pOption->strCameraName << kTooLong << kMaxCommandText << kSendingFirst << kMaxCommandText
                   << " - " << kSetCommand;
        length = kMaxCommandText;
    }
    // The record was zeroed, so the text stays NUL-terminated: of 300 characters 259 are copied
    // and szText[259] is still 0.
    std::memcpy(command.szText, text.constData(), static_cast<size_t>(length));
    ISerialCommand(&command);
    if (delivered != nullptr)
        *delivered = command.nResult == 0;
    // A read that failed closes the port and leaves our own text in the record:
    // there is no reply.
    if (command.nResult != 0 || !serialPort.IsOpen())
        return QByteArray();
    // strnlen keeps the read inside szText even if a reply fills it without a NUL.
    return QByteArray(command.szText, static_cast<int>(strnlen(command.szText, sizeof command.szText)));
}

void CCameraBitflow::SetBitflowSerialCommand(const QString& strCommand)
{
    SendSerialText(strCommand);
}

// Sends the text at most twice: again only after a failed delivery or an "ER\r" reply. Other
// replies are not retried.
void CCameraBitflow::SendModeText(const char* text, const char* function)
{
    const QString command = QString::fromLatin1(text);
    bool delivered = false;
    QByteArray reply = SendSerialText(command, &delivered);
    if (!delivered || reply == kRefused)
        reply = SendSerialText(command);
    // The comparison includes the carriage return, so a bare "OK" counts as not accepted. Once one
    // warning is out, the flag keeps later ones quiet.
    if (reply == kAccepted || bModeReplyReported)
        return;
    bModeReplyReported = true;
    qWarning() << pOption->strCameraName << kDidNotAccept << command << kAnswered << QString::fromLatin1(reply)
               << " - " << function;
}

// Formats the line ahead of time so that LogFrameLine has nothing to build per frame. The camera
// name is taken now; a later change shows only after another call.
void CCameraBitflow::PrepareFrameLine(const char* text, const char* function)
{
    QString line;
    QDebug(&line) << pOption->strCameraName << text << " - " << function;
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

// If the guard does not admit the operation, the flag keeps its value.
void CCameraBitflow::SetSendFrame(bool bOn, const char* function)
{
    Operation operation(guard(), Needs::Object, function);
    if (operation.admitted())
        bSendFrame = bOn;
}

bool CCameraBitflow::IsTestPattern(const unsigned char* frame, int64_t bytes, int32_t bitsPerPixel)
{
    static const unsigned char kTestPattern[6] = {0, 1, 2, 3, 4, 5};
    // Five bytes or fewer are refused before any is read. Only the first six bytes decide; the
    // rest of the frame may hold anything.
    if (frame == nullptr || bitsPerPixel > 8 || bytes < static_cast<int64_t>(sizeof kTestPattern))
        return false;
    // Byte by byte, so that a sanitizer build sees every byte this reads.
    for (size_t i = 0; i < sizeof kTestPattern; ++i)
        if (frame[i] != kTestPattern[i])
            return false;
    return true;
}

void CCameraBitflow::Destroy()
{
    pGuard->destroy();
}

// The reference points into the current option record, so one obtained before letGoOfHost still
// refers to the host's record.
const QString& CCameraBitflow::guardedName() const
{
    return pOption->strCameraName;
}

// The fields this module reads, and only those: a host's record may end
// right after its last field.
void CCameraBitflow::letGoOfHost()
{
    if (pOption == &stOwnOption)
        return;
    stOwnOption.strCameraName = pOption->strCameraName;
    stOwnOption.nPixelFormat = pOption->nPixelFormat;
    stOwnOption.nTestMode = pOption->nTestMode;
    stOwnOption.nBoardType = pOption->nBoardType;
    stOwnOption.nBoardNumber = pOption->nBoardNumber;
    stOwnOption.nBytesPerPixel = pOption->nBytesPerPixel;
    stOwnOption.bDisableSnap = pOption->bDisableSnap;
    stOwnOption.bSendFrame = pOption->bSendFrame;
    // Switched last, because the copies above read through pOption; switched earlier, they would
    // copy the own record onto itself.
    pOption = &stOwnOption;
}

bool CCameraBitflow::queuedCallsMayArrive() const
{
    QObject* owner = const_cast<CCameraBitflow*>(this)->Owner();
    QThread* ownerThread = owner != nullptr ? owner->thread() : nullptr;
    // False on the owner's own thread, which cannot run a queued call while it is busy here, and
    // false once that thread has finished.
    return ownerThread != nullptr && ownerThread != QThread::currentThread() && !ownerThread->isFinished();
}

void CCameraBitflow::release()
{
    // Requires an object made with new; no member may be touched afterwards.
    delete this;
}
