// vxcam grab: a continuous acquisition through the module's circular back-end.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

#include "cli.h"
#include "recorder.h"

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
    QString imageFormat = QStringLiteral("png");  // of --save-every's files
    vxrecord::Levels levels;
    QString recordDir;
    QString csvPath;
    size_t bufferBytes = size_t(256) << 20;
    bool forceProgress = false;
};

// Parses `arguments` (after "grab"); false with *exitCode set when the run
// must not go on (bad option, or --help).
bool parseGrab(const QStringList& arguments, GrabOptions* options, int* exitCode);

// The output files and folders, checked before the camera opens: formats by
// name, folders present and writable. False after printing what was wrong.
bool checkGrabOutputs(const GrabOptions& options);

}  // namespace vxcam
