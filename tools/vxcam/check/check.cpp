// vxcam check: each case in a process of its own, one line per case, the
// summary, and the reports.
#include "check.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include "casecontext.h"
#include "caseprocess.h"
#include "casetable.h"
#include "checkoptions.h"
#include "console.h"
#include "moduleloading.h"
#include "platform.h"
#include "report.h"

namespace vxcam {

namespace {

using namespace check;

void listCases(const CheckOptions& options)
{
    Console& console = Console::instance();
    for (const CaseInfo& info : caseTable()) {
        // The limit shown is the effective one, after --seconds and --time-scale: with the
        // defaults steady-rate lists 30 * 1 + 5 = 35 s. The negative width pads the name on the
        // right to 24 characters, which keeps the columns aligned.
        console.out(QStringLiteral("%1 %2 s  %3")
                        .arg(QString::fromLatin1(info.name), -24)
                        .arg(caseLimit(info, options.seconds, options.timeScale), 5, 'f', 0)
                        .arg(QString::fromLatin1(info.proves)));
    }
}

// Called before any case runs, so that a mistyped path ends the check at once and not after
// minutes of cases. An empty path means that no report was asked for and passes. The test looks
// only at the folder and does not open the file, so writing can still fail later; writeReports()
// handles that.
bool reportPathUsable(const QString& option, const QString& path)
{
    if (path.isEmpty())
        return true;
    const QFileInfo file(path);
    if (file.isDir() || !file.absoluteDir().exists()) {
        Console::instance().error(QStringLiteral("--%1: cannot write %2 (%3)")
                                      .arg(option, path, file.isDir() ? QStringLiteral("a folder")
                                                                      : QStringLiteral("no such folder")));
        return false;
    }
    return true;
}

// Builds the line that heads the console output and goes into the reports. Size and pacing appear
// only when the platform has them; the platform's name is always last, so the part after the colon
// is never empty.
QString boardLine(const CheckOptions& options, const Platform& platform)
{
    const int board = options.common.board;
    QString text = QStringLiteral("board %1 (type %2)").arg(board).arg(options.common.boardType);
    QStringList parts;
    if (const std::optional<BoardReport> report = platform.board(board))
        parts << QStringLiteral("%1x%2, %3 bits").arg(report->width).arg(report->height).arg(report->bits);
    const QString pacing = platform.pacingNote(board);
    if (!pacing.isEmpty())
        parts << pacing;
    parts << platform.name();
    return text + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

// The module's last lines under a failed case, so the reason is on screen
// (its version line, which vxcam shows as "module: ...", names no fault).
void showLog(const QString& log, int lines)
{
    QStringList all;
    for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1String("module: ")))
            all << line;
    // Cut after the filter, so the version line does not use up one of the lines. With 12 lines
    // left and a limit of 8, mid(4) keeps the last 8; a limit of 0 keeps them all.
    if (lines > 0 && all.size() > lines)
        all = all.mid(all.size() - lines);
    for (const QString& line : all)
        Console::instance().out(QStringLiteral("      | ") + line);
}

// Tries both files even when the first one fails, so one bad path does not cost the other report.
// Gives false if either could not be written.
bool writeReports(const CheckOptions& options, const RunReport& report)
{
    QString error;
    bool ok = true;
    if (!options.junitPath.isEmpty() && !writeReportFile(options.junitPath, junitXml(report), &error)) {
        Console::instance().error(QStringLiteral("--junit: ") + error);
        ok = false;
    }
    if (!options.jsonPath.isEmpty() && !writeReportFile(options.jsonPath, jsonText(report), &error)) {
        Console::instance().error(QStringLiteral("--json: ") + error);
        ok = false;
    }
    return ok;
}

}  // namespace

int runCheck(const QStringList& arguments)
{
    CheckOptions options;
    int exitCode = vxhost::ExitOk;
    // False does not have to mean an error: --help ends here too, with the exit code the parser
    // chose.
    if (!parseCheck(arguments, &options, &exitCode))
        return exitCode;
    if (options.list) {
        listCases(options);
        return vxhost::ExitOk;
    }
    // This is the child's side: runCaseProcess() starts vxcam again with --run-case. The branch
    // has to come before the loop below, or a child would start children of its own, and before
    // the reports, which belong to the parent alone.
    if (!options.runCase.isEmpty())
        return runCaseHere(options);
    Console& console = Console::instance();
    if (!reportPathUsable(QStringLiteral("junit"), options.junitPath) ||
        !reportPathUsable(QStringLiteral("json"), options.jsonPath))
        return vxhost::ExitUsage;
    std::unique_ptr<Platform> platform = makePlatform(options.common.boardType);
    QString error;
    // Bad simulator settings are refused as usage before the module is loaded, and boardLine()
    // below asks this same configured platform.
    if (!platform->configure(options.common.simSettings, &error)) {
        console.error(error);
        return vxhost::ExitUsage;
    }
    vxhost::Module module;
    // Loaded here so that a missing module ends the run once, with its own exit code, and not as a
    // failure of every case. The path it resolved to goes to each child, so all cases test the
    // same file.
    if (!module.load(options.common.modulePath, &error)) {
        console.error(error);
        return vxhost::ExitNoModule;
    }
    RunReport report;
    report.module = module.path();
    report.board = boardLine(options, *platform);
    report.testMode = options.testMode;
    console.out(QStringLiteral("vxcam check: %1").arg(report.module));
    console.out(report.board + (options.testMode ? QStringLiteral("; cameras opened in test mode") : QString()));
    QElapsedTimer timer;
    timer.start();
    for (const QString& name : options.cases) {
        // The result of findCase() can be dereferenced untested because parseCheck() fills
        // options.cases from caseNames() only.
        const CaseRun run = runCaseProcess(*findCase(name), options, module.path());
        report.cases << run.result;
        console.out(caseLine(run.result));
        // Verbose shows the whole log of every case, whatever its outcome; otherwise only a failed
        // case shows its last 8 lines.
        if (options.common.verbose)
            showLog(run.log, 0);
        else if (run.result.verdict.outcome == Outcome::Fail)
            showLog(run.log, 8);
    }
    report.seconds = timer.elapsed() / 1000.0;
    console.out(QStringLiteral("%1 cases in %2 s").arg(report.cases.size()).arg(report.seconds, 0, 'f', 1));
    console.out(summaryLine(report));
    // Written before the outcome is judged, so a run with failures still leaves its reports. A
    // report that could not be written makes the exit code ExitFailed even when all cases passed;
    // skipped cases do not affect it.
    const bool written = writeReports(options, report);
    if (report.count(Outcome::Fail) > 0)
        return vxhost::ExitFailed;
    return written ? vxhost::ExitOk : vxhost::ExitFailed;
}

}  // namespace vxcam
