// The window with the module loaded as vxview loads it: tiles per board,
// frames and counters, a camera that fails, the serial console, the log panel,
// and closing while streaming, during a reconnect and while recording.
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QSet>
#include <QSettings>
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
#include "options.h"
#include "serialconsole.h"
#include "settings.h"
#include "vxcamera/moduleloader.h"

using vxview::CameraTile;
using vxview::MainWindow;
using vxview::TileConfig;

namespace {

// Every line Qt logs, as the handler in place before the view's sees it.
std::mutex g_linesLock;
// Guarded by g_linesLock, since lines arrive from whichever thread logs them. init() empties it,
// so a test counts only lines logged since its own start.
QStringList g_lines;

// Runs on the thread that logs, hence the lock. The type is dropped: tests look at the text alone.
void capture(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard<std::mutex> lock(g_linesLock);
    g_lines.append(message);
}

// Counts lines, so nine equal messages give 9 here even where the log panel folds them into one
// row.
int linesContaining(const QString& part)
{
    std::lock_guard<std::mutex> lock(g_linesLock);
    int n = 0;
    for (const QString& line : g_lines)
        n += line.contains(part) ? 1 : 0;
    return n;
}

// Without a name the tile is called after its board: tileFor(7) makes "cam7", the name the tests
// look it up by.
TileConfig tileFor(int board, const QString& name = QString(), bool testMode = false)
{
    TileConfig config;
    config.board = board;
    config.name = name.isEmpty() ? QStringLiteral("cam%1").arg(board) : name;
    config.testMode = testMode;
    return config;
}

// Runs what is queued for this thread. processEvents() alone can leave deleteLater() objects alive
// when no event loop is running, so their deletion is sent explicitly; the second pass handles
// what those destructors posted.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Asks board `board` for n frames and waits until they were delivered.
bool frames(int board, int n)
{
    // The wait blocks without running this thread's event loop. Calls queued to the window are
    // therefore still pending when this returns, which the reconnect test relies on.
    fgsim::requestFrames(board, n);
    return fgsim::waitFrames(board);
}

// The boards any driver call in the journal concerned.
QSet<int> boardsCalled()
{
    // Calls with a negative board number belong to no board and are left out.
    QSet<int> boards;
    for (const fgsim::Call& call : fgsim::journal())
        if (call.board >= 0)
            boards.insert(call.board);
    return boards;
}

// Whether a label shows all of its text at its size: a wrapping one in the
// lines its height holds, any other on its one line.
bool textFits(const QLabel* label)
{
    // An empty or hidden label has nothing that could be cut, so it passes.
    if (label->text().isEmpty() || !label->isVisible())
        return true;
    // A wrapping label grows downwards: the height its text needs at the present width must not
    // exceed the height it got.
    if (label->wordWrap())
        return label->heightForWidth(label->width()) <= label->height();
    return label->fontMetrics().horizontalAdvance(label->text()) <= label->width();
}

// A frame of the simulated camera's kind: its stamp (sequence, production
// time) in the first 12 bytes, little-endian.
std::vector<unsigned char> stampedFrame(int bytes, uint32_t sequence, uint64_t producedNs)
{
    // The 12 stamp bytes are written without a check, so `bytes` must be at least 12.
    std::vector<unsigned char> frame(size_t(bytes), 0x40);
    for (int i = 0; i < 4; ++i)
        frame[size_t(i)] = static_cast<unsigned char>(sequence >> (8 * i));
    for (int i = 0; i < 8; ++i)
        frame[size_t(4 + i)] = static_cast<unsigned char>(producedNs >> (8 * i));
    return frame;
}

// The clock for stamps made by hand: subtracting from it makes a frame look older by that many
// nanoseconds.
uint64_t steadyNs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Delivers the event at once, so its effect can be checked on the next line. `button` is the one
// that changed and `held` those down afterwards: a move has no button but the right one held, a
// release the reverse.
void sendMouse(QWidget* widget, QEvent::Type type, const QPointF& at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at.toPoint()), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// A category other than the default one: its warning must reach the handler before the view's but
// get no row in the panel.
Q_LOGGING_CATEGORY(otherCategory, "vxview.test.other")

}  // namespace

// All tests share one loaded module and one simulated driver, whose state is global to the
// process. init() therefore sets the driver back before each test, and cleanup() checks that the
// test left no board open and no acquisition thread running.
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
    void cameraWhoseOpenFailedGetsNoFramesOnAnyPathUntilItOpens();
    void manyTilesGiveTheImageMostOfTheirRoomAndCutNoLine_data();
    void manyTilesGiveTheImageMostOfTheirRoomAndCutNoLine();
    void latencyIsShownInTheUnitThatFits();
    void regionDraggedOnTheImageGivesItsStatistics();
    void levelsWindowAndFoldersAreRememberedFromOneRunToTheNext();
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
    void recordingOnAFullDiskEndsWithTheReasonWhileTheCameraStreamsOn();

