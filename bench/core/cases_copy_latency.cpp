// The copy path's latency at 1000 frames/s, from the frame's stamp to the
// host's IOnNewFrame on the owner's thread: the module's copy back-end beside
// the models of its hand-over, at 640x480 and 2048x2048, in 10 alternating
// rounds of 200 frames each: the owner's wake-up, which most of the latency
// is, moves with the machine's load, and short turns let every side see the
// same machine. The model of today's hand-over is the yardstick: a new design
// may not make a frame wait much longer than it.
#include <cstdio>
#include <memory>

#include "copypath.h"
#include "handover.h"
#include "suite.h"

namespace vxbench {
namespace {

constexpr int kRounds = 10;
constexpr double kFps = 1000;
const Size kLatencySizes[] = {{640, 480}, {2048, 2048}};
const Design kDesigns[] = {Design::Today, Design::Rotate, Design::WhenIdle, Design::Ahead, Design::PostFirst};

struct LatencySide {
    std::string name;  // "module", "today", ...
    std::vector<double> p50, p99;
    std::vector<uint64_t> samples;  // every round's
};

// Runs the event loop until `latency` is full (or 20 s have passed).
void collect(const LatencyRecorder& latency)
{
    const uint64_t start = steadyNs();
    while (!latency.full() && steadyNs() - start < 20'000'000'000ull)
        pass(std::chrono::milliseconds(20), true);
}

void keep(LatencySide& side, const LatencyRecorder& latency)
{
    const Percentiles p = latency.percentiles();
    side.p50.push_back(p.p50Ns);
    side.p99.push_back(p.p99Ns);
    const std::vector<uint64_t> v = latency.sorted();
    side.samples.insert(side.samples.end(), v.begin(), v.end());
}

size_t samplesPerRound(const Options& o)
{
    return size_t(std::max(100.0, 200 * o.scale));
}

void moduleRound(Size size, const Options& o, LatencySide& side)
{
    prepareDriver(1, size, kFps);
    LatencyRecorder latency(samplesPerRound(o));
    CopyCamera camera(0);
    camera.counter.latency = &latency;
    if (!camera.start())
        std::fprintf(stderr, "vxbench: copying back-end on board 0 did not start\n");
    collect(latency);
    camera.halt();
    keep(side, latency);
}

void modelRound(Design design, Size size, const Options& o, LatencySide& side)
{
    prepareDriver(1, size, kFps);
    LatencyRecorder latency(samplesPerRound(o));
    FrameCounter host;
    host.latency = &latency;
    HandOverModel model(design, 0, host);
    if (!model.start())
        std::fprintf(stderr, "vxbench: model '%s' on board 0 did not start\n", designName(design));
    collect(latency);
    model.halt();
    keep(side, latency);
}

std::unique_ptr<LatencyRecorder> pooled(const LatencySide& side)
{
    auto all = std::make_unique<LatencyRecorder>(side.samples.size(), 0);
    for (uint64_t ns : side.samples)
        all->add(0, ns);
    return all;
}

Results copyLatency(Size size, const Options& o)
{
    QuietLog quiet;
    std::vector<LatencySide> sides(1 + std::size(kDesigns));
    sides[0].name = "module";
    for (size_t d = 0; d < std::size(kDesigns); ++d)
        sides[1 + d].name = designName(kDesigns[d]);
    const uint64_t start = steadyNs();
    for (int r = 0; r < kRounds; ++r) {
        moduleRound(size, o, sides[0]);
        for (size_t d = 0; d < std::size(kDesigns); ++d)
            modelRound(kDesigns[d], size, o, sides[1 + d]);
    }
    const std::string k = "latency.copy." + size.text() + ".";
    const std::string pace = size.text() + " at 1000 frames/s";
    Results res;
    const LatencySide& today = sides[1];
    for (const LatencySide& s : sides) {
        const std::string what = (s.name == "module" ? "module" : "model " + s.name) + ", " + pace;
        res.addSpread(k + s.name + ".p50_ns", what + ": latency p50 per round", s.p50, "ns");
        res.addSpread(k + s.name + ".p99_ns", what + ": latency p99 per round", s.p99, "ns");
        std::vector<double> againstToday;
        for (size_t i = 0; i < s.p50.size(); ++i)
            againstToday.push_back(today.p50[i] > 0 ? s.p50[i] / today.p50[i] : 0);
        res.addSpread(k + s.name + ".p50_vs_today", what + ": p50 / today's hand-over's p50, same round",
                      againstToday, "");
        const auto all = pooled(s);
        const auto todayAll = pooled(today);
        const double p50 = all->percentiles().p50Ns, todayP50 = todayAll->percentiles().p50Ns;
        res.add(k + s.name + ".p50_vs_today_all", what + ": p50 / today's hand-over's p50, all rounds' frames",
                todayP50 > 0 ? p50 / todayP50 : 0, "");
        addLatency(res, k + s.name + ".all_", what + ", all rounds:", *all, k + s.name);
    }
    // The figures the page has always shown: the module at 640x480, every round's frames.
    if (size.width == 640)
        addLatency(res, "latency.ci.", "copy, 1000 frames/s, 640x480:", *pooled(sides[0]), "latency.ci");
    res.seconds = (steadyNs() - start) * 1e-9;
    return res;
}

}  // namespace

std::vector<Case> copyLatencyCases()
{
    std::vector<Case> cases;
    for (Size s : kLatencySizes)
        cases.push_back({"latency/copy/" + s.text(), [s](const Options& o) { return copyLatency(s, o); }});
    return cases;
}

}  // namespace vxbench
