// Shared command-line handling.
#include "cli.h"

#include "console.h"

namespace vxcam {

QString badValue(const QString& option, const QString& value, const QString& expected)
{
    return QStringLiteral("--%1: '%2' is not %3").arg(option, value, expected);
}

QString triggerModeHelp()
{
    return QStringLiteral("Trigger mode the start applies, and the text it sends the camera: 1 \"M=1\\r\" "
                          "(the default), 2 or 3 \"M=0\\r\", 0 none (the camera keeps its mode).");
}

namespace {

// Qt prints the description as given: wrap it as the options are wrapped.
QString wrapped(const QString& text, int width = 79)
{
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        for (const QString& word : paragraph.split(QLatin1Char(' '))) {
            if (word.isEmpty())
                continue;
            if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
                lines << line;
                line.clear();
            }
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

CommandLine::CommandLine(const QString& command, const QString& description) : m_command(command)
{
    m_parser.setApplicationDescription(wrapped(description));
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Not addHelpOption(): it brings --help-all, which lists Qt's own options.
    m_parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")});
}

void CommandLine::addCommonOptions()
{
    m_hasCommon = true;
    m_parser.addOptions({
        {QStringLiteral("module"),
         QStringLiteral("Camera module to load (default: $VXCAM_MODULE, else the one beside vxcam)."),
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
        *exitCode = vxhost::ExitUsage;
        return false;
    }
    if (m_parser.isSet(QStringLiteral("help"))) {
        // Qt names the program alone; the usage line names the command too.
        QString help = m_parser.helpText().trimmed();
        const int end = help.indexOf(QLatin1Char(' '), 7);
        if (help.startsWith(QLatin1String("Usage: ")) && end > 0)
            help.replace(0, end, QStringLiteral("Usage: vxcam ") + m_command);
        Console::instance().out(help);
        *exitCode = vxhost::ExitOk;
        return false;
    }
    if (m_hasCommon && !readCommon()) {
        *exitCode = vxhost::ExitUsage;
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

namespace vxcam {

void CommandLine::addTriggerModeOption()
{
    m_parser.addOption({QStringLiteral("trigger-mode"), triggerModeHelp(), QStringLiteral("M")});
}

bool CommandLine::triggerModeValue(bool* given, int* mode) const
{
    *given = m_parser.isSet(QStringLiteral("trigger-mode"));
    if (!*given)
        return true;
    const QString text = m_parser.value(QStringLiteral("trigger-mode"));
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 0 || value > 3) {
        Console::instance().error(badValue(QStringLiteral("trigger-mode"), text,
                                           QStringLiteral("0, 1, 2 or 3 (1 sends M=1, 2 and 3 send M=0, 0 nothing)")));
        return false;
    }
    *mode = value;
    return true;
}

void CommandLine::addLevelsOption()
{
    m_parser.addOption({QStringLiteral("levels"),
                        QStringLiteral("Samples to grey in the images: auto (the frame's own range), full (0 to the "
                                       "sample's maximum), or MIN:MAX. Default: full for 8-bit samples, auto for "
                                       "deeper ones."),
                        QStringLiteral("L")});
}

bool CommandLine::levelsValue(vxrecord::Levels* levels) const
{
    if (!m_parser.isSet(QStringLiteral("levels")))
        return true;
    QString error;
    if (!vxrecord::Levels::parse(m_parser.value(QStringLiteral("levels")), levels, &error)) {
        Console::instance().error(QStringLiteral("--levels: ") + error);
        return false;
    }
    return true;
}

}  // namespace vxcam
