// Sequence tracking and the latency histogram.
#include "framestats.h"

#include <cmath>

namespace vxhost {

namespace {

// Gives -1 for 0, but indexOf calls it for values from 16 up only, so bit - 4 is never a negative
// shift there.
int highestBit(uint64_t value)
{
    int bit = -1;
    while (value != 0) {
        value >>= 1;
        ++bit;
    }
    return bit;
}

}  // namespace

void SequenceTracker::add(uint32_t sequence)
{
    ++m_seen;
    // The first stamp sets the starting point, so frames lost before it are not counted.
    if (!m_started) {
        m_started = true;
        m_next = sequence + 1;
        return;
    }
    // A late frame, or a repeat of one already seen, leaves m_next and the missing count alone.
    // For 5, 6, 9, 7 the 9 adds 2 missing and the 7 adds 1 out of order; missing stays 2.
    if (sequence < m_next) {
        ++m_outOfOrder;
        return;
    }
    m_missing += sequence - m_next;
    m_next = sequence + 1;
}

size_t LatencyHistogram::indexOf(uint64_t ns)
{
    if (ns < kSteps)
        return static_cast<size_t>(ns);
    // Values in [2^b, 2^(b+1)) share octave b, split into kSteps equal steps.
    const int bit = highestBit(ns);
    // The four bits below the highest one pick the step. For 1000 the highest bit is 9, 1000 >> 5
    // is 31, masked to 15, and the index is 6 * 16 + 15 = 111.
    const uint64_t step = (ns >> (bit - 4)) & (kSteps - 1);
    return static_cast<size_t>((bit - 3) * kSteps + step);
}

// Inverse of indexOf, and must change with it. Index 111 gives bit 9, step 15 and width 32, so 512
// + 480 + 16 = 1008 stands for 992 to 1023. Below 32 each step is one value wide and the answer
// exact.
uint64_t LatencyHistogram::middleOf(size_t index)
{
    if (index < kSteps)
        return index;
    const int bit = static_cast<int>(index / kSteps) + 3;
    const uint64_t step = index % kSteps;
    const uint64_t width = uint64_t(1) << (bit - 4);
    return (uint64_t(1) << bit) + step * width + width / 2;
}

void LatencyHistogram::add(uint64_t ns)
{
    ++m_buckets[indexOf(ns)];
    ++m_count;
}

uint64_t LatencyHistogram::percentile(double fraction) const
{
    if (m_count == 0)
        return 0;
    // The sample of rank ceil(fraction * count), counted from 1.
    uint64_t rank = static_cast<uint64_t>(std::ceil(fraction * static_cast<double>(m_count)));
    // Rank 0 would be met by the first bucket even when it is empty; with 1, a fraction of 0 gives
    // the smallest sample's step.
    if (rank < 1)
        rank = 1;
    uint64_t seen = 0;
    for (size_t i = 0; i < m_buckets.size(); ++i) {
        seen += m_buckets[i];
        if (seen >= rank)
            return middleOf(i);
    }
    return middleOf(m_buckets.size() - 1);
}

}  // namespace vxhost
