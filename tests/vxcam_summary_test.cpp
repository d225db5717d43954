// What grab's summary and progress line say of what could not be measured:
// gaps and latency of frames without a stamp, and frames lost where the
// platform counts none, are "not measured", never 0.
#include <gtest/gtest.h>

#include <QStringList>

#include "summary.h"

namespace {

QString rowOf(const QStringList& lines, const QString& label)
{
    for (const QString& line : lines)
        if (line.startsWith(label))
            return line;
    return QString();
}

TEST(VxcamSummary, WhatTheFramesAndThePlatformDoNotTellIsNotMeasured)
{
    vxcam::SummaryInput in;
    in.totals.frames = 10;
    in.totals.bytes = 1000;
    in.totals.firstToLastSeconds = 0.09;
    in.lostCounted = false;
    const QStringList lines = vxcam::summaryLines(in);
    EXPECT_EQ(rowOf(lines, QStringLiteral("lost by the board")),
              QStringLiteral("lost by the board  not measured (the driver counts none)"));
    EXPECT_EQ(rowOf(lines, QStringLiteral("sequence gaps")),
              QStringLiteral("sequence gaps      not measured (the frame carries no stamp)"));
    EXPECT_EQ(rowOf(lines, QStringLiteral("latency")),
              QStringLiteral("latency            not measured (the frame carries no stamp)"));
    EXPECT_EQ(rowOf(lines, QStringLiteral("frame rate")),
              QStringLiteral("frame rate         100.0 frames/s (first to last frame in 0.09 s)"));

    in.lostCounted = true;
    in.lost = 0;
    in.totals.stamped = 10;
    EXPECT_EQ(rowOf(vxcam::summaryLines(in), QStringLiteral("lost by the board")),
              QStringLiteral("lost by the board  0"));
    EXPECT_EQ(rowOf(vxcam::summaryLines(in), QStringLiteral("sequence gaps")),
              QStringLiteral("sequence gaps      0 missing, 0 out of order"));
}

TEST(VxcamSummary, ProgressLineNamesLostFramesOnlyWhereTheyAreCounted)
{
    const uint64_t lost = 3;
    EXPECT_EQ(vxcam::progressLine(86, 86, 112.7e6, &lost), QStringLiteral("frames 86  86.0 frames/s  112.7 MB/s  lost 3"));
    EXPECT_EQ(vxcam::progressLine(86, 86, 112.7e6, nullptr), QStringLiteral("frames 86  86.0 frames/s  112.7 MB/s"));
}

}  // namespace
