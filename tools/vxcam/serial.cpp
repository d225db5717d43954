// vxcam serial: texts to the camera's serial line through the contract's
// ISerialCommand, as a host sends its own commands.
#include <QByteArray>

#include <cstring>

#include "cli.h"
#include "commands.h"
#include "console.h"
#include "escapes.h"
#include "session.h"

namespace vxcam {

namespace {

// The camera is never opened here, so no frame can arrive.
class NoFrames : public IPoolCallback
{
public:
    void IOnNewFrame(ICameraObject*) override {}
};

bool readTexts(const QStringList& typed, bool addReturn, QList<QByteArray>* texts)
{
    for (const QString& text : typed) {
        QByteArray bytes;
        QString error;
        if (!unescape(text, &bytes, &error)) {
            Console::instance().error(QStringLiteral("serial: ") + error);
            return false;
        }
        if (addReturn && !bytes.endsWith('\r'))
            bytes.append('\r');
        if (bytes.contains('\0') || bytes.isEmpty() || bytes.size() > 259) {
            Console::instance().error(
                QStringLiteral("serial: '%1' must be 1 to 259 bytes with no NUL byte").arg(text));
            return false;
        }
        texts->append(bytes);
    }
    return true;
}

// Sends one text; prints it with the reply. True when the camera answered.
bool exchange(ICameraObject* camera, const QByteArray& text, int width)
{
    SerialCommand command;
    std::memset(&command, 0, sizeof command);
    command.nCode = SerialCmdText;
    std::memcpy(command.szText, text.constData(), static_cast<size_t>(text.size()));
    camera->ISerialCommand(&command);
    const QByteArray reply(command.szText, static_cast<int>(strnlen(command.szText, sizeof command.szText)));
    QString shown;
    bool answered = command.nResult == 0;
    if (command.nResult != 0) {
        shown = QStringLiteral("(not sent)");
    } else if (reply == text) {
        // The channel leaves the command in place when its read fails.
        shown = QStringLiteral("(no reply: the read failed)");
        answered = false;
    } else if (reply.isEmpty()) {
        shown = QStringLiteral("(no reply)");
    } else {
        shown = escape(reply);
    }
    Console::instance().out(QStringLiteral("%1  ->  %2  (status %3)")
                                .arg(escape(text), -width).arg(shown).arg(command.nResult));
    return answered;
}

}  // namespace

int runSerial(const QStringList& arguments)
{
    CommandLine line(QStringLiteral("serial"),
                     QStringLiteral("Send each TEXT to the camera through ISerialCommand and print the reply.\n"
                                    "Escapes: \\r \\n \\t \\\\ \\xHH. A carriage return is added to a text that "
                                    "does not end in one."));
    line.addCommonOptions();
    line.parser().addOption({QStringLiteral("no-cr"), QStringLiteral("Send the texts exactly as typed.")});
    line.parser().addPositionalArgument(QStringLiteral("TEXT"), QStringLiteral("Text for the camera."),
                                        QStringLiteral("TEXT..."));
    int exitCode = ExitOk;
    if (!line.parse(arguments, &exitCode))
        return exitCode;
    const QStringList typed = line.parser().positionalArguments();
    if (typed.isEmpty()) {
        Console::instance().error(QStringLiteral("serial: give at least one TEXT (see vxcam serial --help)"));
        return ExitUsage;
    }
    QList<QByteArray> texts;
    if (!readTexts(typed, !line.parser().isSet(QStringLiteral("no-cr")), &texts))
        return ExitUsage;
    Session session(line.common());
    if (!session.prepare(&exitCode))
        return exitCode;
    // The module's own lines here are only its version line and the note that a
    // never-opened camera has no board to stop: kept out of the replies.
    Console::instance().setCapturing(true);
    NoFrames noFrames;
    ICameraObject* camera = session.module().create(session.optionRecord(false), &noFrames);
    if (camera == nullptr) {
        Console::instance().error(QStringLiteral("Camera_Create returned no camera"));
        return ExitFailed;
    }
    int width = 0;
    for (const QByteArray& text : texts)
        width = qMax(width, escape(text).size());
    bool allAnswered = true;
    for (const QByteArray& text : texts)
        allAnswered = exchange(camera, text, width) && allAnswered;
    SerialCommand close;
    std::memset(&close, 0, sizeof close);
    close.nCode = SerialCmdClose;
    camera->ISerialCommand(&close);
    session.module().destroy(camera);
    return allAnswered ? ExitOk : ExitFailed;
}

}  // namespace vxcam
