// What a grab run says about itself: before the start whether the recording
// fits on its disk, the progress line while it runs, the summary, its ledger
// and the JSON report at the end.
#include "grabrun.h"

#include <QJsonDocument>
#include <QSaveFile>
#include <QStorageInfo>

#include <algorithm>

#include "console.h"
#include "numbers.h"

namespace vxcam {

// Open, the frame's size is known: whether what --frames or --seconds asks for
// fits on the recording's disk. A warning only: the recording stops cleanly
// when the disk is full.
void GrabRun::checkRoom(const ICameraObject& camera)
{
    // Without a recording there is nothing to fit, and a size of zero or less would turn into a
    // meaningless or huge number in the unsigned product below.
    if (m_options.recordDir.isEmpty() || camera.nImageSize <= 0)
        return;
    // The count and the text that explains it change together, so the warning names the limit the
    // estimate came from.
    uint64_t frames = m_options.frames;
    QString asked = QStringLiteral("--frames %1").arg(m_options.frames);
    vxhost::sim::Board board;
    // Turning --seconds into frames takes the board's rate. If the board is unknown or has no
    // rate, only --frames can be judged.
    const bool rated = vxhost::sim::board(m_options.common.board, &board) && board.fps > 0;
    if (m_options.seconds > 0 && rated) {
        // The extra one covers the part of a frame that the cast cuts off: 2.5 s at 25 frames/s is
        // 62.5, counted as 63.
        const uint64_t inTime = uint64_t(m_options.seconds * board.fps) + 1;
        // The limit that ends the run first decides. With --frames 100 and --seconds 10 at 30
        // frames/s, 301 is not below 100, so the 100 stays.
        if (frames == 0 || inTime < frames) {
            frames = inTime;
            asked = QStringLiteral("--seconds %1 at %2 frames/s").arg(m_options.seconds).arg(board.fps);
        }
    }
    if (frames == 0)
        return;  // until Ctrl-C, or at a rate no one can say here
    QStorageInfo disk(m_options.recordDir);
    if (!disk.isValid())
        return;
    const uint64_t need = frames * uint64_t(camera.nImageSize);
    // --max-size caps the need: 1000 frames of 2000000 bytes need 2 GB, but with a limit of 500 MB
    // only that much has to fit.
    const uint64_t limit = m_options.maxBytes != 0 ? std::min(need, m_options.maxBytes) : need;
    // Taken from the recorder and not from the options, where -1 stands for its default. The
    // recorder exists here, because makeRecorder builds one whenever recordDir is set.
    const uint64_t reserve = m_recorder->stats().reserveBytes;
    const uint64_t free = uint64_t(std::max<qint64>(0, disk.bytesAvailable()));
    // The values are unsigned, so a reserve larger than the free space has to give 0; a plain
    // subtraction would wrap to a huge room and suppress the warning.
    const uint64_t room = free > reserve ? free - reserve : 0;
    if (limit <= room)
        return;
    Console::instance().error(QStringLiteral("warning: %1 needs %2 (%3 frames of %4 bytes), and the disk of %5 has "
                                             "%6 free, %7 of it kept as the reserve: the recording will stop when "
                                             "it is full")
                                  .arg(asked, vxhost::bytesText(limit)).arg(frames).arg(camera.nImageSize)
                                  .arg(m_options.recordDir, vxhost::bytesText(free), vxhost::bytesText(reserve)));
}

void GrabRun::showProgress()
{
    if (!m_showProgress)
        return;
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started).count();
    // The tick calls this about every 10 ms, so most calls end at this test. Away from a terminal
    // the line comes once a second.
    const qint64 interval = Console::instance().stderrIsTerminal() ? 250 : 1000;
    if (now - m_lastProgressMs < interval)
        return;
    // At least the interval, so never zero as a divisor. The rates cover the time since the last
    // line, not the whole run: 15 new frames in 0.25 s show as 60 per second.
    const double span = (now - m_lastProgressMs) / 1000.0;
    const uint64_t frames = m_sink.frames();
    const uint64_t bytes = m_sink.bytes();
    vxhost::sim::Counts counts;
    uint64_t lost = 0;
    // The board's counters need not start at zero with the run, so the start value is subtracted:
    // 120 then and 123 now is 3 lost. If they cannot be read, the line gets a null pointer, which
    // keeps "unknown" apart from "none lost".
    const bool counted = boardCounts(&counts);
    if (counted)
        lost = counts.lost - m_startCounts.lost;
    QString line = QStringLiteral("%1 s  ").arg(now / 1000.0, 0, 'f', 1) +
                   progressLine(frames, (frames - m_lastProgressFrames) / span, (bytes - m_lastProgressBytes) / span,
                                counted ? &lost : nullptr);
    if (m_recorder)
        line += QStringLiteral("  ") + recordingProgress(m_recorder->stats());
    Console::instance().progress(line);
    m_lastProgressMs = now;
    m_lastProgressFrames = frames;
    m_lastProgressBytes = bytes;
}

