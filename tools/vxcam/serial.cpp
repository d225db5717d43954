// vxcam serial: texts to the camera's serial line through the contract's
// ISerialCommand, as a host sends its own commands.
#include <QByteArray>
#include <QRegularExpression>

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

// What the command record's text field holds, its closing NUL aside.
constexpr int kMostBytes = int(sizeof(SerialCommand::szText)) - 1;

bool readTexts(const QStringList& typed, bool addReturn, QList<QByteArray>* texts)
{
    for (const QString& text : typed) {
        QByteArray bytes;
        QString error;
        if (!vxhost::unescape(text, &bytes, &error)) {
            Console::instance().error(QStringLiteral("serial: ") + error);
            return false;
        }
        if (addReturn && !bytes.endsWith('\r'))
            bytes.append('\r');
        if (bytes.isEmpty() || bytes.size() > kMostBytes) {
            Console::instance().error(QStringLiteral("serial: '%1' is %2 bytes; a text is 1 to %3 bytes")
                                          .arg(vxhost::shortened(text)).arg(bytes.size()).arg(kMostBytes));
            return false;
        }
        texts->append(bytes);
    }
    return true;
}

// The module reads at most this many bytes of a reply.
constexpr int kReplyBytes = 4;

enum class Outcome { Accepted, Refused, Silent, NotSent };

// What a reply says: "OK\r" and a number are the camera's yes; anything else
// is its no. A reply as long as the module reads may have been longer.
Outcome judge(const QByteArray& reply, QString* note)
{
    static const QRegularExpression value(QStringLiteral("^-?[0-9]+\r?$"));
    const bool cut = reply.size() == kReplyBytes && !reply.endsWith('\r');
    if (cut)
        *note = QStringLiteral("  cut: the module reads %1 bytes of a reply").arg(kReplyBytes);
    if (reply == "OK\r" || value.match(QString::fromLatin1(reply)).hasMatch())
        return Outcome::Accepted;
    if (!cut)
        *note = QStringLiteral("  not OK or a value: the camera refused it");
    return Outcome::Refused;
}

// Sends one text and prints it with the reply.
Outcome exchange(ICameraObject* camera, const QByteArray& text, int width)
{
    SerialCommand command;
    std::memset(&command, 0, sizeof command);
    command.nCode = SerialCmdText;
    std::memcpy(command.szText, text.constData(), static_cast<size_t>(text.size()));
    camera->ISerialCommand(&command);
    const QByteArray reply(command.szText, static_cast<int>(strnlen(command.szText, sizeof command.szText)));
    QString shown;
    QString note;
    Outcome outcome = Outcome::Accepted;
    if (command.nResult != 0) {
        shown = QStringLiteral("(not sent)");
        note = QStringLiteral("  the line could not be opened or written");
        outcome = Outcome::NotSent;
    } else if (reply == text) {
        // The channel leaves the command in place when its read fails.
        shown = QStringLiteral("(no reply: the read failed)");
        outcome = Outcome::Silent;
    } else if (reply.isEmpty()) {
        shown = QStringLiteral("(no reply within 100 ms)");
        outcome = Outcome::Silent;
    } else {
        shown = vxhost::escape(reply);
        outcome = judge(reply, &note);
    }
    Console::instance().out(QStringLiteral("%1  ->  %2  (status %3)%4")
                                .arg(vxhost::escape(text), -width).arg(shown).arg(command.nResult).arg(note));
    return outcome;
}

}  // namespace

int runSerial(const QStringList& arguments)
{
    CommandLine line(QStringLiteral("serial"),
                     QStringLiteral("Send each TEXT to the camera through ISerialCommand and print the reply.\n"
                                    "Escapes: \\r \\n \\t \\\\ \\xHH; any other is an error. A carriage return "
                                    "is added to a text that does not end in one.\n"
                                    "The status is the serial line's (0: written and read), not the camera's "
                                    "verdict: the reply is. OK\\r or a number is a yes; any other reply (the "
                                    "simulated camera's ER\\r) is marked as the camera's refusal. The module reads "
                                    "at most 4 bytes of a reply and waits 100 ms for it. Exit code 1 when a text "
                                    "was refused, got no reply or could not be sent."));
    line.addCommonOptions();
    line.parser().addOption({QStringLiteral("no-cr"), QStringLiteral("Send the texts exactly as typed.")});
    line.parser().addPositionalArgument(QStringLiteral("TEXT"), QStringLiteral("Text for the camera."),
                                        QStringLiteral("TEXT..."));
    int exitCode = vxhost::ExitOk;
    if (!line.parse(arguments, &exitCode))
        return exitCode;
    const QStringList typed = line.parser().positionalArguments();
    if (typed.isEmpty()) {
        Console::instance().error(QStringLiteral("serial: give at least one TEXT (see vxcam serial --help)"));
        return vxhost::ExitUsage;
    }
    QList<QByteArray> texts;
    if (!readTexts(typed, !line.parser().isSet(QStringLiteral("no-cr")), &texts))
        return vxhost::ExitUsage;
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
        return vxhost::ExitFailed;
    }
    int width = 0;
    for (const QByteArray& text : texts)
        width = qMax(width, vxhost::escape(text).size());
    int refused = 0;
    int silent = 0;
    int notSent = 0;
    for (const QByteArray& text : texts) {
        switch (exchange(camera, text, width)) {
        case Outcome::Accepted: break;
        case Outcome::Refused: ++refused; break;
        case Outcome::Silent: ++silent; break;
        case Outcome::NotSent: ++notSent; break;
        }
    }
    SerialCommand close;
    std::memset(&close, 0, sizeof close);
    close.nCode = SerialCmdClose;
    camera->ISerialCommand(&close);
    session.module().destroy(camera);
    QStringList failures;
    if (refused != 0)
        failures << QStringLiteral("the camera refused %1").arg(refused);
    if (silent != 0)
        failures << QStringLiteral("%1 got no reply").arg(silent);
    if (notSent != 0)
        failures << QStringLiteral("%1 could not be sent").arg(notSent);
    if (failures.isEmpty())
        return vxhost::ExitOk;
    Console::instance().error(QStringLiteral("serial: of %1 texts, %2").arg(texts.size())
                                  .arg(failures.join(QStringLiteral(", "))));
    return vxhost::ExitFailed;
}

}  // namespace vxcam