private:
    // Replaces the window of the test. The fixture keeps ownership: the pointer returned is good
    // until m_window is reset or makeWindow() is called again.
    MainWindow* makeWindow(const QList<TileConfig>& tiles);

    // Declared before m_window and so destroyed after it: the window holds the module's create and
    // destroy functions.
    vxcamera::ModuleLoader m_module;
    std::unique_ptr<MainWindow> m_window;
};

void VxviewWindow::initTestCase()
{
    // This must come before the hub is installed. The hub passes lines on to the handler it finds
    // in place; the other way round, this call would push the hub out and the panel would get
    // nothing.
    qInstallMessageHandler(&capture);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    vxview::LogHub::instance().install();
    // Every test needs the module. A failure here makes QtTest skip them all instead of letting
    // each fail in its own way.
    QVERIFY2(m_module.loadFile(QStringLiteral(VXCAM_MODULE_PATH)), qPrintable(m_module.errorString()));
}

void VxviewWindow::init()
{
    // With fps=manual a board delivers only the frames asked of it, which is why the tests can
    // compare exact counts. Tests that need something else call configure() again with only the
    // settings they change. The boards are 0 to 3.
    fgsim::reset();
    // Off unless a test reads the journal; such a test turns it on just before the calls it wants
    // to see.
    fgsim::setJournalEnabled(false);
    QVERIFY(fgsim::configure("boards=4 width=64 height=48 fps=manual"));
    std::lock_guard<std::mutex> lock(g_linesLock);
    g_lines.clear();
}

void VxviewWindow::cleanup()
{
    // Runs after a failed test as well. The window goes first, then the objects it left for later
    // deletion, and only then are the handles counted: a board left open fails the test that left
    // it, not the one after.
    m_window.reset();
    settle();
    QCOMPARE(fgsim::openBoardHandles(), 0);
    QVERIFY(fgsim::waitAcquisitionThreadsEnded(std::chrono::seconds(10)));
}

MainWindow* VxviewWindow::makeWindow(const QList<TileConfig>& tiles)
{
    m_window = std::make_unique<MainWindow>(tiles, m_module.create(), m_module.destroy());
    // A fixed starting size, so that layout does not depend on the platform's default. Tests that
    // check sizes set their own.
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
    // The five frames came before this first refresh, and it still finds one to show, so a request
    // was already pending when they arrived.
    tile->refresh();
    QVERIFY(!tile->shownFrame().empty());
    QCOMPARE(tile->shownFrame().info.width, 64);
    QCOMPARE(tile->shownFrame().info.height, 48);
    QVERIFY(tile->picture().valid());
    QCOMPARE(tile->imageView()->image().size(), QSize(64, 48));
    // Called by hand, so the counters text is rebuilt at a known moment. The figures in brackets
    // are totals: 5 now, and 5 + 3 = 8 after the next three frames, not 3.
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
    // A refresh takes the copy that is waiting and asks for the next. So one is needed before the
    // new frame, to place the request, and one after it, to fetch the copy.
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
    // Turned on before the start, so that the journal holds the opening calls too.
    fgsim::setJournalEnabled(true);
    QVERIFY(window->startAll());
    // No driver call went to a board no tile shows: a tile that opened the
    // wrong board, or one more, would have called it.
    QCOMPARE(boardsCalled(), (QSet<int>{1, 3}));
    // Read from the module's own options, so this is the board the camera was really told to use.
    QCOMPARE(left->camera()->pOption->nBoardNumber, 1);
    QCOMPARE(right->camera()->pOption->nBoardNumber, 3);
    QCOMPARE(fgsim::openBoardHandles(), 2);
    // Different numbers, 4 and 2, so that frames going to the wrong tile would show.
    QVERIFY(frames(1, 4));
    QVERIFY(frames(3, 2));
    QCOMPARE(left->feed().totals().frames, uint64_t(4));
    QCOMPARE(right->feed().totals().frames, uint64_t(2));
}

void VxviewWindow::boardThatFailsToOpenShowsWhyAndTheOthersGoOn()
{
    // Only boards 0 to 3 exist, so 7 cannot open. It stands first in the list to show that its
    // failure does not keep the tile after it from starting.
    MainWindow* window = makeWindow({tileFor(7), tileFor(0)});
    // False as soon as one tile fails, even though the others were started.
    QVERIFY(!window->startAll());
    CameraTile* bad = window->tile(QStringLiteral("cam7"));
    QVERIFY2(bad->error().startsWith(QStringLiteral("open failed: ")), qPrintable(bad->error()));
    QVERIFY2(bad->error().contains(QStringLiteral("BiBrdOpen failed")), qPrintable(bad->error()));
    QVERIFY2(bad->stateText().startsWith(QStringLiteral("opened no  started no")), qPrintable(bad->stateText()));
    CameraTile* good = window->tile(QStringLiteral("cam0"));
    QVERIFY(good->error().isEmpty());
    QVERIFY(frames(0, 3));
    QCOMPARE(good->feed().totals().frames, uint64_t(3));
}

