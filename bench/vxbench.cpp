// vxbench: the benchmark cases under Google Benchmark. Each case is one
// benchmark of one iteration whose time is the time it measured; its figures
// are the benchmark's counters, and the whole run ends with the table, the
// goals and one tab-separated row.
//   vxbench [--sustained] [--scale=F] [--out=DIR] [--module=PATH] [Google Benchmark flags]
// --sustained adds the 60-second runs (select them alone with
// --benchmark_filter=sustained); --scale stretches every measured window;
// --out writes the figures, goals and series as tab-separated files to DIR
// (vxbench.figures.tsv, vxbench.goals.tsv, vxbench.<series>.tsv), for the plots;
// --module measures that plug-in instead of this build's (vxcam bench passes its own).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "suite.h"

namespace {

struct Args {
    bool sustained = false;
    std::string out;
    std::string module = VXBENCH_MODULE_PATH;
    vxbench::Options options;
};

// Takes our own flags out, leaves Google Benchmark's.
Args takeOwnFlags(int& argc, char** argv)
{
    Args a;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sustained") == 0)
            a.sustained = true;
        else if (std::strncmp(argv[i], "--scale=", 8) == 0)
            a.options.scale = std::atof(argv[i] + 8);
        else if (std::strncmp(argv[i], "--out=", 6) == 0)
            a.out = argv[i] + 6;
        else if (std::strncmp(argv[i], "--module=", 9) == 0)
            a.module = argv[i] + 9;
        else if (std::strncmp(argv[i], "--sustained_seconds=", 20) == 0)
            a.options.sustainedSeconds = std::atoi(argv[i] + 20);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return a;
}

void registerCase(const vxbench::Case& c, const vxbench::Options& options, vxbench::Results& all)
{
    benchmark::RegisterBenchmark(c.name.c_str(), [&c, &options, &all](benchmark::State& state) {
        for (auto _ : state) {
            vxbench::Results r = c.run(options);
            state.SetIterationTime(r.seconds);
            for (const vxbench::Figure& f : r.figures())
                state.counters[f.key.substr(f.key.find('.') + 1)] = f.value;
            all.append(r);
        }
    })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Args args = takeOwnFlags(argc, argv);
    if (args.options.scale <= 0 || args.options.sustainedSeconds <= 0) {
        std::fprintf(stderr, "vxbench: --scale and --sustained_seconds take a positive number\n");
        return 2;
    }
    if (!args.out.empty() && !QFileInfo(QString::fromStdString(args.out)).isDir()) {
        std::fprintf(stderr, "vxbench: --out=%s is not a directory\n", args.out.c_str());
        return 2;
    }
    vxbench::Plugin plugin(QString::fromStdString(args.module));
    if (!plugin.loaded()) {
        std::fprintf(stderr, "vxbench: %s\n", plugin.error().toLocal8Bit().constData());
        return 3;
    }
    std::vector<vxbench::Case> cases = vxbench::defaultCases(plugin);
    if (args.sustained)
        for (vxbench::Case& c : vxbench::sustainedCases(plugin))
            cases.push_back(std::move(c));

    vxbench::Results all;
    for (const vxbench::Case& c : cases)
        registerCase(c, args.options, all);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vxbench::judgeGoals(all);
    vxbench::printResults(all, stdout);
    std::string error;
    if (!args.out.empty() && !vxbench::writeResults(all, args.out, "vxbench", &error)) {
        std::fprintf(stderr, "vxbench: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
