// vxview: a live view of the cameras, a host of the camera module like vxcam.
#include <QApplication>
#include <QLoggingCategory>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "driversetup.h"
#include "exitcode.h"
#include "loghub.h"
#include "mainwindow.h"
#include "moduleloading.h"
#include "options.h"
#include "settings.h"

#ifndef VXVIEW_VERSION
#define VXVIEW_VERSION "0"
#endif

namespace {

void fail(const QString& line)
{
    std::fprintf(stderr, "vxview: %s\n", qPrintable(line));
}

// While QApplication starts: Qt's lines as Qt prints them, but a platform
// that cannot start (no display it can reach) ends the run with a line of
// ours and exit 2 instead of Qt's abort.
QString g_lastQtWarning;
void startupHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        if (type == QtWarningMsg || type == QtCriticalMsg)
            g_lastQtWarning = message;
        return;
    }
    fail(QStringLiteral("no display to show the window on%1 (run it in a desktop session; for a picture without "
                        "one, --screenshot FILE, or -platform offscreen)")
             .arg(g_lastQtWarning.isEmpty() ? QString() : QStringLiteral(": ") + g_lastQtWarning));
    std::fflush(stderr);
    std::_Exit(vxhost::ExitUsage);
}

// The window's size: what it had last time, unless -geometry says otherwise
// or the run is a screenshot (which starts from the defaults).
void placeWindow(vxview::MainWindow& window, const vxview::ViewOptions& options)
{
    const int boards = options.boards.size();
    window.resize(boards > 4 ? QSize(1600, 1000) : boards > 1 ? QSize(1360, 900) : QSize(900, 860));
    if (!options.qtGeometry)
        window.restoreGeometry(vxview::rememberedWindow("geometry"));
    window.restoreState(vxview::rememberedWindow("state"));
}

}  // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    vxview::ViewOptions options;
    QString error;
    switch (vxview::parseOptions(arguments, &options, &error)) {
    case vxview::Parsed::Help:
        std::printf("%s\n", qPrintable(vxview::usageText()));
        return vxhost::ExitOk;
    case vxview::Parsed::Version:
        std::printf("vxview %s\n", VXVIEW_VERSION);
        return vxhost::ExitOk;
    case vxview::Parsed::Error:
        fail(error + QStringLiteral(" (see vxview --help)"));
        return vxhost::ExitUsage;
    case vxview::Parsed::Run:
        break;
    }
    // A screenshot needs no screen.
    if (!options.screenshot.isEmpty() && options.qtPlatform.isEmpty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!vxview::displayAvailable(options, &error)) {
        fail(error);
        return vxhost::ExitUsage;
    }

    const QtMessageHandler before = qInstallMessageHandler(&startupHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(before);
    QApplication::setApplicationName(QStringLiteral("vxview"));
    QApplication::setApplicationVersion(QStringLiteral(VXVIEW_VERSION));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vxview")));
    vxview::setRemembering(options.screenshot.isEmpty());
    // The module logs a debug line per frame; built only when someone reads it.
    if (!options.verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    vxview::LogHub::instance().install();
    QString why;
    if (vxhost::prepareDriver(options.simSettings, &why) != vxhost::ExitOk) {
        fail(why);
        return vxhost::ExitUsage;
    }
    vxhost::Module module;
    if (!module.load(options.modulePath, &why)) {
        fail(why);
        return vxhost::ExitNoModule;
    }

    int result = vxhost::ExitOk;
    {
        vxview::MainWindow window(vxview::tileConfigs(options), module.createFunction(), module.deleteFunction());
        placeWindow(window, options);
        window.show();
        if (!window.startAll())
            result = vxhost::ExitFailed;
        if (options.seconds > 0) {
            QTimer::singleShot(int(options.seconds * 1000), &window, [&] {
                if (!options.screenshot.isEmpty()) {
                    if (!window.grab().save(options.screenshot)) {
                        fail(QStringLiteral("--screenshot: cannot write %1").arg(options.screenshot));
                        result = vxhost::ExitFailed;
                    }
                }
                window.close();
            });
        }
        app.exec();
        window.takeDownAll();
    }
    vxview::LogHub::instance().uninstall();
    return result;
}
