// vxcam grab.
#include "grab.h"

#include "commands.h"
#include "grabrun.h"
#include "session.h"

namespace vxcam {

int runGrab(const QStringList& arguments)
{
    GrabOptions options;
    int exitCode = vxhost::ExitOk;
    if (!parseGrab(arguments, &options, &exitCode))
        return exitCode;
    if (!checkGrabOutputs(options))
        return vxhost::ExitUsage;
    Session session(options.common);
    if (!session.prepare(&exitCode))
        return exitCode;
    GrabRun run(session, options);
    return run.exec();
}

}  // namespace vxcam
