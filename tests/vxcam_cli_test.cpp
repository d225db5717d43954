// vxcam as a user runs it: a real process, its output, its files, its exit code.
// Runs are short and counted in frames (a CLI cannot pace by hand), and every
// assertion is on what was delivered or written, never on time.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>

#if defined(__unix__)
#include <signal.h>
#endif

#include "vxcam_smalldisk.h"

namespace {

// Each test starts a command-line program through runProgram, usually by way of vxcam(), and gets
// back a Result holding its exit code and the text of both output streams. The tests then compare
// that text, and the files the run left in a temporary folder, with what the arguments asked for.
// ledgerOf parses the frame accounting out of a summary into a LedgerLine, and expectLedgerAddsUp
// checks that its terms balance. Runs share no state with one another: each is a new process, and
// settings reach it only through its arguments and the environment handed to runProgram. The
// fixture's SetUp comes before each test body and skips it when there is no program to run.
struct Result {
    // Stays -1 unless the process exits normally. A crashed or killed run also gives -1, so it
    // cannot match the 0, 1, 2 or 3 that the tests expect.
    int exitCode = -1;
    QString out;
    QString err;
    bool finished = false;

    // Picks out the lines of stderr that begin with "vxcam: ", in the order printed. The text is
    // split first, so ^ anchors to the start of each line without a multiline option. Warnings
    // with the same prefix are included, so a test that expects exactly one line also fails on an
    // extra warning, while lines with other prefixes, such as "module:", are left out.
    QStringList vxcamErrors() const
    {
        return err.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^vxcam: ")));
    }
};

QProcessEnvironment cleanEnvironment()
{
    // Starts from the system's environment, not an empty one, so that search paths and similar
    // variables a program needs to start are still there. Only the variables that would change
    // what vxcam loads or simulates are taken out.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("FGSIM_CONFIG"));  // every setting comes from --sim
    environment.remove(QStringLiteral("VXCAM_MODULE"));
    return environment;
}

// The clean environment with VXCAM_MODULE naming the built module.
QProcessEnvironment namingTheModule()
{
    QProcessEnvironment environment = cleanEnvironment();
    // QStringLiteral needs a string literal, so the build has to define VXCAM_MODULE_PATH with its
    // quotes. insert replaces a value that is already there, which lets a test start from this
    // environment and then name another module.
    environment.insert(QStringLiteral("VXCAM_MODULE"), QStringLiteral(VXCAM_MODULE_PATH));
    return environment;
}

// vxcam copied into DIR/bin with no module beside it; empty if the copy failed.
QString copyWithoutModule(const QTemporaryDir& dir)
{
    const QFileInfo tool(QStringLiteral(VXCAM_TOOL_PATH));
    // The copy keeps the tool's own file name, so a suffix such as .exe survives and the copy can
    // still be started.
    const QString copy = dir.filePath(QStringLiteral("bin/") + tool.fileName());
    // The folder has to be made first, because QFile::copy does not create missing folders. It
    // does not overwrite an existing file either, so a second call with the same dir returns the
    // empty string.
    if (!QDir().mkpath(dir.filePath(QStringLiteral("bin"))) || !QFile::copy(tool.filePath(), copy))
        return QString();
#if defined(_WIN32)
    // Windows finds a program's own DLLs beside it (fgsim's here); without them it would not start.
    for (const QFileInfo& dll : tool.dir().entryInfoList({QStringLiteral("*.dll")}, QDir::Files))
        if (!QFile::copy(dll.filePath(), dir.filePath(QStringLiteral("bin/") + dll.fileName())))
            return QString();
#endif
    return copy;
}

// Runs a program to its end and blocks until then. The default environment is built anew for each
// call that omits it, so changes a test makes to its own copy never reach another run.
Result runProgram(const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& environment = cleanEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Result result;
    // Three minutes is a ceiling for a run that hangs, not an expected duration. While it waits,
    // QProcess keeps reading both pipes into its buffers, so a child that prints a lot does not
    // block on a full pipe.
    result.finished = process.waitForFinished(180000);
    if (!result.finished) {
        process.kill();
        // Waits for the killed process to be gone before its exit status and output are read. What
        // it printed before the kill is still collected, so a failure message can show how far it
        // got.
        process.waitForFinished();
    }
    // exitCode() means something only after a normal exit. A crash is mapped to -1 here so that a
    // leftover number is not taken for vxcam's own answer.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// The short form for runs of the built tool in the clean environment. Tests that need a variable
// set, or a copy of the tool in another folder, call runProgram directly.
Result vxcam(const QStringList& arguments)
{
    return runProgram(QStringLiteral(VXCAM_TOOL_PATH), arguments);
}

// Every suite here needs the vxcam program; a build without tools skips them.
class VxcamTool : public ::testing::Test
{
protected:
    // GTEST_SKIP in SetUp also keeps the test body from running, so no test tries to start an
    // empty path. The aliases below are all this one class: TEST_F takes the suite's name from the
    // alias, so the report shows separate suites while they share this check. A suite that needs
    // its own set-up needs a class of its own in place of the alias.
    void SetUp() override
    {
        if (QString::fromLatin1(VXCAM_TOOL_PATH).isEmpty())
            GTEST_SKIP() << "vxcam is not built (VXCAM_BUILD_TOOLS=OFF)";
    }
};
using VxcamGrab = VxcamTool;
using VxcamSnap = VxcamTool;
using VxcamSerial = VxcamTool;
using VxcamInfo = VxcamTool;
using VxcamErrors = VxcamTool;
using VxcamRecording = VxcamTool;
using VxcamList = VxcamTool;
using VxcamHelp = VxcamTool;
using VxcamBench = VxcamTool;

// Joins the lines that vxcamErrors picks out, so a test can search them as one text without the
// other lines of stderr.
QString vxcamErrorsOf(const Result& r)
{
    return r.vxcamErrors().join(QLatin1Char('\n'));
}

QString describe(const Result& r)
{
    // Both texts go into one arg call on purpose. With a separate arg call for each, a "%3" inside
    // the program's own output would be taken for a placeholder and replaced by stderr.
    return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3").arg(r.exitCode).arg(r.out, r.err);
}

// The summary's ledger line, read back: its top figure, each term, what is unexplained.
struct LedgerLine {
    // Stays false when the summary has no ledger line that matches. The other fields then hold
    // their defaults, so check this one before reading them.
    bool found = false;
    QString top;  // "produced" or "reached vxcam"
    uint64_t total = 0;
    // Frames by the name of the term, for example "delivered" or "kept by the module". Reading a
    // missing name with value() gives 0, so a test that expects a count fails instead of crashing.
    QMap<QString, uint64_t> terms;
    // Starts at -1 and not 0, so a line that was never parsed cannot pass for one with nothing
    // unexplained.
    int64_t unexplained = -1;
    int64_t bySequence = -1;  // -1: not checked (no stamps)

    // Adds the terms as they were parsed and does not look at total. Comparing the two is a check
    // on the program's own arithmetic, apart from the "unexplained" figure it prints.
    uint64_t sum() const
    {
        uint64_t all = 0;
        for (uint64_t n : terms)
            all += n;
        return all;
    }
};

// Finds the first ledger line in a summary and splits it up. For example, "ledger  produced 12 =
// delivered 10 + kept by the module 2; unexplained 0, by the sequence 0" gives top "produced",
// total 12, two terms that sum to 12, and 0 for both unexplained and bySequence. It takes plain
// text, so it can be given stdout or, when stdout carries data, stderr.
LedgerLine ledgerOf(const QString& summary)
{
    // Static, so the pattern is compiled once. The multiline option lets ^ match at the start of
    // any line of the summary, and since . does not match a line break, the list of terms cannot
    // run on into the next line. The part about the sequence is optional.
    static const QRegularExpression line(QStringLiteral(
        "^ledger +(produced|reached vxcam) ([0-9]+) = (.*); unexplained (-?[0-9]+)(?:, by the sequence (-?[0-9]+))?"),
        QRegularExpression::MultilineOption);
    LedgerLine ledger;
    const QRegularExpressionMatch m = line.match(summary);
    if (!m.hasMatch())
        return ledger;
    ledger.found = true;
    ledger.top = m.captured(1);
    ledger.total = m.captured(2).toULongLong();
    for (const QString& term : m.captured(3).split(QStringLiteral(" + "))) {
        // A term's name can contain spaces, so the number is whatever follows the last one: "kept
        // by the module 2" becomes the key "kept by the module" and the value 2.
        const int space = term.lastIndexOf(QLatin1Char(' '));
        // insert overwrites, so if a name came twice only its last count would stay, and sum()
        // would then no longer match total.
        ledger.terms.insert(term.left(space), term.mid(space + 1).toULongLong());
    }
    ledger.unexplained = m.captured(4).toLongLong();
    // An optional group that did not match is captured as an empty string, which is turned into -1
    // here. A printed 0 therefore stays distinct from a check that was not made.
    ledger.bySequence = m.captured(5).isEmpty() ? -1 : m.captured(5).toLongLong();
    return ledger;
}

// Every frame the board produced is in one term of the ledger, and nothing is unexplained.
void expectLedgerAddsUp(const Result& r)
{
    // The ASSERT just below leaves only this helper when it fails, and the calling test goes on.
    // Callers that read the ledger again afterwards must therefore cope with an unparsed one,
    // which holds no terms.
    const LedgerLine ledger = ledgerOf(r.out);
    ASSERT_TRUE(ledger.found) << describe(r).toStdString();
    // The line may start from "reached vxcam" instead, a figure that does not begin at the board.
    // Requiring "produced" makes sure the count covers the whole way from the board.
    EXPECT_EQ(ledger.top, QStringLiteral("produced")) << describe(r).toStdString();
    EXPECT_EQ(ledger.sum(), ledger.total) << describe(r).toStdString();
    EXPECT_EQ(ledger.unexplained, 0) << describe(r).toStdString();
    // Checked apart from the 0 below so that a missing check against the sequence fails with its
    // own message.
    EXPECT_NE(ledger.bySequence, -1) << "stamped frames, yet not checked against the sequence: " << describe(r).toStdString();
    EXPECT_EQ(ledger.bySequence, 0) << describe(r).toStdString();
}

// Returns the file's non-empty lines, so the line break at the end does not add a row. A file that
// cannot be opened gives an empty list, which then fails the caller's count of rows.
QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Saves the last of 20 frames at three sample depths and reads it back with QImage, so the test
// covers both the writer's choice of format and the file's validity.
TEST_F(VxcamGrab, SavedPngLoadsBackWithTheBoardsSizeAndDepth)
{
    struct Case {
        int bits;
        QImage::Format format;
    };
    // Samples of up to 8 bits fit an 8-bit image. 12-bit samples need two bytes, so they are
    // expected in the same 16-bit format as 16-bit ones.
    const Case cases[] = {{8, QImage::Format_Grayscale8}, {12, QImage::Format_Grayscale16}, {16, QImage::Format_Grayscale16}};
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("last%1.png").arg(c.bits));
        const Result r = vxcam({QStringLiteral("grab"), QStringLiteral("--sim"),
                                QStringLiteral("width=64 height=48 bits=%1 fps=200").arg(c.bits),
                                QStringLiteral("--frames"), QStringLiteral("20"), QStringLiteral("--save"), path});
        ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
        EXPECT_TRUE(r.out.contains(QRegularExpression(QStringLiteral("frames delivered +20 of 20 asked"))))
            << describe(r).toStdString();
        const QImage image(path);
        // Must hold before the pixels are read, because a null image has no size, format or scan
        // lines to compare.
        ASSERT_FALSE(image.isNull()) << c.bits << " bits";
        EXPECT_EQ(image.size(), QSize(64, 48)) << c.bits << " bits";
        EXPECT_EQ(image.format(), c.format) << c.bits << " bits";
        if (c.format == QImage::Format_Grayscale16) {
            // The default levels of deep samples: the frame's own range, black to white.
            uint16_t brightest = 0;
            // Looks for the largest sample from the second row down, so a bright value in the top
            // row alone cannot satisfy the check. Each row is fetched through constScanLine
            // because QImage may pad its rows.
            for (int y = 1; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    brightest = std::max(brightest, reinterpret_cast<const uint16_t*>(image.constScanLine(y))[x]);
            // A 12-bit sample goes up to 4095, about a sixteenth of the 16-bit range, and would
            // look almost black if stored as it is. Reaching 65535 shows that the levels were
            // stretched to the full range.
            EXPECT_EQ(brightest, 65535) << c.bits << "-bit samples saved dark";
            EXPECT_TRUE(r.out.contains(QStringLiteral("levels auto "))) << describe(r).toStdString();
        }
    }
}

TEST_F(VxcamGrab, ImageFormatFollowsTheFileName)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray magic;
    };
    // The first bytes of each file tell its real format whatever its name says. "last.PNG" also
    // checks that the suffix is matched without regard to case. In "\x89PNG" the hex escape ends
    // at P, since P is not a hex digit; a letter from A to F there would be swallowed by it.
    const Case cases[] = {{"last.jpg", QByteArray("\xff\xd8\xff")}, {"last.bmp", QByteArray("BM")},
                          {"last.PNG", QByteArray("\x89PNG")}};
    for (const Case& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        const Result r = vxcam({QStringLiteral("grab"), QStringLiteral("--sim"), QStringLiteral("width=32 height=16 fps=200"),
                                QStringLiteral("--frames"), QStringLiteral("2"), QStringLiteral("--save"), path});
        ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        // Only as many bytes are read as the signature has, so one comparison serves signatures of
        // two, three and four bytes.
        EXPECT_EQ(file.read(c.magic.size()), c.magic) << c.name << " is not in the format its name asks for";
    }
}

