// Wording of what grab reports.
#include "summary.h"

#include <QJsonArray>

#include "numbers.h"

namespace vxcam {

namespace {

// Turns the counters of a grab run into text and JSON. summaryLines builds the closing rows and
// summaryJson the same run for programs; both call ledgerOf on the same input, so their ledgers
// agree. ledgerOf sets the produced frames against the places they went, and ledgerText words the
// result. The progress functions serve the line shown during the run. Nothing here keeps state:
// each result depends on the arguments alone.
QString row(const char* label, const QString& value)
{
    return QStringLiteral("%1 %2").arg(QLatin1String(label), -18).arg(value);
}

// Words the interval as an ordinal: 1 gives "every frame", 2 "every 2nd frame", 21 "every 21st
// frame".
QString everyNth(uint64_t n)
{
    if (n == 1)
        return QStringLiteral("every frame");
    const char* suffix = "th";
    // 11, 12 and 13 take "th" in every hundred: 112 % 100 is 12, so it stays "112th", while 122
    // goes on to its last digit and becomes "122nd".
    if (n % 100 < 11 || n % 100 > 13)
        suffix = n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
    return QStringLiteral("every %1%2 frame").arg(n).arg(QLatin1String(suffix));
}

// What became of the frames a writer wanted and did not write.
QString notWritten(const vxrecord::RecorderStats& r, uint64_t cut, uint64_t failed)
{
    // The cut and failed counts are passed in because the recording and the saved images each have
    // their own; the dropped count is read from the shared statistics, so both rows can show the
    // same figure.
    QStringList parts;
    if (r.dropped != 0)
        parts << QStringLiteral("%1 dropped: the disk fell behind (the buffer holds %2 frames)")
                     .arg(r.dropped).arg(r.poolFrames);
    if (cut != 0)
        parts << QStringLiteral("%1 not written: cut short").arg(cut);
    if (failed != 0)
        parts << QStringLiteral("%1 %2 failed").arg(failed).arg(failed == 1 ? "write" : "writes");
    // Starts with its own separator so that callers can append it as it is; empty when nothing
    // went missing.
    return parts.isEmpty() ? QString() : QStringLiteral("; ") + parts.join(QStringLiteral("; "));
}

QString recordedText(const SummaryInput& in)
{
    const vxrecord::RecorderStats& r = in.recorder;
    QString text = QStringLiteral("%1 frames into %2 (frames.raw, index.csv: %3)")
                       .arg(r.recorded).arg(in.recordDir, vxhost::bytesText(r.bytesWritten));
    // The write that failed is in the reason the recording stopped.
    text += notWritten(r, r.cutRecord, 0);
    // Frames that came after the stop are counted apart from dropped ones, since no write was
    // tried for them.
    if (r.stopCause != vxrecord::StopCause::None)
        text += QStringLiteral("; stopped: %1; %2 not recorded after that").arg(r.stopReason).arg(r.notRecorded);
    return text;
}

// The wording follows the mode because printedLines counts differently: all the printed lines with
// verbose on, the warning and critical ones otherwise.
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
    // A null pointer leaves the figure out, whereas a pointer to 0 prints "lost 0", so an
    // uncounted loss is never shown as none.
    if (lost != nullptr)
        line += QStringLiteral("  lost %1").arg(*lost);
    return line;
}

QString recordingProgress(const vxrecord::RecorderStats& stats)
{
    QString line = QStringLiteral("written %1").arg(vxhost::bytesText(stats.bytesWritten));
    // A negative value means the free space is unknown. The test must come before the cast, which
    // would turn -1 into a huge unsigned number.
    if (stats.freeBytes >= 0)
        line += QStringLiteral("  free %1").arg(vxhost::bytesText(uint64_t(stats.freeBytes)));
    line += QStringLiteral("  queued %1  dropped %2").arg(stats.queued).arg(stats.dropped);
    return line;
}

// Builds the balance: the frames at the top, the terms they split into, and the difference. A new
// way for a frame to end up needs a term here, or its frames show as unexplained.
Ledger ledgerOf(const SummaryInput& in)
{
    Ledger ledger;
    const vxrecord::RecorderStats& r = in.recorder;
    // With always set, a term appears even at 0, so the reader sees it was counted; the others
    // show only when they have something to tell.
    auto add = [&](const char* key, const char* label, uint64_t count, bool always) {
        if (always || count != 0)
            ledger.terms << LedgerTerm{QLatin1String(key), QLatin1String(label), count};
    };
    // A recording replaces the delivered term with what the recorder did with those frames.
    // Listing both would count each frame twice.
    if (!in.recordDir.isEmpty()) {
        add("written", "written", r.recorded, true);
        add("dropped", "dropped for want of disk speed", r.dropped, true);
        add("not_written_at_cut", "not written at the cut", r.cutRecord, false);
        add("write_failed", "write failed", r.failedRecord, false);
        add("not_recorded", "not recorded once it stopped", r.notRecorded, false);
    } else {
        add("delivered", "delivered", in.totals.frames, true);
    }
    add("after_end", "came after the end", in.afterEnd, false);
    add("kept_by_module", "kept by the module", in.keptByModule, false);
    // Shown even at 0 where the platform counts losses, and left out entirely where it does not.
    if (in.lostCounted)
        add("lost_by_board", "lost by the board", in.lost, true);
    add("no_callback", "produced while the driver had no callback", in.noCallback, false);
    // Summed from the listed terms; those skipped were 0 or not counted, so the sum matches the
    // printed line.
    uint64_t sum = 0;
    for (const LedgerTerm& term : ledger.terms)
        sum += term.count;
    ledger.producedCounted = in.producedCounted;
    // Where the driver counts nothing, what reached the host is the top and
    // the recording's terms are what is checked.
    ledger.produced = in.producedCounted ? in.produced : in.totals.frames + in.afterEnd + in.keptByModule;
    // Signed, because the terms can exceed the top. Produced 1203 against delivered 1190 and lost
    // 13 leaves 0; with only 10 lost it leaves 3, and with 15 it gives -2.
    ledger.unexplained = int64_t(ledger.produced) - int64_t(sum);
    // With no stamped frame there is no sequence to check, and the sequence fields keep their
    // defaults.
    if (in.totals.stamped != 0) {
        // Frames missing between the first and the last stamped one: the board
        // lost them or the module kept them; anything beyond that is unexplained.
        ledger.sequenceChecked = true;
        ledger.sequenceMissing = in.totals.missing;
        const int64_t explained = int64_t(in.lostCounted ? in.lost : 0) + int64_t(in.keptByModule);
        // Held at 0 because the board or the module may account for more frames than the gaps
        // show, such as ones before the first stamped frame. Missing 15 with 13 lost and 1 kept
        // leaves 1; missing 10 with the same counts gives -4, reported as 0.
        ledger.sequenceUnexplained = std::max<int64_t>(0, int64_t(in.totals.missing) - explained);
    }
    return ledger;
}

// Writes the ledger as an equation. Without a driver count it begins, for example, "reached vxcam
// 503 = delivered 500 + came after the end 3; unexplained 0".
QString ledgerText(const Ledger& ledger)
{
    QStringList terms;
    for (const LedgerTerm& term : ledger.terms)
        terms << QStringLiteral("%1 %2").arg(term.label).arg(term.count);
    QString text = QStringLiteral("%1 %2 = %3; unexplained %4")
                       .arg(ledger.producedCounted ? QStringLiteral("produced") : QStringLiteral("reached vxcam"))
                       .arg(ledger.produced)
                       .arg(terms.join(QStringLiteral(" + ")))
                       .arg(ledger.unexplained);
    if (ledger.sequenceChecked)
        text += QStringLiteral(", by the sequence %1").arg(ledger.sequenceUnexplained);
    // Tells the reader that the top is what reached the host, so board losses are not in this
    // balance.
    if (!ledger.producedCounted)
        text += QStringLiteral("; produced and lost %1").arg(QLatin1String(vxhost::kNoLostCounterText));
    return text;
}

QStringList summaryLines(const SummaryInput& in)
{
    const vxhost::FrameTotals& t = in.totals;
    QString delivered = QString::number(t.frames);
    // 0 means that no number of frames was asked for, so only the delivered count is shown.
    if (in.framesAsked != 0)
        delivered += QStringLiteral(" of %1 asked").arg(in.framesAsked);
    delivered += QStringLiteral(" in %1 s").arg(in.elapsedSeconds, 0, 'f', 2);
    if (!in.geometry.isEmpty())
        delivered += QStringLiteral(" (%1)").arg(in.geometry);
    QStringList lines;
    lines << row("frames delivered", delivered);
    lines << row("frame rate", vxhost::rateText(t));
    lines << row("throughput", vxhost::throughputText(t));
    // Shows the fixed text in place of a number where losses are not counted, so the default 0 is
    // not mistaken for a measurement.
    lines << row("lost by the board",
                 in.lostCounted ? QString::number(in.lost) : QLatin1String(vxhost::kNoLostCounterText));
    lines << row("sequence gaps", vxhost::gapsText(t));
    lines << row("reconnects seen", QString::number(in.reconnects));
    lines << row("latency", vxhost::latencyText(t));
    lines << row("module log", logRow(in));
    if (!in.savedLast.isEmpty())
        lines << row("saved", in.savedLast);
    const vxrecord::RecorderStats& r = in.recorder;
    if (!in.recordDir.isEmpty())
        lines << row("recorded", recordedText(in));
    if (!in.saveDir.isEmpty()) {
        QString text = QStringLiteral("%1 images of %2 into %3 (%4, levels %5)")
                           .arg(r.images).arg(everyNth(in.saveEvery)).arg(in.saveDir, in.imageFormat, in.levels);
        // The failures are the total less those of the recording, which leaves the image writes: 5
        // failed with 2 from the recording reads "3 writes failed".
        lines << row("saved every", text + notWritten(r, r.cutImages, r.failed - r.failedRecord));
    }
    if (!in.csvPath.isEmpty())
        lines << row("per-frame table", QStringLiteral("%1 rows in %2").arg(in.csvRows).arg(in.csvPath));
    // The default of -1 means the stop was not timed, and the row is left out; 0 is a valid time.
    if (in.stopMs >= 0) {
        QString text = QStringLiteral("%1 ms after %2").arg(in.stopMs, 0, 'f', 1).arg(in.endedBy);
        // The queue and drain figures concern disk writes, so they appear only when the run
        // recorded or saved images.
        if (!in.recordDir.isEmpty() || !in.saveDir.isEmpty())
            text += QStringLiteral("; writes queued then: %1, done %2 s later")
                        .arg(in.queuedAtStop).arg(in.drainSeconds, 0, 'f', 2);
        lines << row("camera stopped", text);
    }
    lines << row("ledger", ledgerText(ledgerOf(in)));
    return lines;
}

// Figures that were not measured or do not apply become null or are left out, so a reader can tell
// them from a real 0. Counts are passed as doubles, the number type of QJsonValue.
QJsonObject summaryJson(const SummaryInput& in)
{
    const vxhost::FrameTotals& t = in.totals;
    QJsonObject frames{{QStringLiteral("delivered"), double(t.frames)},
                       {QStringLiteral("asked"), in.framesAsked != 0 ? QJsonValue(double(in.framesAsked)) : QJsonValue()},
                       {QStringLiteral("seconds"), in.elapsedSeconds},
                       {QStringLiteral("geometry"), in.geometry},
                       {QStringLiteral("bytes"), double(t.bytes)},
                       {QStringLiteral("first_to_last_s"), t.firstToLastSeconds}};
    // A rate needs two frames and a time between them. It counts intervals, not frames: 101 frames
    // over 10 s are 100 intervals, so 10 per second. This test also keeps the division below from
    // dividing by 0.
    const bool rated = t.frames > 1 && t.firstToLastSeconds > 0;
    QJsonObject out{{QStringLiteral("frames"), frames},
                    {QStringLiteral("frame_rate"), rated ? QJsonValue((t.frames - 1) / t.firstToLastSeconds) : QJsonValue()},
                    {QStringLiteral("lost_by_board"), in.lostCounted ? QJsonValue(double(in.lost)) : QJsonValue()},
                    {QStringLiteral("reconnects"), double(in.reconnects)},
                    {QStringLiteral("exit_code"), in.exitCode}};
    if (t.stamped != 0) {
        out.insert(QStringLiteral("sequence"), QJsonObject{{QStringLiteral("missing"), double(t.missing)},
                                                           {QStringLiteral("out_of_order"), double(t.outOfOrder)}});
        out.insert(QStringLiteral("latency_ns"), QJsonObject{{QStringLiteral("p50"), double(t.latencyP50Ns)},
                                                             {QStringLiteral("p99"), double(t.latencyP99Ns)},
                                                             {QStringLiteral("stamped_frames"), double(t.stamped)}});
    } else {
        // The keys stay in the object as null, so a program can look them up whether or not the
        // frames carried stamps.
        out.insert(QStringLiteral("sequence"), QJsonValue());
        out.insert(QStringLiteral("latency_ns"), QJsonValue());
    }
    out.insert(QStringLiteral("module_log"), QJsonObject{{QStringLiteral("debug_lines"), double(in.debugLines)},
                                                         {QStringLiteral("shown_lines"), double(in.printedLines)}});
    // Unlike the sequence, this key is absent without a recording; inside it, "stopped" is null
    // when the recording ran to its end.
    if (!in.recordDir.isEmpty()) {
        const vxrecord::RecorderStats& r = in.recorder;
        out.insert(QStringLiteral("recording"),
                   QJsonObject{{QStringLiteral("folder"), in.recordDir},
                               {QStringLiteral("written"), double(r.recorded)},
                               {QStringLiteral("bytes"), double(r.bytesWritten)},
                               {QStringLiteral("dropped"), double(r.dropped)},
                               {QStringLiteral("not_written_at_cut"), double(r.cutRecord)},
                               {QStringLiteral("write_failed"), double(r.failedRecord)},
                               {QStringLiteral("not_recorded"), double(r.notRecorded)},
                               {QStringLiteral("stopped"), r.stopCause != vxrecord::StopCause::None
                                                                ? QJsonValue(r.stopReason) : QJsonValue()}});
    }
    if (in.stopMs >= 0)
        out.insert(QStringLiteral("camera_stopped_ms"), in.stopMs);
    const Ledger ledger = ledgerOf(in);
    QJsonObject terms;
    // Rare terms that were 0 are not in the ledger, so a reader should take a missing key among
    // those as 0.
    for (const LedgerTerm& term : ledger.terms)
        terms.insert(term.key, double(term.count));
    // The name of the top figure changes with its meaning, so a program cannot take frames that
    // reached the host for frames the board produced.
    QJsonObject book{{ledger.producedCounted ? QStringLiteral("produced") : QStringLiteral("reached_vxcam"),
                      double(ledger.produced)},
                     {QStringLiteral("terms"), terms},
                     {QStringLiteral("unexplained"), double(ledger.unexplained)},
                     {QStringLiteral("text"), ledgerText(ledger)}};
    // Present only when stamped frames allowed the check; its absence does not mean 0.
    if (ledger.sequenceChecked)
        book.insert(QStringLiteral("by_the_sequence"), double(ledger.sequenceUnexplained));
    out.insert(QStringLiteral("ledger"), book);
    return out;
}

}  // namespace vxcam
