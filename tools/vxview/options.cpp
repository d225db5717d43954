// Parsing vxview's options.
#include "options.h"

#include <QCommandLineParser>

namespace vxview {

namespace {

const char kUsage[] =
    "Usage: vxview [options]\n"
    "\n"
    "A live view of the cameras. vxview loads the camera module as any host does\n"
    "(QLibrary, Camera_Create) and shows a tile per board: open, start, stop and\n"
    "close, the state and the counters of each second, the newest frame through\n"
    "its levels with its histogram, snap and record; below them the module's log\n"
    "and a console for the camera's serial line. The cameras open and start at once.\n"
    "\n"
    "Options:\n"
    "  --module PATH        camera module to load (default: $VXCAM_MODULE, else\n"
    "                       the one beside vxview)\n"
    "  --board N            a board to show; repeat for several (default 0)\n"
    "  --board-type N       frame grabber board type (default 0)\n"
    "  --name TEXT          camera name in the module's log lines, for the boards\n"
    "                       in the order given; repeatable (default cam<N>)\n"
    "  --bytes-per-pixel N  the option record's field (default: the board's depth)\n"
    "  --sim \"key=value ...\" simulated driver settings, as in FGSIM_CONFIG\n"
    "  --test-mode          every camera opens in test mode\n"
    "  --test-board N       board N's camera opens in test mode; repeatable\n"
    "  --trigger-mode M     mode the start applies: 1 sends M=1\\r (default),\n"
    "                       2 and 3 send M=0\\r, 0 nothing\n"
    "  --levels L           auto, full or MIN:MAX for samples deeper than 8 bits\n"
    "                       (default: full for 8-bit samples, auto for deeper)\n"
    "  --screenshot FILE    stream --seconds (default 3), save the window as an\n"
    "                       image (by its suffix, e.g. .png), then close; runs\n"
    "                       without a display (QT_QPA_PLATFORM=offscreen)\n"
    "  --seconds N          close the window after N seconds\n"
    "  --verbose            the module's debug lines too (one per frame)\n"
    "  -h, --help           this text\n"
    "  --version            vxview's version\n"
    "\n"
    "Environment:\n"
    "  VXCAM_MODULE   the camera module to load when --module is not given\n"
    "  FGSIM_CONFIG   the simulated driver's settings (--sim adds to them)\n"
    "\n"
    "Exit codes: 0 done, 1 a camera or the screenshot failed, 2 bad usage,\n"
    "3 camera module missing or unusable.";

QString badValue(const QString& option, const QString& value, const QString& expected)
{
    return QStringLiteral("--%1: '%2' is not %3").arg(option, value, expected);
}

bool wholeNumber(const QString& option, const QString& value, int minimum, int* out, QString* error)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok || number < minimum) {
        *error = badValue(option, value, QStringLiteral("a whole number of at least %1").arg(minimum));
        return false;
    }
    *out = number;
    return true;
}

}  // namespace

QString usageText()
{
    return QString::fromLatin1(kUsage);
}

