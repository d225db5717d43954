// vxcam grab: a continuous acquisition through the module's circular back-end.
#pragma once

#include <QString>

#include <cstdint>

#include "cli.h"

namespace vxcam {

struct GrabOptions {
    CommonOptions common;
    uint64_t frames = 0;     // 0: no frame limit
    double seconds = 0;      // 0: no time limit
    double timeout = 10;     // give up when no frame comes for this long
    bool testMode = false;
    bool hasTriggerMode = false;
    int triggerMode = 1;
    QString savePath;
    uint64_t saveEvery = 0;
    QString saveDir;
    bool forceProgress = false;
};

// Parses `arguments` (after "grab"); false with *exitCode set when the run
// must not go on (bad option, or --help).
bool parseGrab(const QStringList& arguments, GrabOptions* options, int* exitCode);

}  // namespace vxcam
