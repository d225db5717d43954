// Parsing vxview's options.
#include "options.h"

#include <QCommandLineParser>

#include <cstdint>

#include "escapes.h"
#include "numbers.h"
#include "settings.h"

namespace vxview {

namespace {

// Turns the command line into ViewOptions, and those into one TileConfig per board. Parsing takes
// two passes: takeQtOptions() sets Qt's own options aside, because QCommandLineParser refuses
// names it was not given, then parseOptions() reads and checks the rest. Results gather in a local
// ViewOptions that reaches the caller only when the whole line is good. displayAvailable() and
// tileConfigs() then work from those finished options. This text is not built from the parser's
// option list, so a change to one needs the same change in the other.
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
    "  --sim SETTINGS       simulated driver settings (\"key=value ...\"), as in\n"
    "                       FGSIM_CONFIG\n"
    "  --test-mode          every camera opens in test mode\n"
    "  --test-board N       board N's camera opens in test mode; repeatable\n"
    "  --trigger-mode M     mode the start applies: 1 sends M=1\\r (default),\n"
    "                       2 and 3 send M=0\\r, 0 nothing\n"
    "  --levels L           how samples become grey, for every board: auto (the\n"
    "                       frame's own range), full (0 to the sample's maximum)\n"
    "                       or MIN:MAX (default: what each board had last time,\n"
    "                       else full for 8-bit samples and auto for deeper ones)\n"
    "  --screenshot FILE    stream --seconds (default 3), save the window as an\n"
    "                       image (by its suffix, e.g. .png), then close; runs\n"
    "                       without a display (QT_QPA_PLATFORM=offscreen)\n"
    "  --seconds N          close the window after N seconds\n"
    "  --verbose            the module's debug lines too (one per frame)\n"
    "  -h, --help           this text\n"
    "  --version            vxview's version\n"
    "\n"
    "Qt's own options are taken too: -platform NAME (offscreen needs no\n"
    "display), -style NAME, -geometry WxH+X+Y, -display NAME (X11) and the rest\n"
    "of QApplication's.\n"
    "\n"
    "In a tile: the wheel zooms, a drag pans, a drag with the right button (or\n"
    "with Shift) marks a region and shows its mean, standard deviation, lowest\n"
    "and highest sample; a right click clears it. The window's size and place,\n"
    "each board's levels and the folders of Snap and Record are remembered\n"
    "(~/.config/vxcambitflow/vxview.ini), except in a --screenshot run.\n"
    "\n"
    "Environment:\n"
    "  VXCAM_MODULE   the camera module to load when --module is not given\n"
    "  FGSIM_CONFIG   the simulated driver's settings (--sim adds to them)\n"
    "\n"
    "Exit codes: 0 done, 1 a camera or the screenshot failed, 2 bad usage or no\n"
    "display to show the window on, 3 camera module missing or unusable.";

// The largest board number and board type taken, as vxcam's.
constexpr int kViewMaxBoard = 255;

// All three texts go in with one arg() call, so a %1 typed by the user is shown as it is and not
// filled in.
QString badValue(const QString& option, const QString& value, const QString& expected)
{
    return QStringLiteral("--%1: '%2' is not %3").arg(option, vxhost::shortened(value), expected);
}

// The limits are cast to unsigned, so minimum must not be negative. On failure *out keeps its
// value, which lets callers pass a field that already holds its default.
bool wholeNumber(const QString& option, const QString& value, int minimum, int maximum, int* out, QString* error)
{
    uint64_t number = 0;
    QString expected;
    if (!vxhost::parseWhole(value, uint64_t(minimum), uint64_t(maximum), &number, &expected)) {
        *error = badValue(option, value, expected);
        return false;
    }
    *out = int(number);
    return true;
}

// Qt's own options, which QGuiApplication, QApplication and the platform
// plug-ins take out of the command line, and whether each takes a value.
struct QtOption {
    // Without dashes; takeQtOptions() strips one or two before comparing.
    const char* name;
    // True when the next word belongs to the option. Were it false for style, "-style fusion"
    // would leave "fusion" behind as an unexpected argument.
    bool value;
};
const QtOption kQtOptions[] = {
    {"platform", true},   {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},   {"qwindowtitle", true},  {"reverse", false},
    {"session", true},    {"style", true},              {"stylesheet", true},    {"widgetcount", false},
    {"geometry", true},   {"title", true},              {"icon", true},          {"display", true},
    {"visual", true},     {"nograb", false},            {"dograb", false},       {"sync", false},
    {"fontengine", true}, {"dialogs", true},            {"testability", false},  {"qmljsdebugger", true},
};

// Takes Qt's options out of `arguments` into options->qtOptions, noting the
// ones vxview itself needs to know of. False with *error for one that lacks its value.
bool takeQtOptions(QStringList* arguments, ViewOptions* options, QString* error)
{
    QStringList rest;
    for (int i = 0; i < arguments->size(); ++i) {
        const QString word = arguments->at(i);
        // From a bare "--" on nothing is an option, so the rest goes through unread, the "--"
        // included, for the second parser to see.
        if (word == QLatin1String("--")) {
            rest << arguments->mid(i);
            break;
        }
        // Empty for a word without a dash, which then matches no Qt option and stays in the rest.
        QString name = word.startsWith(QLatin1String("--")) ? word.mid(2) : word.startsWith(QLatin1Char('-')) ? word.mid(1) : QString();
        QString value;
        const int equals = name.indexOf(QLatin1Char('='));
        // "--platform=offscreen" splits into platform and offscreen and is passed on as two words,
        // "-platform" and "offscreen".
        const bool inline_ = equals > 0;
        if (inline_) {
            value = name.mid(equals + 1);
            name = name.left(equals);
        }
        const QtOption* known = nullptr;
        for (const QtOption& option : kQtOptions)
            known = name == QLatin1String(option.name) ? &option : known;
        if (known == nullptr) {
            // Not one of Qt's: vxview's own options, their values and mistakes all stay here, in
            // order, for parseOptions() to judge.
            rest << word;
            continue;
        }
        // Qt reads "-name value"; "-name=value" is passed on as that form.
        options->qtOptions << (inline_ ? QLatin1Char('-') + name : word);
        if (known->value) {
            if (!inline_) {
                if (i + 1 >= arguments->size()) {
                    *error = QStringLiteral("-%1 needs a value (a Qt option)").arg(name);
                    return false;
                }
                // The next word is the value whatever it looks like, even with a leading dash;
                // moving i on keeps it from being read as an option itself.
                value = arguments->at(++i);
            }
            options->qtOptions << value;
        }
        // When -platform is repeated, the last one holds.
        if (name == QLatin1String("platform"))
            options->qtPlatform = value;
        options->qtDisplay = options->qtDisplay || name == QLatin1String("display");
        // Both names set the window's place, and either keeps the remembered geometry from
        // overriding it.
        options->qtGeometry = options->qtGeometry || name == QLatin1String("geometry") || name == QLatin1String("qwindowgeometry");
    }
    *arguments = rest;
    return true;
}

}  // namespace

QString usageText()
{
    return QString::fromLatin1(kUsage);
}

// *options is written only for Parsed::Run; after Help, Version or Error it is as the caller left
// it. Help and version are answered before values are checked, so "--board x --help" prints the
// help, while an unknown option is still an error.
Parsed parseOptions(const QStringList& given, ViewOptions* options, QString* error)
{
    ViewOptions o;
    QStringList arguments = given;
    if (!takeQtOptions(&arguments, &o, error))
        return Parsed::Error;
    QCommandLineParser parser;
    // Lets "-board 1" mean "--board 1"; by default Qt would read it as a row of one-letter
    // options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // An entry with a third text takes a value; those without are plain switches.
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
    // The parser skips the first word as the program's name, so one is put in front; without it
    // the first real argument would be lost.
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

    // value() gives the last one when an option is repeated, and an empty text when it is not
    // given.
    o.modulePath = parser.value(QStringLiteral("module"));
    o.simSettings = parser.value(QStringLiteral("sim"));
    o.verbose = parser.isSet(QStringLiteral("verbose"));
    o.testModeAll = parser.isSet(QStringLiteral("test-mode"));
    for (const QString& value : parser.values(QStringLiteral("board"))) {
        int board = 0;
        if (!wholeNumber(QStringLiteral("board"), value, 0, kViewMaxBoard, &board, error))
            return Parsed::Error;
        // One tile per board: "--board 1 --board 1" stops here instead of asking for two tiles on
        // the same board.
        if (o.boards.contains(board)) {
            *error = QStringLiteral("--board: board %1 is given twice").arg(board);
            return Parsed::Error;
        }
        o.boards.append(board);
    }
    // Must come before the --test-board check, so that "--test-board 0" alone finds board 0 in the
    // list.
    if (o.boards.isEmpty())
        o.boards.append(0);
    for (const QString& value : parser.values(QStringLiteral("test-board"))) {
        int board = 0;
        if (!wholeNumber(QStringLiteral("test-board"), value, 0, kViewMaxBoard, &board, error))
            return Parsed::Error;
        if (!o.boards.contains(board)) {
            *error = QStringLiteral("--test-board: board %1 is not one of the boards shown (--board)").arg(board);
            return Parsed::Error;
        }
        // A board named twice here does no harm, since tileConfigs() only asks whether it is in
        // the list.
        o.testBoards.append(board);
    }
    if (parser.isSet(QStringLiteral("board-type")) &&
        !wholeNumber(QStringLiteral("board-type"), parser.value(QStringLiteral("board-type")), 0, kViewMaxBoard, &o.boardType,
                     error))
        return Parsed::Error;
    // Only 1 to 8 can be given, so the 0 that stays without the option always means that none was
    // asked for.
    if (parser.isSet(QStringLiteral("bytes-per-pixel")) &&
        !wholeNumber(QStringLiteral("bytes-per-pixel"), parser.value(QStringLiteral("bytes-per-pixel")), 1, 8,
                     &o.bytesPerPixel, error))
        return Parsed::Error;
    o.names = parser.values(QStringLiteral("name"));
    // Fewer names than boards is fine, as the rest get their default; a name too many has no board
    // to go to.
    if (o.names.size() > o.boards.size()) {
        *error = QStringLiteral("--name: %1 names for %2 boards").arg(o.names.size()).arg(o.boards.size());
        return Parsed::Error;
    }
    // The module's lines name their camera: each tile needs a name of its own.
    QStringList names;
    // The names are compared with the defaults filled in. "--board 0 --board 1 --name cam1" is
    // refused: board 0 takes cam1, which is also board 1's default. tileConfigs() builds the
    // default the same way, and the two must stay alike or this checks names that no tile uses.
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
        // toInt() returns 0 for text that is no number, and 0 is a mode of its own, so only ok
        // tells the two apart.
        bool ok = false;
        o.triggerMode = value.toInt(&ok);
        if (!ok || o.triggerMode < 0 || o.triggerMode > 3) {
            *error = badValue(QStringLiteral("trigger-mode"), value,
                              QStringLiteral("0, 1, 2 or 3 (1 sends M=1, 2 and 3 send M=0, 0 nothing)"));
            return Parsed::Error;
        }
        // The default mode is 1, so the number alone cannot show whether the user chose it.
        o.hasTriggerMode = true;
    }
    if (parser.isSet(QStringLiteral("levels"))) {
        QString why;
        if (!vxrecord::Levels::parse(parser.value(QStringLiteral("levels")), &o.levels, &why)) {
            *error = QStringLiteral("--levels: ") + why;
            return Parsed::Error;
        }
        // Keeps tileConfigs() from replacing these levels with a board's remembered ones.
        o.hasLevels = true;
    }
    if (parser.isSet(QStringLiteral("seconds"))) {
        const QString value = parser.value(QStringLiteral("seconds"));
        QString expected;
        // The lower limit keeps 0 free to mean "until closed" and gives main's timer at least 1
        // ms. The upper one, a day, is 86400000 ms, which still fits the int that the timer takes.
        if (!vxhost::parseNumber(value, 0.001, 86400, &o.seconds, &expected)) {
            *error = badValue(QStringLiteral("seconds"), value, expected);
            return Parsed::Error;
        }
    }
    o.screenshot = parser.value(QStringLiteral("screenshot"));
    if (!o.screenshot.isEmpty()) {
        QString why;
        // Checked now, so that a refused path ends the run before a camera is opened, not after
        // the streaming.
        if (!vxrecord::checkImagePath(o.screenshot, &why)) {
            *error = QStringLiteral("--screenshot: ") + why;
            return Parsed::Error;
        }
        // The picture is taken by the timer that ends the run, and 0 would start no timer, so a
        // screenshot needs a time. Given values are at least 0.001, so 0 can only mean that
        // --seconds was absent.
        if (o.seconds == 0)
            o.seconds = 3;
    }
    *options = o;
    return Parsed::Run;
}

