/*
 * Reads how much memory the process holds and boils a soak's figures down to a printout. print
 * derives the memory growth and the typical and worst stop times from a filled Figures, then
 * writes a readable table and a tab-separated row under its header. Nothing is kept between calls:
 * the caller samples residentKiB and gathers the stop times itself.
 */
#include "soakreport.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <psapi.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <fstream>

namespace soak {

uint64_t residentKiB()
{
#if defined(_WIN32)
    // The working set is what Windows keeps of the process in memory.
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return counters.WorkingSetSize / 1024;
#else
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    if (!(statm >> size >> resident))
        return 0;
    // statm counts in pages, and its second number is the resident part: 2500 pages of 4096 bytes
    // make 10000 KiB.
    return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) / 1024;
#endif
}

namespace {
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // With an even count this takes the upper of the two middle values: index 2 of 4.
    return v[v.size() / 2];
}
}  // namespace

double medianOfFirst(const std::vector<double>& values, size_t n)
{
    // With fewer than n values all of them are used, so the first and last medians can cover the
    // same stops.
    return median(std::vector<double>(values.begin(), values.begin() + std::min(n, values.size())));
}

double medianOfLast(const std::vector<double>& values, size_t n)
{
    return median(std::vector<double>(values.end() - std::min(n, values.size()), values.end()));
}

void print(std::FILE* out, const Figures& f)
{
    // Both sides become double before the subtraction, since unsigned values would wrap when
    // memory shrank: 1000 less 1200 must give -200.
    const double growth = static_cast<double>(f.rssEndKiB) - static_cast<double>(f.rssWarmKiB);
    const size_t n = 5;
    const double first = medianOfFirst(f.stopUs, n), last = medianOfLast(f.stopUs, n);
    // max_element of an empty vector returns its end, which must not be dereferenced.
    const double worst = f.stopUs.empty() ? 0 : *std::max_element(f.stopUs.begin(), f.stopUs.end());
    std::fprintf(out, "duration            %.0f s at %.0f frames/s\n", f.seconds, f.fps);
    std::fprintf(out, "frames              %llu received, %llu produced, %llu lost, %llu out of order\n",
                 (unsigned long long)f.frames, (unsigned long long)f.produced, (unsigned long long)f.lost,
                 (unsigned long long)f.outOfOrder);
    std::fprintf(out, "cycles              %llu start/stop, %llu host re-creations, %llu module reconnects\n",
                 (unsigned long long)f.cycles, (unsigned long long)f.recreations, (unsigned long long)f.reconnects);
    std::fprintf(out, "resident memory     %llu KiB after warm-up, %llu KiB at the end (%+.0f KiB), peak %llu KiB\n",
                 (unsigned long long)f.rssWarmKiB, (unsigned long long)f.rssEndKiB, growth,
                 (unsigned long long)f.rssPeakKiB);
    std::fprintf(out, "stop latency        median of first %zu %.0f us, of last %zu %.0f us, worst %.0f us\n", n, first,
                 n, last, worst);
    std::fprintf(out, "soak\tseconds\tfps\tframes\tlost\tcycles\treconnects\trss_warm_kib\trss_end_kib\tgrowth_kib\t"
                      "stop_first_us\tstop_last_us\tstop_worst_us\n");
    std::fprintf(out, "soak\t%.0f\t%.0f\t%llu\t%llu\t%llu\t%llu\t%llu\t%llu\t%.0f\t%.0f\t%.0f\t%.0f\n", f.seconds, f.fps,
                 (unsigned long long)f.frames, (unsigned long long)f.lost, (unsigned long long)f.cycles,
                 (unsigned long long)f.reconnects, (unsigned long long)f.rssWarmKiB, (unsigned long long)f.rssEndKiB,
                 growth, first, last, worst);
}

}  // namespace soak
