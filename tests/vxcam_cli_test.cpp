// vxcam as a user runs it: a real process, its output, its files, its exit code.
// Runs are short and counted in frames (a CLI cannot pace by hand), and every
// assertion is on what was delivered or written, never on time.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>

#if defined(__unix__)
#include <signal.h>
#endif

namespace {

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
    bool finished = false;

    QStringList vxcamErrors() const
    {
        return err.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^vxcam: ")));
    }
};

QProcessEnvironment cleanEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("FGSIM_CONFIG"));  // every setting comes from --sim
    environment.remove(QStringLiteral("VXCAM_MODULE"));
    return environment;
}

// The clean environment with VXCAM_MODULE naming the built module.
QProcessEnvironment namingTheModule()
{
    QProcessEnvironment environment = cleanEnvironment();
    environment.insert(QStringLiteral("VXCAM_MODULE"), QStringLiteral(VXCAM_MODULE_PATH));
    return environment;
}

// vxcam copied into DIR/bin with no module beside it; empty if the copy failed.
QString copyWithoutModule(const QTemporaryDir& dir)
{
    const QFileInfo tool(QStringLiteral(VXCAM_TOOL_PATH));
    const QString copy = dir.filePath(QStringLiteral("bin/") + tool.fileName());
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

Result runProgram(const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& environment = cleanEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Result result;
    result.finished = process.waitForFinished(180000);
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

Result vxcam(const QStringList& arguments)
{
    return runProgram(QStringLiteral(VXCAM_TOOL_PATH), arguments);
}

// Every suite here needs the vxcam program; a build without tools skips them.
class VxcamTool : public ::testing::Test
{
protected:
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

QString vxcamErrorsOf(const Result& r)
{
    return r.vxcamErrors().join(QLatin1Char('\n'));
}

QString describe(const Result& r)
{
    return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3").arg(r.exitCode).arg(r.out, r.err);
}

TEST_F(VxcamGrab, SavedPngLoadsBackWithTheBoardsSizeAndDepth)
{
    struct Case {
        int bits;
        QImage::Format format;
    };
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
        ASSERT_FALSE(image.isNull()) << c.bits << " bits";
        EXPECT_EQ(image.size(), QSize(64, 48)) << c.bits << " bits";
        EXPECT_EQ(image.format(), c.format) << c.bits << " bits";
        if (c.format == QImage::Format_Grayscale16) {
            // The default levels of deep samples: the frame's own range, black to white.
            uint16_t brightest = 0;
            for (int y = 1; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    brightest = std::max(brightest, reinterpret_cast<const uint16_t*>(image.constScanLine(y))[x]);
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
    const Case cases[] = {{"last.jpg", QByteArray("\xff\xd8\xff")}, {"last.bmp", QByteArray("BM")},
                          {"last.PNG", QByteArray("\x89PNG")}};
    for (const Case& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        const Result r = vxcam({QStringLiteral("grab"), QStringLiteral("--sim"), QStringLiteral("width=32 height=16 fps=200"),
                                QStringLiteral("--frames"), QStringLiteral("2"), QStringLiteral("--save"), path});
        ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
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
    const QByteArray header("P5\n32 4\n4095\n");
    EXPECT_TRUE(bytes.startsWith(header));
    EXPECT_EQ(bytes.size(), header.size() + 32 * 4 * 2);
}

TEST_F(VxcamGrab, OffsetTestFrameIsReconnectedAndCountedThenFramesFlow)
{
    const Result r = vxcam({QStringLiteral("grab"), QStringLiteral("--sim"),
                            QStringLiteral("width=64 height=48 bits=8 fps=200 offset=1"), QStringLiteral("--test-mode"),
                            QStringLiteral("--frames"), QStringLiteral("10")});
    ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("will reconnect again."))) << describe(r).toStdString();
    EXPECT_TRUE(r.out.contains(QRegularExpression(QStringLiteral("reconnects seen +1\n")))) << describe(r).toStdString();
    EXPECT_TRUE(r.out.contains(QRegularExpression(QStringLiteral("frames delivered +10 of 10 asked"))));
    // After the test the camera sends its stamped normal image.
    EXPECT_TRUE(r.out.contains(QRegularExpression(QStringLiteral("latency +p50 [0-9.]+ ms"))))
        << describe(r).toStdString();
}

TEST_F(VxcamGrab, SaveEveryWritesEveryNthFrameUnderItsNumber)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("frames"));
    const Result r = vxcam({QStringLiteral("grab"), QStringLiteral("--sim"), QStringLiteral("width=40 height=30 fps=200"),
                            QStringLiteral("--frames"), QStringLiteral("12"), QStringLiteral("--save-every"),
                            QStringLiteral("4"), folder});
    ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, QStringList({QStringLiteral("frame_000004.png"), QStringLiteral("frame_000008.png"),
                                  QStringLiteral("frame_000012.png")}));
    EXPECT_EQ(QImage(QDir(folder).filePath(QStringLiteral("frame_000008.png"))).size(), QSize(40, 30));
}

TEST_F(VxcamSnap, EachSingleFrameIsSavedUnderItsOwnName)
{
    QTemporaryDir dir;
    const Result r = vxcam({QStringLiteral("snap"), QStringLiteral("--sim"), QStringLiteral("width=48 height=32 fps=200"),
                            QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--save"),
                            dir.filePath(QStringLiteral("snap.png"))});
    ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
    for (const char* name : {"snap_001.png", "snap_002.png"}) {
        const QImage image(dir.filePath(QLatin1String(name)));
        EXPECT_EQ(image.size(), QSize(48, 32)) << name;
        EXPECT_EQ(image.format(), QImage::Format_Grayscale8) << name;
    }
    EXPECT_EQ(r.out.count(QRegularExpression(QStringLiteral("^snap [12] "), QRegularExpression::MultilineOption)), 2)
        << describe(r).toStdString();
}

TEST_F(VxcamSerial, RepliesAreTheSimulatedCamerasAndStatusIsZero)
{
    const Result r = vxcam({QStringLiteral("serial"), QStringLiteral("S=2\\r"), QStringLiteral("S?")});
    ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << describe(r).toStdString();
    EXPECT_TRUE(lines[0].contains(QRegularExpression(QStringLiteral("^S=2\\\\r +-> +OK\\\\r +\\(status 0\\)$")))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QRegularExpression(QStringLiteral("^S\\?\\\\r +-> +2\\\\r +\\(status 0\\)$")))) << lines[1].toStdString();
}

