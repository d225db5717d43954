// Parsing vxcam check's command line.
#include "checkoptions.h"

#include <QCommandLineOption>

#include "casetable.h"
#include "console.h"
#include "escapes.h"

namespace vxcam::check {

namespace {

const char kDescription[] =
    "Run the conformance cases of the camera module, its driver and the camera on one board, each case in a "
    "process of its own with its own time limit, so that a hang fails that case and the run goes on. One line "
    "per case: pass, fail with what was seen, or skip with why; then \"N passed, N failed, N skipped\".\n"
    "On the simulated board every case runs (the frames carry the driver's stamp, the simulator offsets a test "
    "pattern for the reconnect case and its camera answers the default serial query); on a real board what "
    "needs the simulator is skipped with the reason. --list names the cases and what each proves.\n"
    "Exit code 0 when no case failed, 1 when one did, 2 for bad usage, 3 when the module is missing.";

// Options are only declared here. None gets a default value in the parser, so an absent one reads
// as an empty string; the defaults named in the help texts have to agree with those in
// CheckOptions and be changed together with them.
void addCheckOptions(QCommandLineParser& parser)
{
    parser.addOptions({
        {QStringLiteral("test-mode"), QStringLiteral("Open every camera in test mode (nTestMode 1).")},
        {QStringLiteral("seconds"), QStringLiteral("Length of the steady-rate case (default 5)."),
         QStringLiteral("S")},
        {QStringLiteral("serial-text"),
         QStringLiteral("Text for the serial round trip (escapes as in vxcam serial; a carriage return is "
                        "added). Default on the simulated board: a register query its camera answers."),
         QStringLiteral("TEXT")},
        {QStringLiteral("serial-expect"),
         QStringLiteral("The reply the serial round trip must get (default: any reply)."), QStringLiteral("TEXT")},
        {QStringLiteral("case"),
         QStringLiteral("Run only this case (repeatable, or a comma-separated list)."), QStringLiteral("NAME")},
        {QStringLiteral("list"), QStringLiteral("List the cases and what each proves.")},
        {QStringLiteral("junit"), QStringLiteral("Also write the results as JUnit XML to FILE."),
         QStringLiteral("FILE")},
        {QStringLiteral("json"), QStringLiteral("Also write the results as JSON to FILE."), QStringLiteral("FILE")},
        {QStringLiteral("time-scale"),
         QStringLiteral("Multiply every case's time limit and wait by F (default 1; more for slow machines)."),
         QStringLiteral("F")},
    });
    // Meant for the command line caseArguments() builds, so it stays out of the help, though the
    // parser accepts it from anyone.
    QCommandLineOption runCase(QStringLiteral("run-case"), QStringLiteral("Run one case in this process."),
                               QStringLiteral("NAME"));
    runCase.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(runCase);
}

// Decodes one serial option into bytes and checks the result, printing the reason when it gives
// false. The serial case relies on these checks: it copies the text into the command record by the
// text's own size and finds the end of the reply at the first NUL.
bool readSerial(const QCommandLineParser& parser, const QString& name, bool addReturn, QByteArray* out)
{
    QString error;
    if (!vxhost::unescape(parser.value(name), out, &error)) {
        Console::instance().error(QStringLiteral("--%1: %2").arg(name, error));
        return false;
    }
    // Added only when missing. The text passes through here twice, in the parent and again in the
    // child that gets it from caseArguments(), and must not gain a second carriage return on the
    // way.
    if (addReturn && !out->endsWith('\r'))
        out->append('\r');
    // Tested after the return is added, so the return counts: 258 bytes without one become 259 and
    // pass, 259 become 260 and are refused. An empty --serial-text becomes a lone return and
    // passes, while an empty --serial-expect is refused.
    if (out->contains('\0') || out->isEmpty() || out->size() > 259) {
        Console::instance().error(QStringLiteral("--%1: the text must be 1 to 259 bytes with no NUL byte").arg(name));
        return false;
    }
    return true;
}

bool readCases(const QCommandLineParser& parser, CheckOptions* options)
{
    // Repeated options and comma lists end up in one list: --case a,b --case c asks for a, b and
    // c.
    QStringList asked;
    for (const QString& value : parser.values(QStringLiteral("case")))
        asked << value.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& name : asked) {
        if (findCase(name.trimmed()) == nullptr) {
            Console::instance().error(QStringLiteral("--case: no case '%1' (the cases: %2)")
                                          .arg(name, caseNames().join(QStringLiteral(", "))));
            return false;
        }
    }
    // Walks the table and not the request, so cases run in table order and a name given twice runs
    // once. With no --case the whole table is taken.
    for (const QString& name : caseNames())
        if (asked.isEmpty() || asked.contains(name))
            options->cases << name;
    return true;
}

}  // namespace