bool GrabRun::boardCounts(vxhost::sim::Counts* counts) const
{
    return vxhost::sim::counts(m_options.common.board, counts);
}

// Comes after takeDown, closeCsv and drain: they set the geometry, stop time, queue and drain
// figures used here, and the sink's totals may be read only once the camera is closed.
void GrabRun::printSummary()
{
    SummaryInput in;
    in.totals = m_sink.totals();
    in.framesAsked = m_options.frames;
    in.elapsedSeconds = m_elapsed;
    in.geometry = m_geometry;
    vxhost::sim::Counts counts;
    // A difference needs both readings, so one missing at the start or now leaves all the board's
    // figures out.
    in.lostCounted = m_countsAtStart && boardCounts(&counts);
    in.producedCounted = in.lostCounted;
    if (in.lostCounted) {
        in.lost = counts.lost - m_startCounts.lost;
        in.produced = counts.produced - m_startCounts.produced;
        const uint64_t handed = counts.delivered - m_startCounts.delivered;
        // Frames produced but neither handed over nor lost: 1000 produced, 990 delivered and 7
        // lost leave 3. The comparison keeps the unsigned subtraction from wrapping.
        in.noCallback = in.produced > handed + in.lost ? in.produced - handed - in.lost : 0;
    }
    in.afterEnd = m_sink.afterEnd();
    in.keptByModule = Console::instance().keptFrames();
    in.reconnects = Console::instance().reconnects();
    in.debugLines = Console::instance().count(QtDebugMsg);
    in.printedLines = Console::instance().printed();
    in.verbose = m_options.common.verbose;
    in.savedLast = m_savedLast;
    in.recordDir = m_options.recordDir;
    in.saveDir = m_options.saveDir;
    in.saveEvery = m_options.saveEvery;
    in.imageFormat = m_options.imageFormat;
    in.levels = m_options.levels.text();
    if (m_recorder)
        in.recorder = m_recorder->stats();
    in.csvPath = m_options.csvPath == QLatin1String("-") ? QStringLiteral("standard output") : m_options.csvPath;
    in.csvRows = m_csv.rows();
    in.stopMs = m_stopMs;
    in.endedBy = m_endedBy;
    in.queuedAtStop = m_queuedAtStop;
    in.drainSeconds = m_drainSeconds;
    in.cutShort = m_cutShort;
    in.exitCode = m_exitCode;
    for (const QString& line : summaryLines(in))
        Console::instance().out(line);
    // Written from the same input as the printed summary, so the two agree. A failure here changes
    // the exit code that exec returns, after the summary has been printed.
    if (!m_options.jsonPath.isEmpty() && !writeJson(in))
        m_exitCode = vxhost::ExitFailed;
}

bool GrabRun::writeJson(const SummaryInput& in)
{
    const QByteArray json = QJsonDocument(summaryJson(in)).toJson(QJsonDocument::Indented);
    if (m_options.jsonPath == QLatin1String("-")) {
        Console::instance().data(json);
        return true;
    }
    QSaveFile file(m_options.jsonPath);
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failure at any of
    // these steps leaves an earlier report untouched. A short write counts as a failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.flush() || !file.commit()) {
        Console::instance().error(QStringLiteral("--json: cannot write %1: %2").arg(m_options.jsonPath, file.errorString()));
        return false;
    }
    return true;
}

}  // namespace vxcam
