// Shared command-line handling.
#include "cli.h"

#include "console.h"

namespace vxcam {

QString badValue(const QString& option, const QString& value, const QString& expected)
{
    return QStringLiteral("--%1: '%2' is not %3").arg(option, value, expected);
}

CommandLine::CommandLine(const QString& command, const QString& description) : m_command(command)
{
    m_parser.setApplicationDescription(description);
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.addHelpOption();
}

void CommandLine::addCommonOptions()
{
    m_hasCommon = true;
    m_parser.addOptions({
        {QStringLiteral("module"), QStringLiteral("Camera module to load (default: the one beside vxcam)."),
         QStringLiteral("PATH")},
        {QStringLiteral("board"), QStringLiteral("Frame grabber board number (default 0)."), QStringLiteral("N")},
        {QStringLiteral("board-type"), QStringLiteral("Frame grabber board type (default 0)."), QStringLiteral("N")},
        {QStringLiteral("name"), QStringLiteral("Camera name in the module's log lines (default cam0)."),
         QStringLiteral("TEXT")},
        {QStringLiteral("bytes-per-pixel"),
         QStringLiteral("Bytes per pixel for the option record (default: from the board's depth)."),
         QStringLiteral("N")},
        {QStringLiteral("sim"), QStringLiteral("Simulated driver settings, as in FGSIM_CONFIG."),
         QStringLiteral("\"key=value ...\"")},
        {QStringLiteral("verbose"), QStringLiteral("Print every module log line, debug included.")},
    });
}

bool CommandLine::parse(const QStringList& arguments, int* exitCode)
{
    QStringList all = arguments;
    all.prepend(QStringLiteral("vxcam ") + m_command);
    if (!m_parser.parse(all)) {
        Console::instance().error(QStringLiteral("%1: %2 (see vxcam %1 --help)").arg(m_command, m_parser.errorText()));
        *exitCode = ExitUsage;
        return false;
    }
    if (m_parser.isSet(QStringLiteral("help"))) {
        Console::instance().out(m_parser.helpText().trimmed());
        *exitCode = ExitOk;
        return false;
    }
    if (m_hasCommon && !readCommon()) {
        *exitCode = ExitUsage;
        return false;
    }
    return true;
}

bool CommandLine::readCommon()
{
    m_common.modulePath = m_parser.value(QStringLiteral("module"));
    m_common.simSettings = m_parser.value(QStringLiteral("sim"));
    m_common.verbose = m_parser.isSet(QStringLiteral("verbose"));
    if (m_parser.isSet(QStringLiteral("name")))
        m_common.cameraName = m_parser.value(QStringLiteral("name"));
    return intValue(QStringLiteral("board"), 0, &m_common.board) &&
           intValue(QStringLiteral("board-type"), 0, &m_common.boardType) &&
           intValue(QStringLiteral("bytes-per-pixel"), 1, &m_common.bytesPerPixel);
}

bool CommandLine::intValue(const QString& name, int minimum, int* out) const
{
    if (!m_parser.isSet(name))
        return true;
    const QString text = m_parser.value(name);
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < minimum) {
        Console::instance().error(badValue(name, text, QStringLiteral("a whole number of at least %1").arg(minimum)));
        return false;
    }
    *out = value;
    return true;
}

bool CommandLine::doubleValue(const QString& name, double minimum, double* out) const
{
    if (!m_parser.isSet(name))
        return true;
    const QString text = m_parser.value(name);
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !(value >= minimum)) {
        Console::instance().error(badValue(name, text, QStringLiteral("a number of at least %1").arg(minimum)));
        return false;
    }
    *out = value;
    return true;
}

}  // namespace vxcam
