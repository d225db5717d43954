// vxview: a live view of the cameras, a host of the camera module like vxcam.
#include <QApplication>
#include <QLoggingCategory>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

#include "fgsim/control.h"
#include "loghub.h"
#include "mainwindow.h"
#include "options.h"
#include "vxcamera/moduleloader.h"

#ifndef VXVIEW_VERSION
#define VXVIEW_VERSION "0"
#endif

namespace {

void fail(const QString& line)
{
    std::fprintf(stderr, "vxview: %s\n", qPrintable(line));
}

// The simulated driver as vxcam sets it up: no call journal, --sim on top of FGSIM_CONFIG.
bool prepareDriver(const vxview::ViewOptions& options)
{
    fgsim::setJournalEnabled(false);
    const std::string refused = fgsim::environmentError();
    if (!refused.empty()) {
        fail(QStringLiteral("FGSIM_CONFIG: %1 (the simulated driver opens no board until it is fixed)")
                 .arg(QString::fromStdString(refused)));
        return false;
    }
    std::string error;
    if (!options.simSettings.isEmpty() && !fgsim::configure(options.simSettings.toStdString(), &error)) {
        fail(QStringLiteral("--sim: %1").arg(QString::fromStdString(error)));
        return false;
    }
    return true;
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
        return vxview::ExitOk;
    case vxview::Parsed::Version:
        std::printf("vxview %s\n", VXVIEW_VERSION);
        return vxview::ExitOk;
    case vxview::Parsed::Error:
        fail(error + QStringLiteral(" (see vxview --help)"));
        return vxview::ExitUsage;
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
    if (!prepareDriver(options))
        return vxview::ExitUsage;
    vxcamera::ModuleLoader module;
    if (!module.load(options.modulePath)) {
        fail(module.errorString());
        return vxview::ExitNoModule;
    }

    int result = vxview::ExitOk;
    {
        vxview::MainWindow window(vxview::tileConfigs(options), module.create(), module.destroy());
        window.resize(options.boards.size() > 1 ? 1360 : 900, 860);
        window.show();
        if (!window.startAll())
            result = vxview::ExitFailed;
        if (options.seconds > 0) {
            QTimer::singleShot(int(options.seconds * 1000), &window, [&] {
                if (!options.screenshot.isEmpty()) {
                    if (!window.grab().save(options.screenshot)) {
                        fail(QStringLiteral("--screenshot: cannot write %1").arg(options.screenshot));
                        result = vxview::ExitFailed;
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