TEST_F(VxcamGrab, OtherExtensionsGetPgmWithTheSamplesMaximum)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("last.pgm"));
    const Result r = vxcam({QStringLiteral("grab"), QStringLiteral("--sim"), QStringLiteral("width=32 height=4 bits=12 fps=200"),
                            QStringLiteral("--frames"), QStringLiteral("3"), QStringLiteral("--save"), path});
    ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The third line of a PGM header is the largest sample value: 12 bits give 2^12 - 1 = 4095.
    // The samples are thus declared at their own depth and not as stretched to 65535.
    const QByteArray header("P5\n32 4\n4095\n");
    EXPECT_TRUE(bytes.startsWith(header));
    // A maximum above 255 means two bytes a sample in PGM. The header takes 13 bytes and the
    // samples 32 * 4 * 2 = 256, so the file must be exactly 269 bytes, with nothing missing or
    // added.
    EXPECT_EQ(bytes.size(), header.size() + 32 * 4 * 2);
}

TEST_F(VxcamGrab, OffsetTestFrameIsReconnectedAndCountedThenFramesFlow)
{
    // offset=1 makes the simulated test frame arrive shifted, and --test-mode has the module look
    // at it. The run has to recover from that by itself and still deliver the 10 frames asked for.
    const Result r = vxcam({QStringLiteral("grab"), QStringLiteral("--sim"),
                            QStringLiteral("width=64 height=48 bits=8 fps=200 offset=1"), QStringLiteral("--test-mode"),
                            QStringLiteral("--frames"), QStringLiteral("10")});
    ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("will reconnect again."))) << describe(r).toStdString();
    // The line break in the pattern ends the number, so a count of 10 or more cannot pass as 1.
    EXPECT_TRUE(r.out.contains(QRegularExpression(QStringLiteral("reconnects seen +1\n")))) << describe(r).toStdString();
    // The test frames the module kept for itself are a term of their own.
    expectLedgerAddsUp(r);
    // The frames used for the test never reach the user but were produced by the board, so they
    // need a term of their own for the ledger to balance. At least two are expected: one that
    // shows the offset and one after the reconnect.
    EXPECT_GE(ledgerOf(r.out).terms.value(QStringLiteral("kept by the module")), 2u) << describe(r).toStdString();
    EXPECT_TRUE(r.out.contains(QRegularExpression(QStringLiteral("frames delivered +10 of 10 asked"))));
    // After the test the camera sends its stamped normal image.
    EXPECT_TRUE(r.out.contains(QRegularExpression(QStringLiteral("latency +p50 [0-9.]+ ms"))))
        << describe(r).toStdString();
}

TEST_F(VxcamGrab, SaveEveryWritesEveryNthFrameUnderItsNumber)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("frames"));
    // --save-every takes two values, the interval and the folder, so the folder comes right after
    // the 4.
    const Result r = vxcam({QStringLiteral("grab"), QStringLiteral("--sim"), QStringLiteral("width=40 height=30 fps=200"),
                            QStringLiteral("--frames"), QStringLiteral("12"), QStringLiteral("--save-every"),
                            QStringLiteral("4"), folder});
    ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    // Frames are numbered from 1 and saved when the number is a multiple of 4, so 12 frames give
    // 4, 8 and 12. The whole listing is compared, so a surplus file fails as well. The six-digit
    // padding makes the order by name the order of the frames.
    EXPECT_EQ(files, QStringList({QStringLiteral("frame_000004.png"), QStringLiteral("frame_000008.png"),
                                  QStringLiteral("frame_000012.png")}));
    EXPECT_EQ(QImage(QDir(folder).filePath(QStringLiteral("frame_000008.png"))).size(), QSize(40, 30));
}

TEST_F(VxcamSnap, EachSingleFrameIsSavedUnderItsOwnName)
{
    QTemporaryDir dir;
    // With --count, one --save name stands for several files: a three-digit number goes in before
    // the suffix, so snap.png becomes snap_001.png and snap_002.png.
    const Result r = vxcam({QStringLiteral("snap"), QStringLiteral("--sim"), QStringLiteral("width=48 height=32 fps=200"),
                            QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--save"),
                            dir.filePath(QStringLiteral("snap.png"))});
    ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
    for (const char* name : {"snap_001.png", "snap_002.png"}) {
        const QImage image(dir.filePath(QLatin1String(name)));
        EXPECT_EQ(image.size(), QSize(48, 32)) << name;
        EXPECT_EQ(image.format(), QImage::Format_Grayscale8) << name;
    }
    // Counts the lines of the report that start with "snap 1 " or "snap 2 ", so each snap must
    // have been reported as well as saved.
    EXPECT_EQ(r.out.count(QRegularExpression(QStringLiteral("^snap [12] "), QRegularExpression::MultilineOption)), 2)
        << describe(r).toStdString();
}

// Trigger mode 3 takes snaps up to the frame limit, then the refusal names that cause.
// fgsim's board runs free from the start to the first snap (a camera told
// "M=0" waits for its trigger), and a frame of that stretch that reaches the
// host counts toward the limit too: on a busy machine one may, so the snap
// that is refused is the third or an earlier one.
TEST_F(VxcamSnap, TriggerModeThreeSnapsUpToTheFrameLimitAndSaysWhyItStops)
{
    QTemporaryDir dir;
    // Asks for one snap more than the limit of two allows, so the run has to end in a refusal.
    const Result r = vxcam({QStringLiteral("snap"), QStringLiteral("--sim"), QStringLiteral("width=48 height=32 fps=200"),
                            QStringLiteral("--trigger-mode"), QStringLiteral("3"), QStringLiteral("--frame-limit"),
                            QStringLiteral("2"), QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--save"),
                            dir.filePath(QStringLiteral("snap.png"))});
    EXPECT_EQ(r.exitCode, 1) << describe(r).toStdString();
    const QStringList errors = r.vxcamErrors();
    ASSERT_EQ(errors.size(), 1) << describe(r).toStdString();
    // The first capture is the number of the refused snap, the second the frames handed over by
    // then. The number is left open from 1 to 3 because frames from the free-running start use up
    // the limit too.
    const QRegularExpressionMatch refusal =
        QRegularExpression(QStringLiteral("^vxcam: snap ([123]) refused: trigger mode 3's frame limit is reached "
                                          "\\(([0-9]+) of --frame-limit 2 frames handed over\\)$"))
            .match(errors.front());
    ASSERT_TRUE(refusal.hasMatch()) << describe(r).toStdString();
    const int refused = refusal.captured(1).toInt();
    // The count may be above the limit but not below it: a refusal after fewer than 2 frames would
    // give a false reason.
    EXPECT_GE(refusal.captured(2).toInt(), 2) << describe(r).toStdString();
    for (int snap = 1; snap <= 3; ++snap) {
        const QString file = dir.filePath(QStringLiteral("snap_%1.png").arg(snap, 3, 10, QLatin1Char('0')));
        // A file must exist for each snap before the refused one and for none from there on. If
        // snap 3 was refused, snap_001.png and snap_002.png exist and snap_003.png does not; if
        // snap 2 was refused, only snap_001.png exists.
        EXPECT_EQ(QFileInfo::exists(file), snap < refused) << file.toStdString() << "\n" << describe(r).toStdString();
    }
}

