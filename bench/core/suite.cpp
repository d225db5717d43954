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
