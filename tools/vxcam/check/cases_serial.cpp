// The serial line: a text out through ISerialCommand and the camera's reply
// back, on a camera never opened and on one that streams.
#include <cstring>

#include "cases.h"
#include "escapes.h"

namespace vxcam::check {

namespace {

// One exchange; fails the case unless the camera replied (as expected).
QByteArray exchange(CaseContext& context, Rig& rig, const SerialExchange& query, const QString& label)
{
    SerialCommand command;
    std::memset(&command, 0, sizeof command);
    command.nCode = SerialCmdText;
    std::memcpy(command.szText, query.text.constData(), static_cast<size_t>(query.text.size()));
    context.step(QStringLiteral("ISerialCommand '%1' (%2)").arg(vxhost::escape(query.text), label));
    rig->ISerialCommand(&command);
    const QByteArray reply(command.szText, static_cast<int>(strnlen(command.szText, sizeof command.szText)));
    const QString sent = QStringLiteral("'%1' %2").arg(vxhost::escape(query.text), label);
    require(command.nResult == 0,
            QStringLiteral("%1: the line could not be opened or written (status %2)").arg(sent).arg(command.nResult));
    // The channel leaves the text in place when nothing was read.
    require(reply != query.text, QStringLiteral("%1: no reply (the record came back as it went)").arg(sent));
    require(!reply.isEmpty(), QStringLiteral("%1: no reply within the module's read time").arg(sent));
    require(!query.expectGiven || reply == query.expect,
            QStringLiteral("%1: the camera answered '%2', expected '%3'").arg(sent, vxhost::escape(reply), vxhost::escape(query.expect)));
    return reply;
}

void closePort(CaseContext& context, Rig& rig)
{
    SerialCommand close;
    std::memset(&close, 0, sizeof close);
    close.nCode = SerialCmdClose;
    context.step(QStringLiteral("ISerialCommand close"));
    rig->ISerialCommand(&close);
}

}  // namespace

Verdict caseSerialRoundTrip(CaseContext& context)
{
    const CheckOptions& options = context.options();
    QVector<SerialExchange> texts;
    if (options.serialGiven)
        texts << SerialExchange{options.serialText, options.expectGiven, options.serialExpect};
    else
        texts = context.platform().serialQuery(context.board());
    if (texts.isEmpty())
        skipCase(QStringLiteral("no --serial-text: give a query the camera answers (and --serial-expect its reply)"));
    Rig& rig = context.camera();
    QStringList seen;
    // A host may talk to the camera before it opens it, as vxcam serial does.
    for (const SerialExchange& text : texts) {
        const QByteArray reply = exchange(context, rig, text, QStringLiteral("before an open"));
        seen << QStringLiteral("'%1' -> '%2'").arg(vxhost::escape(text.text), vxhost::escape(reply));
    }
    closePort(context, rig);
    rig.open();
    rig.start();
    rig.awaitFrames(0, 2, QStringLiteral("after the start"));
    for (const SerialExchange& text : texts)
        exchange(context, rig, text, QStringLiteral("while frames flow"));
    rig.stop();
    rig.close();
    closePort(context, rig);
    rig.destroy();
    return Verdict::pass(QStringLiteral("%1, before an open and while frames flow").arg(seen.join(QStringLiteral(", "))));
}

}  // namespace vxcam::check
