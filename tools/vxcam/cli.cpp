// Shared command-line handling.
#include "cli.h"

#include <climits>

#include "console.h"
#include "escapes.h"
#include "numbers.h"

namespace vxcam {

// Declares the options the subcommands share, parses the arguments and turns option texts into
// bounded values. A command first adds its options, then calls parse(), then reads the values;
// parse() itself reads the common ones into m_common. The value readers share one contract: an
// absent option returns true and leaves the caller's default in place, a bad one prints a message
// and returns false. badValue() words most of those messages, filling its three parts in one step
// so that a "%3" typed by the user is not expanded.
QString badValue(const QString& option, const QString& value, const QString& expected)
{
    return QStringLiteral("--%1: '%2' is not %3").arg(option, vxhost::shortened(value), expected);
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
            // The 1 is the space before the word. With a width of 79, a line of 70 takes a word of
            // 8 (70 + 1 + 8 = 79), while one of 9 starts a new line. A word longer than the width
            // is not split and gets a line of its own.
            if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
                lines << line;
                line.clear();
            }
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        // Also runs for an empty paragraph, which keeps blank lines in the description.
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

CommandLine::CommandLine(const QString& command, const QString& description) : m_command(command)
{
    m_parser.setApplicationDescription(wrapped(description));
    // Makes "-board 1" mean "--board 1"; by default Qt would read it as the short options b, o, a
    // and so on.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Not addHelpOption(): it brings --help-all, which lists Qt's own options.
    m_parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")});
}

void CommandLine::addModuleOptions()
{
    // Tells readCommon() which options exist: Qt warns when asked for one that was never declared.
    m_hasCommon = Common::ModuleOnly;
    m_parser.addOptions({
        {QStringLiteral("module"),
         QStringLiteral("Camera module to load (default: $VXCAM_MODULE, else the one beside vxcam)."),
         QStringLiteral("PATH")},
        {QStringLiteral("sim"), QStringLiteral("Simulated driver settings, as in FGSIM_CONFIG."),
         QStringLiteral("\"key=value ...\"")},
        {QStringLiteral("verbose"), QStringLiteral("Print every module log line, debug included.")},
    });
}

void CommandLine::addCommonOptions()
{
    m_hasCommon = Common::All;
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
    // QCommandLineParser takes the first entry as the program's name and skips it, so without this
    // the first real argument would be lost.
    all.prepend(QStringLiteral("vxcam ") + m_command);
    if (!m_parser.parse(all)) {
        Console::instance().error(QStringLiteral("%1: %2 (see vxcam %1 --help)").arg(m_command, m_parser.errorText()));
        *exitCode = vxhost::ExitUsage;
        return false;
    }
    // Comes after the syntax check but before the values are read: "--board x --help" shows the
    // help and exits with ExitOk, while an unknown option beside --help is still an error.
    if (m_parser.isSet(QStringLiteral("help"))) {
        // Qt names the program alone; the usage line names the command too.
        QString help = m_parser.helpText().trimmed();
        // Position 7 is just past "Usage: ", so the search finds the space that ends the program's
        // name. Without such a space the text stays as Qt wrote it.
        const int end = help.indexOf(QLatin1Char(' '), 7);
        if (help.startsWith(QLatin1String("Usage: ")) && end > 0)
            help.replace(0, end, QStringLiteral("Usage: vxcam ") + m_command);
        Console::instance().out(help);
        *exitCode = vxhost::ExitOk;
        return false;
    }
    if (m_hasCommon != Common::None && !readCommon()) {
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
    // The options below were not declared for a ModuleOnly command, and their fields keep the
    // defaults of CommonOptions.
    if (m_hasCommon != Common::All)
        return true;
    // Read only when given, as value() would otherwise replace the default cam0 with an empty
    // string.
    if (m_parser.isSet(QStringLiteral("name")))
        m_common.cameraName = m_parser.value(QStringLiteral("name"));
    // Stops at the first bad value, so one message is printed. The minimum of 1 for
    // bytes-per-pixel applies to what the user types; the field's 0, meaning the board's depth,
    // remains when the option is absent.
    return intValue(QStringLiteral("board"), 0, kMaxBoard, &m_common.board) &&
           intValue(QStringLiteral("board-type"), 0, kMaxBoardType, &m_common.boardType) &&
           intValue(QStringLiteral("bytes-per-pixel"), 1, kMaxBytesPerPixel, &m_common.bytesPerPixel);
}

bool CommandLine::intValue(const QString& name, int minimum, int* out) const
{
    return intValue(name, minimum, INT_MAX, out);
}

bool CommandLine::intValue(const QString& name, int minimum, int maximum, int* out) const
{
    // The bounds are converted to uint64_t below, where a negative minimum would turn into a huge
    // number and refuse every ordinary value.
    Q_ASSERT(minimum >= 0 && minimum <= maximum);  // the trigger mode, which may be 0 to 3, reads its own
    uint64_t value = 0;
    // Needed although wholeValue() checks the same: it returns true for an absent option without
    // setting value, and the 0 would then overwrite the caller's default in *out.
    if (!m_parser.isSet(name))
        return true;
    if (!wholeValue(name, uint64_t(minimum), uint64_t(maximum), &value))
        return false;
    *out = int(value);
    return true;
}

bool CommandLine::wholeValue(const QString& name, uint64_t minimum, uint64_t maximum, uint64_t* out) const
{
    if (!m_parser.isSet(name))
        return true;
    const QString text = m_parser.value(name);
    QString expected;
    if (!vxhost::parseWhole(text, minimum, maximum, out, &expected)) {
        Console::instance().error(badValue(name, text, expected));
        return false;
    }
    return true;
}

bool CommandLine::doubleValue(const QString& name, double minimum, double* out) const
{
    // The upper bound here is 1e9, not the largest double; a caller that needs more has to pass
    // its own maximum.
    return doubleValue(name, minimum, 1e9, out);
}

bool CommandLine::doubleValue(const QString& name, double minimum, double maximum, double* out) const
{
    if (!m_parser.isSet(name))
        return true;
    const QString text = m_parser.value(name);
    QString expected;
    if (!vxhost::parseNumber(text, minimum, maximum, out, &expected)) {
        Console::instance().error(badValue(name, text, expected));
        return false;
    }
    return true;
}

bool CommandLine::sizeValue(const QString& name, uint64_t minimum, uint64_t maximum, uint64_t* out) const
{
    if (!m_parser.isSet(name))
        return true;
    const QString text = m_parser.value(name);
    QString expected;
    if (!vxhost::parseSize(text, minimum, maximum, out, &expected)) {
        Console::instance().error(badValue(name, text, expected));
        return false;
    }
    return true;
}

}  // namespace vxcam

namespace vxcam {

void CommandLine::addTriggerModeOption()
{
    m_parser.addOption({QStringLiteral("trigger-mode"), triggerModeHelp(), QStringLiteral("M")});
}

// Reports through *given whether the option was there, because 0 is a real mode and can't mean
// "not given". *mode is written only for a value from 0 to 3, so a caller must look at *given
// before using it.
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
    // The parser's own message is printed after the option's name, since it explains more than a
    // range could.
    if (!vxrecord::Levels::parse(m_parser.value(QStringLiteral("levels")), levels, &error)) {
        Console::instance().error(QStringLiteral("--levels: ") + error);
        return false;
    }
    return true;
}

}  // namespace vxcam
