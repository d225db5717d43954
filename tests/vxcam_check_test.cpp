// vxcam check as an integrator runs it: the real module passes every case on
// the simulated board, and a module with one contract fault fails the case
// that names it. Each run is a real vxcam process with its own processes per case.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace {

// Small frames at the driver's default rate; the steady run one second long.
const char kBoard[] = "width=64 height=48";

// The result of one vxcam process. An exit code of -1 means that it did not end normally, which
// matches none of the codes the tests expect.
struct CheckRun {
    int exitCode = -1;
    QString out;
    QString err;

    // Streamed into the assertions, so that a failure shows everything the child process printed.
    QString describe() const
    {
        return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3").arg(exitCode).arg(out, err);
    }
    // The report line of a case: "pass  open-close-x1 ..."; empty when absent.
    QString lineOf(const QString& name) const
    {
        // The name is escaped and must be followed by a space, so open-close-x1 does not match a
        // line for a longer name such as open-close-x10. The multiline option lets ^ and $ match
        // at each line of the report instead of only at the ends of the whole output.
        const QRegularExpression line(QStringLiteral("^(pass|fail|skip)  %1 .*$").arg(QRegularExpression::escape(name)),
                                      QRegularExpression::MultilineOption);
        return line.match(out).captured(0);
    }
};

bool has(const QString& text, const char* part)
{
    return text.contains(QLatin1String(part));
}

// Runs the tool to its end and collects its exit code and both output streams. A fault travels in
// the environment, not on the command line; an empty one leaves the variable unset.
CheckRun vxcamCheck(const QStringList& arguments, const QString& fault = QString())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FGSIM_CONFIG"), QLatin1String(kBoard));
    // Both variables are dropped from the inherited environment, so that a setting in the
    // developer's shell cannot change which module or fault a test runs with.
    environment.remove(QStringLiteral("VXCAM_MODULE"));
    environment.remove(QStringLiteral("VXCAM_CHECK_FAULT"));
    if (!fault.isEmpty())
        environment.insert(QStringLiteral("VXCAM_CHECK_FAULT"), fault);
    QProcess process;
    process.setProcessEnvironment(environment);
    // The caller's arguments come after the fixed one-second setting, so a test that passes
    // --seconds itself gives the option twice.
    process.start(QStringLiteral(VXCAM_TOOL_PATH),
                  QStringList{QStringLiteral("check"), QStringLiteral("--seconds"), QStringLiteral("1")} + arguments);
    CheckRun run;
    if (!process.waitForFinished(280000)) {
        process.kill();
        // Waits for the killed process to be gone, so that its exit status and remaining output
        // can be read below.
        process.waitForFinished();
        run.err = QStringLiteral("vxcam check did not end\n");
    }
    // A killed or crashed process has no meaningful exit code, so it is reported as -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput()) + run.out;
    // The child's own text goes in front, which leaves the note about a run that did not end as
    // the last line.
    run.err = QString::fromLocal8Bit(process.readAllStandardError()) + run.err;
    return run;
}

QStringList withModule(const QString& module, QStringList arguments = {})
{
    return QStringList{QStringLiteral("--module"), module} + arguments;
}

// The paths are compiled in by the build, so the tests do not depend on the working directory.
const QString kRealModule = QStringLiteral(VXCAM_MODULE_PATH);
const QString kFaultModule = QStringLiteral(VXCAM_FAULT_MODULE_PATH);

// A whole run with nothing failed and nothing skipped: on the simulated board every case applies.
void expectAllPassed(const CheckRun& run)
{
    // A failed ASSERT returns from this helper only; the calling test goes on, so anything it did
    // afterwards would still run.
    ASSERT_EQ(run.exitCode, 0) << run.describe().toStdString();
    const QRegularExpression summary(QStringLiteral("^(\\d+) passed, 0 failed, 0 skipped$"),
                                     QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = summary.match(run.out);
    ASSERT_TRUE(match.hasMatch()) << run.describe().toStdString();
    // Compares the summary with the report itself: the number it claims must equal the count of
    // lines that begin with "pass" and two spaces.
    EXPECT_EQ(match.captured(1).toInt(), run.out.count(QRegularExpression(QStringLiteral("(?m)^pass  "))));
    // Checked in the normal runs as well as those with --test-mode: the reconnect case must have
    // its own line in both.
    EXPECT_FALSE(run.lineOf(QStringLiteral("test-mode-reconnect")).isEmpty());
}

// Both back-ends, each as its own plug-in file, in normal and in test mode.
struct WholeRun {
    const char* name;
    // Chooses the plug-in file at VXCAM_COPY_MODULE_PATH instead of kRealModule.
    bool copyPlugIn;
    bool testMode;
};

// GoogleTest finds this overload by argument type and prints the name; without it the parameter
// would show up as raw bytes.
void PrintTo(const WholeRun& run, std::ostream* os)
{
    *os << run.name;
}

class VxcamCheckWhole : public ::testing::TestWithParam<WholeRun>
{
};

TEST_P(VxcamCheckWhole, EveryCasePasses)
{
    const WholeRun& whole = GetParam();
    QStringList arguments = withModule(whole.copyPlugIn ? QStringLiteral(VXCAM_COPY_MODULE_PATH) : kRealModule);
    if (whole.testMode)
        arguments << QStringLiteral("--test-mode");
    expectAllPassed(vxcamCheck(arguments));
}

// The last argument turns each name into the test's suffix, so names must be unique and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Modules, VxcamCheckWhole,
                         ::testing::Values(WholeRun{"Circular", false, false}, WholeRun{"CircularTestMode", false, true},
                                           WholeRun{"Copy", true, false}, WholeRun{"CopyTestMode", true, true}),
                         [](const ::testing::TestParamInfo<WholeRun>& info) { return std::string(info.param.name); });

