// vxcam bench: the benchmark program (vxbench, beside vxcam where the build
// makes it) run on the module vxcam would load, with a progress line per case;
// its table, goals and tab-separated row come out on stdout as it prints them.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "cli.h"
#include "commands.h"
#include "console.h"
#include "moduleloading.h"
#include "session.h"

#ifndef VXCAM_BENCH_PROGRAM
// A build can define another name; either way runBench looks for it in the directory vxcam itself
// runs from.
#define VXCAM_BENCH_PROGRAM "vxbench"
#endif

namespace vxcam {

namespace {

const char kBenchDescription[] = "Measure the module's frame paths against their yardsticks, side by side in one "
                                 "run, on the simulated driver (free-running, pixels filled once). Runs the "
                                 "benchmark program vxbench beside vxcam, which a build from the source tree makes "
                                 "where Google Benchmark is found. The packages and an install leave vxbench out, "
                                 "so bench runs from the build tree only (build/plain/bin/vxcam bench).";
// vxbench's own results start with this line; what comes before is Google Benchmark's table.
const char kResultsStart[] = "vxbench: ";

struct BenchArgs {
    QString modulePath;
    QString only;
    bool sustained = false;
    double scale = 1;
    int seconds = 60;
};

// Fills args from the command line. On false the command ends with *exitCode, which the parser
// sets itself or which becomes the usage code when scale or seconds is not accepted.
bool parseBench(const QStringList& arguments, BenchArgs* args, int* exitCode)
{
    CommandLine cli(QStringLiteral("bench"), QLatin1String(kBenchDescription));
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
    if (!cli.parse(arguments, exitCode))
        return false;
    const QCommandLineParser& p = cli.parser();
    args->modulePath = p.value(QStringLiteral("module"));
    args->only = p.value(QStringLiteral("only"));
    args->sustained = p.isSet(QStringLiteral("sustained"));
    if (!cli.doubleValue(QStringLiteral("scale"), 0.01, 100, &args->scale) ||
        !cli.intValue(QStringLiteral("seconds"), 1, 86400, &args->seconds)) {
        *exitCode = vxhost::ExitUsage;
        return false;
    }
    return true;
}

// Google Benchmark names a case "<name>/iterations:1/manual_time".
QString caseName(const QString& benchmark)
{
    // Cuts at the first such suffix, so "copy/8/iterations:1/manual_time" becomes "copy/8"; a name
    // without it stays whole.
    const int at = benchmark.indexOf(QLatin1String("/iterations:"));
    return at < 0 ? benchmark : benchmark.left(at);
}

// `name` as a regular expression that matches it alone (Google Benchmark's filter).
QString literal(const QString& name)
{
    QString escaped;
    for (const QChar c : name) {
        // These characters have a meaning in a regular expression, so each gets a backslash in
        // front; a dot in a name then matches only a dot.
        if (QStringLiteral("\\^$.|?*+()[]{}").contains(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

// Starts the benchmark program once to list its cases and once to run the chosen ones. Both starts
// get the same common options, so the names from list belong to the same setup that run measures.
class BenchProgram
{
public:
    BenchProgram(const QString& program, const QStringList& common) : m_program(program), m_common(common) {}

    // The cases vxbench would run, in its order, by their full names.
    bool list(QStringList* names, QString* error)
    {
        QProcess process;
        process.start(m_program, m_common + QStringList{QStringLiteral("--benchmark_list_tests=true")});
        // The output is read only after the program has ended: QProcess buffers it meanwhile, so
        // nothing is lost by waiting first.
        if (!started(process, error) || !finished(process, error))
            return false;
        for (const QString& line : QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            // From this line on the output is no longer case names.
            if (line.startsWith(QLatin1String(kResultsStart)))
                break;
            if (!line.trimmed().isEmpty())
                names->append(line.trimmed());
        }
        return true;
    }

    // Runs `names`: a progress line names the case under way, and the results go to stdout.
    int run(const QStringList& names)
    {
        QStringList escaped;
        for (const QString& name : names)
            escaped << literal(name);
        QProcess process;
        // Joins the escaped full names into one anchored alternative, such as ^(a/1|b/2)$. Without
        // the anchors a/1 would also select a/10.
        process.start(m_program, m_common + QStringList{
            QStringLiteral("--benchmark_filter=^(%1)$").arg(escaped.join(QLatin1Char('|')))});
        Console& console = Console::instance();
        QString error;
        if (!started(process, &error)) {
            console.error(error);
            return vxhost::ExitFailed;
        }
        // Index of the case under way. It moves forward only, so names must be in the order the
        // program runs them, which list gives and runBench keeps.
        int next = 0;
        bool results = false;
        auto show = [&] {
            if (next < names.size())
                console.progress(QStringLiteral("bench: %1 ...").arg(caseName(names[next])));
        };
        show();
        // Handles one line of output. Before the results start, a line is only used to notice that
        // a case is done; from the results line on, every line goes to stdout unchanged but for
        // its newline.
        auto take = [&](QString line) {
            line.chop(line.endsWith(QLatin1Char('\n')) ? 1 : 0);
            if (!results && line.startsWith(QLatin1String(kResultsStart))) {
                results = true;
                console.endProgress();
                console.out(QString());
            }
            if (results) {
                console.out(line);
            } else if (next < names.size() && line.startsWith(names[next])) {
                // The table line of a case begins with its full name, so seeing it means that case
                // has finished and the next one can be announced.
                ++next;
                show();
            }
        };
        // The program may have ended while whole lines still wait in the buffer, so its state
        // alone cannot end the loop.
        while (process.state() != QProcess::NotRunning || process.canReadLine()) {
            // The short timeout lets the loop look at the state again when no output comes. A
            // half-received line stays in the buffer until its newline arrives.
            process.waitForReadyRead(200);
            while (process.canReadLine())
                take(QString::fromLocal8Bit(process.readLine()));
        }
        // A last line without a newline never satisfies canReadLine, so it is picked up here.
        const QByteArray rest = process.readAllStandardOutput();
        if (!rest.isEmpty())
            take(QString::fromLocal8Bit(rest));
        console.endProgress();
        if (!finished(process, &error)) {
            console.error(error);
            // Exit code 3 of the benchmark program is passed on as vxcam's own code for a missing
            // module; a crash or another code counts as a plain failure.
            return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 3 ? vxhost::ExitNoModule
                                                                                            : vxhost::ExitFailed;
        }
        return vxhost::ExitOk;
    }

private:
    bool started(QProcess& process, QString* error)
    {
        // With -1 there is no time limit on the wait.
        if (process.waitForStarted(-1))
            return true;
        *error = QStringLiteral("cannot start %1: %2").arg(m_program, process.errorString());
        return false;
    }

    // Waits for the end; false with *error (what vxbench said on stderr) unless it exited with 0.
    bool finished(QProcess& process, QString* error)
    {
        // The return value is not used: it is also false for a process that has already ended, as
        // after the loop in run. Exit status and code decide instead.
        process.waitForFinished(-1);
        if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            return true;
        // The text becomes, for example, "vxbench failed (exit code 2):" followed by the program's
        // stderr on the next line; with nothing on stderr the colon is left out too.
        const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        *error = QStringLiteral("%1 %2%3").arg(QFileInfo(m_program).fileName())
                     .arg(process.exitStatus() == QProcess::NormalExit
                              ? QStringLiteral("failed (exit code %1)").arg(process.exitCode())
                              : QStringLiteral("crashed"))
                     .arg(said.isEmpty() ? QString() : QStringLiteral(":\n") + said);
        return false;
    }

    QString m_program;
    QStringList m_common;
};

}  // namespace

// Checks the cheap things first: arguments, driver, module and program file each end the command
// with their own message or code before a benchmark process is started.
int runBench(const QStringList& arguments)
{
    Console& console = Console::instance();
    BenchArgs args;
    int exitCode = vxhost::ExitOk;
    if (!parseBench(arguments, &args, &exitCode))
        return exitCode;
    if (!prepareDriver(CommonOptions(), &exitCode))
        return exitCode;
    vxhost::Module module;
    QString error;
    if (!module.load(args.modulePath, &error)) {
        console.error(error);
        return vxhost::ExitNoModule;
    }
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(VXCAM_BENCH_PROGRAM));
    if (!QFileInfo(program).isFile()) {
        console.error(QStringLiteral("the benchmark program %1 is not beside vxcam: the build makes it where "
                                     "Google Benchmark is found (VXCAM_BUILD_BENCH=ON), and an install leaves it "
                                     "out; run the build tree's vxcam").arg(program));
        return vxhost::ExitFailed;
    }
    // The path comes from the loaded module, not from the arguments, so the benchmark program gets
    // a definite path.
    QStringList common{QStringLiteral("--module=") + module.path(), QStringLiteral("--scale=%1").arg(args.scale),
                       QStringLiteral("--sustained_seconds=%1").arg(args.seconds)};
    if (args.sustained)
        common << QStringLiteral("--sustained");
    BenchProgram bench(program, common);
    QStringList names;
    if (!bench.list(&names, &error)) {
        console.error(error);
        return vxhost::ExitFailed;
    }
    QStringList chosen;
    for (const QString& name : names) {
        // Matches against the short name, so --only iterations does not select every case through
        // the common suffix.
        if (args.only.isEmpty() || caseName(name).contains(args.only))
            chosen << name;
    }
    // Ends here, as an empty list would make a filter that names no case.
    if (chosen.isEmpty()) {
        console.error(QStringLiteral("no case matches --only '%1'").arg(args.only));
        return vxhost::ExitUsage;
    }
    return bench.run(chosen);
}

}  // namespace vxcam
