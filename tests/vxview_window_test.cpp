// The window with the module loaded as vxview loads it: tiles per board,
// frames and counters, a camera that fails, the serial console, the log panel,
// and closing while streaming, during a reconnect and while recording.
#include <QLineEdit>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <mutex>
#include <thread>

#include "cameratile.h"
#include "fgsim/control.h"
#include "imageview.h"
#include "loghub.h"
#include "logpanel.h"
#include "mainwindow.h"
#include "serialconsole.h"
#include "vxcamera/moduleloader.h"

using vxview::CameraTile;
using vxview::MainWindow;
using vxview::TileConfig;

namespace {

// Every line Qt logs, as the handler in place before the view's sees it.
std::mutex g_linesLock;
QStringList g_lines;

void capture(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard<std::mutex> lock(g_linesLock);
    g_lines.append(message);
}

int linesContaining(const QString& part)
{
    std::lock_guard<std::mutex> lock(g_linesLock);
    int n = 0;
    for (const QString& line : g_lines)
        n += line.contains(part) ? 1 : 0;
    return n;
}

TileConfig tileFor(int board, const QString& name = QString(), bool testMode = false)
{
    TileConfig config;
    config.board = board;
    config.name = name.isEmpty() ? QStringLiteral("cam%1").arg(board) : name;
    config.testMode = testMode;
    return config;
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Asks board `board` for n frames and waits until they were delivered.
bool frames(int board, int n)
{
    fgsim::requestFrames(board, n);
    return fgsim::waitFrames(board);
}

Q_LOGGING_CATEGORY(otherCategory, "vxview.test.other")

}  // namespace

class VxviewWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void framesReachTheViewAndTheCountersMove();
    void oneTilePerBoardEachStreamingItsOwnBoard();
    void boardThatFailsToOpenShowsWhyAndTheOthersGoOn();
    void testPatternAskedThroughTheConsoleGivesItsHistogram();
    void framesWithoutAStampShowGapsAndLatencyAsNotMeasured();
    void serialConsoleShowsReplyStatusAndKeepsHistory();
    void logPanelMarksWarningsFoldsRepeatsAndChainsToTheHandlerBefore();
    void closingWindowWhileFreeRunningEndsCleanly();
    void closingOneTileWhileStreamingLeavesTheOtherStreaming();
    void closingDuringReconnectDeletesTheCameraBeforeTheReconnectRuns();
    void reconnectIsCountedAndStreamingGoesOnAfterIt();
    void closingWhileRecordingDrainsOrCutsAndKeepsTheRecordingWhole_data();
    void closingWhileRecordingDrainsOrCutsAndKeepsTheRecordingWhole();
    void stoppedRecordingHoldsEveryFrameGivenInOrder();

private:
    MainWindow* makeWindow(const QList<TileConfig>& tiles);

    vxcamera::ModuleLoader m_module;
    std::unique_ptr<MainWindow> m_window;
};

void VxviewWindow::initTestCase()
{
    qInstallMessageHandler(&capture);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    vxview::LogHub::instance().install();
    QVERIFY2(m_module.loadFile(QStringLiteral(VXCAM_MODULE_PATH)), qPrintable(m_module.errorString()));
}

void VxviewWindow::init()
{
    fgsim::reset();
    fgsim::setJournalEnabled(false);
    QVERIFY(fgsim::configure("boards=4 width=64 height=48 fps=manual"));
    std::lock_guard<std::mutex> lock(g_linesLock);
    g_lines.clear();
}

void VxviewWindow::cleanup()
{
    m_window.reset();
    settle();
    QCOMPARE(fgsim::openBoardHandles(), 0);
    QVERIFY(fgsim::waitAcquisitionThreadsEnded(std::chrono::seconds(10)));
}

MainWindow* VxviewWindow::makeWindow(const QList<TileConfig>& tiles)
{
    m_window = std::make_unique<MainWindow>(tiles, m_module.create(), m_module.destroy());
    m_window->resize(900, 700);
    m_window->show();
    return m_window.get();
}

