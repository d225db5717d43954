// What the soak measures: resident memory over time and the time each stop
// takes, and the figures it prints at the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace soak {

// Resident set of this process in KiB (/proc/self/statm; the working set on Windows), 0 if unknown.
uint64_t residentKiB();

struct Figures {
    double seconds = 0;
    double fps = 0;
    uint64_t frames = 0;          // frames the host received
    uint64_t produced = 0;        // frames the simulated camera sent
    uint64_t lost = 0;            // frames the driver dropped for want of a buffer
    uint64_t outOfOrder = 0;
    uint64_t cycles = 0;          // start/stop cycles
    uint64_t reconnects = 0;      // reconnects the module made
    uint64_t recreations = 0;     // camera objects the host replaced
    uint64_t rssWarmKiB = 0;      // after warm-up
    uint64_t rssEndKiB = 0;
    uint64_t rssPeakKiB = 0;
    std::vector<double> stopUs;   // every IStopCamera, in order
};

// Median of the first (or last) n stop times, in microseconds.
double medianOfFirst(const std::vector<double>& values, size_t n);
double medianOfLast(const std::vector<double>& values, size_t n);

// A readable table, then one tab-separated summary row starting with "soak".
void print(std::FILE* out, const Figures& f);

}  // namespace soak
