// vxview_bench: the delivery rate of a free-running camera with the live view
// against the same camera with a host that only counts, round after round in
// turn, so that both see the same machine. The view is the real window (a tile
// with its 60 Hz display, histogram and counters, the log panel, the console)
// on Qt's offscreen platform unless a display is set.
//   vxview_bench [--seconds S] [--rounds N] [--only SIZE] [--module PATH]
// Prints a table and one tab-separated row per case.
#include <QApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "loghub.h"
#include "mainwindow.h"
#include "suite.h"
#include "vxcamera/moduleloader.h"

namespace {

struct Args {
    double seconds = 2;
    int rounds = 5;
    std::string only;
    QString module = QStringLiteral(VXBENCH_MODULE_PATH);
};

struct Case {
    vxbench::Size size;
    bool fillEvery;
    std::string name() const { return (fillEvery ? "fill/" : "stamp/") + size.text(); }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool parse(int argc, char** argv, Args* a)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--seconds" && hasValue)
            a->seconds = std::atof(argv[++i]);
        else if (arg == "--rounds" && hasValue)
            a->rounds = std::atoi(argv[++i]);
        else if (arg == "--only" && hasValue)
            a->only = argv[++i];
        else if (arg == "--module" && hasValue)
            a->module = QString::fromLocal8Bit(argv[++i]);
        else
            return false;
    }
    return a->seconds > 0 && a->rounds > 0;
}

// One round with the view: a window of one tile streaming board 0, the event
// loop running on this thread (display, counters, log) while another times.
vxbench::Window viewRound(const vxcamera::ModuleLoader& module, const Case& c, std::chrono::milliseconds length)
{
    vxbench::prepareDriver(1, c.size, 0, c.fillEvery);
    vxview::TileConfig config;
    config.board = 0;
    vxview::MainWindow window({config}, module.create(), module.destroy());
    window.resize(1000, 800);
    window.show();
    vxview::CameraTile* tile = window.tiles().front();
    if (!window.startAll())
        std::fprintf(stderr, "vxview_bench: the view's camera did not start: %s\n", qPrintable(tile->error()));
    const vxbench::Window w = vxbench::measure([tile] { return tile->feed().totals().frames; }, length, true,
                                               std::chrono::milliseconds(200));
    window.takeDownAll();
    return w;
}

}  // namespace

int main(int argc, char** argv)
{
    Args args;
    if (!parse(argc, argv, &args)) {
        std::fprintf(stderr, "usage: vxview_bench [--seconds S] [--rounds N] [--only SIZE] [--module PATH]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As vxview runs: no per-frame debug line, its log handler in place.
    vxbench::QuietLog quiet;
    vxview::LogHub::instance().install();
    // The same file twice: the counting host's loader and the view's.
    vxbench::Plugin plugin(args.module);
    vxcamera::ModuleLoader module;
    if (!plugin.loaded() || !module.loadFile(args.module)) {
        std::fprintf(stderr, "vxview_bench: %s\n", qPrintable(plugin.loaded() ? module.errorString() : plugin.error()));
        return 3;
    }
    const std::vector<Case> cases = {{{640, 480}, false}, {{640, 480}, true}, {{2048, 2048}, false},
                                     {{2048, 2048}, true}};
    const auto length = std::chrono::milliseconds(int(args.seconds * 1000));
    std::printf("%-18s %14s %14s %8s %10s %10s\n", "case", "host frames/s", "view frames/s", "ratio",
                "host ns cpu", "view ns cpu");
    std::vector<std::string> rows;
    for (const Case& c : cases) {
        if (!args.only.empty() && c.name().find(args.only) == std::string::npos)
            continue;
        std::vector<double> host, view, ratio, hostCpu, viewCpu;
        for (int r = 0; r < args.rounds; ++r) {
            const vxbench::Window h = vxbench::pluginRound(plugin, 1, c.size, length, nullptr, c.fillEvery);
            const vxbench::Window v = viewRound(module, c, length);
            host.push_back(h.fps());
            view.push_back(v.fps());
            ratio.push_back(h.fps() > 0 ? v.fps() / h.fps() : 0);
            hostCpu.push_back(h.cpuNsPerFrame());
            viewCpu.push_back(v.cpuNsPerFrame());
        }
        std::printf("%-18s %14.0f %14.0f %8.3f %10.0f %10.0f\n", c.name().c_str(), median(host), median(view),
                    median(ratio), median(hostCpu), median(viewCpu));
        char row[256];
        std::snprintf(row, sizeof row, "vxview_bench\t%s\t%.0f\t%.0f\t%.3f\t%.3f\t%.3f", c.name().c_str(),
                      median(host), median(view), median(ratio), *std::min_element(ratio.begin(), ratio.end()),
                      *std::max_element(ratio.begin(), ratio.end()));
        rows.push_back(row);
    }
    std::printf("\n(medians of %d rounds of %.1f s each, host and view in turn; process CPU per frame)\n",
                args.rounds, args.seconds);
    std::printf("program\tcase\thost_fps\tview_fps\tratio_median\tratio_min\tratio_max\n");
    for (const std::string& row : rows)
        std::printf("%s\n", row.c_str());
    return 0;
}
