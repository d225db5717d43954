// The grab run: camera life cycle, the event loop, the end of the run and the
// writing that may outlast it.
#include "grabrun.h"

#include <QDir>

#include <algorithm>
#include <atomic>
#include <csignal>

#include "boards.h"
#include "console.h"
#include "numbers.h"

namespace vxcam {

namespace {

// Ctrl-C (and SIGTERM) are counted. Each phase allows one: the first ends the
// run, one while queued frames are written cuts the writing. Past that the
// default action comes back, so a run stuck in a call still dies.
volatile std::sig_atomic_t g_interrupts = 0;
volatile std::sig_atomic_t g_allowed = 1;
// When the first interrupt came (steady clock, ns), so that the stop time
// counts from the key press, not from when the main thread looked.
std::atomic<int64_t> g_firstInterruptNs{0};
static_assert(std::atomic<int64_t>::is_always_lock_free, "read in a signal handler");

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

extern "C" void onInterrupt(int signal)
{
    if (g_interrupts == 0)
        g_firstInterruptNs = steadyNs();
    g_interrupts = g_interrupts + 1;
    if (g_interrupts >= g_allowed)
        std::signal(signal, SIG_DFL);
}

// Allows one more interrupt from now on.
void armInterrupts()
{
    g_allowed = g_interrupts + 1;
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

void disarmInterrupts()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point at)
{
    return std::chrono::duration<double>(Clock::now() - at).count();
}

// How long the end of a run waits for the frame it wants to save.
constexpr qint64 kLastFrameWaitMs = 2000;
// The main thread looks at Ctrl-C this often: well inside the 100 ms a stop may take.
constexpr int kTickMs = 10;
// Test hooks: every write of the recorder first waits this many milliseconds,
// as a slow disk would; frames.raw takes this many bytes, then fails as a full
// disk does.
constexpr char kWriteDelayVariable[] = "VXCAM_TEST_WRITE_DELAY_MS";
constexpr char kDiskBytesVariable[] = "VXCAM_TEST_DISK_BYTES";

vxrecord::RecorderSettings recorderSettings(const GrabOptions& options)
{
    vxrecord::RecorderSettings settings;
    settings.recordDir = options.recordDir;
    settings.imageDir = options.saveDir;
    settings.imageEvery = options.saveEvery;
    settings.imageFormat = options.imageFormat;
    settings.levels = options.levels;
    settings.poolBytes = options.bufferBytes;
    settings.maxBytes = options.maxBytes;
    settings.reserveBytes = options.reserveBytes;
    settings.writeDelay = std::chrono::milliseconds(qEnvironmentVariableIntValue(kWriteDelayVariable));
    settings.testCapacity = qgetenv(kDiskBytesVariable).toULongLong();
    return settings;
}

std::unique_ptr<vxrecord::Recorder> makeRecorder(const GrabOptions& options)
{
    if (options.recordDir.isEmpty() && options.saveEvery == 0)
        return nullptr;
    return std::make_unique<vxrecord::Recorder>(recorderSettings(options));
}

}  // namespace

GrabRun::GrabRun(Session& session, const GrabOptions& options)
    : m_session(session),
      m_options(options),
      m_recorder(makeRecorder(options)),
      m_sink(SinkSettings{options.frames, !options.savePath.isEmpty(), m_recorder.get(),
                          options.csvPath.isEmpty() ? nullptr : &m_csv})
{
    // The sink calls this on the thread that delivered the frame: post to ours.
    m_sink.setOnFinished([this] {
        QMetaObject::invokeMethod(this, [this] {
            if (m_end == End::None)
                m_end = End::Frames;
            endNow();
        }, Qt::QueuedConnection);
    });
    m_showProgress = options.forceProgress || Console::instance().stderrIsTerminal();
}

GrabRun::~GrabRun() = default;

bool GrabRun::startOutputs()
{
    QString error;
    if (m_recorder && !m_recorder->start(&error)) {
        Console::instance().error(error);
        return false;
    }
    if (!m_options.csvPath.isEmpty() && !m_csv.open(m_options.csvPath, &error)) {
        Console::instance().error(error);
        return false;
    }
    return true;
}

int GrabRun::exec()
{
    Console& console = Console::instance();
    if (!startOutputs())
        return vxhost::ExitUsage;
    m_countsAtStart = boardCounts(&m_startCounts);
    ICameraObject* camera = m_session.module().create(m_session.optionRecord(m_options.testMode), &m_sink);
    if (camera == nullptr) {
        console.error(QStringLiteral("Camera_Create returned no camera"));
        return vxhost::ExitFailed;
    }
    if (!openAndStart(camera)) {
        takeDown(camera);
        return vxhost::ExitFailed;
    }
    armInterrupts();
    m_started = Clock::now();
    connect(&m_tick, &QTimer::timeout, this, &GrabRun::onTick);
    m_tick.start(kTickMs);
    m_loop.exec();
    m_tick.stop();
    m_elapsed = secondsSince(m_started);
    takeDown(camera);
    console.endProgress();
    closeCsv();
    drain();
    disarmInterrupts();
    if (!m_options.savePath.isEmpty() && !saveLast(m_sink.lastFrame()))
        m_exitCode = vxhost::ExitFailed;
    console.flushRepeats();
    printSummary();
    return m_exitCode;
}

bool GrabRun::openAndStart(ICameraObject* camera)
{
    if (camera->IOpenCamera() == 0) {
        Console::instance().error(QStringLiteral("%1 failed to open").arg(m_session.boardText()));
        return false;
    }
    checkRoom(*camera);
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
        if (m_hasEndAt) {
            m_stopMs = std::chrono::duration<double, std::milli>(Clock::now() - m_endAt).count();
            m_queuedAtStop = m_recorder ? m_recorder->stats().queued : 0;
        }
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
    if (g_interrupts != 0 && m_end == End::None) {
        beginEnd(End::Interrupt);
    }
    if (m_endAsked && std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_endAskedAt).count() >
                          kLastFrameWaitMs) {
        Console::instance().error(QStringLiteral("no frame came to end the run with; nothing to save"));
        m_sink.finishNow();
        m_loop.quit();
        return;
    }
    if (m_end == End::None && m_options.seconds > 0 && secondsSince(m_started) >= m_options.seconds)
        beginEnd(End::Time);
    if (m_end == End::None)
        checkRecording();
    if (m_end == End::None)
        checkStall();
    showProgress();
}

