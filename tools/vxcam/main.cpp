// vxcam: a command-line host for the camera module.
#include <QCoreApplication>
#include <QStringList>

#include "commands.h"
#include "cli.h"
#include "console.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#endif

#ifndef VXCAM_VERSION
#define VXCAM_VERSION "0"
#endif

namespace {

const char kUsage[] =
    "Usage: vxcam <command> [options]\n"
    "\n"
    "A host for the camera module vxCam_110d: it loads the module, owns the\n"
    "option record and the frame callback, and runs the Qt event loop.\n"
    "\n"
    "Commands:\n"
    "  grab     open, start, receive frames, stop, close; print a summary\n"
    "  snap     take single frames and save them\n"
    "  serial   send texts to the camera's serial line and print the replies\n"
    "  info     the module's version, path and exports; camera kinds, pixel\n"
    "           formats and the simulated boards\n"
    "  bench    measure the frame paths against their yardsticks; print the\n"
    "           table and one tab-separated row\n"
    "\n"
    "vxcam <command> --help lists the command's options.\n"
    "Exit codes: 0 done, 1 the camera or the run failed, 2 bad usage,\n"
    "3 camera module missing or unusable.";

}  // namespace

int main(int argc, char** argv)
{
#if defined(_WIN32)
    // Lines end in \n on Windows too: text mode would write \r\n.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vxcam"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VXCAM_VERSION));
    vxcam::Console& console = vxcam::Console::instance();
    console.install();

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (arguments.isEmpty()) {
        console.error(QStringLiteral("no command given (grab, snap, serial, info, bench; see vxcam --help)"));
        return vxcam::ExitUsage;
    }
    const QString command = arguments.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        console.out(QString::fromLatin1(kUsage));
        return vxcam::ExitOk;
    }
    if (command == QLatin1String("--version")) {
        console.out(QStringLiteral("vxcam %1").arg(QStringLiteral(VXCAM_VERSION)));
        return vxcam::ExitOk;
    }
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
    console.error(QStringLiteral("unknown command '%1' (grab, snap, serial, info, bench; see vxcam --help)").arg(command));
    return vxcam::ExitUsage;
}
