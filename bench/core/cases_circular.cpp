// Circular path cases: the plug-in against the bare consumer at three frame
// sizes (stamp only) and with the whole image filled every frame, the cost of
// debug output, several boards at once, and latency at 1000 frames/s. Each
// pair is measured in alternating rounds, so that both sides see the same
// machine.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "bare.h"
#include "fgsim/control.h"
#include "suite.h"

namespace vxbench {
namespace {

// Times the plug-in against the bare consumer and packs the figures into named results.
// circularCases wraps each measurement in a closure that runs later with the caller's options.
// Most of them go through pluginRound and bareRound, which prepare the driver, start one consumer
// per board and hand measure a function that sums their frame counts. Figures pooled over the
// rounds stand beside spreads of per-round values, where both sides ran moments apart. The latency
// case drives one camera itself, because it waits for a number of samples instead of a length of
// time.
constexpr int kRounds = 7;
const Size kSizes[] = {{64, 64}, {640, 480}, {2048, 2048}};
const Size kFillSizes[] = {{640, 480}, {2048, 2048}};
// The debug and latency cases spell out 640x480 in their result names and texts, so a change here
// has to be made there too.
const Size kVga{640, 480};

// Only reports: the round still goes on, and a board that stands still adds no frames to it.
void complainIfStopped(bool running, const char* what, int board)
{
    if (!running)
        std::fprintf(stderr, "vxbench: %s on board %d did not start\n", what, board);
}

// With `fillEvery` the driver writes the whole image every frame, as a camera
// sends one: then the simulator's cycle is no longer what sets the ratio.
Results circular(const Plugin& plugin, Size size, bool fillEvery, const Options& o)
{
    QuietLog quiet;
    Window module, bare;
    std::vector<double> ratios, added, cpuAdded;
    for (int r = 0; r < kRounds; ++r) {
        // Made anew in each round and held across both measurements, so the pair shares it.
        OneCore pair;
        const Window b = bareRound(1, size, o.window(200), fillEvery);
        const Window m = pluginRound(plugin, 1, size, o.window(200), nullptr, fillEvery);
        // Pairs the two windows of this round before they are pooled. With the bare side at
        // 2,000,000 frames/s and the plug-in at 1,600,000 the ratio is 0.8, and the time added is
        // 625 - 500 = 125 ns. A bare side without frames gives 0 instead of a division by zero.
        ratios.push_back(b.fps() > 0 ? m.fps() / b.fps() : 0);
        added.push_back(m.nsPerFrame() - b.nsPerFrame());
        cpuAdded.push_back(m.cpuNsPerFrame() - b.cpuNsPerFrame());
        bare += b;
        module += m;
    }
    const std::string k = (fillEvery ? "circular_fill." : "circular.") + size.text() + ".";
    Results res;
    res.add(k + "fps", "plug-in frames/s", module.fps(), "1/s");
    res.add(k + "bare_fps", "bare consumer frames/s", bare.fps(), "1/s");
    // Unlike the pooled rates above, this keeps one value per round, so drift between rounds shows
    // as spread and does not distort the ratio.
    res.addSpread(k + "ratio", "plug-in / bare frame rate, per round", ratios, "");
    res.addSpread(k + "added_ns", "time the module adds per frame, per round", added, "ns");
    res.add(k + "cpu_ns", "plug-in CPU per frame (process)", module.cpuNsPerFrame(), "ns");
    res.add(k + "bare_cpu_ns", "bare CPU per frame (process)", bare.cpuNsPerFrame(), "ns");
    res.addSpread(k + "cpu_added_ns", "CPU the module adds per frame, per round", cpuAdded, "ns");
    res.add(k + "alloc_per_frame", "plug-in allocations per frame", module.allocationsPerFrame(), "");
    res.add(k + "bare_alloc_per_frame", "bare allocations per frame", bare.allocationsPerFrame(), "");
    res.seconds = module.seconds + bare.seconds;
    return res;
}

// Debug output on: every " got frame." line is built and then dropped, so
// that what is timed is the module's formatting, not a terminal.
Results debugCost(const Plugin& plugin, const Options& o)
{
    QuietLog quiet;
    Window off, on;
    std::vector<double> added;
    for (int r = 0; r < kRounds; ++r) {
        OneCore pair;
        const Window a = pluginRound(plugin, 1, kVga, o.window(200));
        // Declared after the first window, so that only the second runs under it. It ends with the
        // round, before the next round measures with debug output off.
        QuietLog debug(true);
        const Window b = pluginRound(plugin, 1, kVga, o.window(200));
        added.push_back(b.nsPerFrame() - a.nsPerFrame());
        off += a;
        on += b;
    }
    Results res;
    res.add("debug.640x480.fps", "plug-in frames/s, debug output on", on.fps(), "1/s");
    res.add("debug.640x480.off_fps", "plug-in frames/s, debug output off", off.fps(), "1/s");
    res.addSpread("debug.640x480.added_ns", "time debug output adds per frame, per round", added, "ns");
    res.add("debug.640x480.alloc_per_frame", "allocations per frame, debug on", on.allocationsPerFrame(), "");
    res.add("debug.640x480.off_alloc_per_frame", "allocations per frame, debug off", off.allocationsPerFrame(), "");
    res.seconds = on.seconds + off.seconds;
    return res;
}

// 1 to N boards free-running at once, N = min(8, cores - 1): one core stays
// for the rest of the machine. Module and bare consumers in 3 alternating
// rounds; the series keeps each count's slowest and fastest round.
Results boards(const Plugin& plugin, const Options& o)
{
    QuietLog quiet;
    Results res;
    // With 4 cores this gives 3 boards and with 16 it gives 8; on a single core the outer max
    // lifts 0 to 1, so the loop below runs at least once.
    const int most = std::max(1, std::min(8, usableCores() - 1));
    Series series{"boards",
                  {"boards", "fps", "bare_fps", "scaling", "bare_scaling", "fps_min", "fps_max", "bare_fps_min",
                   "bare_fps_max"},
                  {}};
    // Set in the pass for one board and used as the base of every scaling figure, so the loop has
    // to start at 1.
    double moduleOne = 0, bareOne = 0;
    for (int n = 1; n <= most; ++n) {
        Window module, bare;
        std::vector<double> moduleRates, bareRates;
        for (int r = 0; r < 3; ++r) {
            const Window b = bareRound(n, kVga, o.window(250));
            const Window m = pluginRound(plugin, n, kVga, o.window(250));
            bareRates.push_back(b.fps());
            moduleRates.push_back(m.fps());
            bare += b;
            module += m;
        }
        // Slowest and fastest come from the single rounds, while the rates reported below are
        // pooled over all three.
        const Spread ms = spreadOf(moduleRates), bs = spreadOf(bareRates);
        if (n == 1) {
            moduleOne = module.fps();
            bareOne = bare.fps();
        }
        // 1 means that each board runs as fast as one alone: if one board makes 1000 frames/s and
        // four make 3600 together, this is 3600 / (4 x 1000) = 0.9.
        const double scaling = moduleOne > 0 ? module.fps() / (n * moduleOne) : 0;
        const double bareScaling = bareOne > 0 ? bare.fps() / (n * bareOne) : 0;
        const std::string k = "boards." + std::to_string(n) + ".";
        const std::string boards = std::to_string(n) + (n == 1 ? " board" : " boards");
        res.add(k + "fps", "plug-in aggregate frames/s, " + boards, module.fps(), "1/s");
        res.add(k + "bare_fps", "bare aggregate frames/s, " + boards, bare.fps(), "1/s");
        res.add(k + "scaling", "plug-in aggregate / (n x one board)", scaling, "");
        res.add(k + "bare_scaling", "bare aggregate / (n x one board)", bareScaling, "");
        // The values must stay in the order of the column names given to the series above.
        series.rows.push_back({double(n), module.fps(), bare.fps(), scaling, bareScaling, ms.min, ms.max, bs.min, bs.max});
        res.seconds += module.seconds + bare.seconds;
    }
    res.add("boards.parallel", "boards run at once at most: min(8, cores - 1)", most, "");
    res.addSeries(std::move(series));
    return res;
}

Results latencyCircular(const Plugin& plugin, const Options& o)
{
    QuietLog quiet;
    prepareDriver(1, kVga, 1000);
    // At scale 1 this asks for 2000 samples, about 2 s at this pace; at scale 0.05 it would be
    // 100, so the floor of 200 applies. Declared before the camera, the recorder is destroyed
    // after it and outlives the pointer the camera's counter holds.
    LatencyRecorder latency(size_t(std::max(200.0, 2000 * o.scale)));
    PluginCamera camera(plugin, 0);
    // Set before start, so that the first frames already find the recorder.
    camera.counter.latency = &latency;
    complainIfStopped(camera.start(), "plug-in", 0);
    const uint64_t start = steadyNs();
    // The 20 s limit ends the wait when the camera did not start or frames come too slowly; the
    // result then rests on the samples gathered so far.
    while (!latency.full() && steadyNs() - start < 20'000'000'000ull)
        pass(std::chrono::milliseconds(20), false);
    Results res;
    addLatency(res, "latency.bi.", "circular, 1000 frames/s, 640x480:", latency, "latency.bi");
    res.seconds = (steadyNs() - start) * 1e-9;
    return res;
}

}  // namespace

Window pluginRound(const Plugin& plugin, int boards, Size size, std::chrono::milliseconds length,
                   LatencyRecorder* latency, bool fillEvery)
{
    // Comes before any camera is opened, with the same arguments as in bareRound, so both sides
    // meet the same driver set-up. The 0 stands where the latency case passes its 1000 frames/s:
    // these rounds run free.
    prepareDriver(boards, size, 0, fillEvery);
    std::vector<std::unique_ptr<PluginCamera>> cameras;
    for (int b = 0; b < boards; ++b) {
        cameras.push_back(std::make_unique<PluginCamera>(plugin, b));
        // One recorder serves one board: with several boards only board 0 feeds it, and the others
        // get null.
        cameras.back()->counter.latency = b == 0 ? latency : nullptr;
        complainIfStopped(cameras.back()->start(), "plug-in", b);
    }
    // The cameras are locals, so they keep running through the whole measurement and are torn down
    // on return, before the next round prepares the driver again.
    return measure(
        [&] {
            uint64_t n = 0;
            for (const auto& c : cameras)
                n += c->counter.frames();
            return n;
        },
        length);
}

Window bareRound(int boards, Size size, std::chrono::milliseconds length, bool fillEvery)
{
    prepareDriver(boards, size, 0, fillEvery);
    // Held by pointer because each board gives its own address to the driver's callback, so it
    // must not move when the vector grows.
    std::vector<std::unique_ptr<BareBoard>> consumers;
    for (int b = 0; b < boards; ++b) {
        // Construction already starts the stream, so the first boards are running while later ones
        // still open; there is no separate start as with the cameras.
        consumers.push_back(std::make_unique<BareBoard>(b));
        complainIfStopped(consumers.back()->running(), "bare consumer", b);
    }
    return measure(
        [&] {
            // A running total since each board started, not the frames of this window alone.
            uint64_t n = 0;
            for (const auto& c : consumers)
                n += c->frames();
            return n;
        },
        length);
}

std::vector<Case> circularCases(const Plugin& plugin)
{
    std::vector<Case> cases;
    // The size is captured by value, since the loop variable is gone when the case runs. The
    // plug-in is captured by reference, so it must outlive the returned cases.
    for (Size s : kSizes)
        cases.push_back(
            {"circular/" + s.text(), [&plugin, s](const Options& o) { return circular(plugin, s, false, o); }});
    for (Size s : kFillSizes)
        cases.push_back(
            {"circular_fill/" + s.text(), [&plugin, s](const Options& o) { return circular(plugin, s, true, o); }});
    cases.push_back({"debug/640x480", [&plugin](const Options& o) { return debugCost(plugin, o); }});
    cases.push_back({"latency/bi", [&plugin](const Options& o) { return latencyCircular(plugin, o); }});
    cases.push_back({"boards", [&plugin](const Options& o) { return boards(plugin, o); }});
    return cases;
}

}  // namespace vxbench
