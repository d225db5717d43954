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

Result runProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("FGSIM_CONFIG"));  // every setting comes from --sim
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
    const Result r = vxcam({QStringLiteral("serial"), QStringLiteral("S=2\\r"), QStringLiteral("S?"),
                            QStringLiteral("bogus")});
    ASSERT_EQ(r.exitCode, 0) << describe(r).toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << describe(r).toStdString();
    EXPECT_TRUE(lines[0].contains(QRegularExpression(QStringLiteral("^S=2\\\\r +-> +OK\\\\r +\\(status 0\\)$")))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QRegularExpression(QStringLiteral("^S\\?\\\\r +-> +2\\\\r +\\(status 0\\)$")))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(QRegularExpression(QStringLiteral("^bogus\\\\r +-> +ER\\\\r ")))) << lines[2].toStdString();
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

TEST_F(VxcamErrors, NoModuleBesideTheProgramIsReportedWithWhereItLooked)
{
    QTemporaryDir dir;
    const QFileInfo tool(QStringLiteral(VXCAM_TOOL_PATH));
    const QString copy = dir.filePath(QStringLiteral("bin/") + tool.fileName());
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("bin"))));
    ASSERT_TRUE(QFile::copy(tool.filePath(), copy));
#if defined(_WIN32)
    // Windows finds a program's own DLLs beside it (fgsim's here); without them it would not start.
    for (const QFileInfo& dll : tool.dir().entryInfoList({QStringLiteral("*.dll")}, QDir::Files))
        ASSERT_TRUE(QFile::copy(dll.filePath(), dir.filePath(QStringLiteral("bin/") + dll.fileName())));
#endif
    const Result r = runProgram(copy, {QStringLiteral("info")});
    EXPECT_EQ(r.exitCode, 3) << describe(r).toStdString();
    const QStringList errors = r.vxcamErrors();
    ASSERT_EQ(errors.size(), 1) << describe(r).toStdString();
    EXPECT_TRUE(errors.first().contains(QStringLiteral("camera module not found")));
    EXPECT_TRUE(errors.first().contains(QStringLiteral("--module PATH")));
}

}  // namespace