Parsed parseOptions(const QStringList& arguments, ViewOptions* options, QString* error)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({
        {QStringLiteral("module"), QString(), QStringLiteral("PATH")},
        {QStringLiteral("board"), QString(), QStringLiteral("N")},
        {QStringLiteral("board-type"), QString(), QStringLiteral("N")},
        {QStringLiteral("name"), QString(), QStringLiteral("TEXT")},
        {QStringLiteral("bytes-per-pixel"), QString(), QStringLiteral("N")},
        {QStringLiteral("sim"), QString(), QStringLiteral("SETTINGS")},
        {QStringLiteral("test-mode"), QString()},
        {QStringLiteral("test-board"), QString(), QStringLiteral("N")},
        {QStringLiteral("trigger-mode"), QString(), QStringLiteral("M")},
        {QStringLiteral("levels"), QString(), QStringLiteral("L")},
        {QStringLiteral("screenshot"), QString(), QStringLiteral("FILE")},
        {QStringLiteral("seconds"), QString(), QStringLiteral("N")},
        {QStringLiteral("verbose"), QString()},
        {{QStringLiteral("h"), QStringLiteral("help")}, QString()},
        {QStringLiteral("version"), QString()},
    });
    if (!parser.parse(QStringList{QStringLiteral("vxview")} + arguments)) {
        *error = parser.errorText();
        return Parsed::Error;
    }
    if (parser.isSet(QStringLiteral("help")))
        return Parsed::Help;
    if (parser.isSet(QStringLiteral("version")))
        return Parsed::Version;
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first());
        return Parsed::Error;
    }

    ViewOptions o;
    o.modulePath = parser.value(QStringLiteral("module"));
    o.simSettings = parser.value(QStringLiteral("sim"));
    o.verbose = parser.isSet(QStringLiteral("verbose"));
    o.testModeAll = parser.isSet(QStringLiteral("test-mode"));
    for (const QString& value : parser.values(QStringLiteral("board"))) {
        int board = 0;
        if (!wholeNumber(QStringLiteral("board"), value, 0, &board, error))
            return Parsed::Error;
        if (o.boards.contains(board)) {
            *error = QStringLiteral("--board: board %1 is given twice").arg(board);
            return Parsed::Error;
        }
        o.boards.append(board);
    }
    if (o.boards.isEmpty())
        o.boards.append(0);
    for (const QString& value : parser.values(QStringLiteral("test-board"))) {
        int board = 0;
        if (!wholeNumber(QStringLiteral("test-board"), value, 0, &board, error))
            return Parsed::Error;
        if (!o.boards.contains(board)) {
            *error = QStringLiteral("--test-board: board %1 is not one of the boards shown (--board)").arg(board);
            return Parsed::Error;
        }
        o.testBoards.append(board);
    }
    if (parser.isSet(QStringLiteral("board-type")) &&
        !wholeNumber(QStringLiteral("board-type"), parser.value(QStringLiteral("board-type")), 0, &o.boardType, error))
        return Parsed::Error;
    if (parser.isSet(QStringLiteral("bytes-per-pixel")) &&
        !wholeNumber(QStringLiteral("bytes-per-pixel"), parser.value(QStringLiteral("bytes-per-pixel")), 1,
                     &o.bytesPerPixel, error))
        return Parsed::Error;
    o.names = parser.values(QStringLiteral("name"));
    if (o.names.size() > o.boards.size()) {
        *error = QStringLiteral("--name: %1 names for %2 boards").arg(o.names.size()).arg(o.boards.size());
        return Parsed::Error;
    }
    // The module's lines name their camera: each tile needs a name of its own.
    QStringList names;
    for (int i = 0; i < o.boards.size(); ++i) {
        const QString name = i < o.names.size() ? o.names[i] : QStringLiteral("cam%1").arg(o.boards[i]);
        if (name.isEmpty() || names.contains(name)) {
            *error = QStringLiteral("--name: '%1' is empty or names two cameras").arg(name);
            return Parsed::Error;
        }
        names.append(name);
    }
    if (parser.isSet(QStringLiteral("trigger-mode"))) {
        const QString value = parser.value(QStringLiteral("trigger-mode"));
        bool ok = false;
        o.triggerMode = value.toInt(&ok);
        if (!ok || o.triggerMode < 0 || o.triggerMode > 3) {
            *error = badValue(QStringLiteral("trigger-mode"), value,
                              QStringLiteral("0, 1, 2 or 3 (1 sends M=1, 2 and 3 send M=0, 0 nothing)"));
            return Parsed::Error;
        }
        o.hasTriggerMode = true;
    }
    if (parser.isSet(QStringLiteral("levels"))) {
        QString why;
        if (!vxrecord::Levels::parse(parser.value(QStringLiteral("levels")), &o.levels, &why)) {
            *error = QStringLiteral("--levels: ") + why;
            return Parsed::Error;
        }
    }
    if (parser.isSet(QStringLiteral("seconds"))) {
        const QString value = parser.value(QStringLiteral("seconds"));
        bool ok = false;
        o.seconds = value.toDouble(&ok);
        if (!ok || !(o.seconds > 0) || o.seconds > 86400) {
            *error = badValue(QStringLiteral("seconds"), value, QStringLiteral("a time above 0 and up to 86400"));
            return Parsed::Error;
        }
    }
    o.screenshot = parser.value(QStringLiteral("screenshot"));
    if (!o.screenshot.isEmpty()) {
        QString why;
        if (!vxrecord::checkImagePath(o.screenshot, &why)) {
            *error = QStringLiteral("--screenshot: ") + why;
            return Parsed::Error;
        }
        if (o.seconds == 0)
            o.seconds = 3;
    }
    *options = o;
    return Parsed::Run;
}

QList<TileConfig> tileConfigs(const ViewOptions& options)
{
    QList<TileConfig> configs;
    for (int i = 0; i < options.boards.size(); ++i) {
        TileConfig config;
        config.board = options.boards[i];
        config.boardType = options.boardType;
        config.name = i < options.names.size() ? options.names[i] : QStringLiteral("cam%1").arg(config.board);
        config.testMode = options.testModeAll || options.testBoards.contains(config.board);
        config.hasTriggerMode = options.hasTriggerMode;
        config.triggerMode = options.triggerMode;
        config.bytesPerPixel = options.bytesPerPixel;
        config.levels = options.levels;
        configs.append(config);
    }
    return configs;
}

}  // namespace vxview
