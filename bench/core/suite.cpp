// The list of cases of a default run, and helpers they share.
#include "suite.h"

#include <algorithm>

namespace vxbench {

std::vector<Case> circularCases(const Plugin& plugin);
std::vector<Case> copyCases();
std::vector<Case> registryCases();
std::vector<Case> lockCases();
std::vector<Case> gateCases(const Plugin& plugin);

std::vector<Case> defaultCases(const Plugin& plugin)
{
    std::vector<Case> all = circularCases(plugin);
    for (Case& c : gateCases(plugin))
        all.push_back(std::move(c));
    for (auto* more : {copyCases, registryCases, lockCases})
        for (Case& c : more())
            all.push_back(std::move(c));
    return all;
}

void addLatency(Results& res, const std::string& k, const std::string& what, const Percentiles& p)
{
    res.add(k + "p50_ns", what + " latency p50", p.p50Ns, "ns");
    res.add(k + "p99_ns", what + " latency p99", p.p99Ns, "ns");
    res.add(k + "max_ns", what + " latency max", p.maxNs, "ns");
    res.add(k + "mean_ns", what + " latency mean", p.meanNs, "ns");
    res.add(k + "samples", what + " latency samples", double(p.samples), "");
}

void addLatency(Results& res, const std::string& k, const std::string& what, const LatencyRecorder& latency,
                const std::string& series)
{
    addLatency(res, k, what, latency.percentiles());
    // The spread over five stretches of the samples in the order they came.
    constexpr size_t kBlocks = 5;
    const size_t n = latency.used();
    if (n >= 10 * kBlocks) {
        std::vector<double> p50, p99;
        for (size_t b = 0; b < kBlocks; ++b) {
            std::vector<uint64_t> v = latency.range(n * b / kBlocks, n * (b + 1) / kBlocks);
            std::sort(v.begin(), v.end());
            p50.push_back(double(v[(v.size() - 1) / 2]));
            p99.push_back(double(v[size_t(0.99 * double(v.size() - 1) + 0.5)]));
        }
        const Spread s50 = spreadOf(p50), s99 = spreadOf(p99);
        res.add(k + "p50_ns_min", what + " latency p50, least of 5 stretches", s50.min, "ns");
        res.add(k + "p50_ns_max", what + " latency p50, greatest of 5 stretches", s50.max, "ns");
        res.add(k + "p99_ns_min", what + " latency p99, least of 5 stretches", s99.min, "ns");
        res.add(k + "p99_ns_max", what + " latency p99, greatest of 5 stretches", s99.max, "ns");
    }
    const std::vector<uint64_t> v = latency.sorted();
    Series s{series, {"quantile", "ns"}, {}};
    if (!v.empty()) {
        // A thousand steps, and the tail finer: the plot reads p99.9 and beyond.
        std::vector<double> qs;
        for (int i = 0; i <= 1000; ++i)
            qs.push_back(i / 1000.0);
        for (double q : {0.9995, 0.9999, 0.99995})
            qs.push_back(q);
        std::sort(qs.begin(), qs.end());
        for (double q : qs)
            s.rows.push_back({q, double(v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))])});
    }
    res.addSeries(std::move(s));
}

}  // namespace vxbench
