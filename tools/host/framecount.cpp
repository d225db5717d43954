// Counting frames and saying what the counts come to.
#include "framecount.h"

namespace vxhost {

// Const arrays have internal linkage by default; the extern declarations in the header are what
// let other sources link to these.
const char kNoStampText[] = "not measured (the frame carries no stamp)";
const char kNoLostCounterText[] = "not measured (the driver counts none)";

void FrameCounter::count(size_t bytes, int64_t arrivedNs, const FrameStamp* stamp)
{
    if (m_frames == 0)
        m_firstNs = arrivedNs;
    m_lastNs = arrivedNs;
    ++m_frames;
    m_bytes += bytes;
    // An unstamped frame stops here, so m_sequence.seen() is the number of stamped frames and may
    // stay below m_frames.
    if (stamp == nullptr)
        return;
    m_sequence.add(stamp->sequence);
    const int64_t age = arrivedNs - static_cast<int64_t>(stamp->producedNs);
    // A stamp later than the arrival counts as 0 ns; the negative difference cast to unsigned
    // would land in the histogram's top steps and spoil the percentiles.
    m_latency.add(age > 0 ? static_cast<uint64_t>(age) : 0);
}

FrameTotals FrameCounter::totals() const
{
    FrameTotals totals;
    totals.frames = m_frames;
    totals.bytes = m_bytes;
    totals.stamped = m_sequence.seen();
    totals.missing = m_sequence.missing();
    totals.outOfOrder = m_sequence.outOfOrder();
    totals.latencyP50Ns = m_latency.percentile(0.50);
    totals.latencyP99Ns = m_latency.percentile(0.99);
    // With one frame both times are equal and there is no interval, so the seconds keep their 0,
    // which rateText and throughputText test for.
    if (m_frames > 1)
        totals.firstToLastSeconds = double(m_lastNs - m_firstNs) / 1e9;
    return totals;
}

QString megabytesText(double bytesPerSecond)
{
    return QStringLiteral("%1 MB/s").arg(bytesPerSecond / 1e6, 0, 'f', 1);
}

QString millisecondsText(uint64_t ns)
{
    return QStringLiteral("%1 ms").arg(ns / 1e6, 0, 'f', 3);
}

QString rateText(const FrameTotals& totals)
{
    if (totals.frames < 2 || totals.firstToLastSeconds <= 0)
        return QStringLiteral("n/a (fewer than two frames)");
    // N frames span N - 1 intervals: 287 frames with 2.86 s from first to last give 286 / 2.86 =
    // 100.0 frames/s.
    const double rate = (totals.frames - 1) / totals.firstToLastSeconds;
    return QStringLiteral("%1 frames/s (first to last frame in %2 s)")
        .arg(rate, 0, 'f', 1).arg(totals.firstToLastSeconds, 0, 'f', 2);
}

QString throughputText(const FrameTotals& totals)
{
    if (totals.frames < 2 || totals.firstToLastSeconds <= 0)
        return QStringLiteral("n/a");
    // The first frame's bytes arrived before the timed span, so the mean frame size is multiplied
    // by frames - 1. With 287 frames of 1310720 bytes in 2.86 s that is 1310720 * 286 / 2.86,
    // shown as 131.1 MB/s (millions of bytes).
    const double perFrame = static_cast<double>(totals.bytes) / totals.frames;
    return megabytesText(perFrame * (totals.frames - 1) / totals.firstToLastSeconds);
}

QString gapsText(const FrameTotals& totals)
{
    // Tests the stamped count and not the gaps, so that a true "0 missing" stays apart from
    // nothing measured.
    if (totals.stamped == 0)
        return QLatin1String(kNoStampText);
    return QStringLiteral("%1 missing, %2 out of order").arg(totals.missing).arg(totals.outOfOrder);
}

QString latencyText(const FrameTotals& totals)
{
    if (totals.stamped == 0)
        return QLatin1String(kNoStampText);
    // The two-argument arg() fills %1 and %2 in one go, which leaves %3 for the count.
    return QStringLiteral("p50 %1, p99 %2 (production to IOnNewFrame, %3 stamped frames)")
        .arg(millisecondsText(totals.latencyP50Ns), millisecondsText(totals.latencyP99Ns))
        .arg(totals.stamped);
}

}  // namespace vxhost
