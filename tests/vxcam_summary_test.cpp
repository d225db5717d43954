// What grab's summary and progress line say of what could not be measured:
// gaps and latency of frames without a stamp, and frames lost where the
// platform counts none, are "not measured", never 0.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QStringList>

#include "summary.h"

namespace {

// Fills a vxcam::SummaryInput by hand, field by field, and compares the text made from it, so no
// board or module takes part. Each test sets only the fields its case needs, calls summaryLines(),
// and picks one row out by its label through rowOf(). Rows are compared whole, padding included:
// the label is filled to 19 characters before the value, so a change of wording or column width
// fails here. The ledger test also checks that the JSON and ledgerOf() agree with each other.
QString rowOf(const QStringList& lines, const QString& label)
{
    // The first row that starts with the label wins; with no match the null string makes the
    // comparison fail and shows that the row is absent.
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
    // Ten frames span nine intervals, so the rate is 9 / 0.09 = 100.0, not 10 / 0.09.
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

    // The same input again, now with a counted zero: 0 is then a measurement and has to be printed
    // as a number.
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
    // The pointer carries two facts: null means the platform counts no lost frames and drops the
    // part altogether, a set pointer shows its value.
    const uint64_t lost = 3;
    EXPECT_EQ(vxcam::progressLine(86, 86, 112.7e6, &lost), QStringLiteral("frames 86  86.0 frames/s  112.7 MB/s  lost 3"));
    EXPECT_EQ(vxcam::progressLine(86, 86, 112.7e6, nullptr), QStringLiteral("frames 86  86.0 frames/s  112.7 MB/s"));
}

// Each term of the ledger comes from its own count, so a count that went
// astray shows as unexplained instead of vanishing into a remainder.
TEST(VxcamSummary, LedgerAddsEachTermAndShowsWhatNoCountExplains)
{
    // The rows below fill this by position, so a new count needs a value at the same place in each
    // of them.
    struct Case {
        const char* name;
        bool record;
        uint64_t produced, delivered, lost, kept, afterEnd;
        uint64_t written, dropped, cut, failed, notRecorded;
        uint64_t stamped, missing;
        const char* text;
    };
    // Unexplained is produced less every term: in the second row 100 - 96 - 3 = 1. The sequence
    // figure is missing less lost, 4 - 3 = 1, and is left out where no frame was stamped. When
    // recording, the recorder's counts replace delivered, so the last row leaves 50 - 40 - 5 = 5
    // while the sequence still says 0: those frames went astray after delivery.
    const Case cases[] = {
        {"plain", false, 100, 97, 3, 0, 0, 0, 0, 0, 0, 0, 97, 3,
         "produced 100 = delivered 97 + lost by the board 3; unexplained 0, by the sequence 0"},
        {"a frame the host lost", false, 100, 96, 3, 0, 0, 0, 0, 0, 0, 0, 96, 4,
         "produced 100 = delivered 96 + lost by the board 3; unexplained 1, by the sequence 1"},
        {"test mode, no stamps", false, 20, 15, 0, 3, 2, 0, 0, 0, 0, 0, 0, 0,
         "produced 20 = delivered 15 + came after the end 2 + kept by the module 3 + lost by the board 0; unexplained 0"},
        {"recording", true, 50, 50, 0, 0, 0, 40, 5, 2, 1, 2, 50, 0,
         "produced 50 = written 40 + dropped for want of disk speed 5 + not written at the cut 2 + write failed 1 + "
         "not recorded once it stopped 2 + lost by the board 0; unexplained 0, by the sequence 0"},
        {"recording that lost count", true, 50, 50, 0, 0, 0, 40, 5, 0, 0, 0, 50, 0,
         "produced 50 = written 40 + dropped for want of disk speed 5 + lost by the board 0; unexplained 5, by the sequence 0"},
    };
    for (const Case& c : cases) {
        vxcam::SummaryInput in;
        in.producedCounted = true;
        in.produced = c.produced;
        in.totals.frames = c.delivered;
        in.totals.stamped = c.stamped;
        in.totals.missing = c.missing;
        in.lost = c.lost;
        in.keptByModule = c.kept;
        in.afterEnd = c.afterEnd;
        // Setting recordDir goes with the recorder's counts; the other rows leave both alone and
        // get the delivered term.
        if (c.record) {
            in.recordDir = QStringLiteral("rec");
            in.recorder.recorded = c.written;
            in.recorder.dropped = c.dropped;
            in.recorder.cutRecord = c.cut;
            in.recorder.failedRecord = c.failed;
            in.recorder.notRecorded = c.notRecorded;
        }
        EXPECT_EQ(rowOf(vxcam::summaryLines(in), QStringLiteral("ledger")),
                  QStringLiteral("ledger             ") + QLatin1String(c.text))
            << c.name;
        // toInt() gives 0 for a missing key, so it is the rows with 1 and 5 unexplained that prove
        // the JSON carries the value.
        EXPECT_EQ(vxcam::summaryJson(in).value(QStringLiteral("ledger")).toObject().value(QStringLiteral("unexplained")).toInt(),
                  int(vxcam::ledgerOf(in).unexplained))
            << c.name;
    }
    // Where the driver counts nothing, what reached the host is the top.
    vxcam::SummaryInput vendor;
    // producedCounted stays unset here, so the ledger has to start from the nine frames that
    // arrived.
    vendor.lostCounted = false;
    vendor.totals.frames = 9;
    EXPECT_EQ(rowOf(vxcam::summaryLines(vendor), QStringLiteral("ledger")),
              QStringLiteral("ledger             reached vxcam 9 = delivered 9; unexplained 0; produced and lost not "
                             "measured (the driver counts none)"));
}

}  // namespace