TEST_F(VxcamSerial, RepliesAreTheSimulatedCamerasAndStatusIsZero)
{
    // "S=2\\r" passes a backslash and an r, as a user types them in a shell, and vxcam turns the
    // pair into a carriage return. The second text has none, yet its line below shows one, so
    // vxcam adds it when it is missing. Order matters too: the query returns the 2 that the first
    // text set.
    const Result r = vxcam({QStringLiteral("serial"), QStringLiteral("S=2\\r"), QStringLiteral("S?")});
    ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << describe(r).toStdString();
    // Output lines show a carriage return as the two characters \r. Matching them takes four
    // backslashes in the source: C++ halves them, and the regular expression reads the remaining
    // pair as one literal backslash.
    EXPECT_TRUE(lines[0].contains(QRegularExpression(QStringLiteral("^S=2\\\\r +-> +OK\\\\r +\\(status 0\\)$")))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QRegularExpression(QStringLiteral("^S\\?\\\\r +-> +2\\\\r +\\(status 0\\)$")))) << lines[1].toStdString();
}

// Status 0 is the line's: the reply is the camera's verdict, and a no, a cut
// reply or silence is marked and fails the run.
TEST_F(VxcamSerial, RefusalsCutRepliesAndSilenceAreMarkedAndFailTheRun)
{
    // Sets a value longer than the module can return, reads it back, then sends a text the camera
    // does not know. One run thus shows a cut reply and a refusal side by side.
    const Result r = vxcam({QStringLiteral("serial"), QStringLiteral("X=1234567890123"), QStringLiteral("X?"),
                            QStringLiteral("bogus")});
    EXPECT_EQ(r.exitCode, 1) << describe(r).toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << describe(r).toStdString();
    EXPECT_TRUE(lines[1].contains(QRegularExpression(QStringLiteral("-> +1234 +\\(status 0\\) +cut: the module reads 4 bytes"))))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(QRegularExpression(QStringLiteral("-> +ER\\\\r +\\(status 0\\) +not OK or a value: the camera refused it"))))
        << lines[2].toStdString();
    // Only the refusal is counted here, 1 of 3. The cut reply is marked on its own line but is not
    // a refusal by the camera.
    EXPECT_EQ(r.vxcamErrors(), QStringList{QStringLiteral("vxcam: serial: of 3 texts, the camera refused 1")}) << describe(r).toStdString();

    // Silence needs a run of its own, because serial=silent applies to the whole simulated camera.
    // The status is still 0 while the exit code is 1, so scripts have to go by the exit code.
    const Result silent = vxcam({QStringLiteral("serial"), QStringLiteral("--sim"), QStringLiteral("serial=silent"),
                                 QStringLiteral("S?")});
    EXPECT_EQ(silent.exitCode, 1) << describe(silent).toStdString();
    EXPECT_TRUE(silent.out.contains(QStringLiteral("(no reply within 100 ms)  (status 0)"))) << describe(silent).toStdString();
}

TEST_F(VxcamInfo, ListsVersionLineExportsKindsFormatsAndBoards)
{
    const Result r = vxcam({QStringLiteral("info"), QStringLiteral("--sim"), QStringLiteral("boards=2 width=320")});
    ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
    // Entries that end in a line break pin the end of their line, so extra text there fails. The
    // others only have to appear somewhere. "board 1: 320x" shows that the --sim settings reached
    // the second board, since boards count from 0.
    for (const char* expected : {"version           CAM110_VERSION:v2.0.1, CAM110_BUILD_DATE:2018-1-1, BITFLOW_API:BitflowBi, BITFLOW_SDK:G6\n",
                                 "exports           Camera_Create, Camera_Delete\n", "BitFlow(110)", " 1 GRAY8", " 4 GRAY16",
                                 "simulated boards (fgsim): 2\n", "board 1: 320x"})
        EXPECT_TRUE(r.out.contains(QLatin1String(expected))) << expected << "\n" << describe(r).toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << "info printed module lines: " << r.err.toStdString();
}

