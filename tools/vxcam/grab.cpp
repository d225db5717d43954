// vxcam grab.
#include "grab.h"

#include "commands.h"
#include "console.h"
#include "grabrun.h"
#include "session.h"

namespace vxcam {

int runGrab(const QStringList& arguments)
{
    GrabOptions options;
    int exitCode = vxhost::ExitOk;
    if (!parseGrab(arguments, &options, &exitCode))
        return exitCode;
    // A table or report on standard output has it to itself: every line of ours goes to stderr.
    Console::instance().setDataOnStdout(options.csvPath == QLatin1String("-") || options.jsonPath == QLatin1String("-"));
    if (!checkGrabOutputs(options))
        return vxhost::ExitUsage;
    Session session(options.common);
    if (!session.prepare(&exitCode))
        return exitCode;
    GrabRun run(session, options);
    return run.exec();
}

}  // namespace vxcam