// Status 0 is the line's: the reply is the camera's verdict, and a no, a cut
// reply or silence is marked and fails the run.
TEST_F(VxcamSerial, RefusalsCutRepliesAndSilenceAreMarkedAndFailTheRun)
{
    const Result r = vxcam({QStringLiteral("serial"), QStringLiteral("X=1234567890123"), QStringLiteral("X?"),
                            QStringLiteral("bogus")});
    EXPECT_EQ(r.exitCode, 1) << describe(r).toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << describe(r).toStdString();
    EXPECT_TRUE(lines[1].contains(QRegularExpression(QStringLiteral("-> +1234 +\\(status 0\\) +cut: the module reads 4 bytes"))))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(QRegularExpression(QStringLiteral("-> +ER\\\\r +\\(status 0\\) +not OK or a value: the camera refused it"))))
        << lines[2].toStdString();
    EXPECT_EQ(r.vxcamErrors(), QStringList{QStringLiteral("vxcam: serial: of 3 texts, the camera refused 1")}) << describe(r).toStdString();

    const Result silent = vxcam({QStringLiteral("serial"), QStringLiteral("--sim"), QStringLiteral("serial=silent"),
                                 QStringLiteral("S?")});
    EXPECT_EQ(silent.exitCode, 1) << describe(silent).toStdString();
    EXPECT_TRUE(silent.out.contains(QStringLiteral("(no reply within 100 ms)  (status 0)"))) << describe(silent).toStdString();
}

TEST_F(VxcamInfo, ListsVersionLineExportsKindsFormatsAndBoards)
{
    const Result r = vxcam({QStringLiteral("info"), QStringLiteral("--sim"), QStringLiteral("boards=2 width=320")});
    ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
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
    const QString notLibrary = dir.filePath(QStringLiteral("notalibrary.so"));
    {
        QFile file(notLibrary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a library\n");
    }
    struct Case {
        QStringList arguments;
        int exitCode;
        QString message;
    };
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
        {{QStringLiteral("snap"), QStringLiteral("--trigger-mode"), QStringLiteral("-1"), QStringLiteral("--save"),
          dir.filePath(QStringLiteral("s.png"))}, 2, QStringLiteral("--trigger-mode: '-1' is not")},
        {{QStringLiteral("serial"), QStringLiteral("keep \\q")}, 2, QStringLiteral("unknown escape \\q")},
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
        ASSERT_EQ(errors.size(), 1) << what;
        EXPECT_TRUE(errors.first().contains(c.message)) << what;
    }
}