// Each failure: one "vxcam:" line naming it, and the exit code for its kind.
TEST_F(VxcamErrors, EachFailureGivesOneLineAndItsExitCode)
{
    QTemporaryDir dir;
    // This file exists but cannot be loaded, which separates a failed load from a missing file.
    // Both give exit 3, so only the message tells them apart.
    const QString notLibrary = dir.filePath(QStringLiteral("notalibrary.so"));
    {
        // The inner block closes the file, and so writes its contents out, before vxcam is started
        // on it.
        QFile file(notLibrary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a library\n");
    }
    // One command line with the exit code it must give and a part of its message. The message is
    // matched as a part because paths and upper bounds can differ between machines.
    struct Case {
        QStringList arguments;
        int exitCode;
        QString message;
    };
    // Exit 2 stands for a command line that cannot be accepted, 3 for a module that cannot be
    // used, and 1 for a run that started and failed. Some numbers are picked for where they would
    // wrap: 4294967296 is 2^32 and would become board 0 if cut to 32 bits, and
    // 99999999999999999999 is more than 64 bits can hold.
    const Case cases[] = {
        {{QStringLiteral("grab"), QStringLiteral("--frames"), QStringLiteral("abc")}, 2, QStringLiteral("--frames: 'abc' is not")},
        {{QStringLiteral("grab"), QStringLiteral("--bogus")}, 2, QStringLiteral("Unknown option 'bogus'")},
        {{QStringLiteral("grab"), QStringLiteral("--save-every"), QStringLiteral("3")}, 2, QStringLiteral("--save-every needs")},
        {{QStringLiteral("frobnicate")}, 2, QStringLiteral("unknown command 'frobnicate'")},
        {{QStringLiteral("serial")}, 2, QStringLiteral("give at least one TEXT")},
        {{QStringLiteral("info"), QStringLiteral("--sim"), QStringLiteral("width=oops")}, 2, QStringLiteral("--sim: ")},
        {{QStringLiteral("info"), QStringLiteral("--module"), dir.filePath(QStringLiteral("missing.so"))}, 3,
         QStringLiteral("missing.so does not exist")},
        {{QStringLiteral("info"), QStringLiteral("--module"), notLibrary}, 3, QStringLiteral("cannot load camera module")},
        {{QStringLiteral("grab"), QStringLiteral("--board"), QStringLiteral("7"), QStringLiteral("--frames"), QStringLiteral("1")}, 1,
         QStringLiteral("board 7 (type 0) failed to open")},
        {{QStringLiteral("grab"), QStringLiteral("--sim"), QStringLiteral("fail=BiBrdOpen:257"), QStringLiteral("--frames"),
          QStringLiteral("1")}, 1, QStringLiteral("board 0 (type 0) failed to open")},
        {{QStringLiteral("grab"), QStringLiteral("--trigger-mode"), QStringLiteral("99")}, 2,
         QStringLiteral("--trigger-mode: '99' is not 0, 1, 2 or 3")},
        {{QStringLiteral("grab"), QStringLiteral("--trigger-mode"), QStringLiteral("4")}, 2,
         QStringLiteral("--trigger-mode: '4' is not 0, 1, 2 or 3")},
        {{QStringLiteral("snap"), QStringLiteral("--trigger-mode"), QStringLiteral("4"), QStringLiteral("--save"),
          dir.filePath(QStringLiteral("s.png"))}, 2, QStringLiteral("--trigger-mode: '4' is not 0, 1, 2 or 3")},
        {{QStringLiteral("snap"), QStringLiteral("--trigger-mode"), QStringLiteral("3"), QStringLiteral("--save"),
          dir.filePath(QStringLiteral("s.png"))}, 2, QStringLiteral("--trigger-mode 3 needs --frame-limit N")},
        {{QStringLiteral("snap"), QStringLiteral("--frame-limit"), QStringLiteral("2"), QStringLiteral("--save"),
          dir.filePath(QStringLiteral("s.png"))}, 2, QStringLiteral("--frame-limit applies in trigger mode 3 only")},
        // Every number has its bounds, and the refusal names them.
        {{QStringLiteral("grab"), QStringLiteral("--frames"), QStringLiteral("99999999999999999999")}, 2,
         QStringLiteral("--frames: '99999999999999999999' is not a whole number from 1 to 1000000000000")},
        {{QStringLiteral("grab"), QStringLiteral("--seconds"), QStringLiteral("1e9")}, 2,
         QStringLiteral("--seconds: '1e9' is not a number from 0.001 to 1000000")},
        {{QStringLiteral("grab"), QStringLiteral("--seconds"), QStringLiteral("inf")}, 2,
         QStringLiteral("--seconds: 'inf' is not a number from 0.001 to 1000000")},
        {{QStringLiteral("grab"), QStringLiteral("--seconds"), QStringLiteral("2200000")}, 2,
         QStringLiteral("is not a number from 0.001 to 1000000")},
        {{QStringLiteral("grab"), QStringLiteral("--board"), QStringLiteral("4294967296")}, 2,
         QStringLiteral("--board: '4294967296' is not a whole number from 0 to 255")},
        {{QStringLiteral("grab"), QStringLiteral("--buffer-mb"), QStringLiteral("0")}, 2,
         QStringLiteral("--buffer-mb: '0' is not a whole number from 1 to ")},
        {{QStringLiteral("grab"), QStringLiteral("--record"), dir.filePath(QStringLiteral("r")), QStringLiteral("--max-size"),
          QStringLiteral("lots")}, 2, QStringLiteral("--max-size: 'lots' is not a size from 1.00 MB to ")},
        {{QStringLiteral("grab"), QStringLiteral("--max-size"), QStringLiteral("1G")}, 2,
         QStringLiteral("--max-size is for a recording (--record DIR)")},
        {{QStringLiteral("grab"), QStringLiteral("--save-every"), QStringLiteral("0"), dir.filePath(QStringLiteral("e"))}, 2,
         QStringLiteral("--save-every: '0' is not a whole number from 1 to ")},
        {{QStringLiteral("convert"), dir.filePath(QStringLiteral("none")), QStringLiteral("--every"), QStringLiteral("-3")}, 2,
         QStringLiteral("--every: '-3' is not a whole number from 1 to ")},
        // info opens no camera, so board options would be ignored: they are refused.
        {{QStringLiteral("info"), QStringLiteral("--board"), QStringLiteral("1")}, 2, QStringLiteral("Unknown option 'board'")},
        {{QStringLiteral("info"), QStringLiteral("--name"), QStringLiteral("x")}, 2, QStringLiteral("Unknown option 'name'")},
        {{QStringLiteral("serial"), QStringLiteral("S\\0")}, 2, QStringLiteral("holds a NUL byte, which cannot be sent")},
        {{QStringLiteral("serial"), QStringLiteral("S\\x00")}, 2, QStringLiteral("holds a NUL byte, which cannot be sent")},
        {{QStringLiteral("snap"), QStringLiteral("--trigger-mode"), QStringLiteral("-1"), QStringLiteral("--save"),
          dir.filePath(QStringLiteral("s.png"))}, 2, QStringLiteral("--trigger-mode: '-1' is not")},
        {{QStringLiteral("serial"), QStringLiteral("keep \\q")}, 2, QStringLiteral("unknown escape \\q")},
        // The record holds 259 bytes and its NUL: with the \r added, 258 typed reach the camera and 259 do not.
        {{QStringLiteral("serial"), QString(258, QLatin1Char('A'))}, 1, QStringLiteral("the camera refused 1")},
        {{QStringLiteral("serial"), QString(259, QLatin1Char('A'))}, 2,
         QStringLiteral("is 260 bytes; a text is 1 to 259 bytes")},
        {{QStringLiteral("grab"), QStringLiteral("--levels"), QStringLiteral("9:3")}, 2, QStringLiteral("--levels: '9:3' is not")},
        {{QStringLiteral("convert"), dir.filePath(QStringLiteral("none"))}, 1, QStringLiteral("is not a recording")},
        {{QStringLiteral("grab"), QStringLiteral("--frames"), QStringLiteral("1"), QStringLiteral("--image-format"),
          QStringLiteral("xyz"), QStringLiteral("--save-every"), QStringLiteral("1"), dir.filePath(QStringLiteral("i"))}, 2,
         QStringLiteral("--image-format: xyz is not a format")},
    };
    for (const Case& c : cases) {
        const Result r = vxcam(c.arguments);
        const std::string what = c.arguments.join(QLatin1Char(' ')).toStdString() + "\n" + describe(r).toStdString();
        EXPECT_EQ(r.exitCode, c.exitCode) << what;
        const QStringList errors = r.vxcamErrors();
        // Guards the first() below, which needs a non-empty list. It is an ASSERT, so a wrong
        // number of lines ends the test and the later cases are not tried.
        ASSERT_EQ(errors.size(), 1) << what;
        EXPECT_TRUE(errors.first().contains(c.message)) << what;
    }
}

// What a user typed comes back shortened in a refusal: one readable line,
// not a 5,000-character echo.
TEST_F(VxcamErrors, LongTextsAreShortenedInTheMessage)
{
    // 1700 copies of three characters make 5100, far beyond the 259 bytes a serial text may have
    // and no number for --frames either.
    const QString text = QString(QStringLiteral("S=1")).repeated(1700);
    // Three separate refusals echo the user's text: one for its length, one for an unknown escape
    // and one for a bad number. Each of them has to shorten it.
    const QStringList cases[] = {{QStringLiteral("serial"), text},
                                 {QStringLiteral("serial"), text + QStringLiteral("\\q")},
                                 {QStringLiteral("grab"), QStringLiteral("--frames"), text}};
    for (const QStringList& arguments : cases) {
        const Result r = vxcam(arguments);
        // The failure message is cut to 400 characters, or a failing test would itself print the
        // long echo.
        EXPECT_EQ(r.exitCode, 2) << describe(r).toStdString().substr(0, 400);
        ASSERT_EQ(r.vxcamErrors().size(), 1) << r.err.left(400).toStdString();
        const QString line = r.vxcamErrors().first();
        EXPECT_LT(line.size(), 240) << line.left(400).toStdString();
        // The number in the message must be the length of what was typed, not of the shortened
        // text. For the case with \q added, that is 5102.
        EXPECT_TRUE(line.contains(QStringLiteral("... (%1 characters)").arg(arguments.last().size()))) << line.toStdString();
    }
}

// An output that cannot be written, or that names the file of another, is
// refused before the module is loaded (the module named here does not exist:
// a check that came after the loading would fail with exit 3 instead) and
// before the recording's folder is made: no camera is opened for a run whose
// result would be lost.
TEST_F(VxcamErrors, UnwritableOutputsAreRefusedBeforeTheModuleIsLoaded)
{
    QTemporaryDir dir;
    // A plain file put where a folder is needed makes an output impossible to write on any
    // platform, without depending on permissions, which an administrator's account may bypass.
    const QString file = dir.filePath(QStringLiteral("plain-file"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // An index.csv, even an empty one, is enough for the folder to count as holding a recording,
    // and --record must refuse to write over it.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("old"))));
    {
        QFile index(dir.filePath(QStringLiteral("old/index.csv")));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    }
    // Shared by several cases but never made here. The loop checks after each run that it still
    // does not exist, so one case that made it would also fail the ones after it.
    const QString rec = dir.filePath(QStringLiteral("rec"));
    const QString under = file + QStringLiteral("/below");  // a folder that cannot be made
    struct Case {
        QStringList arguments;
        QString message;
    };
    // Two cases name one file by different spellings, "/./frames.raw" and "x/../same". Comparing
    // the typed texts would miss both, so the paths have to be reduced to one form first. The
    // folder x does not exist, so that must work without looking on the disk.
    const Case cases[] = {
        {{QStringLiteral("--save"), under + QStringLiteral("/x.png")}, QStringLiteral("--save: cannot write ")},
        {{QStringLiteral("--save"), dir.filePath(QStringLiteral("x.xyz"))}, QStringLiteral("no image writer for .xyz (can write ")},
        {{QStringLiteral("--save"), dir.filePath(QStringLiteral("x"))}, QStringLiteral("has no file suffix")},
        {{QStringLiteral("--save-every"), QStringLiteral("2"), file}, QStringLiteral("--save-every: ")},
        {{QStringLiteral("--record"), file}, QStringLiteral("--record: ")},
        {{QStringLiteral("--record"), dir.filePath(QStringLiteral("old"))}, QStringLiteral("already holds a recording")},
        {{QStringLiteral("--csv"), under + QStringLiteral("/f.csv"), QStringLiteral("--record"), rec},
         QStringLiteral("--csv: cannot write ")},
        {{QStringLiteral("--csv"), dir.path(), QStringLiteral("--record"), rec}, QStringLiteral("--csv: cannot write ")},
        {{QStringLiteral("--json"), under + QStringLiteral("/s.json"), QStringLiteral("--record"), rec},
         QStringLiteral("--json: cannot write ")},
        // The recording's own files, and two outputs in one file.
        {{QStringLiteral("--record"), rec, QStringLiteral("--csv"), rec + QStringLiteral("/index.csv")},
         QStringLiteral("--csv ") + rec + QStringLiteral("/index.csv is a file of the recording")},
        {{QStringLiteral("--record"), rec, QStringLiteral("--json"), rec + QStringLiteral("/./frames.raw")},
         QStringLiteral("is a file of the recording")},
        {{QStringLiteral("--csv"), dir.filePath(QStringLiteral("same")), QStringLiteral("--json"),
          dir.filePath(QStringLiteral("x/../same"))}, QStringLiteral("--csv and --json both name ")},
        {{QStringLiteral("--csv"), QStringLiteral("-"), QStringLiteral("--json"), QStringLiteral("-")},
         QStringLiteral("only one output can go to standard output")},
    };
    for (const Case& c : cases) {
        // The arguments common to the cases come first, with the missing module among them, and
        // each case adds only its outputs.
        QStringList arguments{QStringLiteral("grab"), QStringLiteral("--frames"), QStringLiteral("5"), QStringLiteral("--module"),
                              dir.filePath(QStringLiteral("no-module.so"))};
        arguments << c.arguments;
        const Result r = vxcam(arguments);
        const std::string what = arguments.join(QLatin1Char(' ')).toStdString() + "\n" + describe(r).toStdString();
        EXPECT_EQ(r.exitCode, 2) << what;
        ASSERT_EQ(r.vxcamErrors().size(), 1) << what;
        EXPECT_TRUE(r.vxcamErrors().first().contains(c.message)) << what;
        EXPECT_TRUE(r.out.isEmpty()) << what;
        EXPECT_FALSE(QFileInfo::exists(rec)) << "the recording's folder was made for a refused run: " << what;
    }
    // Reads the list of writable formats from the refusal itself. No module is named in this run;
    // the suffix is refused whichever module would be loaded.
    const QString formats = vxcamErrorsOf(vxcam({QStringLiteral("grab"), QStringLiteral("--save"), dir.filePath(QStringLiteral("x.xyz"))}));
    for (const char* format : {"bmp", "jpg", "pgm", "png"})
        EXPECT_TRUE(formats.contains(QLatin1String(format))) << format << " missing from " << formats.toStdString();
}

// One rule for every output: a folder that is not there yet is made.
TEST_F(VxcamGrab, MissingFoldersAreMadeForEveryOutput)
{
    // Each path lies at least one level below a folder that does not exist, in a separate branch,
    // so an output cannot profit from a folder made for another.
    QTemporaryDir dir;
    const QString save = dir.filePath(QStringLiteral("a/b/last.png"));
    const QString csv = dir.filePath(QStringLiteral("c/d/frames.csv"));
    const QString json = dir.filePath(QStringLiteral("e/f/summary.json"));
    const QString rec = dir.filePath(QStringLiteral("g/h/rec"));
    const QString every = dir.filePath(QStringLiteral("i/j"));
    const Result r = vxcam({QStringLiteral("grab"), QStringLiteral("--sim"), QStringLiteral("width=32 height=8 fps=200"),
                            QStringLiteral("--frames"), QStringLiteral("4"), QStringLiteral("--save"), save,
                            QStringLiteral("--csv"), csv, QStringLiteral("--json"), json, QStringLiteral("--record"), rec,
                            QStringLiteral("--save-every"), QStringLiteral("2"), every});
    ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
    // One file stands for each output. With 4 frames and every second one saved, frame_000004.png
    // is the last picture, so its presence shows that saving went on to the end.
    for (const QString& path : {save, csv, json, QDir(rec).filePath(QStringLiteral("index.csv")),
                                QDir(every).filePath(QStringLiteral("frame_000004.png"))})
        EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
}

// A camera file the driver cannot read stops the run before a camera is
// made, as --sim with the same text does, instead of running on defaults.
TEST_F(VxcamErrors, RefusedFgsimConfigFailsEveryCommandWithTheDriversReason)
{
    QProcessEnvironment environment = cleanEnvironment();
    // The key is misspelled on purpose: the driver has to reject it as unknown. Corrected to
    // "width", the text would be accepted and the test would check nothing.
    environment.insert(QStringLiteral("FGSIM_CONFIG"), QStringLiteral("widht=100"));
    const QStringList commands[] = {
        {QStringLiteral("grab"), QStringLiteral("--frames"), QStringLiteral("1")},
        {QStringLiteral("info")},
        {QStringLiteral("list")},
        {QStringLiteral("serial"), QStringLiteral("S?")},
    };
    // The reference: the same text given by --sim must be refused with exit 2, so the loop can ask
    // the same of the environment variable.
    const Result sim = vxcam({QStringLiteral("grab"), QStringLiteral("--sim"), QStringLiteral("widht=100")});
    ASSERT_EQ(sim.exitCode, 2) << describe(sim).toStdString();
    for (const QStringList& arguments : commands) {
        const Result r = runProgram(QStringLiteral(VXCAM_TOOL_PATH), arguments, environment);
        const std::string what = arguments.join(QLatin1Char(' ')).toStdString() + "\n" + describe(r).toStdString();
        EXPECT_EQ(r.exitCode, 2) << what;
        ASSERT_EQ(r.vxcamErrors().size(), 1) << what;
        EXPECT_TRUE(r.vxcamErrors().first().startsWith(QStringLiteral("vxcam: FGSIM_CONFIG: "))) << what;
        EXPECT_TRUE(r.vxcamErrors().first().contains(QStringLiteral("widht"))) << "the driver's reason: " << what;
        // Counts over the whole of stderr, not just vxcam's own lines, so a second report of the
        // same reason by the driver or the module is noticed as well.
        EXPECT_EQ(r.err.count(QStringLiteral("unknown key 'widht'")), 1) << "said twice: " << what;
        // Lines with "module:" come from a camera that has been made, so their absence shows that
        // the run stopped before that point.
        EXPECT_FALSE(r.err.contains(QStringLiteral("module:"))) << "a camera was made: " << what;
        EXPECT_FALSE(r.out.contains(QStringLiteral("frames delivered"))) << what;
    }
}

TEST_F(VxcamErrors, VxcamModuleNamesTheModuleAndAMissingOneIsAnError)
{
    QTemporaryDir dir;
    // Running the copy means there is no module beside the program to fall back on, so a
    // successful run must have used the one VXCAM_MODULE names.
    const QString copy = copyWithoutModule(dir);
    ASSERT_FALSE(copy.isEmpty());
    QProcessEnvironment environment = namingTheModule();
    const Result found = runProgram(copy, {QStringLiteral("info")}, environment);
    EXPECT_EQ(found.exitCode, 0) << describe(found).toStdString();
    EXPECT_TRUE(found.out.contains(QFileInfo(QStringLiteral(VXCAM_MODULE_PATH)).absoluteFilePath())) << describe(found).toStdString();

    // Replaces the value set before; the first run has ended and is not affected.
    environment.insert(QStringLiteral("VXCAM_MODULE"), dir.filePath(QStringLiteral("gone.so")));
    // This run uses the tool in its own folder, where it finds a module without help in the other
    // tests. Exit 3 therefore shows that a bad VXCAM_MODULE is an error and not a reason to search
    // elsewhere.
    const Result missing = runProgram(QStringLiteral(VXCAM_TOOL_PATH), {QStringLiteral("info")}, environment);
    EXPECT_EQ(missing.exitCode, 3) << describe(missing).toStdString();
    ASSERT_EQ(missing.vxcamErrors().size(), 1) << describe(missing).toStdString();
    EXPECT_TRUE(missing.vxcamErrors().first().contains(QStringLiteral("VXCAM_MODULE: camera module ")))
        << "fell back to another module instead: " << describe(missing).toStdString();
}

TEST_F(VxcamErrors, NoModuleBesideTheProgramIsReportedWithWhereItLooked)
{
    QTemporaryDir dir;
    const QString copy = copyWithoutModule(dir);
    ASSERT_FALSE(copy.isEmpty());
    // The default environment has no VXCAM_MODULE, and the copy has no module beside it, so both
    // ways of finding one without --module are closed.
    const Result r = runProgram(copy, {QStringLiteral("info")});
    EXPECT_EQ(r.exitCode, 3) << describe(r).toStdString();
    const QStringList errors = r.vxcamErrors();
    ASSERT_EQ(errors.size(), 1) << describe(r).toStdString();
    EXPECT_TRUE(errors.first().contains(QStringLiteral("camera module not found")));
    EXPECT_TRUE(errors.first().contains(QStringLiteral("--module PATH")));
}

// A recording holds every frame with its stamp; convert makes pictures of it.
TEST_F(VxcamRecording, RecordingKeepsEveryFrameInOrderAndConvertMakesTheImages)
{
    QTemporaryDir dir;
    const QString rec = dir.filePath(QStringLiteral("rec"));
    // 12-bit samples make two-byte pixels, so the sizes and offsets below also show that bytes,
    // not samples, are counted.
    const Result r = vxcam({QStringLiteral("grab"), QStringLiteral("--sim"), QStringLiteral("width=40 height=30 bits=12 fps=200"),
                            QStringLiteral("--frames"), QStringLiteral("12"), QStringLiteral("--record"), rec});
    ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
    EXPECT_TRUE(r.out.contains(QRegularExpression(QStringLiteral("recorded +12 frames into ")))) << describe(r).toStdString();
    QFile index(QDir(rec).filePath(QStringLiteral("index.csv")));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromLatin1(index.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One header row and 12 frames. It must hold before the rows are indexed.
    ASSERT_EQ(rows.size(), 13);
    EXPECT_EQ(rows[0], QStringLiteral("frame,sequence,produced_ns,arrived_ns,width,height,bits,offset,bytes"));
    for (int i = 1; i < rows.size(); ++i) {
        const QStringList f = rows[i].split(QLatin1Char(','));
        ASSERT_EQ(f.size(), 9) << rows[i].toStdString();
        EXPECT_EQ(f[0].toInt(), i);
        // The first sequence number is taken as it comes, since the board need not start at a
        // fixed one. From there each row must be exactly one higher, so a lost or swapped frame
        // fails the test.
        EXPECT_EQ(f[1].toLongLong(), rows[1].split(QLatin1Char(','))[1].toLongLong() + i - 1) << "sequence in order";
        // Compares three columns at once by joining them: width 40, height 30 and bits 12 give
        // "403012".
        EXPECT_EQ(f[4] + f[5] + f[6], QStringLiteral("403012"));
        // Frames lie one after another in frames.raw with nothing between them. Each takes 40 * 30
        // * 2 = 2400 bytes, so row 1 has offset 0, row 2 has 2400 and row 12 has 26400.
        EXPECT_EQ(f[7].toLongLong(), (i - 1) * 40 * 30 * 2);
    }
    EXPECT_EQ(QFileInfo(QDir(rec).filePath(QStringLiteral("frames.raw"))).size(), 12 * 40 * 30 * 2);
    expectLedgerAddsUp(r);
    // In a recording run a frame counts as "written" once it is in the recording, so that term has
    // to equal the 12 frames asked for.
    EXPECT_EQ(ledgerOf(r.out).terms.value(QStringLiteral("written")), 12u) << describe(r).toStdString();

    const QString pictures = dir.filePath(QStringLiteral("pictures"));
    const Result c = vxcam({QStringLiteral("convert"), rec, QStringLiteral("--out"), pictures, QStringLiteral("--every"),
                            QStringLiteral("4"), QStringLiteral("--format"), QStringLiteral("png")});
    ASSERT_EQ(c.exitCode, 0) << describe(c).toStdString();
    // convert starts at the first frame and steps by 4: 1, 5, 9, and the next would be 13. This
    // differs from --save-every 4, which keeps the multiples of 4.
    EXPECT_EQ(QDir(pictures).entryList(QDir::Files, QDir::Name),
              QStringList({QStringLiteral("frame_000001.png"), QStringLiteral("frame_000005.png"), QStringLiteral("frame_000009.png")}));
    const QImage image(QDir(pictures).filePath(QStringLiteral("frame_000005.png")));
    EXPECT_EQ(image.size(), QSize(40, 30));
    EXPECT_EQ(image.format(), QImage::Format_Grayscale16);
}

// One row per frame with the header a spreadsheet takes as is.
TEST_F(VxcamRecording, CsvHasAHeaderAndOneRowPerFrameWithItsStampAndGap)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("frames.csv"));
    const Result r = vxcam({QStringLiteral("grab"), QStringLiteral("--sim"), QStringLiteral("width=32 height=8 fps=200"),
                            QStringLiteral("--frames"), QStringLiteral("20"), QStringLiteral("--csv"), csv});
    ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 21) << describe(r).toStdString();
    EXPECT_EQ(rows[0], QStringLiteral("frame,time_s,sequence,produced_ns,arrived_ns,latency_ms,gap,lost"));
    // Carries the sequence number from one row to the next, so the gap column can be worked out
    // again here and compared.
    uint64_t previousSequence = 0;
    for (int i = 1; i < rows.size(); ++i) {
        const QStringList f = rows[i].split(QLatin1Char(','));
        ASSERT_EQ(f.size(), 8) << rows[i].toStdString();
        EXPECT_EQ(f[0].toInt(), i);
        bool ok = false;
        const uint64_t sequence = f[2].toULongLong(&ok);
        // The check on ok matters because an empty or malformed field would otherwise read as 0
        // and pass for a sequence number.
        ASSERT_TRUE(ok) << rows[i].toStdString();
        const qlonglong produced = f[3].toLongLong();
        const qlonglong arrived = f[4].toLongLong();
        EXPECT_GE(arrived, produced) << rows[i].toStdString();
        // The stamps are in nanoseconds and the latency in milliseconds, hence 1e6: a difference
        // of 2500000 ns must show as 2.5. The tolerance of 0.001 allows for the rounding of the
        // printed number.
        EXPECT_NEAR(f[5].toDouble(), (arrived - produced) / 1e6, 0.001) << rows[i].toStdString();
        // The board may lose a frame under load; the gap column says so.
        if (i > 1) {
            // Counts the numbers skipped between two rows: 7 followed by 9 gives 9 - 7 - 1 = 1,
            // and consecutive numbers give 0. The first row has nothing before it and is not
            // checked.
            EXPECT_EQ(f[6].toULongLong(), sequence - previousSequence - 1) << rows[i].toStdString();
        }
        previousSequence = sequence;
    }
    EXPECT_TRUE(r.out.contains(QRegularExpression(QStringLiteral("per-frame table +20 rows in ")))) << describe(r).toStdString();
}

#if defined(__unix__)
// The disk is made slow (the recorder's test delay): the first Ctrl-C stops the
// camera at once, a second one cuts the writing short, and every frame is
// either in the recording or counted as not written.
TEST_F(VxcamRecording, CtrlCStopsTheCameraBeforeTheWritingAndASecondOneCutsIt)
{
    QTemporaryDir dir;
    const QString rec = dir.filePath(QStringLiteral("rec"));
    QProcessEnvironment environment = cleanEnvironment();
    // At 200 frames a second, about 100 frames arrive in the half second one write takes. The
    // queue is therefore certain to be long when the signal is sent, which the later checks depend
    // on.
    environment.insert(QStringLiteral("VXCAM_TEST_WRITE_DELAY_MS"), QStringLiteral("500"));
    QProcess process;
    process.setProcessEnvironment(environment);
    // waitForReadyRead watches only the current read channel. The progress lines are on stderr, so
    // without this the waits would look at stdout and miss them.
    process.setReadChannel(QProcess::StandardError);
    // No --frames or --seconds is given, so the run goes on until it is interrupted.
    process.start(QStringLiteral(VXCAM_TOOL_PATH),
                  {QStringLiteral("grab"), QStringLiteral("--sim"), QStringLiteral("width=32 height=8 fps=200"),
                   QStringLiteral("--record"), rec, QStringLiteral("--progress")});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray err;
    // Collects stderr until the text has been seen. The search covers everything read since the
    // start, so each wait needs a text that cannot have appeared in an earlier phase. The 60
    // seconds apply to each wait for new output, not to the whole, and false means that none came
    // or the process ended.
    auto waitFor = [&](const char* text) {
        while (!err.contains(text)) {
            if (!process.waitForReadyRead(60000))
                return false;
            err += process.readAllStandardError();
        }
        return true;
    };
    // "dropped " is the last label of a progress line, so once it is there the fields before it
    // can be matched. It also shows that grabbing is under way before the first signal is sent.
    ASSERT_TRUE(waitFor("dropped ")) << "no progress line: " << err.toStdString();
    // The time so far, what was written and the room left, as the run goes.
    EXPECT_TRUE(QString::fromLocal8Bit(err).contains(QRegularExpression(QStringLiteral(
        "[0-9]+\\.[0-9] s  frames [0-9]+ .*  written [0-9.]+ [a-zA-Z]+  free [0-9.]+ [kMGTP]B  queued [0-9]+  dropped [0-9]+"))))
        << err.toStdString();
    ASSERT_EQ(::kill(pid_t(process.processId()), SIGINT), 0);
    // The second signal must not go out before the first has been handled, since two pending
    // signals of the same kind can be merged into one. This message is the sign that it has.
    ASSERT_TRUE(waitFor("Ctrl-C cuts this short")) << err.toStdString();
    // A second of writing goes by (its progress line) before the cut.
    ASSERT_TRUE(waitFor("writing: ")) << err.toStdString();
    ASSERT_EQ(::kill(pid_t(process.processId()), SIGINT), 0);
    ASSERT_TRUE(process.waitForFinished(60000));
    // Adds what was printed after the last wait, which includes the closing message about the
    // frames not written.
    err += process.readAllStandardError();
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const std::string what = out.toStdString() + err.toStdString();
    EXPECT_EQ(process.exitCode(), 1) << what;

    const QRegularExpressionMatch stop =
        QRegularExpression(QStringLiteral("camera stopped +([0-9.]+) ms after the end was asked; writes queued then: ([0-9]+)"))
            .match(out);
    ASSERT_TRUE(stop.hasMatch()) << what;
    // A generous bound (ten times the goal): the stop does not wait for the
    // disk, which needs half a second per frame here and wrote for a second.
    EXPECT_LT(stop.captured(1).toDouble(), 1000.0) << what;
    // Frames still queued when the camera stopped show that the stop did not wait for the writer.
    // With an empty queue the time limit above would prove nothing.
    EXPECT_GT(stop.captured(2).toInt(), 1) << "the writer had finished before the camera stopped: " << what;

    const QRegularExpressionMatch delivered = QRegularExpression(QStringLiteral("frames delivered +([0-9]+) ")).match(out);
    const QRegularExpressionMatch recorded =
        QRegularExpression(QStringLiteral("recorded +([0-9]+) frames into .*; ([0-9]+) not written: cut short")).match(out);
    ASSERT_TRUE(delivered.hasMatch() && recorded.hasMatch()) << what;
    // No delivered frame may vanish in the cut: for example, 300 delivered with 4 recorded must
    // report 296 not written.
    EXPECT_EQ(recorded.captured(1).toInt() + recorded.captured(2).toInt(), delivered.captured(1).toInt()) << what;
    EXPECT_TRUE(err.contains(QByteArray("vxcam: writing cut short: ") + recorded.captured(2).toLatin1() + " frames not written"))
        << what;
    QFile index(QDir(rec).filePath(QStringLiteral("index.csv")));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    // Each row ends in a line break, so counting them gives the header and one row per recorded
    // frame. A row for a frame that was cut off would make the count too high.
    EXPECT_EQ(index.readAll().count('\n'), recorded.captured(1).toInt() + 1) << "one row per frame written";
    // The run did not go through runProgram, so its Result is put together by hand. The values
    // follow the order in which the fields are declared, so a field added or moved there has to be
    // changed here too.
    expectLedgerAddsUp(Result{process.exitCode(), out, QString::fromLocal8Bit(err), true});
}
#endif

// A recording stopped by a full disk: one line with the system's reason, the
// camera stopped within a second of the failed write, exit 1, and a recording
// that holds whole frames only and converts.
void expectStoppedByAFullDisk(const Result& r, const QString& rec, int frameBytes, const QString& reason)
{
    const std::string what = describe(r).toStdString();
    EXPECT_EQ(r.exitCode, 1) << what;
    // Filters for the message about the stop, because warnings with the same prefix may also be on
    // stderr.
    const QStringList stops = r.vxcamErrors().filter(QStringLiteral("the recording stopped"));
    ASSERT_EQ(stops.size(), 1) << what;
    EXPECT_TRUE(stops.first().contains(reason)) << what;
    // Searches the whole of stderr, so the reason must not be repeated by another line, whatever
    // its prefix.
    EXPECT_EQ(r.err.count(reason), 1) << "said more than once: " << what;
    const QRegularExpressionMatch stop =
        QRegularExpression(QStringLiteral("camera stopped +([0-9.]+) ms after the recording stopped")).match(r.out);
    ASSERT_TRUE(stop.hasMatch()) << what;
    EXPECT_LT(stop.captured(1).toDouble(), 1000.0) << what;
    expectLedgerAddsUp(r);
    const QRegularExpressionMatch recorded = QRegularExpression(QStringLiteral("recorded +([0-9]+) frames into ")).match(r.out);
    ASSERT_TRUE(recorded.hasMatch()) << what;
    // The program's own count is the measure for the index, the raw file and the pictures below;
    // how many frames fit before the stop depends on the disk.
    const int frames = recorded.captured(1).toInt();
    EXPECT_GT(frames, 0) << what;
    EXPECT_EQ(linesOf(QDir(rec).filePath(QStringLiteral("index.csv"))).size(), frames + 1) << what;
    // The size must be an exact multiple of a frame, so the frame that failed halfway has been cut
    // off again. The product is made in 64 bits so that a larger recording cannot overflow it.
    EXPECT_EQ(QFileInfo(QDir(rec).filePath(QStringLiteral("frames.raw"))).size(), qint64(frames) * frameBytes)
        << "a cut frame was left at the end: " << what;
    // The pictures go to a folder of their own, because the disk that holds the recording may have
    // no room left.
    QTemporaryDir pictures;
    const Result c = vxcam({QStringLiteral("convert"), rec, QStringLiteral("--out"), pictures.path(),
                            QStringLiteral("--format"), QStringLiteral("pgm")});
    EXPECT_EQ(c.exitCode, 0) << describe(c).toStdString();
    EXPECT_EQ(QDir(pictures.path()).entryList(QDir::Files).size(), frames) << describe(c).toStdString();
}

// 64 kB frames at 2000 a second: an 8 MB disk is full in a fraction of a
// second, and the run's own limit bounds one that would not stop.
const QString kFastSim = QStringLiteral("width=256 height=256 fps=2000");
// Has to match the width and height in kFastSim, at one byte a sample: 65536 bytes. At 2000 frames
// a second that is about 131 MB a second, and 8 MB hold 128 frames at most.
constexpr int kFastFrameBytes = 256 * 256;

TEST_F(VxcamRecording, FullDiskStopsTheCameraAtOnceWithTheSystemsReason)
{
    SmallDisk disk(8);
    // Mounting a disk can be impossible where the test runs, so that is a skip with the reason and
    // not a failure.
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QString rec = disk.path(QStringLiteral("rec"));
    // --reserve 0 switches off the margin that would otherwise end the recording first, so the
    // write really runs into the full disk. The 20 seconds are only an upper bound.
    const Result r = vxcam({QStringLiteral("grab"), QStringLiteral("--sim"), kFastSim, QStringLiteral("--seconds"),
                            QStringLiteral("20"), QStringLiteral("--record"), rec, QStringLiteral("--reserve"), QStringLiteral("0")});
    expectStoppedByAFullDisk(r, rec, kFastFrameBytes, rec + QStringLiteral("/frames.raw: No space left on device"));
    // Before the start: what the run asks for, and what the disk has.
    const QStringList warnings = r.vxcamErrors().filter(QStringLiteral("warning: --seconds 20 at 2000 frames/s needs"));
    ASSERT_EQ(warnings.size(), 1) << describe(r).toStdString();
    // The need is worked out before the start: 20 s * 2000 frames * 65536 bytes = 2621440000
    // bytes, printed in decimal units as 2.62 GB. The free space varies, so only its form is
    // checked.
    EXPECT_TRUE(warnings.first().contains(QRegularExpression(QStringLiteral("needs 2.62 GB .* has [0-9.]+ MB free"))))
        << warnings.first().toStdString();
}

// The same fault injected into the writer (a disk of 10.5 frames), where no
// small disk can be mounted: every platform runs it.
TEST_F(VxcamRecording, FailedWriteStopsTheCameraAtOnceWithTheSystemsReason)
{
    QTemporaryDir dir;
    const QString rec = dir.filePath(QStringLiteral("rec"));
    QProcessEnvironment environment = cleanEnvironment();
    // 65536 * 21 / 2 = 688128 bytes. Ten frames fit and the eleventh fails halfway, so the writer
    // has half a frame to remove. Multiplying before dividing keeps the half.
    environment.insert(QStringLiteral("VXCAM_TEST_DISK_BYTES"), QString::number(kFastFrameBytes * 21 / 2));
    const Result r = runProgram(QStringLiteral(VXCAM_TOOL_PATH),
                                {QStringLiteral("grab"), QStringLiteral("--sim"), kFastSim, QStringLiteral("--seconds"),
                                 QStringLiteral("20"), QStringLiteral("--record"), rec},
                                environment);
    expectStoppedByAFullDisk(r, rec, kFastFrameBytes, QStringLiteral("frames.raw: No space left on device"));
    // The limit is fixed here, unlike on a real disk, so the number of frames can be given
    // exactly.
    EXPECT_TRUE(r.out.contains(QRegularExpression(QStringLiteral("recorded +10 frames into ")))) << describe(r).toStdString();
}

// The reserve and the size limit end a recording as a full disk does, each
// with its reason; the limit the user set is a normal end (exit 0).
TEST_F(VxcamRecording, ReserveAndMaxSizeStopTheRecordingWithTheirReason)
{
    QTemporaryDir dir;
    const QString capped = dir.filePath(QStringLiteral("capped"));
    const QString last = dir.filePath(QStringLiteral("last.png"));
    // --save is given as well, to show that ending at the limit still goes through the normal
    // finish and writes the last picture.
    const Result limit = vxcam({QStringLiteral("grab"), QStringLiteral("--sim"), kFastSim, QStringLiteral("--seconds"),
                                QStringLiteral("20"), QStringLiteral("--record"), capped, QStringLiteral("--max-size"),
                                QStringLiteral("1M"), QStringLiteral("--save"), last});
    EXPECT_EQ(limit.exitCode, 0) << describe(limit).toStdString();
    EXPECT_EQ(QImage(last).size(), QSize(256, 256)) << "the end at the limit keeps the frame --save asks for";
    EXPECT_EQ(limit.vxcamErrors().filter(QStringLiteral("the recording reached --max-size 1.00 MB")).size(), 1)
        << describe(limit).toStdString();
    // The size limit is in decimal units, so 1M is 1000000 bytes. Fifteen frames take 983040 and a
    // sixteenth would make 1048576, so the recording ends below the limit with whole frames.
    EXPECT_EQ(QFileInfo(QDir(capped).filePath(QStringLiteral("frames.raw"))).size(), 15 * kFastFrameBytes)
        << describe(limit).toStdString();
    expectLedgerAddsUp(limit);

    // The skip comes only after the checks of the size limit, so those still run on a machine
    // where no small disk can be mounted.
    SmallDisk disk(8);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QString rec = disk.path(QStringLiteral("rec"));
    // No --reserve is given, so the default applies. The disk has 8 * 1048576 = 8388608 bytes, and
    // one percent of that is 83886, printed as 83.9 kB. Unlike the size limit, this stop counts as
    // a failure with exit 1.
    const Result reserve = vxcam({QStringLiteral("grab"), QStringLiteral("--sim"), kFastSim, QStringLiteral("--seconds"),
                                  QStringLiteral("20"), QStringLiteral("--record"), rec});
    // The default reserve: 1 % of the 8 MB disk.
    expectStoppedByAFullDisk(reserve, rec, kFastFrameBytes, QStringLiteral("would leave less than the reserve of 83.9 kB"));
}

// With - for a file, standard output holds that data alone; the summary goes to stderr.
TEST_F(VxcamGrab, JsonAndCsvOnStandardOutputHaveItToThemselves)
{
    const Result json = vxcam({QStringLiteral("grab"), QStringLiteral("--sim"), QStringLiteral("width=32 height=8 fps=200"),
                               QStringLiteral("--frames"), QStringLiteral("10"), QStringLiteral("--json"), QStringLiteral("-")});
    ASSERT_EQ(json.exitCode, 0) << describe(json).toStdString();
    QJsonParseError error;
    // Parses the whole of stdout, and text before or after the JSON is a parse error, so any stray
    // line in the output fails here.
    const QJsonObject summary = QJsonDocument::fromJson(json.out.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << describe(json).toStdString();
    EXPECT_EQ(summary.value(QStringLiteral("frames")).toObject().value(QStringLiteral("delivered")).toInt(), 10);
    const QJsonObject ledger = summary.value(QStringLiteral("ledger")).toObject();
    // Adds the terms up without naming them, so a term that is added later is included in the
    // check by itself.
    int terms = 0;
    for (const QJsonValue term : ledger.value(QStringLiteral("terms")).toObject())
        terms += term.toInt();
    EXPECT_EQ(ledger.value(QStringLiteral("produced")).toInt(), terms) << describe(json).toStdString();
    EXPECT_EQ(ledger.value(QStringLiteral("terms")).toObject().value(QStringLiteral("delivered")).toInt(), 10);
    // The default of -1 keeps a missing field from passing as 0.
    EXPECT_EQ(ledger.value(QStringLiteral("unexplained")).toInt(-1), 0) << describe(json).toStdString();
    EXPECT_TRUE(ledgerOf(json.err).found) << "the human summary belongs on stderr: " << describe(json).toStdString();

    const Result csv = vxcam({QStringLiteral("grab"), QStringLiteral("--sim"), QStringLiteral("width=32 height=8 fps=200"),
                              QStringLiteral("--frames"), QStringLiteral("10"), QStringLiteral("--csv"), QStringLiteral("-")});
    ASSERT_EQ(csv.exitCode, 0) << describe(csv).toStdString();
    const QStringList rows = csv.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The header and ten rows, with no summary mixed in. Eight columns mean seven commas in each
    // row, which the loop below counts.
    ASSERT_EQ(rows.size(), 11) << describe(csv).toStdString();
    EXPECT_EQ(rows.first(), QStringLiteral("frame,time_s,sequence,produced_ns,arrived_ns,latency_ms,gap,lost"));
    for (const QString& row : rows.mid(1))
        EXPECT_EQ(row.count(QLatin1Char(',')), 7) << row.toStdString();
    EXPECT_TRUE(csv.err.contains(QStringLiteral("per-frame table    10 rows in standard output"))) << describe(csv).toStdString();
}

// list and info for a program to read.
TEST_F(VxcamList, ListAndInfoSayTheSameAsJson)
{
    const Result list = vxcam({QStringLiteral("list"), QStringLiteral("--json"), QStringLiteral("--sim"),
                               QStringLiteral("boards=2 width=320 bits=10")});
    ASSERT_EQ(list.exitCode, 0) << describe(list).toStdString();
    const QJsonObject boards = QJsonDocument::fromJson(list.out.toUtf8()).object();
    EXPECT_EQ(boards.value(QStringLiteral("count")).toInt(), 2) << describe(list).toStdString();
    // Takes the second board, so the check also shows that the settings apply to more than the
    // first one.
    const QJsonObject second = boards.value(QStringLiteral("boards")).toArray().at(1).toObject();
    EXPECT_EQ(second.value(QStringLiteral("width")).toInt(), 320);
    EXPECT_EQ(second.value(QStringLiteral("bits")).toInt(), 10);
    // The height is not set, and the simulated board has 480 lines then. 10-bit samples take two
    // bytes each, so a frame is 320 * 480 * 2 = 307200 bytes.
    EXPECT_EQ(second.value(QStringLiteral("frame_bytes")).toInt(), 320 * 480 * 2);
    // A 32-bit sample takes four bytes, in the board's frame size as everywhere.
    const Result deep = vxcam({QStringLiteral("list"), QStringLiteral("--json"), QStringLiteral("--sim"),
                               QStringLiteral("boards=1 width=320 height=10 bits=32")});
    // 320 * 10 * 4 = 12800. Taking two bytes for everything above 8 bits would give 6400 and fail.
    EXPECT_EQ(QJsonDocument::fromJson(deep.out.toUtf8()).object().value(QStringLiteral("boards")).toArray().at(0)
                  .toObject().value(QStringLiteral("frame_bytes")).toInt(),
              320 * 10 * 4)
        << describe(deep).toStdString();

    const Result info = vxcam({QStringLiteral("info"), QStringLiteral("--json"), QStringLiteral("--sim"), QStringLiteral("boards=3")});
    ASSERT_EQ(info.exitCode, 0) << describe(info).toStdString();
    const QJsonObject module = QJsonDocument::fromJson(info.out.toUtf8()).object();
    EXPECT_TRUE(module.value(QStringLiteral("version")).toString().startsWith(QStringLiteral("CAM110_VERSION:")));
    // Compared as a whole array, so an additional export or a changed order fails too.
    EXPECT_EQ(module.value(QStringLiteral("exports")).toArray(),
              QJsonArray({QStringLiteral("Camera_Create"), QStringLiteral("Camera_Delete")}));
    EXPECT_EQ(module.value(QStringLiteral("simulated_boards")).toArray().size(), 3);
    EXPECT_TRUE(info.err.isEmpty()) << info.err.toStdString();
}

// A recording whose frames.raw ends early: convert writes every whole frame
// and says how many it could not.
TEST_F(VxcamRecording, ConvertOfACutRecordingWritesTheWholeFramesAndCountsTheRest)
{
    QTemporaryDir dir;
    const QString rec = dir.filePath(QStringLiteral("rec"));
    const Result r = vxcam({QStringLiteral("grab"), QStringLiteral("--sim"), QStringLiteral("width=40 height=30 fps=200"),
                            QStringLiteral("--frames"), QStringLiteral("12"), QStringLiteral("--record"), rec});
    ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
    // A frame is 40 * 30 = 1200 bytes here, so 12600 bytes keep ten and a half. The index still
    // lists 12, and that difference is what convert has to notice: frame 11 is cut and frame 12 is
    // gone.
    ASSERT_TRUE(QFile::resize(QDir(rec).filePath(QStringLiteral("frames.raw")), 40 * 30 * 21 / 2));
    const QString pictures = dir.filePath(QStringLiteral("pictures"));
    const Result c = vxcam({QStringLiteral("convert"), rec, QStringLiteral("--out"), pictures});
    // An incomplete conversion ends with exit 1 even though the ten whole frames were written, so
    // a script can tell it from a full one.
    EXPECT_EQ(c.exitCode, 1) << describe(c).toStdString();
    EXPECT_EQ(QDir(pictures).entryList(QDir::Files).size(), 10) << describe(c).toStdString();
    EXPECT_TRUE(c.out.contains(QStringLiteral("converted 10 of 12 frames"))) << describe(c).toStdString();
    ASSERT_EQ(c.vxcamErrors().size(), 1) << describe(c).toStdString();
    EXPECT_TRUE(c.vxcamErrors().first().contains(QStringLiteral("2 of the index's 12 frames are not whole")))
        << describe(c).toStdString();
}

TEST_F(VxcamList, EachBoardWithItsGeometrySerialPortAndSimulatedRate)
{
    const Result r = vxcam({QStringLiteral("list"), QStringLiteral("--sim"), QStringLiteral("boards=2 width=320 bits=10 fps=50")});
    ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("boards of type 0: 2"))) << describe(r).toStdString();
    // Ends with the line break, so this is the complete line of a board. The 307200 bytes are 320
    // * 480 samples at two bytes each.
    EXPECT_TRUE(r.out.contains(QStringLiteral("  board 0: 320x480, 10 bits, 307200 bytes a frame, serial port 0; simulated: 50 frames/s\n")))
        << describe(r).toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("  board 1: 320x480, 10 bits, 307200 bytes a frame, serial port 1;")))
        << describe(r).toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
}

