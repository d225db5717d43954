// Latency samples and their percentiles.
#include "latency.h"

#include <algorithm>

namespace vxbench {

void LatencyRecorder::add(uint64_t producedNs, uint64_t seenNs)
{
    if (m_skip > 0) {
        --m_skip;
        return;
    }
    const size_t i = m_used.load(std::memory_order_relaxed);
    if (i >= m_samples.size())
        return;
    m_samples[i] = seenNs > producedNs ? seenNs - producedNs : 0;
    m_used.store(i + 1, std::memory_order_release);
}

std::vector<uint64_t> LatencyRecorder::sorted() const
{
    std::vector<uint64_t> v(m_samples.begin(), m_samples.begin() + m_used.load(std::memory_order_acquire));
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<uint64_t> LatencyRecorder::range(size_t from, size_t to) const
{
    to = std::min(to, used());
    if (from >= to)
        return {};
    return std::vector<uint64_t>(m_samples.begin() + from, m_samples.begin() + to);
}

Percentiles LatencyRecorder::percentiles() const
{
    const std::vector<uint64_t> v = sorted();
    Percentiles p;
    p.samples = v.size();
    if (v.empty())
        return p;
    auto at = [&](double q) { return double(v[std::min(v.size() - 1, size_t(q * (v.size() - 1) + 0.5))]); };
    p.p50Ns = at(0.50);
    p.p99Ns = at(0.99);
    p.maxNs = double(v.back());
    double sum = 0;
    for (uint64_t x : v)
        sum += double(x);
    p.meanNs = sum / v.size();
    return p;
}

}  // namespace vxbench
