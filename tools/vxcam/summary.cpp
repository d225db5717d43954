// Wording of what grab reports.
#include "summary.h"

namespace vxcam {

namespace {

QString row(const char* label, const QString& value)
{
    return QStringLiteral("%1 %2").arg(QLatin1String(label), -18).arg(value);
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

QString progressLine(uint64_t frames, double framesPerSecond, double bytesPerSecond, const uint64_t* lost)
{
    QString line = QStringLiteral("frames %1  %2 frames/s  %3")
                       .arg(frames).arg(framesPerSecond, 0, 'f', 1).arg(vxhost::megabytesText(bytesPerSecond));
    if (lost != nullptr)
        line += QStringLiteral("  lost %1").arg(*lost);
    return line;
}

QStringList summaryLines(const SummaryInput& in)
{
    const vxhost::FrameTotals& t = in.totals;
    QString delivered = QString::number(t.frames);
    if (in.framesAsked != 0)
        delivered += QStringLiteral(" of %1 asked").arg(in.framesAsked);
    delivered += QStringLiteral(" in %1 s").arg(in.elapsedSeconds, 0, 'f', 2);
    if (!in.geometry.isEmpty())
        delivered += QStringLiteral(" (%1)").arg(in.geometry);
    QStringList lines;
    lines << row("frames delivered", delivered);
    lines << row("frame rate", vxhost::rateText(t));
    lines << row("throughput", vxhost::throughputText(t));
    lines << row("lost by the board",
                 in.lostCounted ? QString::number(in.lost) : QLatin1String(vxhost::kNoLostCounterText));
    lines << row("sequence gaps", vxhost::gapsText(t));
    lines << row("reconnects seen", QString::number(in.reconnects));
    lines << row("latency", vxhost::latencyText(t));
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
