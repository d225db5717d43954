// vxcam list: the boards present, as the driver's own board calls describe
// them (search, open, inquire, close), so it reads the same on a vendor build;
// with the simulated driver, its rate and test settings beside each.
#include "boards.h"
#include "cli.h"
#include "commands.h"
#include "console.h"
#include "session.h"
#include "sim/simulator.h"

namespace vxcam {

namespace {

// One board's line; false when the driver refused it.
bool describeBoard(int type, int number, QString* line)
{
    vxhost::BoardInfo info;
    QString why;
    if (!vxhost::inquireBoard(type, number, &info, &why)) {
        *line = QStringLiteral("  board %1: %2").arg(number).arg(why);
        return false;
    }
    // The module opens the serial port with the board's number.
    *line = QStringLiteral("  board %1: %2x%3, %4 bits, %5 bytes a frame, serial port %1")
                .arg(number).arg(info.width).arg(info.height).arg(info.bits).arg(info.frameBytes);
    if (vxhost::sim::present())
        *line += QStringLiteral("; simulated: %1").arg(vxhost::sim::note(number));
    return true;
}

}  // namespace

int runList(const QStringList& arguments)
{
    CommandLine line(QStringLiteral("list"),
                     QStringLiteral("List the frame grabber boards present: geometry, bit depth, frame size and "
                                    "serial port as the driver reports them, and the simulated rate."));
    line.parser().addOptions({
        {QStringLiteral("board-type"), QStringLiteral("Frame grabber board type (default 0)."), QStringLiteral("N")},
        {QStringLiteral("sim"), QStringLiteral("Simulated driver settings, as in FGSIM_CONFIG."),
         QStringLiteral("\"key=value ...\"")},
    });
    int exitCode = vxhost::ExitOk;
    if (!line.parse(arguments, &exitCode))
        return exitCode;
    CommonOptions options;
    options.simSettings = line.parser().value(QStringLiteral("sim"));
    if (!line.intValue(QStringLiteral("board-type"), 0, &options.boardType))
        return vxhost::ExitUsage;
    if (!prepareDriver(options, &exitCode))
        return exitCode;
    Console& console = Console::instance();
    const int count = vxhost::countBoards(options.boardType);
    console.out(QStringLiteral("boards of type %1: %2 (%3)")
                    .arg(options.boardType)
                    .arg(count)
                    .arg(vxhost::sim::present() ? QStringLiteral("simulated driver")
                                                : QStringLiteral("found by the driver's board search")));
    bool allGood = true;
    for (int number = 0; number < count; ++number) {
        QString text;
        allGood = describeBoard(options.boardType, number, &text) && allGood;
        console.out(text);
    }
    return allGood ? vxhost::ExitOk : vxhost::ExitFailed;
}

}  // namespace vxcam
