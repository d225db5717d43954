// The text of the grab progress line and of the closing summary.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

#include "framecount.h"
#include "recorder.h"

namespace vxcam {

// `lost` null: the platform counts no lost frames, and the line says nothing of them.
QString progressLine(uint64_t frames, double framesPerSecond, double bytesPerSecond, const uint64_t* lost);

struct SummaryInput {
    vxhost::FrameTotals totals;
    uint64_t framesAsked = 0;
    double elapsedSeconds = 0;
    QString geometry;
    bool lostCounted = true;     // false: the platform counts no lost frames
    uint64_t lost = 0;
    uint64_t reconnects = 0;
    uint64_t debugLines = 0;
    uint64_t printedLines = 0;
    bool verbose = false;
    QString savedLast;
    QString recordDir;
    QString saveDir;
    uint64_t saveEvery = 0;
    QString imageFormat;
    QString levels;
    vxrecord::RecorderStats recorder;
    QString csvPath;
    uint64_t csvRows = 0;
    double stopMs = -1;          // end asked to camera stopped; below 0: not measured
    uint64_t queuedAtStop = 0;   // writes still queued when the camera stopped
    double drainSeconds = 0;     // writing after the camera stopped
    bool cutShort = false;
};

QStringList summaryLines(const SummaryInput& in);

}  // namespace vxcam