// The count is the driver's board search: a search refused after two finds leaves two boards.
TEST_F(VxcamList, BoardsAreCountedByTheDriversBoardSearch)
{
    const Result r = vxcam({QStringLiteral("list"), QStringLiteral("--sim"),
                            QStringLiteral("boards=3 fail=CiSysBrdFind:0x204:1:2")});
    ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
    // Three boards are configured but only two are reported, so the number comes from the search
    // and not from the setting.
    EXPECT_TRUE(r.out.contains(QStringLiteral("boards of type 0: 2 (simulated driver)\n"))) << describe(r).toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("  board 1: "))) << describe(r).toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("  board 2: "))) << describe(r).toStdString();
}

// Copied alone into a folder with the module named by VXCAM_MODULE, vxcam has
// no copy plug-in for snap (VXCAM_MODULE names the module, not the plug-in)
// and no benchmark program for bench: each says what it missed.
TEST_F(VxcamErrors, WhatSnapAndBenchRunIsLookedForBesideVxcam)
{
    QTemporaryDir dir;
    const QString copy = copyWithoutModule(dir);
    ASSERT_FALSE(copy.isEmpty());
    // With the module named, neither command can fail for want of it, so the message must be about
    // the part that is really missing beside the copy.
    const QProcessEnvironment environment = namingTheModule();
    struct Case {
        QStringList arguments;
        int exitCode;
        QString starts;
        QString contains;
    };
    // The missing plug-in counts as a module problem and gives exit 3, while a missing benchmark
    // program is a failed run with exit 1. Each case checks the start of the line and one later
    // part, since a path may stand between them.
    const Case cases[] = {
        {{QStringLiteral("snap"), QStringLiteral("--save"), dir.filePath(QStringLiteral("s.png"))}, 3,
         QStringLiteral("vxcam: the copy plug-in vxcam_copy"), QStringLiteral("; give one with --module PATH")},
        {{QStringLiteral("bench")}, 1, QStringLiteral("vxcam: the benchmark program "),
         QStringLiteral("is not beside vxcam")},
    };
    for (const Case& c : cases) {
        const Result r = runProgram(copy, c.arguments, environment);
        const std::string what = c.arguments.first().toStdString() + ": " + describe(r).toStdString();
        EXPECT_EQ(r.exitCode, c.exitCode) << what;
        ASSERT_EQ(r.vxcamErrors().size(), 1) << what;
        EXPECT_TRUE(r.vxcamErrors().first().startsWith(c.starts)) << what;
        EXPECT_TRUE(r.vxcamErrors().first().contains(c.contains)) << what;
    }
}

