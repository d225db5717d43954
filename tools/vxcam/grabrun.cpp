// The grab run: camera life cycle, the event loop and the end of the run.
#include "grabrun.h"

#include <QDir>

#include <csignal>

#include "console.h"
#include "fgsim/control.h"
#include "summary.h"

namespace vxcam {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

// The first Ctrl-C ends the run cleanly; a second one, should the end get
// stuck, kills the process as usual.
extern "C" void onInterrupt(int signal)
{
    g_interrupted = 1;
    std::signal(signal, SIG_DFL);
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point at)
{
    return std::chrono::duration<double>(Clock::now() - at).count();
}

// How long the end of a run waits for the frame it wants to save.
constexpr qint64 kLastFrameWaitMs = 2000;

}  // namespace

GrabRun::GrabRun(Session& session, const GrabOptions& options)
    : m_session(session),
      m_options(options),
      m_sink(SinkSettings{options.frames, !options.savePath.isEmpty(), options.saveEvery, 8})
{
    // The sink calls these on the thread that delivered the frame: post to ours.
    m_sink.setOnFinished([this] {
        QMetaObject::invokeMethod(this, [this] {
            if (m_end == End::None)
                m_end = End::Frames;
            m_loop.quit();
        }, Qt::QueuedConnection);
    });
    m_sink.setOnCopyQueued([this] {
        QMetaObject::invokeMethod(this, [this] { writeQueued(); }, Qt::QueuedConnection);
    });
    m_showProgress = options.forceProgress || Console::instance().stderrIsTerminal();
}

int GrabRun::exec()
{
    Console& console = Console::instance();
    if (!m_options.saveDir.isEmpty() && !QDir().mkpath(m_options.saveDir)) {
        console.error(QStringLiteral("--save-every: cannot create folder %1").arg(m_options.saveDir));
        return ExitFailed;
    }
    ICameraObject* camera = m_session.module().create(m_session.optionRecord(m_options.testMode), &m_sink);
    if (camera == nullptr) {
        console.error(QStringLiteral("Camera_Create returned no camera"));
        return ExitFailed;
    }
    if (!openAndStart(camera)) {
        takeDown(camera);
        return ExitFailed;
    }
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    m_started = Clock::now();
    connect(&m_tick, &QTimer::timeout, this, &GrabRun::onTick);
    m_tick.start(100);
    if (m_options.seconds > 0)
        QTimer::singleShot(static_cast<int>(m_options.seconds * 1000), Qt::PreciseTimer, this,
                           [this] { beginEnd(End::Time); });
    m_loop.exec();
    m_tick.stop();
    m_elapsed = secondsSince(m_started);
    takeDown(camera);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    console.endProgress();
    writeQueued();
    const FrameCopy last = m_sink.lastFrame();
    if (!m_options.savePath.isEmpty() && !saveLast(last))
        m_exitCode = ExitFailed;
    printSummary();
    return m_exitCode;
}

bool GrabRun::openAndStart(ICameraObject* camera)
{
    if (camera->IOpenCamera() == 0) {
        Console::instance().error(QStringLiteral("%1 failed to open").arg(m_session.boardText()));
        return false;
    }
    if (m_options.hasTriggerMode)
        camera->nTriggerMode = m_options.triggerMode;
    if (camera->IStartCamera() == 0) {
        Console::instance().error(QStringLiteral("%1 opened but failed to start").arg(m_session.boardText()));
        return false;
    }
    return true;
}

void GrabRun::takeDown(ICameraObject* camera)
{
    // A camera that never opened has nothing to stop or close.
    if (camera->bOpened || camera->bStarted) {
        camera->IStopCamera();
        // Stopped, the members can be read without the camera's lock.
        m_geometry = QStringLiteral("%1x%2, %3-bit, %4 bytes")
                         .arg(camera->nWidth).arg(camera->nHeight).arg(camera->nBitsPerPixel).arg(camera->nImageSize);
        camera->ICloseCamera();
    }
    // Deleting a closed camera makes the module stop it once more, which it
    // reports as a board that has not been initialized: counted, not shown.
    Console::instance().setCapturing(true);
    m_session.module().destroy(camera);
    Console::instance().setCapturing(false);
}