// A board that is there but refused its open (once): paced like the others,
// its tile gets nothing, by the start that follows or by the Start button;
// once it opens, the same feed gets its frames, so the count above could see them.
void VxviewWindow::cameraWhoseOpenFailedGetsNoFramesOnAnyPathUntilItOpens()
{
    // cam1 stands first so that its open is the first one, which is the one the fault hits.
    MainWindow* window = makeWindow({tileFor(1), tileFor(0)});
    CameraTile* bad = window->tile(QStringLiteral("cam1"));
    CameraTile* good = window->tile(QStringLiteral("cam0"));
    fgsim::setJournalEnabled(true);
    fgsim::injectFault("BiBrdOpen", 257, 1);  // the first open: cam1's
    QVERIFY(!window->startAll());
    QVERIFY2(bad->error().startsWith(QStringLiteral("open failed")), qPrintable(bad->error()));
    // A camera that is not open refuses to start; this is the path of the Start button.
    QVERIFY(!bad->startCamera());
    // Only asked, not waited for: board 1 delivers nothing yet, so frames() would be the wrong
    // call here.
    fgsim::requestFrames(1, 3);
    QVERIFY(frames(0, 3));
    QCOMPARE(good->feed().totals().frames, uint64_t(3));
    QCOMPARE(bad->feed().totals().frames, uint64_t(0));
    // Apart from the refused open itself, no driver call may have concerned board 1: neither the
    // start of all tiles nor startCamera() may get as far as the driver.
    for (const fgsim::Call& call : fgsim::journal())
        QVERIFY2(call.board != 1 || call.name == "BiBrdOpen", call.name.c_str());
    // Opened now, the three frames asked of board 1 arrive, and two more.
    QVERIFY(bad->openCamera());
    QVERIFY(bad->startCamera());
    QVERIFY(fgsim::waitFrames(1));
    QVERIFY(frames(1, 2));
    // The three frames asked for while the camera was closed, plus the two after: 3 + 2 = 5.
    QCOMPARE(bad->feed().totals().frames, uint64_t(5));
}

// At 1, 4 and 8 boards the picture gets at least half of each tile that
// streams, and no line of statistics or error is cut off.
void VxviewWindow::manyTilesGiveTheImageMostOfTheirRoomAndCutNoLine_data()
{
    // `columns` is the expected grid for the streaming boards alone, without the extra tile that
    // fails: 8 boards in 4 columns make two rows.
    QTest::addColumn<int>("boards");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("columns");
    QTest::newRow("1") << 1 << QSize(900, 860) << 1;
    QTest::newRow("4") << 4 << QSize(1360, 900) << 2;
    QTest::newRow("8") << 8 << QSize(1600, 1000) << 4;
}

void VxviewWindow::manyTilesGiveTheImageMostOfTheirRoomAndCutNoLine()
{
    QFETCH(int, boards);
    QFETCH(QSize, window);
    QFETCH(int, columns);
    // Nine boards, so that board 8 exists and fails only through the fault below.
    QVERIFY(fgsim::configure("boards=9 width=640 height=480"));
    QList<TileConfig> tiles;
    for (int board = 0; board < boards; ++board)
        tiles << tileFor(board);
    tiles << tileFor(8);  // fails to open: its error is shown whole too
    // The last argument lets that many opens pass first. With 4 boards the opens of cam0 to cam3
    // succeed and the fifth, cam8's, fails. This relies on the tiles being opened in list order.
    fgsim::injectFault("BiBrdOpen", 257, 1, boards);
    MainWindow* view = makeWindow(tiles);
    view->resize(window);
    QVERIFY(!view->startAll());
    for (int board = 0; board < boards; ++board)
        QVERIFY(frames(board, 2));
    // Fills in the picture and the counters, so that the layout is judged with the texts at their
    // real length.
    for (CameraTile* tile : view->tiles()) {
        tile->refresh();
        tile->second();
    }
    // Layout changes are posted, not done at once. Without sending them the sizes below would be
    // those from before the texts changed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    // The window lays out one tile more than the table counts, so the real grid is compared with
    // boards + 1, and the table's figure with columnsFor() for the boards alone.
    QCOMPARE(view->columns(), MainWindow::columnsFor(boards + 1, view->centralWidget()->size()));
    QCOMPARE(MainWindow::columnsFor(boards, view->centralWidget()->size()), columns);
    for (CameraTile* tile : view->tiles()) {
        // The image needs half the height of its tile and all but 10 pixels of the width: in a
        // tile 400 x 600 it must be at least 390 x 300.
        const QSize image = tile->imageView()->size();
        // A tile that streams; the one that failed shows its reason whole instead.
        QVERIFY2(!tile->error().isEmpty() || (image.height() * 2 >= tile->height() && image.width() + 10 >= tile->width()),
                 qPrintable(QStringLiteral("%1: image %2x%3 of a %4x%5 tile").arg(tile->name()).arg(image.width())
                                .arg(image.height()).arg(tile->width()).arg(tile->height())));
        for (const QLabel* label : tile->findChildren<QLabel*>())
            QVERIFY2(textFits(label), qPrintable(tile->name() + QStringLiteral(": cut: ") + label->text()));
    }
    // Makes sure the failing tile did fail; otherwise no error text would have been measured
    // above.
    QVERIFY(!view->tile(QStringLiteral("cam8"))->error().isEmpty());
}