bool displayAvailable(const ViewOptions& options, QString* why)
{
#if defined(_WIN32) || defined(__APPLE__)
    (void)options;
    (void)why;
    return true;  // the desktop is the display
#else
    // The option goes before the environment variable, the order in which Qt itself chooses.
    const QString platform =
        !options.qtPlatform.isEmpty() ? options.qtPlatform : qEnvironmentVariable("QT_QPA_PLATFORM");
    // Qt tries the platforms named in turn; the default on Linux is X11 (xcb).
    bool any = false;
    // One usable name is enough: "wayland;xcb" passes when either variable is set.
    for (const QString& name : (platform.isEmpty() ? QStringLiteral("xcb") : platform).split(QLatin1Char(';'))) {
        // What follows a colon is the plug-in's parameters, so only the part before it is
        // compared.
        const QString base = name.section(QLatin1Char(':'), 0, 0);
        if (base == QLatin1String("xcb"))
            any = any || options.qtDisplay || !qEnvironmentVariableIsEmpty("DISPLAY");
        else if (base == QLatin1String("wayland") || base.startsWith(QLatin1String("wayland-")))
            any = any || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
        else
            any = true;  // offscreen, minimal, vnc, eglfs, linuxfb ...: Qt knows whether it can start
    }
    // Only xcb and wayland names can end here, since any other sets the result to true; so the
    // message needs to speak of just those two variables.
    if (!any)
        *why = QStringLiteral("no display to show the window on: %1 (run it in a desktop session; for a picture "
                              "without one, --screenshot FILE, or -platform offscreen)")
                   .arg(platform.isEmpty() || platform.startsWith(QLatin1String("xcb"))
                            ? QStringLiteral("DISPLAY is not set")
                            : QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set for -platform %1").arg(platform));
    return any;
#endif
}

QList<TileConfig> tileConfigs(const ViewOptions& options)
{
    QList<TileConfig> configs;
    for (int i = 0; i < options.boards.size(); ++i) {
        TileConfig config;
        config.board = options.boards[i];
        config.boardType = options.boardType;
        // The same default as in parseOptions(), where the names were found to differ.
        config.name = i < options.names.size() ? options.names[i] : QStringLiteral("cam%1").arg(config.board);
        // --test-mode covers all boards, and --test-board adds single ones; either is enough.
        config.testMode = options.testModeAll || options.testBoards.contains(config.board);
        config.hasTriggerMode = options.hasTriggerMode;
        config.triggerMode = options.triggerMode;
        config.bytesPerPixel = options.bytesPerPixel;
        config.levels = options.levels;
        // What the board had last time, where --levels does not say (and where
        // vxview remembers at all).
        const QString kept = rememberedLevels(config.board);
        // Parsed into a separate value, so a remembered text that does not parse leaves the tile's
        // levels as the options set them. The reason is dropped: an old setting is no ground to
        // stop the run.
        vxrecord::Levels levels;
        QString ignored;
        if (!options.hasLevels && kept != QLatin1String("default") && !kept.isEmpty() &&
            vxrecord::Levels::parse(kept, &levels, &ignored))
            config.levels = levels;
        configs.append(config);
    }
    return configs;
}

}  // namespace vxview
