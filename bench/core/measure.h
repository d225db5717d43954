// What every benchmark here shares: frame sizes, the simulated driver set up so
// that only frame cycling is timed, a measured window of a running stream, the
// frame stamp, and a quiet log.
#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vxbench {

struct Size {
    int width = 0;
    int height = 0;
    int64_t bytes() const { return int64_t(width) * height; }  // 8-bit frames
    std::string text() const { return std::to_string(width) + "x" + std::to_string(height); }
};

// fgsim back to its defaults, `boards` boards of `size` 8-bit, the call journal
// off and the pixels filled once per buffer, so that the driver writes only the
// stamp per frame (or, with `fillEvery`, the whole image every frame, as a
// camera sends it). `fps` is a rate, or 0 for free-running.
void prepareDriver(int boards, Size size, double fps = 0, bool fillEvery = false);

// Cores this process may run on (its affinity mask, as taskset leaves it).
int usableCores();

uint64_t steadyNs();
double processCpuSeconds();

// The stamp the simulated camera writes into the first 12 bytes of a normal frame.
struct Stamp {
    uint32_t sequence = 0;
    uint64_t timeNs = 0;
};
Stamp readStamp(const unsigned char* frame);

// One measured stretch of a stream: frames counted, wall and process CPU time,
// and allocations when the build counts them.
struct Window {
    uint64_t frames = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    uint64_t allocations = 0;

    double fps() const { return seconds > 0 ? frames / seconds : 0; }
    double nsPerFrame() const { return frames > 0 ? seconds * 1e9 / frames : 0; }
    double cpuNsPerFrame() const { return frames > 0 ? cpuSeconds * 1e9 / frames : 0; }
    double allocationsPerFrame() const { return frames > 0 ? double(allocations) / frames : 0; }
    Window& operator+=(const Window& other);
};

// Measures `frames()` over `length`, after `warmUp`; the caller's stream runs
// meanwhile on its own threads. With `pump` the calling thread runs the Qt event
// loop meanwhile (the copy path delivers there) and another thread times.
template <typename Count>
Window measure(Count frames, std::chrono::milliseconds length, bool pump = false,
               std::chrono::milliseconds warmUp = std::chrono::milliseconds(30));

// Samples `count()` every `period` on a thread of its own from construction to
// stop(): rows of (seconds since start, count), for a rate over time.
class Sampler
{
public:
    Sampler(std::function<std::vector<double>()> count, std::chrono::milliseconds period);
    ~Sampler();
    void stop();
    const std::vector<std::vector<double>>& rows() const { return m_rows; }  // after stop()

private:
    std::vector<std::vector<double>> m_rows;
    std::function<std::vector<double>()> m_count;
    std::chrono::milliseconds m_period;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Waits `length`, running the Qt event loop when `pump` is set.
void pass(std::chrono::milliseconds length, bool pump);
// Runs `work` on another thread while this one runs the Qt event loop; returns
// when `work` has, and the events it left queued have been handled.
void pumpWhile(const std::function<void()>& work);

// Keeps the calling thread, and every thread it starts meanwhile (the driver's
// board threads), on the core it runs on now: the two sides of a pair then run
// on the same core, whatever else the machine is doing.
class OneCore
{
public:
    OneCore();
    ~OneCore();

private:
    bool m_pinned = false;
    unsigned char m_previous[128];  // the cpu_set_t it had
};

// Drops the module's log lines while a benchmark runs (a terminal would be
// timed otherwise) and shows only critical ones. Debug output of the default
// category is switched with `debug`; with it on, lines are built and dropped.
class QuietLog
{
public:
    explicit QuietLog(bool debug = false);
    ~QuietLog();
    static uint64_t dropped();

private:
    QtMessageHandler m_previous;
    bool m_debugBefore;
};

}  // namespace vxbench

#include "measure_impl.h"