// Latency in the unit that keeps its figure readable, never "0.000 ms".
void VxviewWindow::latencyIsShownInTheUnitThatFits()
{
    MainWindow* window = makeWindow({tileFor(0)});
    CameraTile* tile = window->tile(QStringLiteral("cam0"));
    // Starts a fresh interval. The camera is never started here: the one frame is handed to the
    // feed directly, so its age is known.
    tile->feed().sample();
    const std::vector<unsigned char> frame = stampedFrame(64 * 48, 7, steadyNs() - 20000);  // 20 us old
    tile->feed().frame(frame.data(), frame.size(), 64, 48, 8);
    tile->second();
    // Each figure must begin with a digit from 1 to 9. 20 us written in milliseconds would read
    // 0.020 and not match.
    const QString text = tile->countersText();
    QVERIFY2(QRegularExpression(QStringLiteral("latency p50 [1-9][0-9.]* (ns|\u00b5s|ms) p99 [1-9][0-9.]* (ns|\u00b5s|ms)"))
                 .match(text).hasMatch(),
             qPrintable(text));
}

// A drag with the right button marks a region; its statistics are of the raw
// samples under it, and a right click takes it away.
void VxviewWindow::regionDraggedOnTheImageGivesItsStatistics()
{
    MainWindow* window = makeWindow({tileFor(0)});
    CameraTile* tile = window->tile(QStringLiteral("cam0"));
    QVERIFY(window->startAll());
    // S=2 switches the camera to its test pattern. The reply's carriage return is shown as a
    // backslash and an r, hence the doubled backslash.
    QVERIFY(window->serialConsole()->send(QStringLiteral("S=2")).contains(QStringLiteral("->  OK\\r")));
    QVERIFY(frames(0, 1));
    tile->refresh();
    QVERIFY(!tile->shownFrame().info.stamped);  // the test pattern: sample i is i mod 256
    vxview::ImageView* view = tile->imageView();
    // At zoom 1 steps of one widget point are fine enough to meet every pixel.
    view->setZoom(1);
    QPoint pixel;
    QPointF from;
    QPointF to;
    // The widget points over pixels (0,0) and (15,0), found through the view's own mapping.
    for (double x = 0; x < view->width(); x += 1) {
        // A null point means "not found yet", so only the first hit for each pixel is kept. The
        // widget's own corner (0,0) would count as null and cannot serve as a hit.
        for (double y = 0; y < view->height(); y += 1) {
            if (!view->pixelAt(QPointF(x, y), &pixel))
                continue;
            if (pixel == QPoint(0, 0) && from.isNull())
                from = QPointF(x, y);
            if (pixel == QPoint(15, 0) && to.isNull())
                to = QPointF(x, y);
        }
    }
    QVERIFY(!from.isNull() && !to.isNull());
    sendMouse(view, QEvent::MouseButtonPress, from, Qt::RightButton, Qt::RightButton);
    sendMouse(view, QEvent::MouseMove, to, Qt::NoButton, Qt::RightButton);
    sendMouse(view, QEvent::MouseButtonRelease, to, Qt::RightButton, Qt::NoButton);
    // Both end pixels belong to the region: 0 to 15 is 16 wide. The samples 0 to 15 have the mean
    // 7.5 and the deviation sqrt((16 * 16 - 1) / 12) = 4.6, divided by the count n; dividing by n
    // - 1 would give 4.8.
    QCOMPARE(view->region(), QRect(0, 0, 16, 1));
    QCOMPARE(tile->regionText(), QStringLiteral("region 16x1 at 0,0: mean 7.5  sd 4.6  min 0  max 15"));
    // Press and release with no move between them are a click, which clears the region and its
    // text.
    sendMouse(view, QEvent::MouseButtonPress, to, Qt::RightButton, Qt::RightButton);
    sendMouse(view, QEvent::MouseButtonRelease, to, Qt::RightButton, Qt::NoButton);
    QVERIFY(view->region().isEmpty());
    QVERIFY(tile->regionText().isEmpty());
}