void VxviewWindow::framesReachTheViewAndTheCountersMove()
{
    MainWindow* window = makeWindow({tileFor(0)});
    CameraTile* tile = window->tile(QStringLiteral("cam0"));
    QVERIFY(window->startAll());
    QVERIFY(frames(0, 5));
    QCOMPARE(tile->feed().totals().frames, uint64_t(5));
    tile->refresh();
    QVERIFY(!tile->shownFrame().empty());
    QCOMPARE(tile->shownFrame().info.width, 64);
    QCOMPARE(tile->shownFrame().info.height, 48);
    QVERIFY(tile->picture().valid());
    QCOMPARE(tile->imageView()->image().size(), QSize(64, 48));
    tile->second();
    QVERIFY2(tile->countersText().contains(QStringLiteral("(frames 5, lost 0, gaps 0)")), qPrintable(tile->countersText()));
    QVERIFY2(tile->countersText().contains(QStringLiteral("latency p50")), qPrintable(tile->countersText()));
    QVERIFY2(tile->stateText().startsWith(QStringLiteral("opened yes  started yes  reconnects 0")),
             qPrintable(tile->stateText()));
    QVERIFY(frames(0, 3));
    tile->second();
    QVERIFY2(tile->countersText().contains(QStringLiteral("(frames 8,")), qPrintable(tile->countersText()));
    // Another frame is shown once the display asked again.
    const uint32_t before = tile->shownFrame().info.sequence;
    tile->refresh();
    QVERIFY(frames(0, 1));
    tile->refresh();
    QVERIFY(tile->shownFrame().info.sequence > before);
}

void VxviewWindow::oneTilePerBoardEachStreamingItsOwnBoard()
{
    MainWindow* window = makeWindow({tileFor(1, QStringLiteral("left")), tileFor(3, QStringLiteral("right"))});
    QCOMPARE(window->tiles().size(), 2);
    CameraTile* left = window->tile(QStringLiteral("left"));
    CameraTile* right = window->tile(QStringLiteral("right"));
    QVERIFY(left != nullptr && right != nullptr);
    QCOMPARE(left->camera()->pOption->nBoardNumber, 1);
    QCOMPARE(right->camera()->pOption->nBoardNumber, 3);
    QVERIFY(window->startAll());
    QCOMPARE(fgsim::openBoardHandles(), 2);
    QVERIFY(frames(1, 4));
    QVERIFY(frames(3, 2));
    QCOMPARE(left->feed().totals().frames, uint64_t(4));
    QCOMPARE(right->feed().totals().frames, uint64_t(2));
    QCOMPARE(fgsim::counters(0).produced, uint64_t(0));
    QCOMPARE(fgsim::counters(2).produced, uint64_t(0));
}

void VxviewWindow::boardThatFailsToOpenShowsWhyAndTheOthersGoOn()
{
    MainWindow* window = makeWindow({tileFor(7), tileFor(0)});
    QVERIFY(!window->startAll());
    CameraTile* bad = window->tile(QStringLiteral("cam7"));
    QVERIFY2(bad->error().startsWith(QStringLiteral("open failed: ")), qPrintable(bad->error()));
    QVERIFY2(bad->error().contains(QStringLiteral("BiBrdOpen failed")), qPrintable(bad->error()));
    QVERIFY2(bad->stateText().startsWith(QStringLiteral("opened no  started no")), qPrintable(bad->stateText()));
    CameraTile* good = window->tile(QStringLiteral("cam0"));
    QVERIFY(good->error().isEmpty());
    QVERIFY(frames(0, 3));
    QCOMPARE(good->feed().totals().frames, uint64_t(3));
    QCOMPARE(bad->feed().totals().frames, uint64_t(0));
}

void VxviewWindow::testPatternAskedThroughTheConsoleGivesItsHistogram()
{
    QVERIFY(fgsim::configure("width=640 height=480"));
    MainWindow* window = makeWindow({tileFor(0)});
    CameraTile* tile = window->tile(QStringLiteral("cam0"));
    QVERIFY(window->startAll());
    const QString line = window->serialConsole()->send(QStringLiteral("S=2"));
    QVERIFY2(line.contains(QStringLiteral("->  OK\\r")), qPrintable(line));
    QVERIFY(frames(0, 1));
    tile->refresh();
    QVERIFY(!tile->shownFrame().info.stamped);
    const vxview::Picture& picture = tile->picture();
    QCOMPARE(picture.bins.size(), size_t(256));
    for (size_t v = 0; v < 256; ++v)
        QCOMPARE(picture.bins[v], uint64_t(640 * 480 / 256));
    QCOMPARE(picture.low, 0u);
    QCOMPARE(picture.high, 255u);
}