// A recording that stopped by itself (a failed write, its size limit, the
// reserve) ends the run at once: the camera stops within a tick.
void GrabRun::checkRecording()
{
    if (!m_recorder)
        return;
    const vxrecord::RecorderStats stats = m_recorder->stats();
    if (stats.stopCause == vxrecord::StopCause::None)
        return;
    if (stats.stopCause == vxrecord::StopCause::SizeLimit) {
        Console::instance().error(QStringLiteral("the recording reached --max-size %1: %2; stopping the camera")
                                      .arg(vxhost::bytesText(m_options.maxBytes), stats.stopReason));
    } else {
        Console::instance().error(QStringLiteral("the recording stopped: %1; stopping the camera").arg(stats.stopReason));
        m_exitCode = vxhost::ExitFailed;
    }
    m_endedBy = QStringLiteral("the recording stopped");
    if (stats.stopCause == vxrecord::StopCause::SizeLimit) {
        // The limit the user set is an end like --frames: --save keeps the next frame.
        beginEnd(End::RecordingStopped);
    } else {
        // A failure stops the camera at once; no frame is waited for.
        m_end = End::RecordingStopped;
        m_hasEndAt = true;
        m_sink.finishNow();
        m_loop.quit();
    }
    // The stop is counted from the write that stopped the recording.
    m_endAt = endAskedAt(End::RecordingStopped, Clock::now(), endClues());
}

