// vxcam list: the boards present, as the driver's own board calls describe
// them (search, open, inquire, close), so it reads the same on a vendor build;
// with the simulated driver, its rate and test settings beside each.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "boards.h"
#include "cli.h"
#include "commands.h"
#include "console.h"
#include "session.h"
#include "sim/simulator.h"

namespace vxcam {

namespace {

// One board's line and JSON; false when the driver refused it.
bool describeBoard(int type, int number, QString* line, QJsonObject* json)
{
    vxhost::BoardInfo info;
    QString why;
    *json = QJsonObject{{QStringLiteral("board"), number}};
    // A refused board keeps its entry: the JSON then holds just "board" and "error", and the text
    // line gives the reason in place of the geometry.
    if (!vxhost::inquireBoard(type, number, &info, &why)) {
        *line = QStringLiteral("  board %1: %2").arg(number).arg(why);
        json->insert(QStringLiteral("error"), why);
        return false;
    }
    json->insert(QStringLiteral("width"), info.width);
    json->insert(QStringLiteral("height"), info.height);
    json->insert(QStringLiteral("bits"), info.bits);
    json->insert(QStringLiteral("frame_bytes"), info.frameBytes);
    json->insert(QStringLiteral("serial_port"), number);
    // Null when no simulator is built in, so the key is present for each board that answered.
    json->insert(QStringLiteral("simulated"), vxhost::sim::present() ? QJsonValue(vxhost::sim::note(number)) : QJsonValue());
    // The module opens the serial port with the board's number.
    *line = QStringLiteral("  board %1: %2x%3, %4 bits, %5 bytes a frame, serial port %1")
                .arg(number).arg(info.width).arg(info.height).arg(info.bits).arg(info.frameBytes);
    if (vxhost::sim::present())
        *line += QStringLiteral("; simulated: %1").arg(vxhost::sim::note(number));
    return true;
}

}  // namespace

// Prepares the driver, asks it for the number of boards of one type, then describes each in turn.
// Text lines are printed as the boards are read, while the JSON is collected and written once at
// the end. The result is ExitFailed if even one board could not be inquired.
int runList(const QStringList& arguments)
{
    CommandLine line(QStringLiteral("list"),
                     QStringLiteral("List the frame grabber boards present: geometry, bit depth, frame size and "
                                    "serial port as the driver reports them, and the simulated rate."));
    line.parser().addOptions({
        {QStringLiteral("board-type"), QStringLiteral("Frame grabber board type (default 0)."), QStringLiteral("N")},
        {QStringLiteral("sim"), QStringLiteral("Simulated driver settings, as in FGSIM_CONFIG."),
         QStringLiteral("\"key=value ...\"")},
        {QStringLiteral("json"), QStringLiteral("The same as JSON on standard output.")},
    });
    int exitCode = vxhost::ExitOk;
    if (!line.parse(arguments, &exitCode))
        return exitCode;
    if (!line.parser().positionalArguments().isEmpty()) {
        Console::instance().error(
            QStringLiteral("list: unexpected argument '%1'").arg(line.parser().positionalArguments().first()));
        return vxhost::ExitUsage;
    }
    // Only the simulator settings and the board type are filled in from the command line; the
    // other fields keep their defaults, as this command takes no module or camera options.
    CommonOptions options;
    options.simSettings = line.parser().value(QStringLiteral("sim"));
    // Accepts 0 to kMaxBoardType; a value that is refused ends the command before the driver is
    // touched.
    if (!line.intValue(QStringLiteral("board-type"), 0, kMaxBoardType, &options.boardType))
        return vxhost::ExitUsage;
    // Has to come before countBoards, since the simulator settings are handed over here and the
    // search should already see them.
    if (!prepareDriver(options, &exitCode))
        return exitCode;
    Console& console = Console::instance();
    const bool json = line.parser().isSet(QStringLiteral("json"));
    // Chosen before the first board call, so the output mode is settled by the time anything is
    // printed.
    console.setDataOnStdout(json);
    const int count = vxhost::countBoards(options.boardType);
    // Both output forms use this text, so the source of the count reads the same in each.
    const QString found = vxhost::sim::present() ? QStringLiteral("simulated driver")
                                                 : QStringLiteral("found by the driver's board search");
    if (!json)
        console.out(QStringLiteral("boards of type %1: %2 (%3)").arg(options.boardType).arg(count).arg(found));
    bool allGood = true;
    QJsonArray boards;
    for (int number = 0; number < count; ++number) {
        QString text;
        QJsonObject board;
        // describeBoard stands to the left of && on purpose: the other way round, the first
        // failure would skip the call for the boards after it. With three boards and board 1
        // refused, board 2 is still described and allGood ends false.
        allGood = describeBoard(options.boardType, number, &text, &board) && allGood;
        // Failed boards are appended too, so the array has as many entries as "count" says.
        boards.append(board);
        if (!json)
            console.out(text);
    }
    if (json) {
        const QJsonObject out{{QStringLiteral("board_type"), options.boardType},
                              {QStringLiteral("count"), count},
                              {QStringLiteral("found_by"), found},
                              {QStringLiteral("boards"), boards}};
        console.data(QJsonDocument(out).toJson(QJsonDocument::Indented));
    }
    // With no boards the loop never runs and allGood stays true: an empty list is a success with
    // count 0, not a failure.
    return allGood ? vxhost::ExitOk : vxhost::ExitFailed;
}

}  // namespace vxcam
