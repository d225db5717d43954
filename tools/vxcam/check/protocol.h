// The lines a case's process writes on its stdout for the check that started it:
//   @start                     (the process runs: the case's time limit counts from here)
//   @step <what it is about to do>
//   @verdict <pass|fail|skip> <detail>
//   @done                      (its cameras are taken down: nothing hung after the verdict)
// Nothing else is written there; the module's log goes to stderr.
#pragma once

#include <QString>

#include "verdict.h"

namespace vxcam::check {

// Writes one line and flushes it at once, so a killed process has said its last step.
void protocolLine(const QString& line);

// What the check read back from a case's process.
struct CaseReport {
    QString lastStep;
    bool hasVerdict = false;
    Verdict verdict;
    bool done = false;
};
CaseReport readCaseReport(const QByteArray& output);

}  // namespace vxcam::check