void GrabRun::beginEnd(End reason)
{
    if (m_end != End::None)
        return;
    m_end = reason;
    m_hasEndAt = true;
    m_endAt = endAskedAt(reason, Clock::now(), endClues());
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

// The sink counted its last frame.
void GrabRun::endNow()
{
    if (!m_hasEndAt) {
        m_hasEndAt = true;
        m_endAt = endAskedAt(m_end, Clock::now(), endClues());
    }
    m_loop.quit();
}

EndClues GrabRun::endClues() const
{
    EndClues clues;
    clues.started = m_started;
    clues.seconds = m_options.seconds;
    clues.interruptNs = g_firstInterruptNs.load();
    clues.lastFrame = m_sink.lastFrameAt();
    clues.recordingStoppedNs = m_recorder ? m_recorder->stats().stoppedAtNs : 0;
    return clues;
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
    m_exitCode = vxhost::ExitFailed;
    beginEnd(End::Stall);
}

void GrabRun::drain()
{
    if (!m_recorder)
        return;
    Console& console = Console::instance();
    m_recorder->finish();
    const Clock::time_point began = Clock::now();
    armInterrupts();
    const std::sig_atomic_t before = g_interrupts;
    uint64_t lastBytes = m_recorder->stats().bytesWritten;
    Clock::time_point lastAt = Clock::now();
    bool shown = false;
    bool told = false;
    while (!m_recorder->waitFinished(std::chrono::milliseconds(100))) {
        if (g_interrupts != before) {
            m_cutShort = true;
            break;
        }
        // A short wait needs no word; a long one says what it is and how to end it.
        if (!told && secondsSince(began) >= 0.25) {
            console.error(QStringLiteral("camera stopped; writing %1 queued frames (Ctrl-C cuts this short)")
                              .arg(m_recorder->stats().queued));
            told = true;
        }
        const double span = secondsSince(lastAt);
        if (m_showProgress && span >= (console.stderrIsTerminal() ? 0.25 : 1.0)) {
            const vxrecord::RecorderStats stats = m_recorder->stats();
            console.progress(QStringLiteral("writing: %1 left  %2 MB/s")
                                 .arg(stats.queued)
                                 .arg((stats.bytesWritten - lastBytes) / span / 1e6, 0, 'f', 1));
            lastBytes = stats.bytesWritten;
            lastAt = Clock::now();
            shown = true;
        }
    }
    m_recorder->cut();  // with nothing queued: only joins the writers
    m_drainSeconds = secondsSince(began);
    if (shown)
        console.endProgress();
    const vxrecord::RecorderStats stats = m_recorder->stats();
    if (m_cutShort) {
        console.error(QStringLiteral("writing cut short: %1 frames not written")
                          .arg(std::max(stats.cutRecord, stats.cutImages)));
        m_exitCode = vxhost::ExitFailed;
    }
    // A failed write into the recording was said when it stopped the run; the images' are said here.
    if (stats.failed > stats.failedRecord) {
        console.error(QStringLiteral("%1 image writes failed; the first: %2")
                          .arg(stats.failed - stats.failedRecord).arg(stats.firstError));
        m_exitCode = vxhost::ExitFailed;
    }
}

void GrabRun::closeCsv()
{
    QString error;
    if (!m_options.csvPath.isEmpty() && !m_csv.close(&error)) {
        Console::instance().error(error);
        m_exitCode = vxhost::ExitFailed;
    }
}

bool GrabRun::saveLast(const vxrecord::Frame& last)
{
    if (last.empty()) {
        Console::instance().error(m_end == End::RecordingStopped
                                      ? QStringLiteral("%1 not written: the failed recording ended the run at once")
                                            .arg(m_options.savePath)
                                      : QStringLiteral("no frame arrived; %1 not written").arg(m_options.savePath));
        return false;
    }
    QString error;
    QString levels;
    if (!vxrecord::saveImage(last, m_options.savePath, m_options.levels, &error, &levels)) {
        Console::instance().error(error);
        return false;
    }
    m_savedLast = QStringLiteral("%1 (frame %2, %3, levels %4)")
                      .arg(m_options.savePath).arg(last.info.index).arg(vxrecord::describe(last.info), levels);
    return true;
}

}  // namespace vxcam