void VxviewWindow::framesWithoutAStampShowGapsAndLatencyAsNotMeasured()
{
    MainWindow* window = makeWindow({tileFor(0)});
    CameraTile* tile = window->tile(QStringLiteral("cam0"));
    QVERIFY(window->startAll());
    QVERIFY(window->serialConsole()->send(QStringLiteral("S=2")).contains(QStringLiteral("->  OK\\r")));
    QVERIFY(frames(0, 4));
    tile->second();
    const QString text = tile->countersText();
    QVERIFY2(text.contains(QStringLiteral("(frames 4, lost 0)")), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("gaps and latency not measured (the frame carries no stamp)")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("gaps 0")), qPrintable(text));
}

void VxviewWindow::serialConsoleShowsReplyStatusAndKeepsHistory()
{
    MainWindow* window = makeWindow({tileFor(0)});
    vxview::SerialConsole* console = window->serialConsole();
    const QString set = console->send(QStringLiteral("S=2"));
    QCOMPARE(set, QStringLiteral("cam0  S=2\\r  ->  OK\\r  (status 0)"));
    QCOMPARE(console->send(QStringLiteral("S?\\r")), QStringLiteral("cam0  S?\\r  ->  2\\r  (status 0)"));
    QVERIFY(console->send(QStringLiteral("hello")).endsWith(QStringLiteral("the camera refused it")));
    QVERIFY(console->send(QStringLiteral("X=1234567890123")).contains(QStringLiteral("OK")));
    QVERIFY(console->send(QStringLiteral("X?")).endsWith(QStringLiteral("cut: the module reads 4 bytes of a reply")));
    QVERIFY(console->send(QStringLiteral("\\q")).contains(QStringLiteral("\\q")));  // a bad escape, said
    QCOMPARE(fgsim::cameraRegister(0, 'S'), int64_t(2));
    QCOMPARE(console->history(), (QStringList{QStringLiteral("S=2"), QStringLiteral("S?\\r"), QStringLiteral("hello"),
                                              QStringLiteral("X=1234567890123"), QStringLiteral("X?"),
                                              QStringLiteral("\\q")}));
    QLineEdit* input = console->input();
    QTest::keyClick(input, Qt::Key_Up);
    QCOMPARE(input->text(), QStringLiteral("\\q"));
    QTest::keyClick(input, Qt::Key_Up);
    QCOMPARE(input->text(), QStringLiteral("X?"));
    QTest::keyClick(input, Qt::Key_Down);
    QTest::keyClick(input, Qt::Key_Down);
    QCOMPARE(input->text(), QString());
    input->clear();
    QTest::keyClicks(input, QStringLiteral("S=0"));
    QTest::keyClick(input, Qt::Key_Return);
    QVERIFY(console->output().endsWith(QStringLiteral("cam0  S=0\\r  ->  OK\\r  (status 0)")));
    QCOMPARE(fgsim::cameraRegister(0, 'S'), int64_t(0));
}

void VxviewWindow::logPanelMarksWarningsFoldsRepeatsAndChainsToTheHandlerBefore()
{
    MainWindow* window = makeWindow({tileFor(0)});
    vxview::LogPanel* panel = window->logPanel();
    settle();
    const int rowsBefore = panel->rows();
    const uint64_t warningsBefore = vxview::LogHub::instance().notes(QStringLiteral("cam0")).warnings;
    // From another thread, as the driver's logs.
    std::thread logger([] {
        for (int i = 0; i < 9; ++i)
            qWarning() << QStringLiteral("cam0") << " the same line." << " - " << "Test::logger";
        qInfo() << "something else";
        qCWarning(otherCategory) << "not the module's";
    });
    logger.join();
    QTRY_COMPARE(panel->rows(), rowsBefore + 2);
    QCOMPARE(panel->rowText(rowsBefore),
             QStringLiteral("warning: \"cam0\"  the same line.  -  Test::logger \u2026 \u00d79"));
    QVERIFY(panel->rowMarked(rowsBefore));
    QCOMPARE(panel->rowText(rowsBefore + 1), QStringLiteral("info: something else"));
    QVERIFY(!panel->rowMarked(rowsBefore + 1));
    QCOMPARE(linesContaining(QStringLiteral("the same line.")), 9);
    QCOMPARE(linesContaining(QStringLiteral("something else")), 1);
    QCOMPARE(linesContaining(QStringLiteral("not the module's")), 1);
    QCOMPARE(vxview::LogHub::instance().notes(QStringLiteral("cam0")).warnings, warningsBefore + 9);
    // The module's version line is its name, not a warning.
    bool identity = false;
    for (int row = 0; row < panel->rows(); ++row)
        identity |= panel->rowText(row).startsWith(QStringLiteral("info: module: CAM110_VERSION:"));
    QVERIFY(identity);
}

