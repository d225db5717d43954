// Frame counting for a host's frame callback: how many frames and bytes, how
// fast, and from the frames' stamps the sequence gaps and the latency from
// production to IOnNewFrame. A frame without a stamp counts in the rate and
// the bytes only: gaps and latency of frames that carry none are "not
// measured", never 0.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

#include "framestamp.h"
#include "framestats.h"

namespace vxhost {

// Shown for gaps and latency when no frame carried a stamp.
extern const char kNoStampText[];       // "not measured (the frame carries no stamp)"
// Shown for frames lost by the board where the platform counts none.
extern const char kNoLostCounterText[];  // "not measured (the driver counts none)"

struct FrameTotals {
    uint64_t frames = 0;
    uint64_t bytes = 0;
    uint64_t stamped = 0;     // frames that carried a stamp
    uint64_t missing = 0;     // frames missing between stamped ones, by their sequence
    uint64_t outOfOrder = 0;
    uint64_t latencyP50Ns = 0;
    uint64_t latencyP99Ns = 0;
    double firstToLastSeconds = 0;  // first frame to last; 0 below two frames
};

// One camera's frames, counted one after another (one delivering thread at a
// time; the caller guards it where others read it).
class FrameCounter
{
public:
    // A frame of `bytes` that arrived at `arrivedNs` (steady clock, as the
    // stamp), with its stamp or null when it carries none.
    void count(size_t bytes, int64_t arrivedNs, const FrameStamp* stamp);
    FrameTotals totals() const;

private:
    uint64_t m_frames = 0;
    uint64_t m_bytes = 0;
    int64_t m_firstNs = 0;
    int64_t m_lastNs = 0;
    SequenceTracker m_sequence;
    LatencyHistogram m_latency;
};

// "100.0 frames/s (first to last frame in 2.86 s)"; "n/a (fewer than two frames)".
QString rateText(const FrameTotals& totals);
// "131.1 MB/s" of the bytes after the first frame over the time they took; "n/a".
QString throughputText(const FrameTotals& totals);
// "0 missing, 0 out of order"; kNoStampText.
QString gapsText(const FrameTotals& totals);
// "p50 1.343 ms, p99 1.737 ms (production to IOnNewFrame, 287 stamped frames)"; kNoStampText.
QString latencyText(const FrameTotals& totals);
// "131.1 MB/s".
QString megabytesText(double bytesPerSecond);
// "1.343 ms".
QString millisecondsText(uint64_t ns);

}  // namespace vxhost
