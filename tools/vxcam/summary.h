// The text of the grab progress line and of the closing summary.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

#include "framesink.h"

namespace vxcam {

QString progressLine(uint64_t frames, double framesPerSecond, double bytesPerSecond, uint64_t lost);

struct SummaryInput {
    SinkTotals totals;
    uint64_t framesAsked = 0;
    double elapsedSeconds = 0;
    QString geometry;
    uint64_t lost = 0;
    uint64_t reconnects = 0;
    uint64_t debugLines = 0;
    uint64_t printedLines = 0;
    bool verbose = false;
    QString savedLast;
    uint64_t savedEvery = 0;
    uint64_t saveFailures = 0;
    QString saveDir;
};

QStringList summaryLines(const SummaryInput& in);

}  // namespace vxcam