// The levels a board had, the window's size and the last folders come back
// in the next run; nothing is kept while vxview does not remember.
void VxviewWindow::levelsWindowAndFoldersAreRememberedFromOneRunToTheNext()
{
    // Sends the settings into a temporary folder before any are read or written, so the test
    // neither sees nor changes those of the user running it.
    QTemporaryDir dir;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    vxview::ViewOptions options;
    options.boards = {2};
    {
        // The first run, with remembering off. Closing the window is the moment at which its state
        // would be saved.
        MainWindow* window = makeWindow({tileFor(2)});
        QString error;
        QVERIFY2(window->tile(QStringLiteral("cam2"))->setLevels(QStringLiteral("10:200"), &error), qPrintable(error));
        QVERIFY(window->close());
        m_window.reset();
    }
    QCOMPARE(vxview::tileConfigs(options).first().levels.text(), QStringLiteral("default"));  // not remembering
    vxview::setRemembering(true);
    {
        MainWindow* window = makeWindow({tileFor(2)});
        // Not the 900 x 700 of makeWindow(), so that the size found again below can only come from
        // the saved state.
        window->resize(1000, 640);
        QString error;
        QVERIFY2(window->tile(QStringLiteral("cam2"))->setLevels(QStringLiteral("10:200"), &error), qPrintable(error));
        QVERIFY(window->close());
        m_window.reset();
    }
    vxview::rememberFolder(vxview::Folder::Snap, dir.path());
    QCOMPARE(vxview::tileConfigs(options).first().levels.text(), QStringLiteral("10:200"));
    options.hasLevels = true;  // --levels holds over what a board had
    options.levels.mode = vxrecord::Levels::Mode::Auto;
    QCOMPARE(vxview::tileConfigs(options).first().levels.text(), QStringLiteral("auto"));
    // A third window, held here and not by the fixture, so it is gone before cleanup() counts the
    // handles. Its geometry is restored by hand.
    MainWindow again({tileFor(2)}, m_module.create(), m_module.destroy());
    QVERIFY(again.restoreGeometry(vxview::rememberedWindow("geometry")));
    QCOMPARE(again.size(), QSize(1000, 640));
    QCOMPARE(vxview::rememberedFolder(vxview::Folder::Snap), dir.path());
    // Remembering is global to the process: left on, the windows of later tests would save their
    // state too.
    vxview::setRemembering(false);
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("vxcambitflow/vxview.ini"))));
}

void VxviewWindow::testPatternAskedThroughTheConsoleGivesItsHistogram()
{
    // 640 x 480 = 307200 samples, so each of the 256 values occurs exactly 1200 times.
    QVERIFY(fgsim::configure("width=640 height=480"));
    MainWindow* window = makeWindow({tileFor(0)});
    CameraTile* tile = window->tile(QStringLiteral("cam0"));
    QVERIFY(window->startAll());
    const QString line = window->serialConsole()->send(QStringLiteral("S=2"));
    QVERIFY2(line.contains(QStringLiteral("->  OK\\r")), qPrintable(line));
    QVERIFY(frames(0, 1));
    tile->refresh();
    // Without a stamp no bytes are kept out of the histogram. If the first 12 were, bins 0 to 11
    // would hold 1199 and fail below.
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
    // The test pattern puts pixels where the stamp would be. Frames and losses can still be
    // counted without it, but sequence and production time cannot be known.
    MainWindow* window = makeWindow({tileFor(0)});
    CameraTile* tile = window->tile(QStringLiteral("cam0"));
    QVERIFY(window->startAll());
    QVERIFY(window->serialConsole()->send(QStringLiteral("S=2")).contains(QStringLiteral("->  OK\\r")));
    QVERIFY(frames(0, 4));
    tile->second();
    const QString text = tile->countersText();
    QVERIFY2(text.contains(QStringLiteral("(frames 4, lost 0)")), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("gaps and latency not measured (the frame carries no stamp)")), qPrintable(text));
    // A zero would claim that no frame was missing, which nobody measured.
    QVERIFY2(!text.contains(QStringLiteral("gaps 0")), qPrintable(text));
}

