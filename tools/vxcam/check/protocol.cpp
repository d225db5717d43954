// The case protocol.
#include "protocol.h"

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <mutex>

namespace vxcam::check {

// Turns a case's progress into text lines and reads them back. A case's process writes through
// protocolLine(); readCaseReport() walks the collected output and keeps the last step and the last
// valid verdict. outcomeWord() is the one spelling of each outcome, and outcomeOfWord() compares
// against it, so the two directions agree.
QString outcomeWord(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Pass: return QStringLiteral("pass");
    case Outcome::Fail: return QStringLiteral("fail");
    case Outcome::Skip: return QStringLiteral("skip");
    }
    return QStringLiteral("fail");
}

bool outcomeOfWord(const QString& word, Outcome* outcome)
{
    for (Outcome candidate : {Outcome::Pass, Outcome::Fail, Outcome::Skip}) {
        if (word == outcomeWord(candidate)) {
            *outcome = candidate;
            return true;
        }
    }
    return false;
}

void protocolLine(const QString& line)
{
    // Steps may come from a case's other threads too: whole lines only.
    static std::mutex mutex;
    QString single = line;
    // A line break inside a detail would cut it short for the reader, so "a\nb" goes out as "a b".
    single.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QByteArray bytes = single.toUtf8() + '\n';
    std::lock_guard<std::mutex> lock(mutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

CaseReport readCaseReport(const QByteArray& output)
{
    CaseReport report;
    for (const QByteArray& raw : output.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1String("@step "))) {
            report.lastStep = line.mid(6);
        } else if (line.startsWith(QLatin1String("@verdict "))) {
            const QString rest = line.mid(9);
            // "pass 3 opens" splits into "pass" and "3 opens"; a word alone gives an empty detail.
            const int space = rest.indexOf(QLatin1Char(' '));
            const QString word = space < 0 ? rest : rest.left(space);
            Outcome outcome;
            // An unknown word leaves an earlier verdict standing.
            if (outcomeOfWord(word, &outcome)) {
                report.hasVerdict = true;
                report.verdict = {outcome, space < 0 ? QString() : rest.mid(space + 1)};
            }
        } else if (line == QLatin1String("@done")) {
            report.done = true;
        }
    }
    return report;
}

}  // namespace vxcam::check
