// vxview as a user runs it: the screenshot run, and a clear line and exit code
// for every bad option.
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Starts the built vxview as a separate process for each case and judges it from outside: by exit
// code, by the text on stderr or stdout, and by the image it saved. An environment is made first,
// offscreen() for a window without a screen or noDisplay() for none at all; vxview() then runs the
// program to its end and fills a Run, and ownLine() picks the program's own message out of stderr.
// The exit code of a Run stays -1 until a normal exit replaces it, so a crash or a hang matches no
// expected code.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Builds on the caller's environment so that library paths and the like survive, then fixes what
// would change the result: the platform, the module under test, and any simulator settings left in
// the shell.
QProcessEnvironment offscreen()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VXCAM_MODULE"), QStringLiteral(VXCAM_MODULE_PATH));
    environment.remove(QStringLiteral("FGSIM_CONFIG"));
    return environment;
}

// No display of any kind, and no platform named.
QProcessEnvironment noDisplay()
{
    // Starts from offscreen() to keep the module path and the cleared simulator settings, and
    // takes away only what could name a display.
    QProcessEnvironment environment = offscreen();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QLatin1String(name));
    return environment;
}

// Blocks until the program ends, for two minutes at most. On a timeout, or if the program cannot
// be started, the returned Run has the code -1 and empty texts.
Run vxview(const QStringList& arguments, const QProcessEnvironment& environment = offscreen())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VXVIEW_PATH), arguments);
    Run run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        // kill() only asks for the end; this wait makes sure the process is gone before the
        // QProcess is destroyed.
        process.waitForFinished();
        return run;
    }
    // exitCode() means nothing after a crash, so a crash is reported as -1 and cannot pass for a
    // real code.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// vxview's own line on stderr (Qt may note things about the platform before it).
QString ownLine(const QString& err)
{
    // Gives the first such line, or a null string when the program said nothing of its own.
    for (const QString& line : err.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("vxview: ")))
            return line;
    }
    return QString();
}

}  // namespace

// Qt Test runs each private slot as a test and takes the rows for a slot from the one with the
// same name plus _data, so the two must be renamed together.
class VxviewCli : public QObject
{
    Q_OBJECT
private slots:
    void screenshotOfTwoBoardsOneAfterItsReconnectIsSaved();
    void screenshotStillSavedWhenACameraFailsButTheExitSaysSo();
    void badOptionsAreRefusedWithTheirReason_data();
    void badOptionsAreRefusedWithTheirReason();
    void missingModuleExitsThreeNamingTheFile();
    void helpAndVersionNeedNoDisplay();
    void qtsOwnOptionsAreTaken();
    void noDisplayIsSaidWithExitTwo_data();
    void noDisplayIsSaidWithExitTwo();
};

void VxviewCli::screenshotOfTwoBoardsOneAfterItsReconnectIsSaved()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("view.png"));
    // Both boards get the offset test pattern, but only board 1 is in test mode, so cam1 has to
    // reconnect and cam0 must not. The 1.5 seconds have to cover that reconnect before the picture
    // is taken.
    const Run run = vxview({QStringLiteral("--board"), QStringLiteral("0"), QStringLiteral("--board"), QStringLiteral("1"),
                            QStringLiteral("--test-board"), QStringLiteral("1"), QStringLiteral("--sim"),
                            QStringLiteral("offset=1 fps=100 journal=off"), QStringLiteral("--screenshot"), path,
                            QStringLiteral("--seconds"), QStringLiteral("1.5")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("\"cam1\"  went wrong. will reconnect again.")), qPrintable(run.err));
    QVERIFY(!run.err.contains(QStringLiteral("\"cam0\"  went wrong.")));
    QImage image(path);
    QVERIFY(!image.isNull());
    // The content of the picture is not compared, only that it loads and has at least the size of
    // a usable window.
    QVERIFY(image.width() >= 800 && image.height() >= 600);
}

void VxviewCli::screenshotStillSavedWhenACameraFailsButTheExitSaysSo()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("view.png"));
    // Board 9 is within the 0 to 255 the option accepts but beyond the two simulated boards. It
    // therefore fails on opening, with exit code 1, and not as a bad option with 2.
    const Run run = vxview({QStringLiteral("--board"), QStringLiteral("0"), QStringLiteral("--board"), QStringLiteral("9"),
                            QStringLiteral("--sim"), QStringLiteral("boards=2"), QStringLiteral("--screenshot"), path,
                            QStringLiteral("--seconds"), QStringLiteral("0.5")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("BiBrdOpen failed for camera  \"cam9\"")), qPrintable(run.err));
    QVERIFY(!QImage(path).isNull());
}