void VxviewWindow::serialConsoleShowsReplyStatusAndKeepsHistory()
{
    MainWindow* window = makeWindow({tileFor(0)});
    vxview::SerialConsole* console = window->serialConsole();
    // One line per command: the tile, what was sent with its terminator, the reply and the status.
    // The terminator is added when it was not typed.
    const QString set = console->send(QStringLiteral("S=2"));
    QCOMPARE(set, QStringLiteral("cam0  S=2\\r  ->  OK\\r  (status 0)"));
    // The \r typed here as two characters is read as an escape and not added a second time.
    QCOMPARE(console->send(QStringLiteral("S?\\r")), QStringLiteral("cam0  S?\\r  ->  2\\r  (status 0)"));
    QVERIFY(console->send(QStringLiteral("hello")).endsWith(QStringLiteral("the camera refused it")));
    QVERIFY(console->send(QStringLiteral("X=1234567890123")).contains(QStringLiteral("OK")));
    // The register took 13 digits, but the reply is read in 4 bytes, so the console must say that
    // it shows only a part.
    QVERIFY(console->send(QStringLiteral("X?")).endsWith(QStringLiteral("cut: the module reads 4 bytes of a reply")));
    QVERIFY(console->send(QStringLiteral("\\q")).contains(QStringLiteral("\\q")));  // a bad escape, said
    // The record holds 259 bytes and its NUL: with the \r added, 258 typed go out and 259 do not.
    const QString longest(258, QLatin1Char('A'));
    // The camera's refusal proves that the command was sent; the one a character longer is turned
    // down before it reaches the camera.
    QVERIFY(console->send(longest).endsWith(QStringLiteral("the camera refused it")));
    const QString tooLong = console->send(longest + QLatin1Char('A'));
    QVERIFY2(tooLong.endsWith(QStringLiteral("must be 1 to 259 bytes with no NUL byte")), qPrintable(tooLong));
    // Asks the simulated camera itself, so the reply shown above is not the only evidence.
    QCOMPARE(fgsim::cameraRegister(0, 'S'), int64_t(2));
    // The history keeps the text as typed, without an added terminator, and keeps refused commands
    // too, so that they can be corrected.
    QCOMPARE(console->history(), (QStringList{QStringLiteral("S=2"), QStringLiteral("S?\\r"), QStringLiteral("hello"),
                                              QStringLiteral("X=1234567890123"), QStringLiteral("X?"),
                                              QStringLiteral("\\q"), longest, longest + QLatin1Char('A')}));
    // Eight entries, newest last. Three times Up passes the two long ones and stops at \q; a
    // fourth reaches X?. From there four times Down goes through \q and both long ones and ends on
    // the empty line after the newest.
    QLineEdit* input = console->input();
    QTest::keyClick(input, Qt::Key_Up);
    QTest::keyClick(input, Qt::Key_Up);
    QTest::keyClick(input, Qt::Key_Up);
    QCOMPARE(input->text(), QStringLiteral("\\q"));
    QTest::keyClick(input, Qt::Key_Up);
    QCOMPARE(input->text(), QStringLiteral("X?"));
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(input, Qt::Key_Down);
    QCOMPARE(input->text(), QString());
    input->clear();
    // The same command by keyboard: Return must lead to the same result as send().
    QTest::keyClicks(input, QStringLiteral("S=0"));
    QTest::keyClick(input, Qt::Key_Return);
    QVERIFY(console->output().endsWith(QStringLiteral("cam0  S=0\\r  ->  OK\\r  (status 0)")));
    QCOMPARE(fgsim::cameraRegister(0, 'S'), int64_t(0));
}

void VxviewWindow::logPanelMarksWarningsFoldsRepeatsAndChainsToTheHandlerBefore()
{
    MainWindow* window = makeWindow({tileFor(0)});
    vxview::LogPanel* panel = window->logPanel();
    // Lets the rows from opening the window arrive first, so that the row count taken next is a
    // firm base.
    settle();
    const int rowsBefore = panel->rows();
    const uint64_t warningsBefore = vxview::LogHub::instance().notes(QStringLiteral("cam0")).warnings;
    // From another thread, as the driver's logs.
    std::thread logger([] {
        // Nine equal lines in a row, then two different ones. The panel should end up with two
        // more rows: the folded warning and the info line.
        for (int i = 0; i < 9; ++i)
            qWarning() << QStringLiteral("cam0") << " the same line." << " - " << "Test::logger";
        qInfo() << "something else";
        qCWarning(otherCategory) << "not the module's";
    });
    logger.join();
    // The rows reach the panel through this thread's event loop, so the count is retried even
    // though the logging thread has ended.
    QTRY_COMPARE(panel->rows(), rowsBefore + 2);
    // The quotes are Qt's, which prints a QString in a stream quoted and a plain literal without.
    // The last figure is the number of repeats.
    QCOMPARE(panel->rowText(rowsBefore),
             QStringLiteral("warning: \"cam0\"  the same line.  -  Test::logger \u2026 \u00d79"));
    QVERIFY(panel->rowMarked(rowsBefore));
    QCOMPARE(panel->rowText(rowsBefore + 1), QStringLiteral("info: something else"));
    QVERIFY(!panel->rowMarked(rowsBefore + 1));
    // Folding is the panel's affair alone: the handler before gets all nine lines, and the line of
    // the other category as well.
    QCOMPARE(linesContaining(QStringLiteral("the same line.")), 9);
    QCOMPARE(linesContaining(QStringLiteral("something else")), 1);
    QCOMPARE(linesContaining(QStringLiteral("not the module's")), 1);
    // The notes of cam0 also count each repeat, so nine and not one.
    QCOMPARE(vxview::LogHub::instance().notes(QStringLiteral("cam0")).warnings, warningsBefore + 9);
    // The module's version line is its name, not a warning.
    bool identity = false;
    // Searches all rows, since that line was logged before the base count was taken.
    for (int row = 0; row < panel->rows(); ++row)
        identity |= panel->rowText(row).startsWith(QStringLiteral("info: module: CAM110_VERSION:"));
    QVERIFY(identity);
}

