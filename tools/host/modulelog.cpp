// The module's log texts and the classes of its lines.
#include "modulelog.h"

namespace vxhost {

const QLatin1String kVersionText("CAM110_VERSION:");
const QLatin1String kReconnectText("will reconnect again.");

namespace {

// The frame path's lines for a frame it does not hand on, one per frame.
bool keptFrameLine(QtMsgType type, const QString& text)
{
    // A warning needs just one of these texts to count. The debug line about a finished test is
    // matched apart from them, because it comes with another type; the same words in a line of the
    // wrong type do not count.
    static const QLatin1String kWarnings[] = {
        QLatin1String(" not started  -  "), QLatin1String(" is busying for testing IS"),
        QLatin1String(" image is offset."), QLatin1String(" bad image exceed ")};
    if (type == QtDebugMsg)
        return text.contains(QLatin1String("  Frame data test finished."));
    if (type != QtWarningMsg)
        return false;
    for (const QLatin1String& part : kWarnings) {
        if (text.contains(part))
            return true;
    }
    return false;
}

}  // namespace

ModuleLine readModuleLine(QtMsgType type, const QString& text)
{
    ModuleLine line;
    line.type = type;
    line.version = type == QtWarningMsg && text.contains(kVersionText);
    line.reconnect = type == QtWarningMsg && text.contains(kReconnectText);
    // Needs version from above: that line has a warning's type, so seriousType() alone would mark
    // it as serious.
    line.serious = !line.version && seriousType(type);
    line.keptFrame = keptFrameLine(type, text);
    return line;
}

bool seriousType(QtMsgType type)
{
    return type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
}

const char* typePrefix(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "debug: ";
    case QtInfoMsg: return "info: ";
    case QtWarningMsg: return "warning: ";
    case QtCriticalMsg: return "critical: ";
    case QtFatalMsg: return "fatal: ";
    }
    return "";
}

QString quotedName(const QString& text)
{
    const int start = text.indexOf(QLatin1Char('"'));
    // With no opening quote, or no closing one, end is -1 and the test below fails, as it does for
    // an empty pair. For a "cam0" b the quotes are at 2 and 7, so mid(3, 4) gives cam0.
    const int end = start < 0 ? -1 : text.indexOf(QLatin1Char('"'), start + 1);
    return end > start + 1 ? text.mid(start + 1, end - start - 1) : QString();
}

QString moduleIdentity(const QString& versionLine)
{
    const QString quoted = quotedName(versionLine);
    // An unquoted line, or one that opens with an empty pair of quotes, is handed back whole, so
    // the caller still has something to show.
    return quoted.isEmpty() ? versionLine : quoted;
}

}  // namespace vxhost