void GrabRun::onTick()
{
    if (g_interrupted != 0)
        beginEnd(End::Interrupt);
    if (m_endAsked && std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_endAskedAt).count() >
                          kLastFrameWaitMs) {
        Console::instance().error(QStringLiteral("no frame came to end the run with; nothing to save"));
        m_sink.finishNow();
        m_loop.quit();
        return;
    }
    if (m_end == End::None)
        checkStall();
    showProgress();
}

void GrabRun::beginEnd(End reason)
{
    if (m_end != End::None)
        return;
    m_end = reason;
    if (reason != End::Stall && !m_options.savePath.isEmpty()) {
        // The picture to save is the next frame; the sink ends the run with it.
        if (m_sink.finishAtNextFrame()) {
            m_loop.quit();
        } else {
            m_endAsked = true;
            m_endAskedAt = Clock::now();
        }
        return;
    }
    m_sink.finishNow();
    m_loop.quit();
}

void GrabRun::checkStall()
{
    const uint64_t frames = m_sink.frames();
    const Clock::time_point since = frames > 0 ? m_sink.lastFrameAt() : m_started;
    const double quiet = secondsSince(since);
    if (quiet < m_options.timeout)
        return;
    Console::instance().error(QStringLiteral("no frame from %1 for %2 s (%3 delivered)")
                                  .arg(m_session.boardText())
                                  .arg(quiet, 0, 'f', 1)
                                  .arg(frames));
    m_exitCode = ExitFailed;
    beginEnd(End::Stall);
}

void GrabRun::showProgress()
{
    if (!m_showProgress)
        return;
    const qint64 now = static_cast<qint64>(secondsSince(m_started) * 1000);
    const qint64 interval = Console::instance().stderrIsTerminal() ? 250 : 1000;
    if (now - m_lastProgressMs < interval)
        return;
    const double span = (now - m_lastProgressMs) / 1000.0;
    const uint64_t frames = m_sink.frames();
    const uint64_t bytes = m_sink.bytes();
    Console::instance().progress(progressLine(frames, (frames - m_lastProgressFrames) / span,
                                              (bytes - m_lastProgressBytes) / span, boardLost()));
    m_lastProgressMs = now;
    m_lastProgressFrames = frames;
    m_lastProgressBytes = bytes;
}

void GrabRun::writeQueued()
{
    for (const FrameCopy& copy : m_sink.takeQueued()) {
        const QString name = QStringLiteral("frame_%1.png").arg(copy.index, 6, 10, QLatin1Char('0'));
        const QString path = QDir(m_options.saveDir).filePath(name);
        QString error;
        if (saveFrame(copy, path, &error)) {
            ++m_saved;
        } else if (m_saveFailures++ == 0) {
            // One line for the first failure; the summary counts the rest.
            Console::instance().error(error);
        }
    }
}

bool GrabRun::saveLast(const FrameCopy& last)
{
    if (last.empty()) {
        Console::instance().error(QStringLiteral("no frame arrived; %1 not written").arg(m_options.savePath));
        return false;
    }
    QString error;
    if (!saveFrame(last, m_options.savePath, &error)) {
        Console::instance().error(error);
        return false;
    }
    m_savedLast = QStringLiteral("%1 (frame %2, %3)").arg(m_options.savePath).arg(last.index).arg(describeFrame(last));
    return true;
}

uint64_t GrabRun::boardLost() const
{
    return fgsim::counters(m_options.common.board).lost;
}

void GrabRun::printSummary()
{
    SummaryInput in;
    in.totals = m_sink.totals();
    in.framesAsked = m_options.frames;
    in.elapsedSeconds = m_elapsed;
    in.geometry = m_geometry;
    in.lost = boardLost();
    in.reconnects = Console::instance().reconnects();
    in.debugLines = Console::instance().count(QtDebugMsg);
    in.printedLines = Console::instance().printed();
    in.verbose = m_options.common.verbose;
    in.savedLast = m_savedLast;
    in.savedEvery = m_saved;
    in.saveFailures = m_saveFailures;
    in.saveDir = m_options.saveDir;
    for (const QString& line : summaryLines(in))
        Console::instance().out(line);
}

}  // namespace vxcam