void VxviewWindow::closingWindowWhileFreeRunningEndsCleanly()
{
    // With fps=free the boards send without being asked, so frames keep arriving while the window
    // closes.
    QVERIFY(fgsim::configure("fps=free width=640 height=480"));
    MainWindow* window = makeWindow({tileFor(0), tileFor(1)});
    QVERIFY(window->startAll());
    // Waits in the event loop, for at most 20 seconds, until both boards have delivered; the close
    // then hits running streams.
    QTRY_VERIFY_WITH_TIMEOUT(window->tile(QStringLiteral("cam0"))->feed().totals().frames > 200 &&
                                 window->tile(QStringLiteral("cam1"))->feed().totals().frames > 200,
                             20000);
    // refresh() is not called here, so the picture must have come through the window's own
    // updates.
    QTRY_VERIFY(window->tile(QStringLiteral("cam0"))->picture().valid());
    QVERIFY(window->close());
    // A closed window is not a deleted one: the fixture still owns it, so its tiles can be asked
    // about their state.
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
    // Turns null when the tile is deleted. After the click `first` may dangle, so only this
    // pointer is looked at.
    QPointer<CameraTile> gone(first);
    QTRY_VERIFY_WITH_TIMEOUT(first->feed().totals().frames > 100, 20000);
    QToolButton* closeButton = nullptr;
    // The close button is known by its text, the multiplication sign.
    for (QToolButton* button : first->findChildren<QToolButton*>())
        if (button->text() == QStringLiteral("\u00d7"))
            closeButton = button;
    QVERIFY(closeButton != nullptr);
    QTest::mouseClick(closeButton, Qt::LeftButton);
    // The tile leaves the list and its board is closed before the click returns; the object itself
    // goes later, from the event loop, hence the retry below.
    QCOMPARE(window->tiles().size(), 1);
    QCOMPARE(fgsim::openBoardHandles(), 1);
    QTRY_VERIFY(gone.isNull());
    CameraTile* second = window->tile(QStringLiteral("cam1"));
    // Read after the other tile has closed, so the 100 further frames prove that the stream goes
    // on and did not just run until then.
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
    // The bad frame has been noticed but the reconnect has not run: nothing has processed this
    // thread's events since it was queued.
    QCOMPARE(linesContaining(QStringLiteral("has detected bad frame.")), 1);
    QCOMPARE(linesContaining(QStringLiteral("will reconnect again.")), 0);
    // The camera must be deleted inside close(). If that were left to the event loop, the queued
    // reconnect could run first and open the board again.
    QVERIFY(window->close());
    QCOMPARE(fgsim::openBoardHandles(), 0);
    // Now the queue runs, with the reconnect's turn in it.
    settle();
    // The queued reconnect found no camera to reopen.
    QCOMPARE(linesContaining(QStringLiteral("will reconnect again.")), 0);
    QCOMPARE(fgsim::openBoardHandles(), 0);
}

void VxviewWindow::reconnectIsCountedAndStreamingGoesOnAfterIt()
{
    QVERIFY(fgsim::configure("offset=1"));
    // Only the first tile is in test mode; the second shows that a reconnect is counted for its
    // own camera alone.
    MainWindow* window = makeWindow({tileFor(0, QString(), true), tileFor(1)});
    CameraTile* tested = window->tile(QStringLiteral("cam0"));
    QVERIFY(window->startAll());
    QVERIFY(frames(0, 1));
    // The retry runs the event loop, and with it the queued reconnect.
    QTRY_COMPARE(tested->reconnects(), uint64_t(1));
    QCOMPARE(window->tile(QStringLiteral("cam1"))->reconnects(), uint64_t(0));
    // Reopened and started by the module: the next test frame passes, then normal frames come.
    QVERIFY(frames(0, 1));
    QVERIFY(frames(0, 3));
    // Five frames were asked for, but the bad test frame and the one that passed are kept by the
    // module, so the feed counts only the three normal ones.
    QCOMPARE(tested->feed().totals().frames, uint64_t(3));
    QCOMPARE(tested->feed().totals().stamped, uint64_t(3));
    tested->refresh();
    QVERIFY2(tested->stateText().startsWith(QStringLiteral("opened yes  started yes  reconnects 1")),
             qPrintable(tested->stateText()));
}

