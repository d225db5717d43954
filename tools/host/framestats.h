// What a host learns from the frames' stamps (readStamp in framestamp.h reads them):
// sequence gaps and order, and the host-side latency distribution.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vxhost {

// Counts frames missing between stamped frames and frames that came late.
class SequenceTracker
{
public:
    void add(uint32_t sequence);
    uint64_t missing() const { return m_missing; }
    uint64_t outOfOrder() const { return m_outOfOrder; }
    uint64_t seen() const { return m_seen; }

private:
    bool m_started = false;
    uint32_t m_next = 0;
    uint64_t m_missing = 0;
    uint64_t m_outOfOrder = 0;
    uint64_t m_seen = 0;
};

// Latency histogram: 16 linear steps per power of two (about 6 % wide), so it
// takes a sample without allocating and answers percentiles in fixed memory.
class LatencyHistogram
{
public:
    void add(uint64_t ns);
    uint64_t count() const { return m_count; }
    // The value below which `fraction` of the samples lie, to the step's
    // resolution (the middle of its step); 0 without samples.
    uint64_t percentile(double fraction) const;

private:
    static constexpr int kSteps = 16;
    static size_t indexOf(uint64_t ns);
    static uint64_t middleOf(size_t index);
    std::array<uint64_t, 64 * kSteps> m_buckets{};
    uint64_t m_count = 0;
};

}  // namespace vxhost
