// What one case found.
#pragma once

#include <QString>

namespace vxcam::check {

enum class Outcome { Pass, Fail, Skip };

struct Verdict {
    Outcome outcome = Outcome::Fail;
    QString detail;  // what was seen (pass, fail) or why not (skip)

    static Verdict pass(const QString& detail) { return {Outcome::Pass, detail}; }
    static Verdict fail(const QString& detail) { return {Outcome::Fail, detail}; }
    static Verdict skip(const QString& detail) { return {Outcome::Skip, detail}; }
};

// "pass", "fail", "skip": the words of the report and of the case protocol.
QString outcomeWord(Outcome outcome);
bool outcomeOfWord(const QString& word, Outcome* outcome);

// One case as the report shows it.
struct CaseResult {
    QString name;
    Verdict verdict;
    double seconds = 0;
};

}  // namespace vxcam::check