void VxviewCli::badOptionsAreRefusedWithTheirReason_data()
{
    // The column names and types must match the QFETCH lines of the test. Each line is compared as
    // a beginning only, so some rows stop before the closing hint.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");
    QTest::newRow("board") << QStringList{"--board", "x"}
                           << "vxview: --board: 'x' is not a whole number from 0 to 255 (see vxview --help)";
    QTest::newRow("board twice") << QStringList{"--board", "1", "--board", "1"}
                                 << "vxview: --board: board 1 is given twice (see vxview --help)";
    QTest::newRow("test board not shown") << QStringList{"--board", "1", "--test-board", "2"}
                                          << "vxview: --test-board: board 2 is not one of the boards shown (--board) "
                                             "(see vxview --help)";
    // Board 1 keeps its default name cam1, so giving cam1 to board 0 makes two cameras share it.
    QTest::newRow("names clash") << QStringList{"--board", "0", "--board", "1", "--name", "cam1"}
                                 << "vxview: --name: 'cam1' is empty or names two cameras (see vxview --help)";
    QTest::newRow("trigger mode 4") << QStringList{"--trigger-mode", "4"}
                                    << "vxview: --trigger-mode: '4' is not 0, 1, 2 or 3";
    QTest::newRow("trigger mode") << QStringList{"--trigger-mode", "5"}
                                  << "vxview: --trigger-mode: '5' is not 0, 1, 2 or 3 (1 sends M=1, 2 and 3 send "
                                     "M=0, 0 nothing) (see vxview --help)";
    // Both numbers are valid on their own; it is their order that is refused.
    QTest::newRow("levels") << QStringList{"--levels", "9:3"}
                            << "vxview: --levels: '9:3' is not auto, full or MIN:MAX (whole numbers, MIN below MAX) "
                               "(see vxview --help)";
    QTest::newRow("seconds") << QStringList{"--seconds", "0"}
                             << "vxview: --seconds: '0' is not a number from 0.001 to 86400 (see vxview --help)";
    QTest::newRow("seconds inf") << QStringList{"--seconds", "inf"}
                                 << "vxview: --seconds: 'inf' is not a number from 0.001 to 86400";
    // Qt takes this option itself, but vxview has to notice the missing value and say so in its
    // own words.
    QTest::newRow("Qt option without its value") << QStringList{"-style"} << "vxview: -style needs a value (a Qt option)";
    QTest::newRow("screenshot format") << QStringList{"--screenshot", "out.tiffy"}
                                       << "vxview: --screenshot: out.tiffy: no image writer for .tiffy";
    QTest::newRow("unknown option") << QStringList{"--frames", "3"}
                                    << "vxview: Unknown option 'frames'. (see vxview --help)";
    // The time limit lets the run end by itself should the misspelt key be accepted.
    QTest::newRow("sim") << QStringList{"--sim", "widht=3", "--seconds", "1"} << "vxview: --sim: unknown key 'widht'";
}

void VxviewCli::badOptionsAreRefusedWithTheirReason()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    const Run run = vxview(arguments);
    QCOMPARE(run.exitCode, 2);
    // The whole of stderr is shown on a failure, since ownLine() may have found nothing.
    QVERIFY2(ownLine(run.err).startsWith(line), qPrintable(run.err));
}

void VxviewCli::missingModuleExitsThreeNamingTheFile()
{
    // The environment from offscreen() names a module that exists, so this also shows that
    // --module wins over VXCAM_MODULE.
    const Run run = vxview({QStringLiteral("--module"), QStringLiteral("/opt/none/vxCam_110d.so")});
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(ownLine(run.err), QStringLiteral("vxview: camera module /opt/none/vxCam_110d.so does not exist"));
}

void VxviewCli::helpAndVersionNeedNoDisplay()
{
    // One QProcess serves both runs, which works because the first is waited for before the second
    // starts. No platform is named here, so a program that opened its window before reading the
    // options would fail on Linux.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VXVIEW_PATH), {QStringLiteral("--help")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QString help = QString::fromLocal8Bit(process.readAllStandardOutput());
    QVERIFY(help.startsWith(QStringLiteral("Usage: vxview")));
    // The levels apply to every sample depth, not to deep samples only.
    QVERIFY2(help.contains(QStringLiteral("--levels L           how samples become grey, for every board")), qPrintable(help));
    QVERIFY2(!help.contains(QStringLiteral("for samples deeper than 8 bits")), qPrintable(help));
    process.start(QStringLiteral(VXVIEW_PATH), {QStringLiteral("--version")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(QString::fromLocal8Bit(process.readAllStandardOutput()).startsWith(QStringLiteral("vxview ")));
}

// -platform, -style and -qwindowgeometry are QApplication's: vxview lets them through.
void VxviewCli::qtsOwnOptionsAreTaken()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("view.png"));
    // With no display in the environment, the window can open only if -platform reaches Qt.
    const Run run = vxview({QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-style"),
                            QStringLiteral("fusion"), QStringLiteral("-qwindowgeometry"), QStringLiteral("1000x700+0+0"),
                            QStringLiteral("--sim"), QStringLiteral("fps=100"), QStringLiteral("--screenshot"), path,
                            QStringLiteral("--seconds"), QStringLiteral("0.3")},
                           noDisplay());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // The picture has exactly the size asked for in -qwindowgeometry, which shows that this option
    // got through as well.
    QCOMPARE(QImage(path).size(), QSize(1000, 700));
}

void VxviewCli::noDisplayIsSaidWithExitTwo_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("line");
    // The empty string stands for leaving DISPLAY unset, and only this row expects the reason
    // after the colon.
    QTest::newRow("no DISPLAY") << QString() << "vxview: no display to show the window on: DISPLAY is not set";
    // A display named but not there: Qt's own start fails, and vxview says so instead of aborting.
    QTest::newRow("DISPLAY not reachable") << ":987" << "vxview: no display to show the window on";
}

void VxviewCli::noDisplayIsSaidWithExitTwo()
{
#if defined(_WIN32) || defined(__APPLE__)
    // These platforms need no DISPLAY, so taking the variable away would not stop the window from
    // opening.
    QSKIP("the desktop is the display here");
#endif
    QFETCH(QString, display);
    QFETCH(QString, line);
    QProcessEnvironment environment = noDisplay();
    // The variable is inserted only when there is a value, because an empty DISPLAY is not the
    // same as none.
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    // The time limit ends the run after a second if a display is found after all, and the exit
    // code check then fails quickly.
    const Run run = vxview({QStringLiteral("--seconds"), QStringLiteral("1")}, environment);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(ownLine(run.err).startsWith(line), qPrintable(run.err));
}

// The test process itself creates no GUI application, so it runs on a machine without a display;
// loading a QImage needs none. The moc include below is required because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(VxviewCli)
#include "vxview_cli_test.moc"