// Each fault, and the case that must catch it with what it saw.
struct FaultCase {
    // Handed to the child as VXCAM_CHECK_FAULT.
    const char* fault;
    // Serves both as the --case argument and as the name looked up in the report.
    const char* caseName;
    const char* seen;  // part of the failure's detail
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.fault << " caught by " << c.caseName;
}

class VxcamCheckFault : public ::testing::TestWithParam<FaultCase>
{
};

TEST_P(VxcamCheckFault, FailsItsCase)
{
    const FaultCase& c = GetParam();
    const QString name = QLatin1String(c.caseName);
    // A short time limit: the hanging close is killed in seconds, not in the case's 20.
    const CheckRun run = vxcamCheck(withModule(kFaultModule, {QStringLiteral("--case"), name, QStringLiteral("--time-scale"),
                                                         QStringLiteral("0.3")}),
                               QLatin1String(c.fault));
    // A failed case gives 1, which keeps it apart from the 2 for bad usage and the 3 for a missing
    // module.
    EXPECT_EQ(run.exitCode, 1) << run.describe().toStdString();
    // If the case has no line at all, this is empty and both checks on it fail.
    const QString line = run.lineOf(name);
    EXPECT_TRUE(line.startsWith(QLatin1String("fail  "))) << run.describe().toStdString();
    // Failing is not enough: the detail must show that the case noticed this very fault and did
    // not fail for some other reason.
    EXPECT_TRUE(line.contains(QLatin1String(c.seen))) << line.toStdString();
    EXPECT_TRUE(has(run.out, "0 passed, 1 failed, 0 skipped")) << run.describe().toStdString();
}

