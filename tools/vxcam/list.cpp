// vxcam list: the boards present, as the driver's own board calls describe
// them (search, open, inquire, close), so it reads the same on a vendor build;
// with the simulated driver, its rate and test settings beside each.
#include "bfsdk/ciapi.h"
#include "cli.h"
#include "commands.h"
#include "console.h"
#include "fgsim/control.h"
#include "session.h"

namespace vxcam {

namespace {

QString hex(int64_t status)
{
    return QStringLiteral("0x%1").arg(qulonglong(status), 0, 16);
}

// One board's line; false when the driver refused it.
bool describeBoard(int type, int number, QString* line)
{
    CiENTRY entry{};
    const CIRC found = CiSysBrdFind(uint32_t(type), uint32_t(number), &entry);
    if (found != CI_OK) {
        *line = QStringLiteral("  board %1: not found (status %2)").arg(number).arg(hex(found));
        return false;
    }
    Bd board = nullptr;
    const CIRC opened = CiBrdOpen(&entry, &board, 0);
    if (opened != CI_OK) {
        *line = QStringLiteral("  board %1: found but did not open (status %2; in use?)").arg(number).arg(hex(opened));
        return false;
    }
    int32_t width = 0, height = 0, bits = 0, size = 0;
    const bool inquired = CiBrdInquire(board, CI_INQ_WIDTH, &width) == CI_OK &&
                          CiBrdInquire(board, CI_INQ_HEIGHT, &height) == CI_OK &&
                          CiBrdInquire(board, CI_INQ_BITS, &bits) == CI_OK &&
                          CiBrdInquire(board, CI_INQ_FRAME_SIZE, &size) == CI_OK;
    CiBrdClose(board);
    if (!inquired) {
        *line = QStringLiteral("  board %1: opened but did not answer its inquiries").arg(number);
        return false;
    }
    // The module opens the serial port with the board's number.
    *line = QStringLiteral("  board %1: %2x%3, %4 bits, %5 bytes a frame, serial port %1")
                .arg(number).arg(width).arg(height).arg(bits).arg(size);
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
    int exitCode = ExitOk;
    if (!line.parse(arguments, &exitCode))
        return exitCode;
    CommonOptions options;
    options.simSettings = line.parser().value(QStringLiteral("sim"));
    if (!line.intValue(QStringLiteral("board-type"), 0, &options.boardType))
        return ExitUsage;
    if (!applySimSettings(options, &exitCode))
        return exitCode;
    Console& console = Console::instance();
    // The simulated driver says how many boards it has, so no search runs past
    // the last one (each refused search would print a driver line).
    const int count = fgsim::boardCount();
    console.out(QStringLiteral("boards of type %1: %2 (simulated driver)").arg(options.boardType).arg(count));
    bool allGood = true;
    for (int number = 0; number < count; ++number) {
        QString text;
        const bool good = describeBoard(options.boardType, number, &text);
        allGood = allGood && good;
        if (good)
            text += QStringLiteral("; simulated: %1").arg(simulatedNote(number));
        console.out(text);
    }
    return allGood ? ExitOk : ExitFailed;
}

}  // namespace vxcam