void VxviewWindow::closingWindowWhileFreeRunningEndsCleanly()
{
    QVERIFY(fgsim::configure("fps=free width=640 height=480"));
    MainWindow* window = makeWindow({tileFor(0), tileFor(1)});
    QVERIFY(window->startAll());
    QTRY_VERIFY_WITH_TIMEOUT(window->tile(QStringLiteral("cam0"))->feed().totals().frames > 200 &&
                                 window->tile(QStringLiteral("cam1"))->feed().totals().frames > 200,
                             20000);
    QTRY_VERIFY(window->tile(QStringLiteral("cam0"))->picture().valid());
    QVERIFY(window->close());
    for (CameraTile* tile : window->tiles()) {
        QVERIFY(tile->takenDown());
        QVERIFY(tile->camera() == nullptr);
    }
    // Camera_Delete has returned: the boards are closed.
    QCOMPARE(fgsim::openBoardHandles(), 0);
    QCOMPARE(fgsim::counters(0).outstanding, uint64_t(0));
}

void VxviewWindow::closingOneTileWhileStreamingLeavesTheOtherStreaming()
{
    QVERIFY(fgsim::configure("fps=free width=320 height=240"));
    MainWindow* window = makeWindow({tileFor(0), tileFor(1)});
    QVERIFY(window->startAll());
    CameraTile* first = window->tile(QStringLiteral("cam0"));
    QPointer<CameraTile> gone(first);
    QTRY_VERIFY_WITH_TIMEOUT(first->feed().totals().frames > 100, 20000);
    QToolButton* closeButton = nullptr;
    for (QToolButton* button : first->findChildren<QToolButton*>())
        if (button->text() == QStringLiteral("\u00d7"))
            closeButton = button;
    QVERIFY(closeButton != nullptr);
    QTest::mouseClick(closeButton, Qt::LeftButton);
    QCOMPARE(window->tiles().size(), 1);
    QCOMPARE(fgsim::openBoardHandles(), 1);
    QTRY_VERIFY(gone.isNull());
    CameraTile* second = window->tile(QStringLiteral("cam1"));
    const uint64_t before = second->feed().totals().frames;
    QTRY_VERIFY_WITH_TIMEOUT(second->feed().totals().frames > before + 100, 20000);
}

void VxviewWindow::closingDuringReconnectDeletesTheCameraBeforeTheReconnectRuns()
{
    QVERIFY(fgsim::configure("offset=1"));
    MainWindow* window = makeWindow({tileFor(0, QString(), true)});
    QVERIFY(window->startAll());
    // The first test frame is offset: the module queues its reconnect to this thread.
    QVERIFY(frames(0, 1));
    QCOMPARE(linesContaining(QStringLiteral("has detected bad frame.")), 1);
    QCOMPARE(linesContaining(QStringLiteral("will reconnect again.")), 0);
    QVERIFY(window->close());
    QCOMPARE(fgsim::openBoardHandles(), 0);
    settle();
    // The queued reconnect found no camera to reopen.
    QCOMPARE(linesContaining(QStringLiteral("will reconnect again.")), 0);
    QCOMPARE(fgsim::openBoardHandles(), 0);
}

