// The report's three forms.
#include "report.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include <utility>

namespace vxcam::check {

// Counts outcomes and renders one finished run as console lines, JUnit XML or JSON. The forms read
// the same RunReport without changing it and take their pass, fail and skip totals from count(),
// which goes through the cases again at each call, so totals and list agree. The run's seconds are
// the caller's figure, not a sum over the cases. The text functions return strings, and
// writeReportFile() puts such a string on disk.
int RunReport::count(Outcome outcome) const
{
    int n = 0;
    for (const CaseResult& result : cases)
        n += result.verdict.outcome == outcome ? 1 : 0;
    return n;
}

// Pads the name on the right to 24 characters and the seconds on the left to 6, so the columns
// line up: 0.08 becomes "  0.08". A longer name is not cut and shifts the rest of its line. The
// detail is filled in last, so a "%1" inside it stays as written.
QString caseLine(const CaseResult& result)
{
    return QStringLiteral("%1  %2 %3 s  %4")
        .arg(outcomeWord(result.verdict.outcome), QStringLiteral("%1").arg(result.name, -24))
        .arg(result.seconds, 6, 'f', 2)
        .arg(result.verdict.detail);
}

QString summaryLine(const RunReport& report)
{
    return QStringLiteral("%1 passed, %2 failed, %3 skipped")
        .arg(report.count(Outcome::Pass)).arg(report.count(Outcome::Fail)).arg(report.count(Outcome::Skip));
}

QString junitXml(const RunReport& report)
{
    QString text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("testsuites"));
    xml.writeStartElement(QStringLiteral("testsuite"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("vxcam check"));
    xml.writeAttribute(QStringLiteral("tests"), QString::number(report.cases.size()));
    xml.writeAttribute(QStringLiteral("failures"), QString::number(report.count(Outcome::Fail)));
    // No outcome stands for an error, so whatever went wrong is counted under failures.
    xml.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("skipped"), QString::number(report.count(Outcome::Skip)));
    xml.writeAttribute(QStringLiteral("time"), QString::number(report.seconds, 'f', 3));
    xml.writeStartElement(QStringLiteral("properties"));
    // Property values are text here, so the flag becomes 1 or 0; the JSON keeps it as a boolean.
    for (const auto& property : {std::make_pair(QStringLiteral("module"), report.module),
                                 std::make_pair(QStringLiteral("board"), report.board),
                                 std::make_pair(QStringLiteral("test-mode"),
                                                report.testMode ? QStringLiteral("1") : QStringLiteral("0"))}) {
        xml.writeEmptyElement(QStringLiteral("property"));
        xml.writeAttribute(QStringLiteral("name"), property.first);
        xml.writeAttribute(QStringLiteral("value"), property.second);
    }
    xml.writeEndElement();
    for (const CaseResult& result : report.cases) {
        xml.writeStartElement(QStringLiteral("testcase"));
        xml.writeAttribute(QStringLiteral("classname"), QStringLiteral("vxcam.check"));
        xml.writeAttribute(QStringLiteral("name"), result.name);
        xml.writeAttribute(QStringLiteral("time"), QString::number(result.seconds, 'f', 3));
        // A failure carries its detail both as attribute and as body, so a reader that shows just
        // one of them still has it. A pass has no message element, so its detail goes to
        // system-out.
        if (result.verdict.outcome == Outcome::Fail) {
            xml.writeStartElement(QStringLiteral("failure"));
            xml.writeAttribute(QStringLiteral("message"), result.verdict.detail);
            xml.writeCharacters(result.verdict.detail);
            xml.writeEndElement();
        } else if (result.verdict.outcome == Outcome::Skip) {
            xml.writeEmptyElement(QStringLiteral("skipped"));
            xml.writeAttribute(QStringLiteral("message"), result.verdict.detail);
        } else {
            xml.writeTextElement(QStringLiteral("system-out"), result.verdict.detail);
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return text;
}

QString jsonText(const RunReport& report)
{
    QJsonArray cases;
    for (const CaseResult& result : report.cases) {
        cases.append(QJsonObject{{QStringLiteral("name"), result.name},
                                 {QStringLiteral("result"), outcomeWord(result.verdict.outcome)},
                                 {QStringLiteral("detail"), result.verdict.detail},
                                 {QStringLiteral("seconds"), result.seconds}});
    }
    // QJsonObject keeps its keys sorted, so the text does not follow the order given here; the
    // cases array keeps the run's order.
    const QJsonObject root{{QStringLiteral("module"), report.module},
                           {QStringLiteral("board"), report.board},
                           {QStringLiteral("testMode"), report.testMode},
                           {QStringLiteral("passed"), report.count(Outcome::Pass)},
                           {QStringLiteral("failed"), report.count(Outcome::Fail)},
                           {QStringLiteral("skipped"), report.count(Outcome::Skip)},
                           {QStringLiteral("seconds"), report.seconds},
                           {QStringLiteral("cases"), cases}};
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented));
}

bool writeReportFile(const QString& path, const QString& text, QString* error)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed write
    // leaves an earlier report as it was. The chain stops at the first step that fails, and
    // errorString() describes that one.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace vxcam::check
