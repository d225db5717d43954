// vxcam: a command-line host for the camera module.
#include <QCoreApplication>
#include <QStringList>

#include "check.h"
#include "commands.h"
#include "cli.h"
#include "console.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#endif

#ifndef VXCAM_VERSION
// Turns the first word of the command line into a call of one run function and returns that
// function's result as the process exit code. Before that it sets up the output streams, the Qt
// application object and the console, in that order, because the commands rely on all three. Help
// and version requests are answered here without loading a module. A missing or unknown command
// ends with ExitUsage.
#define VXCAM_VERSION "0"
#endif

namespace {

// Printed through fromLatin1, so keep it to plain ASCII. A new command needs an entry here, one in
// kCommands and a branch in main; nothing ties the three together.
const char kUsage[] =
    "Usage: vxcam <command> [options]\n"
    "\n"
    "A host for the camera module vxCam_110d: it loads the module, owns the\n"
    "option record and the frame callback, and runs the Qt event loop.\n"
    "\n"
    "Commands:\n"
    "  grab     open, start, receive frames, stop, close; print a summary;\n"
    "           optionally record every frame, save pictures, a per-frame table\n"
    "  snap     take single frames and save them\n"
    "  serial   send texts to the camera's serial line and print the replies\n"
    "  list     the frame grabber boards present\n"
    "  info     the module's version, path and exports; camera kinds, pixel\n"
    "           formats and the simulated boards\n"
    "  convert  write the frames of a recording (grab --record) as images\n"
    "  check    the conformance cases of module, driver and camera on one board\n"
    "  bench    measure the frame paths against their yardsticks; print the\n"
    "           table and one tab-separated row\n"
    "\n"
    "Options:\n"
    "  -h, --help     this text; vxcam <command> --help lists a command's options\n"
    "  --version      vxcam's version\n"
    "\n"
    "Environment:\n"
    "  VXCAM_MODULE   the camera module to load when --module is not given\n"
    "  FGSIM_CONFIG   the simulated driver's settings (--sim adds to them)\n"
    "\n"
    "Exit codes: 0 done, 1 the camera or the run failed, 2 bad usage,\n"
    "3 camera module missing or unusable.";

// The short list quoted in the two error messages, for a missing and for an unknown command.
const char kCommands[] = "grab, snap, serial, list, info, convert, check, bench";

}  // namespace

int main(int argc, char** argv)
{
#if defined(_WIN32)
    // Lines end in \n on Windows too: text mode would write \r\n.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    // Must exist before the arguments are read and before a command looks for the module, as the
    // default locations are worked out from the application's folder.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vxcam"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VXCAM_VERSION));
    vxcam::Console& console = vxcam::Console::instance();
    // Installed ahead of any command, so the console is in place before a module can log.
    console.install();

    QStringList arguments = QCoreApplication::arguments();
    // Drops the program's own name, leaving the command as the first element.
    arguments.removeFirst();
    if (arguments.isEmpty()) {
        console.error(QStringLiteral("no command given (%1; see vxcam --help)").arg(QLatin1String(kCommands)));
        return vxhost::ExitUsage;
    }
    // Takes the command off the list, so a run function receives only what follows it: "grab
    // --help" passes just "--help".
    QString command = arguments.takeFirst();
    if (command == QLatin1String("help") && !arguments.isEmpty()) {
        // "vxcam help grab" is "vxcam grab --help".
        command = arguments.takeFirst();
        // Replaces whatever else was typed, so words after the command's name in a help request
        // are ignored.
        arguments = QStringList{QStringLiteral("--help")};
    } else if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        console.out(QString::fromLatin1(kUsage));
        return vxhost::ExitOk;
    }
    // Recognised only as the first word; after a command name it goes to that command's own
    // parser.
    if (command == QLatin1String("--version")) {
        console.out(QStringLiteral("vxcam %1").arg(QStringLiteral(VXCAM_VERSION)));
        return vxhost::ExitOk;
    }
    // Names are compared exactly, including case, and each branch returns, so reaching the end
    // means that no name matched.
    if (command == QLatin1String("grab"))
        return vxcam::runGrab(arguments);
    if (command == QLatin1String("snap"))
        return vxcam::runSnap(arguments);
    if (command == QLatin1String("serial"))
        return vxcam::runSerial(arguments);
    if (command == QLatin1String("info"))
        return vxcam::runInfo(arguments);
    if (command == QLatin1String("bench"))
        return vxcam::runBench(arguments);
    if (command == QLatin1String("list"))
        return vxcam::runList(arguments);
    if (command == QLatin1String("convert"))
        return vxcam::runConvert(arguments);
    if (command == QLatin1String("check"))
        return vxcam::runCheck(arguments);
    // Both texts are filled in by one arg call, so a typed word that contains "%2" is shown as it
    // is and not replaced by the command list.
    console.error(QStringLiteral("unknown command '%1' (%2; see vxcam --help)").arg(command, QLatin1String(kCommands)));
    return vxhost::ExitUsage;
}
