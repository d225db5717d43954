// vxview: a live view of the cameras, a host of the camera module like vxcam.
#include <QApplication>
#include <QLoggingCategory>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

#include "driversetup.h"
#include "exitcode.h"
#include "loghub.h"
#include "mainwindow.h"
#include "moduleloading.h"
#include "options.h"

#ifndef VXVIEW_VERSION
#define VXVIEW_VERSION "0"
#endif

namespace {

void fail(const QString& line)
{
    std::fprintf(stderr, "vxview: %s\n", qPrintable(line));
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
    if (!options.screenshot.isEmpty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vxview"));
    QApplication::setApplicationVersion(QStringLiteral(VXVIEW_VERSION));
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
        window.resize(options.boards.size() > 1 ? 1360 : 900, 860);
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
