// The sustained runs: 2048x1024 8-bit at 830 frames/s (about 1.7 GB/s) with a
// host that returns at once. The circular path must lose nothing, by the
// board's lost counter and by the stamps; the copy path, which hands over the
// newest frame, reports how many of the frames produced the host saw. Both
// keep the counts every quarter second, for the rate over time.
#include <cstdio>

#include "copypath.h"
#include "fgsim/control.h"
#include "suite.h"

namespace vxbench {
namespace {

const Size kSize{2048, 1024};
constexpr double kFps = 830;
constexpr std::chrono::milliseconds kSamplePeriod{250};

// Frames the host saw, and the board's produced and lost counts, over time.
Sampler sampleStream(const FrameCounter& c)
{
    return Sampler(
        [&c] {
            const fgsim::Counters board = fgsim::counters(0);
            return std::vector<double>{double(c.frames()), double(board.produced), double(board.lost),
                                       double(board.delivered)};
        },
        kSamplePeriod);
}

Series overTime(const std::string& name, const Sampler& sampler)
{
    return Series{name, {"seconds", "seen", "produced", "lost", "delivered"}, sampler.rows()};
}

void addStream(Results& res, const std::string& k, const FrameCounter& c, double seconds)
{
    const uint64_t distinct = c.frames() - c.repeats;
    const uint64_t span = c.frames() > 0 ? c.lastSequence - c.firstSequence + 1 : 0;
    const fgsim::Counters board = fgsim::counters(0);
    res.add(k + "seconds", "length of the run", seconds, "s");
    res.add(k + "produced", "frames the board produced", double(board.produced), "");
    res.add(k + "lost", "frames the board lost (no free buffer)", double(board.lost), "");
    res.add(k + "seen", "frames the host's IOnNewFrame got", double(c.frames()), "");
    res.add(k + "distinct", "distinct frames seen, by stamp", double(distinct), "");
    res.add(k + "gaps", "frames missing between seen stamps", double(c.gaps), "");
    res.add(k + "seen_ratio", "distinct seen / produced (stamps)", span > 0 ? double(distinct) / span : 0, "");
    res.add(k + "gbps", "pixel rate seen by the host", seconds > 0 ? distinct * kSize.bytes() * 1e-9 / seconds : 0,
            "GB/s");
}

Results sustainedCircular(const Plugin& plugin, const Options& o)
{
    QuietLog quiet;
    prepareDriver(1, kSize, kFps);
    PluginCamera camera(plugin, 0);
    camera.counter.checkSequence = true;
    if (!camera.start())
        std::fprintf(stderr, "vxbench: plug-in on board 0 did not start\n");
    const uint64_t start = steadyNs();
    Sampler sampler = sampleStream(camera.counter);
    pass(std::chrono::seconds(o.sustainedSeconds), false);
    camera.stop();  // the counts below are final
    sampler.stop();
    Results res;
    res.seconds = (steadyNs() - start) * 1e-9;
    addStream(res, "sustained.bi.", camera.counter, res.seconds);
    res.addSeries(overTime("sustained.bi", sampler));
    return res;
}

Results sustainedCopy(const Options& o)
{
    QuietLog quiet;
    prepareDriver(1, kSize, kFps);
    CopyCamera camera(0);
    camera.counter.checkSequence = true;
    if (!camera.start())
        std::fprintf(stderr, "vxbench: copying back-end on board 0 did not start\n");
    const uint64_t start = steadyNs();
    Sampler sampler = sampleStream(camera.counter);
    pass(std::chrono::seconds(o.sustainedSeconds), true);
    camera.stop();
    sampler.stop();
    Results res;
    res.seconds = (steadyNs() - start) * 1e-9;
    addStream(res, "sustained.ci.", camera.counter, res.seconds);
    res.addSeries(overTime("sustained.ci", sampler));
    res.add("sustained.ci.copies", "frames copied on the driver's thread", double(camera.copies()), "");
    return res;
}

}  // namespace

std::vector<Case> sustainedCases(const Plugin& plugin)
{
    return {{"sustained/bi", [&plugin](const Options& o) { return sustainedCircular(plugin, o); }},
            {"sustained/ci", [](const Options& o) { return sustainedCopy(o); }}};
}

}  // namespace vxbench