// Fills *options step by step and may leave it half filled when it gives false, so the caller must
// not use it then. Both the parent and the process of a single case parse their arguments here.
bool parseCheck(const QStringList& arguments, CheckOptions* options, int* exitCode)
{
    CommandLine line(QStringLiteral("check"), QString::fromLatin1(kDescription));
    line.addCommonOptions();
    addCheckOptions(line.parser());
    if (!line.parse(arguments, exitCode))
        return false;
    // From here to the end the exit code stands at usage, so each early return below needs only
    // its message. It becomes ExitOk once everything has been accepted.
    const QCommandLineParser& parser = line.parser();
    *exitCode = vxhost::ExitUsage;
    if (!parser.positionalArguments().isEmpty()) {
        Console::instance().error(QStringLiteral("check: unexpected argument '%1' (see vxcam check --help)")
                                      .arg(parser.positionalArguments().first()));
        return false;
    }
    options->common = line.common();
    options->testMode = parser.isSet(QStringLiteral("test-mode"));
    options->list = parser.isSet(QStringLiteral("list"));
    options->junitPath = parser.value(QStringLiteral("junit"));
    options->jsonPath = parser.value(QStringLiteral("json"));
    options->runCase = parser.value(QStringLiteral("run-case"));
    if (!line.doubleValue(QStringLiteral("seconds"), 0.1, &options->seconds) ||
        !line.doubleValue(QStringLiteral("time-scale"), 0.01, &options->timeScale))
        return false;
    // Whether the option was given is kept apart from its text, because the serial case chooses by
    // this flag between the user's text and the platform's own queries.
    options->serialGiven = parser.isSet(QStringLiteral("serial-text"));
    if (options->serialGiven && !readSerial(parser, QStringLiteral("serial-text"), true, &options->serialText))
        return false;
    options->expectGiven = parser.isSet(QStringLiteral("serial-expect"));
    // The serial case reads the expected reply only along with a given text. On its own it would
    // be dropped without a word while the platform's queries ran, so it is refused.
    if (options->expectGiven && !options->serialGiven) {
        Console::instance().error(QStringLiteral("--serial-expect needs --serial-text (the query it answers)"));
        return false;
    }
    // No return is added to the expected reply. It is compared byte for byte with what the camera
    // sent, so a terminator in the reply has to be written out in the option.
    if (options->expectGiven && !readSerial(parser, QStringLiteral("serial-expect"), false, &options->serialExpect))
        return false;
    // An unknown name stops here as bad usage, before runCaseHere() is called with it.
    if (!options->runCase.isEmpty() && findCase(options->runCase) == nullptr) {
        Console::instance().error(QStringLiteral("--run-case: no case '%1'").arg(options->runCase));
        return false;
    }
    // Runs in a child too, where no --case is passed and the list becomes the whole table; that
    // has no effect, since runCheck() takes the --run-case branch first.
    if (!readCases(parser, options))
        return false;
    *exitCode = vxhost::ExitOk;
    return true;
}

// The counterpart of parseCheck(): a new option that influences a case has to be added here as
// well, or the child runs with its default. Left out on purpose are --case, --list, --junit and
// --json, which concern only the parent.
QStringList caseArguments(const CheckOptions& options, const QString& caseName, const QString& modulePath)
{
    const CommonOptions& common = options.common;
    // Seventeen significant digits bring a double back unchanged: 0.1 is sent as
    // 0.10000000000000001 and reads as the same value, so parent and child compute the same time
    // limit.
    QStringList arguments{QStringLiteral("check"), QStringLiteral("--run-case"), caseName,
                          QStringLiteral("--module"), modulePath,
                          QStringLiteral("--board"), QString::number(common.board),
                          QStringLiteral("--board-type"), QString::number(common.boardType),
                          QStringLiteral("--name"), common.cameraName,
                          QStringLiteral("--seconds"), QString::number(options.seconds, 'g', 17),
                          QStringLiteral("--time-scale"), QString::number(options.timeScale, 'g', 17)};
    // Zero and empty stand for "not set" and are not sent, which leaves the child to its own
    // default.
    if (common.bytesPerPixel != 0)
        arguments << QStringLiteral("--bytes-per-pixel") << QString::number(common.bytesPerPixel);
    if (!common.simSettings.isEmpty())
        arguments << QStringLiteral("--sim") << common.simSettings;
    if (common.verbose)
        arguments << QStringLiteral("--verbose");
    if (options.testMode)
        arguments << QStringLiteral("--test-mode");
    // The texts go on escaped, so every byte survives the command line.
    if (options.serialGiven)
        arguments << QStringLiteral("--serial-text") << vxhost::escape(options.serialText);
    // The child accepts this only next to --serial-text. parseCheck() has already enforced that
    // pair, so the text is in the list by now.
    if (options.expectGiven)
        arguments << QStringLiteral("--serial-expect") << vxhost::escape(options.serialExpect);
    return arguments;
}

}  // namespace vxcam::check
