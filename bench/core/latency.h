// Delivery latency: from the production time in a frame's stamp to the moment
// the host's callback sees the frame. Samples go into room made beforehand, so
// recording allocates nothing on the frame path.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vxbench {

struct Percentiles {
    size_t samples = 0;
    double p50Ns = 0, p99Ns = 0, maxNs = 0, meanNs = 0;
};

class LatencyRecorder
{
public:
    // The first `skip` frames are the stream settling and are not recorded.
    explicit LatencyRecorder(size_t capacity, size_t skip = 20) : m_samples(capacity), m_skip(skip) {}
    // Called by one thread at a time (the one that delivers frames).
    void add(uint64_t producedNs, uint64_t seenNs);
    // Also safe while frames arrive: a late sample simply is not counted.
    Percentiles percentiles() const;
    // The samples recorded so far, smallest first.
    std::vector<uint64_t> sorted() const;
    // How many are recorded so far, and samples [from, to) in the order they came.
    size_t used() const { return m_used.load(std::memory_order_acquire); }
    std::vector<uint64_t> range(size_t from, size_t to) const;
    bool full() const { return m_used.load(std::memory_order_acquire) >= m_samples.size(); }

private:
    std::vector<uint64_t> m_samples;
    std::atomic<size_t> m_used{0};
    size_t m_skip;
};

}  // namespace vxbench