// An output that cannot be written is refused before the module is loaded:
// no camera is opened for a run whose result would be lost.
TEST_F(VxcamErrors, UnwritableOutputsAreRefusedBeforeTheCameraOpens)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plain-file"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("old"))));
    {
        QFile index(dir.filePath(QStringLiteral("old/index.csv")));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    }
    struct Case {
        QStringList arguments;
        QString message;
    };
    const Case cases[] = {
        {{QStringLiteral("--save"), QStringLiteral("/nonexistent/x.png")}, QStringLiteral("--save: cannot write /nonexistent/x.png")},
        {{QStringLiteral("--save"), dir.filePath(QStringLiteral("x.xyz"))}, QStringLiteral("no image writer for .xyz (can write ")},
        {{QStringLiteral("--save"), dir.filePath(QStringLiteral("x"))}, QStringLiteral("has no file suffix")},
        {{QStringLiteral("--save-every"), QStringLiteral("2"), file}, QStringLiteral("--save-every: ")},
        {{QStringLiteral("--record"), file}, QStringLiteral("--record: ")},
        {{QStringLiteral("--record"), dir.filePath(QStringLiteral("old"))}, QStringLiteral("already holds a recording")},
        {{QStringLiteral("--csv"), QStringLiteral("/nonexistent/f.csv")}, QStringLiteral("--csv: cannot write")},
    };
    for (const Case& c : cases) {
        QStringList arguments{QStringLiteral("grab"), QStringLiteral("--frames"), QStringLiteral("5")};
        arguments << c.arguments;
        const Result r = vxcam(arguments);
        const std::string what = arguments.join(QLatin1Char(' ')).toStdString() + "\n" + describe(r).toStdString();
        EXPECT_EQ(r.exitCode, 2) << what;
        ASSERT_EQ(r.vxcamErrors().size(), 1) << what;
        EXPECT_TRUE(r.vxcamErrors().first().contains(c.message)) << what;
        EXPECT_FALSE(r.err.contains(QStringLiteral("module:"))) << "a camera was created: " << what;
        EXPECT_TRUE(r.out.isEmpty()) << what;
    }
    const QString formats = vxcamErrorsOf(vxcam({QStringLiteral("grab"), QStringLiteral("--save"), dir.filePath(QStringLiteral("x.xyz"))}));
    for (const char* format : {"bmp", "jpg", "pgm", "png"})
        EXPECT_TRUE(formats.contains(QLatin1String(format))) << format << " missing from " << formats.toStdString();
}

// A camera file the driver cannot read stops the run before a camera is
// made, as --sim with the same text does, instead of running on defaults.
TEST_F(VxcamErrors, RefusedFgsimConfigFailsEveryCommandWithTheDriversReason)
{
    QProcessEnvironment environment = cleanEnvironment();
    environment.insert(QStringLiteral("FGSIM_CONFIG"), QStringLiteral("widht=100"));
    const QStringList commands[] = {
        {QStringLiteral("grab"), QStringLiteral("--frames"), QStringLiteral("1")},
        {QStringLiteral("info")},
        {QStringLiteral("list")},
        {QStringLiteral("serial"), QStringLiteral("S?")},
    };
    const Result sim = vxcam({QStringLiteral("grab"), QStringLiteral("--sim"), QStringLiteral("widht=100")});
    ASSERT_EQ(sim.exitCode, 2) << describe(sim).toStdString();
    for (const QStringList& arguments : commands) {
        const Result r = runProgram(QStringLiteral(VXCAM_TOOL_PATH), arguments, environment);
        const std::string what = arguments.join(QLatin1Char(' ')).toStdString() + "\n" + describe(r).toStdString();
        EXPECT_EQ(r.exitCode, 2) << what;
        ASSERT_EQ(r.vxcamErrors().size(), 1) << what;
        EXPECT_TRUE(r.vxcamErrors().first().startsWith(QStringLiteral("vxcam: FGSIM_CONFIG: "))) << what;
        EXPECT_TRUE(r.vxcamErrors().first().contains(QStringLiteral("widht"))) << "the driver's reason: " << what;
        EXPECT_FALSE(r.err.contains(QStringLiteral("module:"))) << "a camera was made: " << what;
        EXPECT_FALSE(r.out.contains(QStringLiteral("frames delivered"))) << what;
    }
}

