// One case, one process.
#include "caseprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cmath>

#include "protocol.h"

namespace vxcam::check {

namespace {

// A loaded machine or an emulator may take long to start a process: the
// case's own clock starts once its process runs.
constexpr int kStartLimitMs = 60000;

// What a process that ended badly leaves: the verdict it gave, if any, and then what happened.
Verdict afterwards(const CaseReport& report, const QString& what)
{
    const QString where = report.lastStep.isEmpty() ? what : QStringLiteral("%1 in %2").arg(what, report.lastStep);
    if (!report.hasVerdict)
        return Verdict::fail(where);
    switch (report.verdict.outcome) {
    case Outcome::Pass: return Verdict::fail(QStringLiteral("passed, then %1").arg(where));
    case Outcome::Skip: return Verdict::fail(QStringLiteral("skipped (%1), then %2").arg(report.verdict.detail, where));
    case Outcome::Fail: break;
    }
    return Verdict::fail(QStringLiteral("%1; then %2").arg(report.verdict.detail, where));
}

Verdict judge(QProcess& process, bool begun, bool finished, double limit, const CaseReport& report)
{
    if (!begun && !finished)
        return Verdict::fail(QStringLiteral("its process did not begin the case within %1 s").arg(kStartLimitMs / 1000));
    if (!finished)
        return afterwards(report, QStringLiteral("no end within the case's %1 s: hung").arg(limit));
    if (process.exitStatus() == QProcess::CrashExit)
        return afterwards(report, QStringLiteral("its process crashed"));
    if (process.exitCode() != 0)
        return afterwards(report, QStringLiteral("its process ended with exit code %1").arg(process.exitCode()));
    if (!report.hasVerdict || !report.done)
        return afterwards(report, QStringLiteral("its process ended without finishing"));
    return report.verdict;
}

// Reads the process's stdout into *output until it has said "@start"; false
// when it did not within `limitMs` (or ended first).
bool waitForStart(QProcess& process, int limitMs, QByteArray* output)
{
    QElapsedTimer timer;
    timer.start();
    while (!output->contains("@start\n")) {
        const qint64 left = limitMs - timer.elapsed();
        if (left <= 0 || (!process.waitForReadyRead(static_cast<int>(left)) && process.state() != QProcess::Running))
            return output->contains("@start\n");
        output->append(process.readAllStandardOutput());
    }
    return true;
}

}  // namespace

CaseRun runCaseProcess(const CaseInfo& info, const CheckOptions& options, const QString& modulePath)
{
    CaseRun run;
    run.result.name = QString::fromLatin1(info.name);
    const double limit = caseLimit(info, options.seconds, options.timeScale);
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments(caseArguments(options, run.result.name, modulePath));
    process.start();
    if (!process.waitForStarted(30000)) {
        run.result.verdict = Verdict::fail(QStringLiteral("could not start its process: %1").arg(process.errorString()));
        return run;
    }
    QByteArray output;
    const bool begun = waitForStart(process, kStartLimitMs, &output);
    if (begun && process.state() != QProcess::NotRunning)
        process.waitForFinished(static_cast<int>(std::lround(limit * 1000)));
    // waitForFinished() answers false for a process that had already ended.
    const bool finished = process.state() == QProcess::NotRunning;
    if (!finished) {
        process.kill();
        process.waitForFinished(30000);
    }
    run.result.seconds = timer.elapsed() / 1000.0;
    output.append(process.readAllStandardOutput());
    const CaseReport report = readCaseReport(output);
    run.log = QString::fromLocal8Bit(process.readAllStandardError());
    run.result.verdict = judge(process, begun, finished, limit, report);
    return run;
}

}  // namespace vxcam::check
