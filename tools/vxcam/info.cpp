// vxcam info: what the module is and what it works with.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli.h"
#include "commands.h"
#include "console.h"
#include "exports.h"
#include "modulelog.h"
#include "session.h"
#include "sim/simulator.h"
#include "vxcamera/cameranames.h"

namespace vxcam {

namespace {

// Gathers the module's path, version line and exports, the camera kind and pixel format tables and
// the simulated boards, and prints them as text or as one JSON object. runInfo checks the
// arguments before it prepares a Session. The text form then goes through the small line builders,
// while infoJson walks the same tables itself, so a change to one form needs its counterpart in
// the other. The version is read back from the module's log, which is why a short-lived camera and
// this do-nothing callback are needed.
class NoFrames : public IPoolCallback
{
public:
    void IOnNewFrame(ICameraObject*) override {}
};

// Pads the label to 17 columns and adds a space: "module" is followed by 12 spaces, so its value
// lines up with the others. The value is filled in last, so a percent sign in a path is not taken
// for a place marker.
QString row(const char* label, const QString& value)
{
    return QStringLiteral("%1 %2").arg(QLatin1String(label), -17).arg(value);
}

// The module writes its version line when it creates a camera; a camera that
// is created and deleted at once touches neither board nor serial line.
QString versionLine(Session& session)
{
    Console& console = Console::instance();
    // Capturing must be on before create, because the version line is written during that call,
    // and it stays on until destroy has returned so that lines logged there are caught too.
    console.setCapturing(true);
    // Lives until the function returns, so the pointer handed to the module stays valid through
    // destroy.
    NoFrames noFrames;
    ICameraObject* camera = session.module().create(session.optionRecord(false), &noFrames);
    session.module().destroy(camera);
    console.setCapturing(false);
    // If several captured lines match, the last one is used; the empty case has to be caught
    // first, since last() needs at least one element.
    const QStringList lines = console.captured(vxhost::kVersionText);
    if (lines.isEmpty())
        return QStringLiteral("(the module logged no version line)");
    return vxhost::moduleIdentity(lines.last());
}

// A failed read gives the error in parentheses and a module without exports gives "(none)", so the
// row is never blank and the two cases stay apart.
QString exportsText(const QString& path)
{
    QStringList names;
    QString error;
    if (!readExports(path, &names, &error))
        return QStringLiteral("(%1)").arg(error);
    return names.isEmpty() ? QStringLiteral("(none)") : names.join(QStringLiteral(", "));
}

// The kind this module serves.
constexpr int kOurKind = 110;

QStringList kindLines()
{
    QStringList lines;
    for (auto it = mapCameraKindName.cbegin(); it != mapCameraKindName.cend(); ++it) {
        const bool ours = it.key() == kOurKind;
        lines << (ours ? QStringLiteral("  %1  this module").arg(it.value()) : QStringLiteral("  ") + it.value());
    }
    return lines;
}

QStringList formatLines()
{
    QStringList lines;
    for (auto it = mapPixelFormatName.cbegin(); it != mapPixelFormatName.cend(); ++it) {
        // A format without a positive bit count is shown as "-" here and as null in the JSON.
        const int bits = vxBitsPerPixelOfFormat(it.key());
        lines << QStringLiteral("  %1 %2%3").arg(it.key(), 2).arg(it.value(), -8)
                     .arg(bits > 0 ? QStringLiteral(" %1 bits per pixel").arg(bits) : QStringLiteral(" -"));
    }
    return lines;
}

QStringList boardLines()
{
    if (!vxhost::sim::present())
        return {QStringLiteral("simulated boards: none (this build drives the vendor's driver; vxcam list shows "
                               "its boards)")};
    QStringList lines{QStringLiteral("simulated boards (fgsim): %1").arg(vxhost::sim::boardCount())};
    vxhost::sim::Board board;
    // Stops at the first number the simulator does not know, so boards are expected to be numbered
    // from 0 without gaps. The number fills both %1 markers below: board 0 also shows serial port
    // 0.
    for (int number = 0; vxhost::sim::board(number, &board); ++number) {
        lines << QStringLiteral("  board %1: %2x%3, %4 bits, %5, serial port %1")
                     .arg(number).arg(board.width).arg(board.height).arg(board.bits).arg(vxhost::sim::note(number));
    }
    return lines;
}

// Uses null for what is unknown or does not apply, so a reader can tell it from a real zero or an
// empty list.
QJsonObject infoJson(Session& session)
{
    QJsonArray kinds;
    for (auto it = mapCameraKindName.cbegin(); it != mapCameraKindName.cend(); ++it)
        kinds.append(QJsonObject{{QStringLiteral("code"), it.key()}, {QStringLiteral("name"), it.value()},
                                 {QStringLiteral("this_module"), it.key() == kOurKind}});
    QJsonArray formats;
    for (auto it = mapPixelFormatName.cbegin(); it != mapPixelFormatName.cend(); ++it) {
        const int bits = vxBitsPerPixelOfFormat(it.key());
        formats.append(QJsonObject{{QStringLiteral("code"), it.key()}, {QStringLiteral("name"), it.value()},
                                   {QStringLiteral("bits"), bits > 0 ? QJsonValue(bits) : QJsonValue()}});
    }
    QStringList names;
    QString error;
    // Read before the object is built because the result decides two keys: on success "exports" is
    // an array, possibly empty; on failure it is null and "exports_error" carries the reason.
    const bool read = readExports(session.module().path(), &names, &error);
    QJsonObject out{{QStringLiteral("module"), session.module().path()},
                    {QStringLiteral("version"), versionLine(session)},
                    {QStringLiteral("exports"), read ? QJsonValue(QJsonArray::fromStringList(names)) : QJsonValue()},
                    {QStringLiteral("camera_kinds"), kinds},
                    {QStringLiteral("pixel_formats"), formats}};
    if (!read)
        out.insert(QStringLiteral("exports_error"), error);
    QJsonValue boards;  // null: no simulator in this build
    if (vxhost::sim::present()) {
        QJsonArray list;
        vxhost::sim::Board board;
        // A board whose rate is zero or negative gets a null "fps" rather than the number. A
        // simulator with no boards still yields an empty array, unlike the null of a build without
        // one.
        for (int number = 0; vxhost::sim::board(number, &board); ++number)
            list.append(QJsonObject{{QStringLiteral("board"), number}, {QStringLiteral("width"), board.width},
                                    {QStringLiteral("height"), board.height}, {QStringLiteral("bits"), board.bits},
                                    {QStringLiteral("fps"), board.fps > 0 ? QJsonValue(board.fps) : QJsonValue()},
                                    {QStringLiteral("pacing"), vxhost::sim::note(number)},
                                    {QStringLiteral("serial_port"), number}});
        boards = list;
    }
    out.insert(QStringLiteral("simulated_boards"), boards);
    return out;
}

}  // namespace

int runInfo(const QStringList& arguments)
{
    CommandLine line(QStringLiteral("info"),
                     QStringLiteral("Show the module's version line, path and exports, the camera kinds, "
                                    "pixel formats and the simulated boards. It makes a camera only to read the "
                                    "version line, and opens none, so it takes no board options."));
    line.addModuleOptions();
    line.parser().addOption({QStringLiteral("json"), QStringLiteral("The same as JSON on standard output.")});
    int exitCode = vxhost::ExitOk;
    if (!line.parse(arguments, &exitCode))
        return exitCode;
    // Checked before the Session exists, so a mistyped command line ends with ExitUsage without
    // the module being loaded.
    if (!line.parser().positionalArguments().isEmpty()) {
        Console::instance().error(
            QStringLiteral("info: unexpected argument '%1'").arg(line.parser().positionalArguments().first()));
        return vxhost::ExitUsage;
    }
    Session session(line.common());
    // Everything below needs the prepared session: the path, the exports and the version all come
    // from its module.
    if (!session.prepare(&exitCode))
        return exitCode;
    Console& console = Console::instance();
    if (line.parser().isSet(QStringLiteral("json"))) {
        // Set before infoJson runs, because building the object already creates a camera and the
        // module logs while that happens.
        console.setDataOnStdout(true);
        console.data(QJsonDocument(infoJson(session)).toJson(QJsonDocument::Indented));
        return vxhost::ExitOk;
    }
    console.out(row("module", session.module().path()));
    console.out(row("version", versionLine(session)));
    console.out(row("exports", exportsText(session.module().path())));
    console.out(QStringLiteral("camera kinds"));
    for (const QString& text : kindLines())
        console.out(text);
    console.out(QStringLiteral("pixel formats"));
    for (const QString& text : formatLines())
        console.out(text);
    for (const QString& text : boardLines())
        console.out(text);
    // An unreadable export table or a missing version line is shown in its row but does not change
    // the exit code; the JSON form behaves the same.
    return vxhost::ExitOk;
}

}  // namespace vxcam
