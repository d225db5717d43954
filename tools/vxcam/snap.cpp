// vxcam snap: single frames through the copying back-end.
#include "cli.h"
#include "commands.h"
#include "console.h"

namespace vxcam {

int runSnap(const QStringList& arguments)
{
    CommandLine line(QStringLiteral("snap"), QStringLiteral("Take single frames and save them."));
    line.addCommonOptions();
    int exitCode = ExitOk;
    if (!line.parse(arguments, &exitCode))
        return exitCode;
    Console::instance().error(
        QStringLiteral("snap: not available yet: this build has no single-frame back-end; use vxcam grab --frames 1 --save FILE"));
    return ExitFailed;
}

}  // namespace vxcam