void VxviewWindow::reconnectIsCountedAndStreamingGoesOnAfterIt()
{
    QVERIFY(fgsim::configure("offset=1"));
    MainWindow* window = makeWindow({tileFor(0, QString(), true), tileFor(1)});
    CameraTile* tested = window->tile(QStringLiteral("cam0"));
    QVERIFY(window->startAll());
    QVERIFY(frames(0, 1));
    QTRY_COMPARE(tested->reconnects(), uint64_t(1));
    QCOMPARE(window->tile(QStringLiteral("cam1"))->reconnects(), uint64_t(0));
    // Reopened and started by the module: the next test frame passes, then normal frames come.
    QVERIFY(frames(0, 1));
    QVERIFY(frames(0, 3));
    QCOMPARE(tested->feed().totals().frames, uint64_t(3));
    QCOMPARE(tested->feed().totals().stamped, uint64_t(3));
    tested->refresh();
    QVERIFY2(tested->stateText().startsWith(QStringLiteral("opened yes  started yes  reconnects 1")),
             qPrintable(tested->stateText()));
}

void VxviewWindow::closingWhileRecordingDrainsOrCutsAndKeepsTheRecordingWhole_data()
{
    QTest::addColumn<int>("writeDelayMs");
    QTest::addColumn<int>("closeDrainMs");
    QTest::addColumn<int>("written");
    // A disk that keeps up: the close lets the writer finish.
    QTest::newRow("drains") << 0 << 60000 << 10;
    // A disk that takes each frame ten seconds: the close cuts.
    QTest::newRow("cut") << 10000 << 0 << 0;
}

void VxviewWindow::closingWhileRecordingDrainsOrCutsAndKeepsTheRecordingWhole()
{
    QFETCH(int, writeDelayMs);
    QFETCH(int, closeDrainMs);
    QFETCH(int, written);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("rec"));
    TileConfig config = tileFor(0);
    config.writeDelay = std::chrono::milliseconds(writeDelayMs);
    config.closeDrain = std::chrono::milliseconds(closeDrainMs);
    MainWindow* window = makeWindow({config});
    CameraTile* tile = window->tile(QStringLiteral("cam0"));
    QVERIFY(window->startAll());
    QString error;
    QVERIFY2(tile->startRecording(folder, &error), qPrintable(error));
    QVERIFY(!tile->startRecording(folder, &error));  // one recording at a time
    QVERIFY(frames(0, 10));
    QVERIFY(window->close());
    QVERIFY(!tile->recording());
    const QString note = tile->recordNote();
    QVERIFY2(note.startsWith(QStringLiteral("recorded %1 frames into ").arg(written)), qPrintable(note));
    QCOMPARE(note.contains(QStringLiteral("not written")), written < 10);
    if (written < 10)
        QCOMPARE(linesContaining(QStringLiteral("cut at close: %1 frames not written").arg(10 - written)), 1);
    vxrecord::Recording recording;
    QVERIFY2(recording.open(folder, &error), qPrintable(error));
    QCOMPARE(int(recording.frames().size()), written);
    QCOMPARE(QFileInfo(folder + QStringLiteral("/frames.raw")).size(), qint64(written) * 64 * 48);
    for (size_t i = 0; i < recording.frames().size(); ++i) {
        vxrecord::Frame frame;
        QVERIFY2(recording.read(i, &frame, &error), qPrintable(error));
        QCOMPARE(frame.info.index, uint64_t(i + 1));
    }
}

void VxviewWindow::stoppedRecordingHoldsEveryFrameGivenInOrder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("rec"));
    MainWindow* window = makeWindow({tileFor(0)});
    CameraTile* tile = window->tile(QStringLiteral("cam0"));
    QVERIFY(window->startAll());
    QVERIFY(frames(0, 2));  // before the recording: not in it
    QString error;
    QVERIFY2(tile->startRecording(folder, &error), qPrintable(error));
    QVERIFY(frames(0, 12));
    tile->stopRecording();
    QVERIFY(frames(0, 3));  // after it: not in it either
    QTRY_VERIFY(!tile->recording());
    QVERIFY2(tile->recordNote() == QStringLiteral("recorded 12 frames into %1").arg(folder), qPrintable(tile->recordNote()));
    vxrecord::Recording recording;
    QVERIFY2(recording.open(folder, &error), qPrintable(error));
    QCOMPARE(recording.frames().size(), size_t(12));
    for (size_t i = 1; i < recording.frames().size(); ++i)
        QCOMPARE(recording.frames()[i].sequence, recording.frames()[i - 1].sequence + 1);
    QCOMPARE(recording.frames().front().sequence, 2u);  // the board's 0 and 1 came before
}

QTEST_MAIN(VxviewWindow)
#include "vxview_window_test.moc"
