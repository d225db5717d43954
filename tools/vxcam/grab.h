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
    uint64_t maxBytes = 0;      // --max-size: frames.raw at most; 0: no limit
    int64_t reserveBytes = -1;  // --reserve: left free on the disk; below 0: the recorder's default
    QString csvPath;            // "-": standard output
    QString jsonPath;           // "-": standard output
    size_t bufferBytes = size_t(256) << 20;
    bool forceProgress = false;
};

// The bounds of grab's numbers.
constexpr uint64_t kMaxFrames = 1000000000000ull;
constexpr double kMaxSeconds = 1000000;  // about 11.5 days; without --seconds a run lasts until Ctrl-C
constexpr int kMaxBufferMb = 1048576;
constexpr uint64_t kMaxSize = 1000000000000000ull;  // 1 PB

// Parses `arguments` (after "grab"); false with *exitCode set when the run
// must not go on (bad option, or --help).
bool parseGrab(const QStringList& arguments, GrabOptions* options, int* exitCode);

// The output files and folders, checked before the module is loaded: formats
// by name, folders made when missing and writable, a recording folder that
// holds none yet, no two outputs naming one file (nor a file of the
// recording), at most one on standard output. False after printing what was
// wrong.
bool checkGrabOutputs(const GrabOptions& options);

}  // namespace vxcam
