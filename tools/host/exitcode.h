// The exit codes every host program ends with (vxcam, vxview and the rest).
#pragma once

namespace vxhost {

enum ExitCode {
    ExitOk = 0,
    ExitFailed = 1,     // the camera or the run failed
    ExitUsage = 2,      // bad option or argument
    ExitNoModule = 3    // the module is missing or not a camera module
};

}  // namespace vxhost