TEST_F(VxcamErrors, VxcamModuleNamesTheModuleAndAMissingOneIsAnError)
{
    QTemporaryDir dir;
    const QString copy = copyWithoutModule(dir);
    ASSERT_FALSE(copy.isEmpty());
    QProcessEnvironment environment = namingTheModule();
    const Result found = runProgram(copy, {QStringLiteral("info")}, environment);
    EXPECT_EQ(found.exitCode, 0) << describe(found).toStdString();
    EXPECT_TRUE(found.out.contains(QFileInfo(QStringLiteral(VXCAM_MODULE_PATH)).absoluteFilePath())) << describe(found).toStdString();

    environment.insert(QStringLiteral("VXCAM_MODULE"), dir.filePath(QStringLiteral("gone.so")));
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
    const Result r = vxcam({QStringLiteral("grab"), QStringLiteral("--sim"), QStringLiteral("width=40 height=30 bits=12 fps=200"),
                            QStringLiteral("--frames"), QStringLiteral("12"), QStringLiteral("--record"), rec});
    ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
    EXPECT_TRUE(r.out.contains(QRegularExpression(QStringLiteral("recorded +12 frames into ")))) << describe(r).toStdString();
    QFile index(QDir(rec).filePath(QStringLiteral("index.csv")));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromLatin1(index.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 13);
    EXPECT_EQ(rows[0], QStringLiteral("frame,sequence,produced_ns,arrived_ns,width,height,bits,offset,bytes"));
    for (int i = 1; i < rows.size(); ++i) {
        const QStringList f = rows[i].split(QLatin1Char(','));
        ASSERT_EQ(f.size(), 9) << rows[i].toStdString();
        EXPECT_EQ(f[0].toInt(), i);
        EXPECT_EQ(f[1].toLongLong(), rows[1].split(QLatin1Char(','))[1].toLongLong() + i - 1) << "sequence in order";
        EXPECT_EQ(f[4] + f[5] + f[6], QStringLiteral("403012"));
        EXPECT_EQ(f[7].toLongLong(), (i - 1) * 40 * 30 * 2);
    }
    EXPECT_EQ(QFileInfo(QDir(rec).filePath(QStringLiteral("frames.raw"))).size(), 12 * 40 * 30 * 2);

    const QString pictures = dir.filePath(QStringLiteral("pictures"));
    const Result c = vxcam({QStringLiteral("convert"), rec, QStringLiteral("--out"), pictures, QStringLiteral("--every"),
                            QStringLiteral("4"), QStringLiteral("--format"), QStringLiteral("png")});
    ASSERT_EQ(c.exitCode, 0) << describe(c).toStdString();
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
    uint64_t previousSequence = 0;
    for (int i = 1; i < rows.size(); ++i) {
        const QStringList f = rows[i].split(QLatin1Char(','));
        ASSERT_EQ(f.size(), 8) << rows[i].toStdString();
        EXPECT_EQ(f[0].toInt(), i);
        bool ok = false;
        const uint64_t sequence = f[2].toULongLong(&ok);
        ASSERT_TRUE(ok) << rows[i].toStdString();
        const qlonglong produced = f[3].toLongLong();
        const qlonglong arrived = f[4].toLongLong();
        EXPECT_GE(arrived, produced) << rows[i].toStdString();
        EXPECT_NEAR(f[5].toDouble(), (arrived - produced) / 1e6, 0.001) << rows[i].toStdString();
        // The board may lose a frame under load; the gap column says so.
        if (i > 1) {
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
    environment.insert(QStringLiteral("VXCAM_TEST_WRITE_DELAY_MS"), QStringLiteral("500"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setReadChannel(QProcess::StandardError);
    process.start(QStringLiteral(VXCAM_TOOL_PATH),
                  {QStringLiteral("grab"), QStringLiteral("--sim"), QStringLiteral("width=32 height=8 fps=200"),
                   QStringLiteral("--record"), rec, QStringLiteral("--progress")});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray err;
    auto waitFor = [&](const char* text) {
        while (!err.contains(text)) {
            if (!process.waitForReadyRead(60000))
                return false;
            err += process.readAllStandardError();
        }
        return true;
    };
    ASSERT_TRUE(waitFor("frames ")) << "no progress line: " << err.toStdString();
    ASSERT_EQ(::kill(pid_t(process.processId()), SIGINT), 0);
    ASSERT_TRUE(waitFor("Ctrl-C cuts this short")) << err.toStdString();
    // A second of writing goes by (its progress line) before the cut.
    ASSERT_TRUE(waitFor("writing: ")) << err.toStdString();
    ASSERT_EQ(::kill(pid_t(process.processId()), SIGINT), 0);
    ASSERT_TRUE(process.waitForFinished(60000));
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
    EXPECT_GT(stop.captured(2).toInt(), 1) << "the writer had finished before the camera stopped: " << what;

    const QRegularExpressionMatch delivered = QRegularExpression(QStringLiteral("frames delivered +([0-9]+) ")).match(out);
    const QRegularExpressionMatch recorded =
        QRegularExpression(QStringLiteral("recorded +([0-9]+) frames into .*; ([0-9]+) not written: cut short")).match(out);
    ASSERT_TRUE(delivered.hasMatch() && recorded.hasMatch()) << what;
    EXPECT_EQ(recorded.captured(1).toInt() + recorded.captured(2).toInt(), delivered.captured(1).toInt()) << what;
    EXPECT_TRUE(err.contains(QByteArray("vxcam: writing cut short: ") + recorded.captured(2).toLatin1() + " frames not written"))
        << what;
    QFile index(QDir(rec).filePath(QStringLiteral("index.csv")));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    EXPECT_EQ(index.readAll().count('\n'), recorded.captured(1).toInt() + 1) << "one row per frame written";
}
#endif

TEST_F(VxcamList, EachBoardWithItsGeometrySerialPortAndSimulatedRate)
{
    const Result r = vxcam({QStringLiteral("list"), QStringLiteral("--sim"), QStringLiteral("boards=2 width=320 bits=10 fps=50")});
    ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("boards of type 0: 2"))) << describe(r).toStdString();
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
    const QProcessEnvironment environment = namingTheModule();
    struct Case {
        QStringList arguments;
        int exitCode;
        QString starts;
        QString contains;
    };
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
    if (!QFileInfo::exists(tool.dir().filePath(QStringLiteral("vxbench") + (tool.suffix().isEmpty() ? QString() : QStringLiteral(".exe")))))
        GTEST_SKIP() << "this build has no vxbench (VXCAM_BUILD_BENCH=OFF or no Google Benchmark)";
    const Result r = vxcam({QStringLiteral("bench"), QStringLiteral("--only"), QStringLiteral("registry"),
                            QStringLiteral("--scale"), QStringLiteral("0.01")});
    ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("\nvxbench: "))) << describe(r).toStdString();
    EXPECT_TRUE(r.out.contains(QRegularExpression(QStringLiteral("^registry\\.1\\.ns +"), QRegularExpression::MultilineOption)))
        << describe(r).toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("circular"))) << "a case not asked for ran: " << describe(r).toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("bench: registry ..."))) << describe(r).toStdString();

    const Result none = vxcam({QStringLiteral("bench"), QStringLiteral("--only"), QStringLiteral("no-such-case")});
    EXPECT_EQ(none.exitCode, 2) << describe(none).toStdString();
    EXPECT_EQ(none.vxcamErrors(), QStringList{QStringLiteral("vxcam: no case matches --only 'no-such-case'")});
}

TEST_F(VxcamHelp, EveryCommandNamesItselfAndQtsOwnOptionsStayHidden)
{
    const Result top = vxcam({QStringLiteral("--help")});
    ASSERT_EQ(top.exitCode, 0);
    for (const char* word : {"--version", "VXCAM_MODULE", "grab", "snap", "serial", "list", "info", "convert", "bench"})
        EXPECT_TRUE(top.out.contains(QLatin1String(word))) << word << "\n" << top.out.toStdString();
    for (const char* command : {"grab", "snap", "serial", "list", "info", "convert", "bench"}) {
        const Result r = vxcam({QLatin1String(command), QStringLiteral("--help")});
        EXPECT_EQ(r.exitCode, 0) << command;
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("Usage: vxcam %1 ").arg(QLatin1String(command)))) << r.out.toStdString();
        EXPECT_FALSE(r.out.contains(QStringLiteral("help-all"))) << command;
        const Result all = vxcam({QLatin1String(command), QStringLiteral("--help-all")});
        EXPECT_EQ(all.exitCode, 2) << command << ": --help-all is Qt's, not vxcam's";
    }
    const Result version = vxcam({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("vxcam 2."))) << version.out.toStdString();
}

}  // namespace
