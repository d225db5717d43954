// The order and pace of delivered frames.
#include "frameorder.h"

#include <algorithm>

namespace vxcam::check {

// Compares each stamped frame with the stamped one before it; the first has no predecessor and is
// only counted. Counters cover the whole run, while the text keeps the first irregularity alone.
SequenceFindings sequenceOf(const std::vector<SeenFrame>& frames)
{
    SequenceFindings found;
    bool have = false;
    uint32_t last = 0;
    int lastIndex = 0;
    uint64_t unstampedSince = 0;  // test patterns take a sequence number too
    for (size_t i = 0; i < frames.size(); ++i) {
        const SeenFrame& frame = frames[i];
        if (!frame.stamped) {
            ++unstampedSince;
            continue;
        }
        ++found.stamped;
        const uint32_t sequence = frame.stamp.sequence;
        if (have) {
            // Unsigned difference: the sequence may wrap.
            const uint32_t step = sequence - last;
            // Stamps 4294967295 then 0 give step 1, in order. Stamps 7 then 5 give 4294967294,
            // above half the range, and so count as backwards and not as a huge gap.
            if (step == 0) {
                ++found.repeats;
                if (found.first.isEmpty())
                    found.first = QStringLiteral("sequence %1 delivered twice (frames %2 and %3)")
                                      .arg(sequence).arg(lastIndex + 1).arg(i + 1);
            } else if (step > 0x80000000u) {
                ++found.backwards;
                if (found.first.isEmpty())
                    found.first = QStringLiteral("sequence %1 after %2 (frame %3)").arg(sequence).arg(last).arg(i + 1);
            } else if (step - 1 > unstampedSince) {
                // Unstamped frames explain part of a gap: 10, one unstamped, then 12 gives 2 - 1 =
                // 1, which is not above 1, so nothing is missing. With 14 in place of 12 the gap
                // is 4 - 1 - 1 = 2.
                const uint64_t gap = step - 1 - unstampedSince;
                found.missing += gap;
                if (found.first.isEmpty())
                    found.first = QStringLiteral("%1 frame(s) missing before sequence %2 (frame %3)")
                                      .arg(gap).arg(sequence).arg(i + 1);
            }
        }
        have = true;
        // Taken over after a repeat or a step back too, so 7, 5, 6 counts one step back and no
        // further fault.
        last = sequence;
        lastIndex = static_cast<int>(i);
        unstampedSince = 0;
    }
    return found;
}

QString countBreak(const std::vector<SeenFrame>& frames)
{
    // Starts at the second frame, so none or one gives the empty string. The count is unsigned and
    // may wrap from 4294967295 to 0 without being reported.
    for (size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].frameCount != frames[i - 1].frameCount + 1)
            return QStringLiteral("frame %1 came with nFrameCount %2 after %3")
                .arg(i + 1).arg(frames[i].frameCount).arg(frames[i - 1].frameCount);
    }
    return QString();
}

PaceFindings paceOf(const std::vector<SeenFrame>& frames)
{
    PaceFindings pace;
    pace.frames = static_cast<int>(frames.size());
    // One frame has no interval: the findings stay zero apart from the frame count, and the median
    // below would have nothing to pick from.
    if (frames.size() < 2)
        return pace;
    std::vector<double> intervals;
    intervals.reserve(frames.size() - 1);
    for (size_t i = 1; i < frames.size(); ++i)
        intervals.push_back(std::chrono::duration<double, std::milli>(frames[i].at - frames[i - 1].at).count());
    pace.seconds = std::chrono::duration<double>(frames.back().at - frames.front().at).count();
    // Intervals are counted, not frames: 11 frames over 2 seconds make 10 / 2 = 5 per second.
    // Equal times give rate 0 instead of a division by zero.
    pace.rate = pace.seconds > 0 ? (frames.size() - 1) / pace.seconds : 0;
    pace.longestMs = *std::max_element(intervals.begin(), intervals.end());
    // Places only the middle element, which is cheaper than a full sort. For an even number it is
    // the upper of the two: 10, 20, 30, 40 gives 30.
    std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2, intervals.end());
    pace.medianMs = intervals[intervals.size() / 2];
    return pace;
}

}  // namespace vxcam::check
