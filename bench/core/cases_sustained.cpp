// The sustained runs: 2048x1024 8-bit at 830 frames/s (about 1.7 GB/s) with a
// host that returns at once. The circular path must lose nothing, by the
// board's lost counter and by the stamps; the copy path, which hands over the
// newest frame, reports how many of the frames produced the host saw. Both
// keep the counts every quarter second, for the rate over time.
//
// fgsim writes a buffer's whole image the first time the buffer is used
// (fill=once writes only the stamp after that), and at this size that takes
// longer than a frame period: a board started at the rate falls behind by
// more than its 16 buffers in its first tens of milliseconds and loses frames,
// with a bare consumer as with the module. So each buffer is used once first,
// with frames asked for by hand; the stream then stops, and the timed run
// starts at the rate with the camera still open. Counts start after priming.
#include <algorithm>
#include <cstdio>
#include <functional>

#include "copypath.h"
#include "fgsim/control.h"
#include "suite.h"

namespace vxbench {
namespace {

const Size kSize{2048, 1024};
constexpr double kFps = 830;
constexpr std::chrono::milliseconds kSamplePeriod{250};

// Frames the host saw, the board's produced and lost counts, the gaps in the
// stamps and how many latency samples there are, over time.
Sampler sampleStream(const FrameCounter& c, const LatencyRecorder& latency)
{
    return Sampler(
        [&c, &latency] {
            const fgsim::Counters board = fgsim::counters(0);
            return std::vector<double>{double(c.frames()),     double(board.produced), double(board.lost),
                                       double(board.delivered), double(c.gaps()),      double(latency.used())};
        },
        kSamplePeriod);
}

// The counts over time, and each interval's latency p99 from the samples
// recorded in it (0 where it has none).
Series overTime(const std::string& name, const Sampler& sampler, const LatencyRecorder& latency)
{
    Series s{name, {"seconds", "seen", "produced", "lost", "delivered", "gaps", "p99_ns"}, {}};
    size_t from = 0;
    for (const std::vector<double>& row : sampler.rows()) {
        const size_t to = size_t(row.back());
        std::vector<uint64_t> v = latency.range(from, to);
        from = std::max(from, to);
        std::sort(v.begin(), v.end());
        std::vector<double> out(row.begin(), row.end() - 1);
        out.push_back(v.empty() ? 0 : double(v[std::min(v.size() - 1, size_t(0.99 * double(v.size() - 1) + 0.5))]));
        s.rows.push_back(std::move(out));
    }
    return s;
}

// Room for every frame of the run, and a few more.
size_t latencyRoom(const Options& o)
{
    return size_t(kFps * (o.sustainedSeconds + 5) * 1.1);
}

// The counts when the timed run starts, taken while the stream is stopped.
struct Baseline {
    uint64_t produced = 0, lost = 0, seen = 0, repeats = 0, gaps = 0;
    uint32_t sequence = 0;  // the last frame seen
};

// By hand while priming, then at the rate. The rate differs from the one set
// while priming, so that the board's schedule starts afresh at the switch
// whether or not its thread saw the stop in between.
void setPacing(fgsim::Pacing pacing)
{
    fgsim::BoardConfig config = fgsim::boardConfig(0);
    config.pacing = pacing;
    config.fps = pacing == fgsim::Pacing::Rate ? kFps : 1;
    fgsim::setBoardConfig(0, config);
}

// Frames asked for by hand until every buffer has been used once, then the
// stream stopped; `pump` runs the owner's event loop meanwhile (the copy path
// hands its frames over there).
Baseline prime(const FrameCounter& c, const std::function<void()>& stop, bool pump)
{
    constexpr int kBuffers = 16;  // the module's circle; the copy path has one
    for (int i = 0; i < kBuffers; ++i) {
        fgsim::requestFrames(0, 1);
        if (!fgsim::waitFrames(0))
            std::fprintf(stderr, "vxbench: priming frame %d did not come\n", i);
        if (pump)
            pass(std::chrono::milliseconds(2), true);
    }
    stop();
    if (pump)
        pass(std::chrono::milliseconds(20), true);  // hand-overs still queued
    const fgsim::Counters board = fgsim::counters(0);
    return Baseline{board.produced, board.lost, c.frames(), c.repeats(), c.gaps(), uint32_t(c.lastSequence())};
}

void addStream(Results& res, const std::string& k, const FrameCounter& c, const Baseline& b, double seconds)
{
    const uint64_t seen = c.frames() - b.seen;
    const uint64_t distinct = seen - (c.repeats() - b.repeats);
    // The frames since the last one seen before the run, or since the first seen.
    const uint64_t span = seen == 0 ? 0
                          : b.seen > 0 ? uint32_t(c.lastSequence()) - b.sequence
                                       : c.lastSequence() - c.firstSequence() + 1;
    const fgsim::Counters board = fgsim::counters(0);
    res.add(k + "seconds", "length of the run", seconds, "s");
    res.add(k + "produced", "frames the board produced", double(board.produced - b.produced), "");
    res.add(k + "lost", "frames the board lost (no free buffer)", double(board.lost - b.lost), "");
    res.add(k + "seen", "frames the host's IOnNewFrame got", double(seen), "");
    res.add(k + "distinct", "distinct frames seen, by stamp", double(distinct), "");
    res.add(k + "gaps", "frames missing between seen stamps", double(c.gaps() - b.gaps), "");
    res.add(k + "seen_ratio", "distinct seen / produced (stamps)", span > 0 ? double(distinct) / span : 0, "");
    res.add(k + "gbps", "pixel rate seen by the host", seconds > 0 ? distinct * kSize.bytes() * 1e-9 / seconds : 0,
            "GB/s");
}

Results sustainedCircular(const Plugin& plugin, const Options& o)
{
    QuietLog quiet;
    prepareDriver(1, kSize, kFps);
    setPacing(fgsim::Pacing::Manual);
    PluginCamera camera(plugin, 0);
    camera.counter.checkSequence = true;
    if (!camera.start())
        std::fprintf(stderr, "vxbench: plug-in on board 0 did not start\n");
    const Baseline before = prime(camera.counter, [&] { camera.pause(); }, false);
    LatencyRecorder latency(latencyRoom(o), 0);
    camera.counter.latency = &latency;  // the stream is paused
    setPacing(fgsim::Pacing::Rate);
    if (!camera.resume())
        std::fprintf(stderr, "vxbench: plug-in on board 0 did not start again\n");
    const uint64_t start = steadyNs();
    Sampler sampler = sampleStream(camera.counter, latency);
    pass(std::chrono::seconds(o.sustainedSeconds), false);
    camera.stop();  // the counts below are final
    sampler.stop();
    Results res;
    res.seconds = (steadyNs() - start) * 1e-9;
    addStream(res, "sustained.bi.", camera.counter, before, res.seconds);
    addLatency(res, "sustained.bi.", "sustained circular:", latency.percentiles());
    res.addSeries(overTime("sustained.bi", sampler, latency));
    return res;
}

Results sustainedCopy(const Options& o)
{
    QuietLog quiet;
    prepareDriver(1, kSize, kFps);
    setPacing(fgsim::Pacing::Manual);
    CopyCamera camera(0);
    camera.counter.checkSequence = true;
    if (!camera.start())
        std::fprintf(stderr, "vxbench: copying back-end on board 0 did not start\n");
    const Baseline before = prime(camera.counter, [&] { camera.halt(); }, true);
    const uint64_t copiesBefore = camera.copies();
    LatencyRecorder latency(latencyRoom(o), 0);
    camera.counter.latency = &latency;  // halted, and the hand-overs left were handled
    setPacing(fgsim::Pacing::Rate);
    if (!camera.resume())
        std::fprintf(stderr, "vxbench: copying back-end on board 0 did not start again\n");
    const uint64_t start = steadyNs();
    Sampler sampler = sampleStream(camera.counter, latency);
    pass(std::chrono::seconds(o.sustainedSeconds), true);
    camera.stop();
    sampler.stop();
    Results res;
    res.seconds = (steadyNs() - start) * 1e-9;
    addStream(res, "sustained.ci.", camera.counter, before, res.seconds);
    addLatency(res, "sustained.ci.", "sustained copy:", latency.percentiles());
    res.addSeries(overTime("sustained.ci", sampler, latency));
    res.add("sustained.ci.copies", "frames copied on the driver's thread", double(camera.copies() - copiesBefore), "");
    return res;
}

}  // namespace

std::vector<Case> sustainedCases(const Plugin& plugin)
{
    return {{"sustained/bi", [&plugin](const Options& o) { return sustainedCircular(plugin, o); }},
            {"sustained/ci", [](const Options& o) { return sustainedCopy(o); }}};
}

}  // namespace vxbench
