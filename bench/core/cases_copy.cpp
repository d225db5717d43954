// Copy-and-signal path cases, free-running at 640x480 and 2048x2048: the
// module's copy back-end beside the models of its hand-over and two
// yardsticks, in alternating rounds so that all of them see the same machine.
// The yardsticks: one thread copying the same frame hot and posting a queued
// call per copy (what copying and handing over costs at the least), and the
// owner's bare queued-call rate, one call at a time (what the owner's event
// loop takes at the most). Every side counts the distinct frames its host saw
// (by the stamp's sequence), the copies made, the frames it counted as lost
// and the gaps in the stamps.
#include <cstdio>
#include <functional>
#include <memory>

#include "copypath.h"
#include "handover.h"
#include "suite.h"

namespace vxbench {
namespace {

constexpr int kRounds = 5;
const Size kCopySizes[] = {{640, 480}, {2048, 2048}};
const Design kDesigns[] = {Design::Today, Design::Rotate, Design::WhenIdle, Design::Ahead, Design::PostFirst};

// One side's rounds, and the bytes its open allocated.
struct Side {
    std::vector<CopyRound> rounds;
    int64_t bytes = 0;
};

CopyRound moduleRound(Size size, std::chrono::milliseconds length, int64_t* bytes)
{
    prepareDriver(1, size);
    CopyCamera camera(0);
    camera.counter.checkSequence = true;
    if (!camera.start())
        std::fprintf(stderr, "vxbench: copying back-end on board 0 did not start\n");
    *bytes = camera.openBytes();
    return measureCopyRound(camera, length);
}

CopyRound modelRound(Design design, Size size, std::chrono::milliseconds length, int64_t* bytes)
{
    prepareDriver(1, size);
    FrameCounter host;
    host.checkSequence = true;
    std::unique_ptr<HandOverModel> model;
    {
        AllocationWindow open;
        model = std::make_unique<HandOverModel>(design, 0, host);
        *bytes = int64_t(open.bytes());
    }
    if (!model->start())
        std::fprintf(stderr, "vxbench: model '%s' on board 0 did not start\n", designName(design));
    return measureCopyRound(*model, length);
}

std::vector<double> perRound(const Side& s, const std::function<double(const CopyRound&)>& f)
{
    std::vector<double> v;
    for (const CopyRound& r : s.rounds)
        v.push_back(f(r));
    return v;
}

double ratio(double a, double b)
{
    return b > 0 ? a / b : 0;
}

double distinctFps(const CopyRound& r)
{
    return r.rate(&CopyCounts::distinct);
}

// The figures of one side of the copy or a model, paired round by round with
// the yardsticks.
void addSide(Results& res, const std::string& k, const std::string& what, const Side& s, const Side& yard,
             const std::vector<double>& hopRates, int64_t frameBytes)
{
    res.addSpread(k + "fps", what + ": distinct frames delivered /s", perRound(s, distinctFps), "1/s");
    res.addSpread(k + "copies_fps", what + ": frames copied /s", perRound(s, [](const CopyRound& r) {
                      return r.rate(&CopyCounts::copies);
                  }), "1/s");
    res.addSpread(k + "copies_per_delivery", what + ": copies made per distinct frame delivered",
                  perRound(s, [](const CopyRound& r) {
                      return ratio(double(r.counts.copies), double(r.counts.distinct));
                  }), "");
    std::vector<double> yardRatio, hopRatio;
    for (size_t i = 0; i < s.rounds.size(); ++i) {
        yardRatio.push_back(ratio(distinctFps(s.rounds[i]), distinctFps(yard.rounds[i])));
        hopRatio.push_back(ratio(distinctFps(s.rounds[i]), hopRates[i]));
    }
    res.addSpread(k + "yard_ratio", what + " / (hot memcpy + queued call) rate", yardRatio, "");
    res.addSpread(k + "hop_ratio", what + " / owner's bare queued-call rate", hopRatio, "");
    res.addSpread(k + "cpu_per_delivered_ns", what + ": process CPU per distinct frame delivered",
                  perRound(s, [](const CopyRound& r) {
                      return r.counts.distinct > 0 ? r.cpuSeconds * 1e9 / double(r.counts.distinct) : 0;
                  }), "ns");
    // Frames lost between deliveries as the side counted them, against the
    // gaps in the stamps its host saw: 1 when every loss is counted.
    res.addSpread(k + "lost_per_gap", what + ": lost counted / gaps in the stamps", perRound(s, [](const CopyRound& r) {
                      return ratio(double(r.counts.lost), double(r.counts.gaps));
                  }), "");
    res.add(k + "memory_frames", what + ": bytes its open allocated, in frames", ratio(double(s.bytes), double(frameBytes)),
            "frames");
}

Results copyPath(Size size, const Options& o)
{
    QuietLog quiet;
    const auto length = o.window(200);
    Side module, yard;
    std::vector<double> hopRates;
    std::vector<Side> models(std::size(kDesigns));
    for (int r = 0; r < kRounds; ++r) {
        {
            CopyPostYardstick y(size.bytes());
            yard.rounds.push_back(measureCopyRound(y, length));
        }
        hopRates.push_back(measureHopRate(length));
        module.rounds.push_back(moduleRound(size, length, &module.bytes));
        for (size_t d = 0; d < std::size(kDesigns); ++d)
            models[d].rounds.push_back(modelRound(kDesigns[d], size, length, &models[d].bytes));
    }
    const std::string k = "copy." + size.text() + ".";
    Results res;
    res.addSpread(k + "yard_fps", "yardstick: one thread's hot memcpy + queued call /s", perRound(yard, distinctFps),
                  "1/s");
    res.addSpread(k + "hop_fps", "yardstick: owner's bare queued calls /s (1 / its hop when idle)", hopRates, "1/s");
    addSide(res, k, "module", module, yard, hopRates, size.bytes());
    res.add(k + "counts_copies", "the module counts its copies (else: the driver's callbacks)",
            CopyCamera::countsCopies() ? 1 : 0, "");
    res.add(k + "counts_lost", "the module counts the frames lost between deliveries", CopyCamera::countsLost() ? 1 : 0,
            "");
    const double gb = double(size.bytes()) * 1e-9;
    res.add(k + "copy_gbps", "module: copy bandwidth (copies made)",
            median(perRound(module, [](const CopyRound& r) { return r.rate(&CopyCounts::copies); })) * gb, "GB/s");
    res.add(k + "memcpy_gbps", "yardstick: hot memcpy bandwidth",
            median(perRound(yard, [](const CopyRound& r) { return r.rate(&CopyCounts::copies); })) * gb, "GB/s");
    for (size_t d = 0; d < std::size(kDesigns); ++d)
        addSide(res, k + "model." + designName(kDesigns[d]) + ".", std::string("model ") + designName(kDesigns[d]),
                models[d], yard, hopRates, size.bytes());
    res.seconds += double(hopRates.size()) * length.count() * 1e-3;
    for (const Side* s : {&module, &yard})
        for (const CopyRound& r : s->rounds)
            res.seconds += r.seconds;
    for (const Side& s : models)
        for (const CopyRound& r : s.rounds)
            res.seconds += r.seconds;
    return res;
}

}  // namespace

std::vector<Case> copyLatencyCases();

std::vector<Case> copyCases()
{
    std::vector<Case> cases;
    for (Size s : kCopySizes)
        cases.push_back({"copy/" + s.text(), [s](const Options& o) { return copyPath(s, o); }});
    for (Case& c : copyLatencyCases())
        cases.push_back(std::move(c));
    return cases;
}

}  // namespace vxbench
