// vxcam bench: loads the module as grab does, runs the benchmark cases one
// after another with a progress line, and prints the table, the goals and the
// tab-separated row on stdout.
#include "cli.h"
#include "commands.h"
#include "console.h"
#include "module.h"
#include "session.h"

#if VXCAM_HAS_BENCH
#include <cstdio>

#include "suite.h"
#endif

namespace vxcam {

namespace {

// The same options whether or not the benchmarks are built in, so --help,
// the man page and the completion read the same.
void addBenchOptions(CommandLine& cli)
{
    cli.parser().addOptions({
        {QStringLiteral("module"), QStringLiteral("The camera module to load."), QStringLiteral("path")},
        {QStringLiteral("only"), QStringLiteral("Run only the cases whose name contains <text> (e.g. circular)."),
         QStringLiteral("text")},
        {QStringLiteral("scale"), QStringLiteral("Stretch every measured window by <factor> (default 1)."),
         QStringLiteral("factor"), QStringLiteral("1")},
        {QStringLiteral("sustained"), QStringLiteral("Add the sustained runs: 2048x1024 at 830 frames/s.")},
        {QStringLiteral("seconds"), QStringLiteral("Length of each sustained run (default 60)."),
         QStringLiteral("n"), QStringLiteral("60")},
    });
}

const char kBenchDescription[] = "Measure the module's frame paths against their yardsticks, side by side in one "
                                 "run, on the simulated driver (free-running, pixels filled once).";

}  // namespace

#if VXCAM_HAS_BENCH
namespace {

struct BenchArgs {
    QString modulePath;
    QString only;
    bool sustained = false;
    vxbench::Options options;
};

bool parseBench(const QStringList& arguments, BenchArgs* args, int* exitCode)
{
    CommandLine cli(QStringLiteral("bench"), QLatin1String(kBenchDescription));
    addBenchOptions(cli);
    if (!cli.parse(arguments, exitCode))
        return false;
    const QCommandLineParser& p = cli.parser();
    args->modulePath = p.value(QStringLiteral("module"));
    args->only = p.value(QStringLiteral("only"));
    args->sustained = p.isSet(QStringLiteral("sustained"));
    if (!cli.doubleValue(QStringLiteral("scale"), 0.01, &args->options.scale)
        || !cli.intValue(QStringLiteral("seconds"), 1, &args->options.sustainedSeconds)) {
        *exitCode = ExitUsage;
        return false;
    }
    return true;
}

}  // namespace

int runBench(const QStringList& arguments)
{
    Console& console = Console::instance();
    BenchArgs args;
    int exitCode = ExitOk;
    if (!parseBench(arguments, &args, &exitCode))
        return exitCode;
    if (!checkDriverEnvironment(&exitCode))
        return exitCode;
    Module module;
    QString error;
    if (!module.load(args.modulePath, &error)) {
        console.error(error);
        return ExitNoModule;
    }
    vxbench::Plugin plugin(module.path());
    if (!plugin.loaded()) {
        console.error(plugin.error());
        return ExitNoModule;
    }
    std::vector<vxbench::Case> cases = vxbench::defaultCases(plugin);
    if (args.sustained)
        for (vxbench::Case& c : vxbench::sustainedCases(plugin))
            cases.push_back(std::move(c));
    vxbench::Results all;
    for (const vxbench::Case& c : cases) {
        if (!args.only.isEmpty() && !QString::fromStdString(c.name).contains(args.only))
            continue;
        console.progress(QStringLiteral("bench: %1 ...").arg(QString::fromStdString(c.name)));
        all.append(c.run(args.options));
    }
    console.endProgress();
    if (all.figures().empty()) {
        console.error(QStringLiteral("no case matches --only '%1'").arg(args.only));
        return ExitUsage;
    }
    vxbench::judgeGoals(all);
    std::fflush(stdout);
    vxbench::printResults(all, stdout);
    std::fflush(stdout);
    return ExitOk;
}

#else

int runBench(const QStringList& arguments)
{
    CommandLine cli(QStringLiteral("bench"), QLatin1String(kBenchDescription) +
                                                 QStringLiteral(" Not in this vxcam: it was built with "
                                                                "VXCAM_BUILD_BENCH=OFF."));
    addBenchOptions(cli);
    int exitCode = ExitOk;
    if (!cli.parse(arguments, &exitCode))
        return exitCode;
    Console::instance().error(QStringLiteral("this vxcam was built without the benchmarks (VXCAM_BUILD_BENCH=OFF)"));
    return ExitFailed;
}

#endif

}  // namespace vxcam
