// Wording of what grab reports.
#include "summary.h"

namespace vxcam {

namespace {

QString row(const char* label, const QString& value)
{
    return QStringLiteral("%1 %2").arg(QLatin1String(label), -18).arg(value);
}

QString megabytes(double bytesPerSecond)
{
    return QStringLiteral("%1 MB/s").arg(bytesPerSecond / 1e6, 0, 'f', 1);
}

QString milliseconds(uint64_t ns)
{
    return QStringLiteral("%1 ms").arg(ns / 1e6, 0, 'f', 3);
}

QString rateRow(const SinkTotals& totals)
{
    if (totals.frames < 2 || totals.firstToLastSeconds <= 0)
        return QStringLiteral("n/a (fewer than two frames)");
    const double rate = (totals.frames - 1) / totals.firstToLastSeconds;
    return QStringLiteral("%1 frames/s (first to last frame in %2 s)")
        .arg(rate, 0, 'f', 1).arg(totals.firstToLastSeconds, 0, 'f', 2);
}

QString throughputRow(const SinkTotals& totals)
{
    if (totals.frames < 2 || totals.firstToLastSeconds <= 0)
        return QStringLiteral("n/a");
    // Bytes after the first frame over the time they took.
    const double perFrame = static_cast<double>(totals.bytes) / totals.frames;
    return megabytes(perFrame * (totals.frames - 1) / totals.firstToLastSeconds);
}

QString latencyRow(const SinkTotals& totals)
{
    if (totals.stamped == 0)
        return QStringLiteral("n/a (the frames carry no time stamp)");
    return QStringLiteral("p50 %1, p99 %2 (production to IOnNewFrame, %3 stamped frames)")
        .arg(milliseconds(totals.latencyP50Ns), milliseconds(totals.latencyP99Ns))
        .arg(totals.stamped);
}

QString sequenceRow(const SinkTotals& totals)
{
    if (totals.stamped == 0)
        return QStringLiteral("n/a");
    return QStringLiteral("%1 missing, %2 out of order").arg(totals.missing).arg(totals.outOfOrder);
}

QString everyNth(uint64_t n)
{
    if (n == 1)
        return QStringLiteral("every frame");
    const char* suffix = "th";
    if (n % 100 < 11 || n % 100 > 13)
        suffix = n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
    return QStringLiteral("every %1%2 frame").arg(n).arg(QLatin1String(suffix));
}

// What became of the frames a writer wanted and did not write.
QString notWritten(const vxrecord::RecorderStats& r, uint64_t cut)
{
    QStringList parts;
    if (r.dropped != 0)
        parts << QStringLiteral("%1 dropped: the disk fell behind (the buffer holds %2 frames)")
                     .arg(r.dropped).arg(r.poolFrames);
    if (cut != 0)
        parts << QStringLiteral("%1 not written: cut short").arg(cut);
    if (r.failed != 0)
        parts << QStringLiteral("%1 writes failed").arg(r.failed);
    return parts.isEmpty() ? QString() : QStringLiteral("; ") + parts.join(QStringLiteral("; "));
}

QString logRow(const SummaryInput& in)
{
    if (in.verbose)
        return QStringLiteral("%1 lines printed").arg(in.printedLines);
    return QStringLiteral("%1 debug lines counted, %2 warning and critical lines (repeats folded; --verbose shows all)")
        .arg(in.debugLines).arg(in.printedLines);
}

}  // namespace

QString progressLine(uint64_t frames, double framesPerSecond, double bytesPerSecond, uint64_t lost)
{
    return QStringLiteral("frames %1  %2 frames/s  %3  lost %4")
        .arg(frames).arg(framesPerSecond, 0, 'f', 1).arg(megabytes(bytesPerSecond)).arg(lost);
}

QStringList summaryLines(const SummaryInput& in)
{
    const SinkTotals& t = in.totals;
    QString delivered = QString::number(t.frames);
    if (in.framesAsked != 0)
        delivered += QStringLiteral(" of %1 asked").arg(in.framesAsked);
    delivered += QStringLiteral(" in %1 s").arg(in.elapsedSeconds, 0, 'f', 2);
    if (!in.geometry.isEmpty())
        delivered += QStringLiteral(" (%1)").arg(in.geometry);
    QStringList lines;
    lines << row("frames delivered", delivered);
    lines << row("frame rate", rateRow(t));
    lines << row("throughput", throughputRow(t));
    lines << row("lost by the board", QString::number(in.lost));
    lines << row("sequence gaps", sequenceRow(t));
    lines << row("reconnects seen", QString::number(in.reconnects));
    lines << row("latency", latencyRow(t));
    lines << row("module log", logRow(in));
    if (!in.savedLast.isEmpty())
        lines << row("saved", in.savedLast);
    const vxrecord::RecorderStats& r = in.recorder;
    if (!in.recordDir.isEmpty()) {
        QString text = QStringLiteral("%1 frames into %2 (frames.raw, index.csv)").arg(r.recorded).arg(in.recordDir);
        lines << row("recorded", text + notWritten(r, r.cutRecord));
    }
    if (!in.saveDir.isEmpty()) {
        QString text = QStringLiteral("%1 images of %2 into %3 (%4, levels %5)")
                           .arg(r.images).arg(everyNth(in.saveEvery)).arg(in.saveDir, in.imageFormat, in.levels);
        lines << row("saved every", text + notWritten(r, r.cutImages));
    }
    if (!in.csvPath.isEmpty())
        lines << row("per-frame table", QStringLiteral("%1 rows in %2").arg(in.csvRows).arg(in.csvPath));
    if (in.stopMs >= 0) {
        QString text = QStringLiteral("%1 ms after the end was asked").arg(in.stopMs, 0, 'f', 1);
        if (!in.recordDir.isEmpty() || !in.saveDir.isEmpty())
            text += QStringLiteral("; writes queued then: %1, done %2 s later")
                        .arg(in.queuedAtStop).arg(in.drainSeconds, 0, 'f', 2);
        lines << row("camera stopped", text);
    }
    return lines;
}

}  // namespace vxcam
