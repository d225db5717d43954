// The cases of vxcam check, in the order they run.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

#include "verdict.h"

namespace vxcam::check {

class CaseContext;

struct CaseInfo {
    const char* name;
    const char* proves;   // one line: what a pass shows
    double limitSeconds;  // the case's own time limit, before --time-scale
    bool usesSeconds;     // --seconds adds to the limit
    Verdict (*run)(CaseContext& context);
};

const std::vector<CaseInfo>& caseTable();
const CaseInfo* findCase(const QString& name);
QStringList caseNames();

// The case's time limit in seconds for these settings.
double caseLimit(const CaseInfo& info, double seconds, double timeScale);

}  // namespace vxcam::check