// vxcam bench runs the benchmark program beside it and passes its results on.
TEST_F(VxcamBench, RunsTheBenchmarkProgramBesideItOnTheCasesAsked)
{
    const QFileInfo tool(QStringLiteral(VXCAM_TOOL_PATH));
    // The program's name takes .exe only if the tool itself has a suffix, so one test serves
    // platforms with and without one.
    if (!QFileInfo::exists(tool.dir().filePath(QStringLiteral("vxbench") + (tool.suffix().isEmpty() ? QString() : QStringLiteral(".exe")))))
        GTEST_SKIP() << "this build has no vxbench (VXCAM_BUILD_BENCH=OFF or no Google Benchmark)";
    // --only limits the run to one case and the small --scale shortens it; what counts here is
    // that the results come through, not their values.
    const Result r = vxcam({QStringLiteral("bench"), QStringLiteral("--only"), QStringLiteral("registry"),
                            QStringLiteral("--scale"), QStringLiteral("0.01")});
    ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("\nvxbench: "))) << describe(r).toStdString();
    EXPECT_TRUE(r.out.contains(QRegularExpression(QStringLiteral("^registry\\.1\\.ns +"), QRegularExpression::MultilineOption)))
        << describe(r).toStdString();
    // "circular" belongs to another benchmark case, so finding it would mean that --only was not
    // passed on.
    EXPECT_FALSE(r.out.contains(QStringLiteral("circular"))) << "a case not asked for ran: " << describe(r).toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("bench: registry ..."))) << describe(r).toStdString();

    const Result none = vxcam({QStringLiteral("bench"), QStringLiteral("--only"), QStringLiteral("no-such-case")});
    // A filter that matches nothing is treated as a wrong argument, not as an empty but successful
    // run.
    EXPECT_EQ(none.exitCode, 2) << describe(none).toStdString();
    EXPECT_EQ(none.vxcamErrors(), QStringList{QStringLiteral("vxcam: no case matches --only 'no-such-case'")});
}

