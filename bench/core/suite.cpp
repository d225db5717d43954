// The list of cases of a default run, and helpers they share.
#include "suite.h"

namespace vxbench {

std::vector<Case> circularCases(const Plugin& plugin);
std::vector<Case> copyCases();
std::vector<Case> registryCases();

std::vector<Case> defaultCases(const Plugin& plugin)
{
    std::vector<Case> all = circularCases(plugin);
    for (auto* more : {copyCases, registryCases})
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

}  // namespace vxbench
