// Runs one case in a vxcam process of its own and judges what came back: a
// process that outlives its case's time limit is killed and fails the case,
// naming the step it hung in; a crash fails it too.
#pragma once

#include <QString>

#include "casetable.h"
#include "checkoptions.h"
#include "verdict.h"

namespace vxcam::check {

struct CaseRun {
    CaseResult result;
    QString log;  // what the case's process wrote on stderr (the module's log)
};

CaseRun runCaseProcess(const CaseInfo& info, const CheckOptions& options, const QString& modulePath);

}  // namespace vxcam::check
