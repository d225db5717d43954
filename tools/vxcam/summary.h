// The text of the grab progress line and of the closing summary, its ledger
// and its JSON form.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "framecount.h"
#include "recorder.h"

namespace vxcam {

// `lost` null: the platform counts no lost frames, and the line says nothing of them.
QString progressLine(uint64_t frames, double framesPerSecond, double bytesPerSecond, const uint64_t* lost);
// What the progress line adds for a recording: "written 1.23 GB  free 52.1 GB
// queued 0  dropped 0" (free left out where the disk could not be asked).
QString recordingProgress(const vxrecord::RecorderStats& stats);

struct SummaryInput {
    vxhost::FrameTotals totals;
    uint64_t framesAsked = 0;
    double elapsedSeconds = 0;
    QString geometry;
    bool lostCounted = true;     // false: the platform counts no lost frames
    uint64_t lost = 0;           // during this run
    bool producedCounted = false;  // the platform counts the frames the board produced
    uint64_t produced = 0;       // during this run
    uint64_t noCallback = 0;     // produced while the driver had no callback to hand them to (a close, a reopen)
    uint64_t afterEnd = 0;       // frames that came after the end, before the camera stopped
    uint64_t keptByModule = 0;   // frames the module said it kept (test frames, not started)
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
    QString endedBy;             // what ended the run: "the end was asked", "the recording stopped"
    uint64_t queuedAtStop = 0;   // writes still queued when the camera stopped
    double drainSeconds = 0;     // writing after the camera stopped
    bool cutShort = false;
    int exitCode = 0;
};

// Where every frame the board produced went, each term counted at its own
// source: the driver's counters (produced, lost by the board, produced while
// it had no callback), the host's frame callback (delivered, after the end),
// the module's own lines (kept by the module) and the recorder's (written,
// dropped, not written, failed, not recorded). With a recording the delivered
// frames are the recorder's terms. What is left unexplained is what the
// driver handed the module and neither the module nor the host accounts for.
struct LedgerTerm {
    QString key;    // in JSON
    QString label;  // in the line
    uint64_t count = 0;
};
struct Ledger {
    bool producedCounted = false;
    uint64_t produced = 0;        // the top: produced, or delivered where the platform counts nothing
    QList<LedgerTerm> terms;      // the ones that apply; rare ones only when not 0
    int64_t unexplained = 0;      // the top less the terms
    bool sequenceChecked = false; // the frames carried stamps
    uint64_t sequenceMissing = 0;
    int64_t sequenceUnexplained = 0;  // missing by the sequence that neither the board nor the module accounts for
};
Ledger ledgerOf(const SummaryInput& in);
// "produced 1203 = delivered 1190 + lost by the board 13; unexplained 0, by the sequence 0"
QString ledgerText(const Ledger& ledger);

QStringList summaryLines(const SummaryInput& in);
// The same figures and the ledger for a program to read.
QJsonObject summaryJson(const SummaryInput& in);

}  // namespace vxcam
