// The benchmark cases, shared by the Google Benchmark programs (`vxcam bench`
// runs vxbench): each runs its streams side by side with its yardstick and returns its
// figures.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "measure.h"
#include "plugin.h"
#include "results.h"

namespace vxbench {

struct Options {
    double scale = 1.0;          // stretches every measured window
    int sustainedSeconds = 60;   // length of each sustained run
    std::chrono::milliseconds window(int ms) const
    {
        return std::chrono::milliseconds(std::max(10, int(ms * scale)));
    }
};

struct Case {
    std::string name;  // "circular/640x480"
    std::function<Results(const Options&)> run;
};

// The default run. The plug-in must stay loaded while they run.
std::vector<Case> defaultCases(const Plugin& plugin);
// The 60-second runs at about 1.7 GB/s, only when asked for.
std::vector<Case> sustainedCases(const Plugin& plugin);

// Pieces the cases are made of, also used by the peer comparison.
// `boards` boards of `size` free-running for `length`, through the plug-in or
// bare consumers; `fillEvery` as in prepareDriver.
Window pluginRound(const Plugin& plugin, int boards, Size size, std::chrono::milliseconds length,
                   LatencyRecorder* latency = nullptr, bool fillEvery = false);
Window bareRound(int boards, Size size, std::chrono::milliseconds length, bool fillEvery = false);
// p50, p99, max and the sample count under `key` + "p50_ns" and so on.
void addLatency(Results& results, const std::string& key, const std::string& what, const Percentiles& p);
// The same, and the whole distribution as the series `series` (quantile, ns).
void addLatency(Results& results, const std::string& key, const std::string& what, const LatencyRecorder& latency,
                const std::string& series);

}  // namespace vxbench
