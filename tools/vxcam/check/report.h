// vxcam check's report: a line per case, the summary, and the same results as
// JUnit XML and as JSON.
#pragma once

#include <QString>
#include <QVector>

#include "verdict.h"

namespace vxcam::check {

struct RunReport {
    QString module;    // the module's path
    QString board;     // "board 0 (type 0): 640x480, 8 bits, 30 frames/s, simulated board (fgsim)"
    bool testMode = false;
    QVector<CaseResult> cases;
    double seconds = 0;

    int count(Outcome outcome) const;
};

// "pass  open-close-x3        0.08 s  3 opens and closes of one camera"
QString caseLine(const CaseResult& result);
// "21 passed, 1 failed, 2 skipped"
QString summaryLine(const RunReport& report);

QString junitXml(const RunReport& report);
QString jsonText(const RunReport& report);

// Writes `text` to `path`; false with *error saying why not.
bool writeReportFile(const QString& path, const QString& text, QString* error);

}  // namespace vxcam::check