// Several faults may share a case: quiet-after-stop has to catch both stop-not-stopping and
// frame-after-stop. A case added here also belongs in the list of the test without a fault below.
INSTANTIATE_TEST_SUITE_P(
    Faults, VxcamCheckFault,
    ::testing::Values(FaultCase{"drop-frame", "steady-rate", "missing before sequence"},
                      FaultCase{"stop-not-stopping", "quiet-after-stop", "after IStopCamera"},
                      FaultCase{"start-nothing", "start-stop-x1", "no frame within"},
                      FaultCase{"wrong-size", "frame-geometry", "is not nWidth x nHeight x bytes per pixel"},
                      FaultCase{"second-open-refused", "open-close-x3", "IOpenCamera (cycle 2 of 3) answered 0"},
                      FaultCase{"close-hangs", "open-close-x1", "hung in ICloseCamera"},
                      FaultCase{"serial-silent", "serial-round-trip", "no reply"},
                      FaultCase{"frame-twice", "frames-unique", "came with nFrameCount"},
                      FaultCase{"frame-after-stop", "quiet-after-stop", "after IStopCamera"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
        // GoogleTest does not accept hyphens in test names, so drop-frame becomes drop_frame.
        std::string name = info.param.fault;
        for (char& ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

// The wrapper itself keeps the contract: without a fault the same cases pass.
TEST(VxcamCheck, FaultModuleWithoutAFaultPassesTheCasesTheFaultsBreak)
{
    // These are the distinct cases of the table above: nine faults, but quiet-after-stop appears
    // twice, hence eight passes. The word "none" is not empty, so vxcamCheck does set the
    // variable, and the module runs with it present.
    const CheckRun run = vxcamCheck(withModule(kFaultModule, {QStringLiteral("--case"),
                                                         QStringLiteral("steady-rate,quiet-after-stop,start-stop-x1,"
                                                                        "frame-geometry,open-close-x3,open-close-x1,"
                                                                        "serial-round-trip,frames-unique")}),
                               QStringLiteral("none"));
    EXPECT_EQ(run.exitCode, 0) << run.describe().toStdString();
    EXPECT_TRUE(has(run.out, "8 passed, 0 failed, 0 skipped")) << run.describe().toStdString();
}

TEST(VxcamCheck, AHangFailsItsCaseAndTheRunGoesOnWithTheNext)
{
    // Declared before the files that are opened in it, so they are closed by the time the folder
    // is removed.
    QTemporaryDir dir;
    const QString junit = dir.filePath(QStringLiteral("check.xml"));
    const QString json = dir.filePath(QStringLiteral("check.json"));
    // Gives --case once with a single name and once with a comma-separated list; both must add up
    // to three cases. The hang is expected in the two that get as far as ICloseCamera, while
    // create-delete passes under the same fault.
    const CheckRun run = vxcamCheck(withModule(kFaultModule, {QStringLiteral("--case"), QStringLiteral("open-close-x1"),
                                                         QStringLiteral("--case"), QStringLiteral("create-delete,start-stop-x1"),
                                                         QStringLiteral("--time-scale"), QStringLiteral("0.3"),
                                                         QStringLiteral("--junit"), junit, QStringLiteral("--json"), json}),
                               QStringLiteral("close-hangs"));
    EXPECT_EQ(run.exitCode, 1) << run.describe().toStdString();
    EXPECT_TRUE(has(run.lineOf(QStringLiteral("open-close-x1")), "hung in ICloseCamera"))
        << run.describe().toStdString();
    EXPECT_TRUE(run.lineOf(QStringLiteral("create-delete")).startsWith(QLatin1String("pass  ")))
        << run.describe().toStdString();
    // Killed, the hung case's process leaves the board to the next case.
    EXPECT_TRUE(has(run.lineOf(QStringLiteral("start-stop-x1")), "hung in ICloseCamera"))
        << run.describe().toStdString();

    // The same results for CI: one JUnit test case per case, a failure where one failed.
    QFile xmlFile(junit);
    ASSERT_TRUE(xmlFile.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&xmlFile);
    QStringList failed, passed;
    QString current;
    // The loop also ends at malformed XML, which is why hasError() is asked after it and before
    // the lists are compared.
    while (!xml.atEnd()) {
        xml.readNext();
        // Each test case counts as passed when its element opens. A failure element inside it then
        // moves the name to the other list, relying on current still holding the enclosing case.
        if (xml.isStartElement() && xml.name() == QLatin1String("testcase"))
            passed << (current = xml.attributes().value(QStringLiteral("name")).toString());
        if (xml.isStartElement() && xml.name() == QLatin1String("failure")) {
            passed.removeAll(current);
            failed << current;
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(passed, QStringList{QStringLiteral("create-delete")});
    // QStringList compares in order, so the failures must also appear in this sequence in the
    // file.
    EXPECT_EQ(failed, (QStringList{QStringLiteral("open-close-x1"), QStringLiteral("start-stop-x1")}));

    QFile jsonFile(json);
    ASSERT_TRUE(jsonFile.open(QIODevice::ReadOnly));
    // Unreadable JSON yields an empty object whose numbers read as 0, so the checks on 1 and 2
    // below also catch a broken file.
    const QJsonObject root = QJsonDocument::fromJson(jsonFile.readAll()).object();
    EXPECT_EQ(root.value(QStringLiteral("passed")).toInt(), 1);
    EXPECT_EQ(root.value(QStringLiteral("failed")).toInt(), 2);
    const QJsonArray cases = root.value(QStringLiteral("cases")).toArray();
    ASSERT_EQ(cases.size(), 3);
    // Although asked for after open-close-x1, create-delete comes first: the results do not follow
    // the order of the command line.
    EXPECT_EQ(cases.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("create-delete"));
    EXPECT_EQ(cases.at(1).toObject().value(QStringLiteral("result")).toString(), QStringLiteral("fail"));
}

TEST(VxcamCheck, BadUsageExitsTwoAndAMissingModuleThree)
{
    QTemporaryDir dir;
    // Each row holds the arguments, the exit code and a part of the message. The rows that expect
    // 2 name no module, so the usage error has to be what decides the code. The last two rows
    // point into the fresh temporary folder, at a subfolder and a file that were never created
    // there.
    const struct {
        QStringList arguments;
        int exitCode;
        const char* said;
    } cases[] = {
        {{QStringLiteral("--case"), QStringLiteral("no-such-case")}, 2, "no case 'no-such-case'"},
        {{QStringLiteral("--serial-expect"), QStringLiteral("OK")}, 2, "--serial-expect needs --serial-text"},
        {{QStringLiteral("--seconds"), QStringLiteral("0")}, 2, "--seconds: '0' is not"},
        {{QStringLiteral("--serial-text"), QStringLiteral("\\q")}, 2, "--serial-text:"},
        {{QStringLiteral("extra")}, 2, "unexpected argument 'extra'"},
        {{QStringLiteral("--junit"), dir.filePath(QStringLiteral("none/x.xml"))}, 2, "no such folder"},
        {{QStringLiteral("--module"), dir.filePath(QStringLiteral("absent.so"))}, 3, "does not exist"},
    };
    for (const auto& c : cases) {
        const CheckRun run = vxcamCheck(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.describe().toStdString();
        // The complaint belongs on stderr. Standard output must carry no summary line, as a
        // rejected command line is no check run with results.
        EXPECT_TRUE(has(run.err, c.said)) << run.describe().toStdString();
        EXPECT_FALSE(has(run.out, "passed,")) << run.describe().toStdString();
    }
}

}  // namespace