void VxviewWindow::closingWhileRecordingDrainsOrCutsAndKeepsTheRecordingWhole_data()
{
    // `written` is how many of ten frames must be in the recording after the close. "cut" allows
    // no waiting time at all, so not even the first frame gets finished.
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
    // The second start is refused without harm to the first, which goes on to record the ten
    // frames.
    QVERIFY(!tile->startRecording(folder, &error));  // one recording at a time
    QVERIFY(frames(0, 10));
    QVERIFY(window->close());
    QVERIFY(!tile->recording());
    const QString note = tile->recordNote();
    QVERIFY2(note.startsWith(QStringLiteral("recorded %1 frames into ").arg(written)), qPrintable(note));
    // The note speaks of lost frames exactly when some were lost.
    QCOMPARE(note.contains(QStringLiteral("not written")), written < 10);
    if (written < 10)
        QCOMPARE(linesContaining(QStringLiteral("cut at close: %1 frames not written").arg(10 - written)), 1);
    // Opening must work in both cases: a recording cut before its first frame is an empty one, not
    // a broken one.
    vxrecord::Recording recording;
    QVERIFY2(recording.open(folder, &error), qPrintable(error));
    QCOMPARE(int(recording.frames().size()), written);
    // Whole frames only: 10 x 3072 = 30720 bytes, or 0 after the cut. A larger file would hold a
    // piece of a frame.
    QCOMPARE(QFileInfo(folder + QStringLiteral("/frames.raw")).size(), qint64(written) * 64 * 48);
    // Indexes run from 1 without a hole, while positions in the list begin at 0.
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
    // Stops taking frames at once, but the writer may still have some to finish. The recording
    // ends later, which is why recording() is retried after three more frames have gone by.
    tile->stopRecording();
    QVERIFY(frames(0, 3));  // after it: not in it either
    QTRY_VERIFY(!tile->recording());
    QVERIFY2(tile->recordNote() == QStringLiteral("recorded 12 frames into %1").arg(folder), qPrintable(tile->recordNote()));
    vxrecord::Recording recording;
    QVERIFY2(recording.open(folder, &error), qPrintable(error));
    QCOMPARE(recording.frames().size(), size_t(12));
    // Each sequence is one above the last, so no frame was dropped, doubled or swapped on its way
    // to the file.
    for (size_t i = 1; i < recording.frames().size(); ++i)
        QCOMPARE(recording.frames()[i].sequence, recording.frames()[i - 1].sequence + 1);
    QCOMPARE(recording.frames().front().sequence, 2u);  // the board's 0 and 1 came before
}

// The disk fills after three and a half frames: the tile ends the recording
// by itself, says why, keeps a recording that reads back, and streams on.
void VxviewWindow::recordingOnAFullDiskEndsWithTheReasonWhileTheCameraStreamsOn()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("rec"));
    TileConfig config = tileFor(0);
    // 3072 x 7 / 2 = 10752 bytes. Three frames take 9216 and fit; the fourth would need 12288.
    // Multiplying before dividing keeps the half frame.
    config.recordTestCapacity = 64 * 48 * 7 / 2;
    MainWindow* window = makeWindow({config});
    CameraTile* tile = window->tile(QStringLiteral("cam0"));
    QVERIFY(window->startAll());
    QString error;
    QVERIFY2(tile->startRecording(folder, &error), qPrintable(error));
    QVERIFY(frames(0, 10));
    // No stop is called: the tile has to notice the failed write by itself while the event loop
    // runs.
    QTRY_VERIFY(!tile->recording());
    QVERIFY2(tile->recordNote().startsWith(QStringLiteral("recorded 3 frames into %1; stopped: cannot write ").arg(folder)),
             qPrintable(tile->recordNote()));
    QVERIFY2(tile->recordNote().contains(QStringLiteral("frames.raw: No space left on device")), qPrintable(tile->recordNote()));
    // The reason appears as the tile's error too, and is logged once, not again for each of the
    // frames that follow.
    QCOMPARE(tile->error(), tile->recordNote());
    QCOMPARE(linesContaining(QStringLiteral("\"cam0\" recording in %1 stopped: ").arg(folder)), 1);
    vxrecord::Recording recording;
    QVERIFY2(recording.open(folder, &error), qPrintable(error));
    // The half of the fourth frame that still fitted must not count as a frame.
    QCOMPARE(recording.frames().size(), size_t(3));
    // The camera is not stopped by the failed recording: two more frames raise the count by
    // exactly two.
    const uint64_t before = tile->feed().totals().frames;
    QVERIFY(frames(0, 2));
    QCOMPARE(tile->feed().totals().frames, before + 2);
}

// This main makes a QApplication, which widgets need.
QTEST_MAIN(VxviewWindow)
#include "vxview_window_test.moc"
