// The process of one case: load the module, run the case, say the verdict,
// then take its cameras down.
#include <cstdlib>
#include <exception>

#include "casecontext.h"
#include "casetable.h"
#include "console.h"
#include "protocol.h"

namespace vxcam::check {

namespace {

void sayVerdict(const Verdict& verdict)
{
    protocolLine(QStringLiteral("@verdict %1 %2").arg(outcomeWord(verdict.outcome), verdict.detail));
}

}  // namespace

int runCaseHere(const CheckOptions& options)
{
    protocolLine(QStringLiteral("@start"));
    Console::instance().setVerbose(options.common.verbose);
    const CaseInfo* info = findCase(options.runCase);
    std::unique_ptr<Platform> platform = makePlatform(options.common.boardType);
    QString error;
    vxhost::Module module;
    if (!platform->configure(options.common.simSettings, &error) || !module.load(options.common.modulePath, &error)) {
        sayVerdict(Verdict::fail(error));
        protocolLine(QStringLiteral("@done"));
        return vxhost::ExitOk;
    }
    bool abandoned = false;
    {
        CaseContext context(options, *platform, module);
        Verdict verdict;
        try {
            verdict = info->run(context);
        } catch (const CaseEnd& end) {
            verdict = end.verdict;
        } catch (const std::exception& e) {
            verdict = Verdict::fail(QStringLiteral("the check itself failed: %1").arg(QString::fromLocal8Bit(e.what())));
        }
        sayVerdict(verdict);
        abandoned = context.abandoned();
        if (!abandoned)
            context.teardown();
    }
    protocolLine(QStringLiteral("@done"));
    // A thread stuck in the module would hold the process's exit up.
    if (abandoned)
        std::_Exit(vxhost::ExitOk);
    return vxhost::ExitOk;
}

}  // namespace vxcam::check