TEST_F(VxcamHelp, EveryCommandNamesItselfAndQtsOwnOptionsStayHidden)
{
    const Result top = vxcam({QStringLiteral("--help")});
    ASSERT_EQ(top.exitCode, 0);
    for (const char* word : {"--version", "VXCAM_MODULE", "grab", "snap", "serial", "list", "info", "convert", "bench"})
        EXPECT_TRUE(top.out.contains(QLatin1String(word))) << word << "\n" << top.out.toStdString();
    // The same list of commands as in the check above; a new command needs an entry in both.
    for (const char* command : {"grab", "snap", "serial", "list", "info", "convert", "bench"}) {
        const Result r = vxcam({QLatin1String(command), QStringLiteral("--help")});
        EXPECT_EQ(r.exitCode, 0) << command;
        // The name must stand in the first line of the help, which shows that the command's own
        // help was printed and not the general one.
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("Usage: vxcam %1 ").arg(QLatin1String(command)))) << r.out.toStdString();
        EXPECT_FALSE(r.out.contains(QStringLiteral("help-all"))) << command;
        // Qt's command-line parser adds --help-all along with its help option. It has to be absent
        // from the help text and also refused when typed, so hiding it from the text alone is not
        // enough.
        const Result all = vxcam({QLatin1String(command), QStringLiteral("--help-all")});
        EXPECT_EQ(all.exitCode, 2) << command << ": --help-all is Qt's, not vxcam's";
    }
    const Result version = vxcam({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    // Only the major version is fixed, so a minor release does not need a change here.
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("vxcam 2."))) << version.out.toStdString();
}

}  // namespace
