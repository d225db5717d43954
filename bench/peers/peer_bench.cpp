// vxbench_peers: the whole pipeline (simulated driver and plug-in) against
// Aravis's fake camera and stream, side by side in the same run, at the same
// frame sizes: frames/s, CPU per frame and delivery latency, measured the same
// way on both sides, in two ways that are never compared with each other:
//   same:  each frame read on the thread that produced it (our IOnNewFrame on
//          the driver's thread; Aravis's stream callback on its stream thread)
//   cross: each frame handed across a thread to a consumer (our IOnNewFrame
//          queues the stamp for a consumer thread; Aravis's consumer pops the
//          buffer from its stream's queue)
// Both consumers do the same per frame: read the stamp, note the latency,
// count. Aravis's producing thread sleeps with a timer slack of 1 ns.
//   vxbench_peers [--scale=F] [--out=DIR] [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "aravis.h"
#include "fgsim/control.h"
#include "handoff.h"
#include "suite.h"

namespace {

constexpr int kRounds = 5;
constexpr size_t kSamplesPerRound = 100000;
const vxbench::Size kSizes[] = {{64, 64}, {640, 480}, {2048, 2048}};

struct Mode {
    const char* key;
    const char* label;
    vxpeer::Delivery delivery;
};
const Mode kModes[] = {
    {"same", "read on the producing thread", vxpeer::Delivery::ProducingThread},
    {"cross", "handed to a consumer thread", vxpeer::Delivery::Consumer},
};

constexpr double kSameRateFps = 10000;
uint64_t g_aravisSlackNs = 0;

// `periodUs` 1 is the fake camera's fastest; it sleeps that long per frame.
vxbench::Window aravisRound(vxbench::Size size, vxpeer::Delivery delivery, bool exactSleeps, unsigned periodUs,
                            std::chrono::milliseconds length, vxbench::LatencyRecorder* latency)
{
    vxpeer::FakeStream stream(size, delivery, exactSleeps, periodUs);
    if (!stream.start(latency))
        std::fprintf(stderr, "vxbench_peers: the Aravis fake camera did not start\n");
    vxbench::Window w = vxbench::measure([&] { return stream.frames(); }, length);
    stream.stop();
    g_aravisSlackNs = stream.producerSlackNs();
    return w;
}

// The plug-in on board 0 at `fps` (0: free-running), its frames read in
// IOnNewFrame on the driver's thread, or handed from there to a consumer thread.
vxbench::Window oursRound(const vxbench::Plugin& plugin, vxbench::Size size, vxpeer::Delivery delivery, double fps,
                          std::chrono::milliseconds length, vxbench::LatencyRecorder* latency)
{
    vxbench::prepareDriver(1, size, fps);
    std::unique_ptr<vxpeer::HandOffHost> handOff;
    vxbench::FrameCounter counter;
    IPoolCallback* host = &counter;
    if (delivery == vxpeer::Delivery::Consumer) {
        handOff = std::make_unique<vxpeer::HandOffHost>(latency);
        host = handOff.get();
    } else {
        counter.latency = latency;
    }
    VX_CAMERA_OPTION option = vxbench::makeOption(0);
    ICameraObject* camera = plugin.create(&option, host);
    if (camera == nullptr || camera->IOpenCamera() != 1 || camera->IStartCamera() != 1)
        std::fprintf(stderr, "vxbench_peers: plug-in on board 0 did not start\n");
    vxbench::Window w = vxbench::measure([&] { return handOff ? handOff->frames() : counter.frames(); }, length);
    if (camera != nullptr) {
        camera->IStopCamera();
        camera->ICloseCamera();
        plugin.destroy(camera);
    }
    return w;
}

// Both at their fastest (fps 0), or both at the same rate.
vxbench::Results compare(const vxbench::Plugin& plugin, vxbench::Size size, const Mode& mode, double fps,
                         const vxbench::Options& o)
{
    vxbench::QuietLog quiet;
    vxbench::Window ours, theirs;
    vxbench::LatencyRecorder oursLatency(kRounds * kSamplesPerRound), theirsLatency(kRounds * kSamplesPerRound);
    const unsigned periodUs = fps > 0 ? unsigned(1e6 / fps + 0.5) : 1;
    std::vector<double> roundRatios;
    for (int r = 0; r < kRounds; ++r) {
        const vxbench::Window t = aravisRound(size, mode.delivery, true, periodUs, o.window(200), &theirsLatency);
        const vxbench::Window u = oursRound(plugin, size, mode.delivery, fps, o.window(200), &oursLatency);
        roundRatios.push_back(t.fps() > 0 ? u.fps() / t.fps() : 0);
        theirs += t;
        ours += u;
    }
    const vxbench::Percentiles a = theirsLatency.percentiles(), v = oursLatency.percentiles();
    const std::string k = "peer." + size.text() + (fps > 0 ? "@" + std::to_string(int(fps)) : std::string()) + "."
                          + mode.key + ".";
    const std::string how = std::string(" (") + mode.label + (fps > 0 ? ", both at the same rate)" : ")");
    const double fpsRatio = theirs.fps() > 0 ? ours.fps() / theirs.fps() : 0;
    const double latencyRatio = v.p50Ns > 0 ? a.p50Ns / v.p50Ns : 0;
    vxbench::Results res;
    res.add(k + "fps", "fgsim + plug-in frames/s" + how, ours.fps(), "1/s");
    res.add(k + "aravis_fps", "Aravis fake camera + stream frames/s" + how, theirs.fps(), "1/s");
    if (fps <= 0) {
        res.add(k + "fps_ratio", "ours / Aravis frame rate" + how, fpsRatio, "");
        const vxbench::Spread s = vxbench::spreadOf(roundRatios);
        res.add(k + "fps_ratio_min", "ours / Aravis frame rate, least round" + how, s.min, "");
        res.add(k + "fps_ratio_max", "ours / Aravis frame rate, greatest round" + how, s.max, "");
    }
    res.add(k + "cpu_ns", "ours: CPU per frame (process)" + how, ours.cpuNsPerFrame(), "ns");
    res.add(k + "aravis_cpu_ns", "Aravis: CPU per frame (process)" + how, theirs.cpuNsPerFrame(), "ns");
    vxbench::addLatency(res, k, "ours" + how + ":", oursLatency, k + "latency");
    vxbench::addLatency(res, k + "aravis_", "Aravis" + how + ":", theirsLatency, k + "aravis_latency");
    res.add(k + "latency_ratio", "Aravis / ours latency p50" + how, latencyRatio, "");
    res.add(k + "aravis_slack_ns", "Aravis producing thread's timer slack", double(g_aravisSlackNs), "ns");
    if (fps <= 0) {
        const std::string goal = "peer " + size.text() + " " + mode.key + ": ";
        res.addGoal({goal + "ours / Aravis frame rate >= 10", fpsRatio, 10, true, "",
                     "ours " + vxbench::formatNumber(ours.fps()) + " /s, Aravis " + vxbench::formatNumber(theirs.fps())
                         + " /s"});
        res.addGoal({goal + "Aravis / ours latency p50 >= 10", latencyRatio, 10, true, "",
                     "ours " + vxbench::formatNumber(v.p50Ns) + " ns, Aravis " + vxbench::formatNumber(a.p50Ns)
                         + " ns"});
    }
    res.seconds = ours.seconds + theirs.seconds;
    return res;
}

// What the timer slack does to Aravis's rate: the default against 1 ns, in
// alternating rounds, consumer thread, 640x480.
vxbench::Results slack(const vxbench::Options& o)
{
    vxbench::QuietLog quiet;
    const vxbench::Size vga{640, 480};
    vxbench::Window exact, loose;
    uint64_t exactSlack = 0, looseSlack = 0;
    for (int r = 0; r < kRounds; ++r) {
        loose += aravisRound(vga, vxpeer::Delivery::Consumer, false, 1, o.window(200), nullptr);
        looseSlack = g_aravisSlackNs;
        exact += aravisRound(vga, vxpeer::Delivery::Consumer, true, 1, o.window(200), nullptr);
        exactSlack = g_aravisSlackNs;
    }
    vxbench::Results res;
    res.add("peer.slack.default_ns", "Aravis producing thread's slack, left as it is", double(looseSlack), "ns");
    res.add("peer.slack.default_fps", "Aravis frames/s, 640x480 consumer, slack left as it is", loose.fps(), "1/s");
    res.add("peer.slack.exact_ns", "Aravis producing thread's slack, set", double(exactSlack), "ns");
    res.add("peer.slack.exact_fps", "Aravis frames/s, 640x480 consumer, slack 1 ns", exact.fps(), "1/s");
    res.seconds = exact.seconds + loose.seconds;
    return res;
}

void registerCase(const std::string& name, std::function<vxbench::Results()> run, vxbench::Results& all)
{
    benchmark::RegisterBenchmark(name.c_str(), [run, &all](benchmark::State& state) {
        for (auto _ : state) {
            vxbench::Results r = run();
            state.SetIterationTime(r.seconds);
            for (const vxbench::Figure& f : r.figures())
                state.counters[f.key.substr(f.key.find('.') + 1)] = f.value;
            all.append(r);
        }
    })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    vxbench::Options options;
    std::string out;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--scale=", 8) == 0)
            options.scale = std::atof(argv[i] + 8);
        else if (std::strncmp(argv[i], "--out=", 6) == 0)
            out = argv[i] + 6;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (options.scale <= 0) {
        std::fprintf(stderr, "vxbench_peers: --scale takes a positive number\n");
        return 2;
    }
    if (!out.empty() && !QFileInfo(QString::fromStdString(out)).isDir()) {
        std::fprintf(stderr, "vxbench_peers: --out=%s is not a directory\n", out.c_str());
        return 2;
    }
    vxbench::Plugin plugin(QStringLiteral(VXBENCH_MODULE_PATH));
    if (!plugin.loaded()) {
        std::fprintf(stderr, "vxbench_peers: %s\n", plugin.error().toLocal8Bit().constData());
        return 3;
    }
    vxbench::Results all;
    for (const Mode& mode : kModes)
        for (vxbench::Size size : kSizes)
            registerCase("peer/" + std::string(mode.key) + "/" + size.text(),
                         [&plugin, size, &mode, &options] { return compare(plugin, size, mode, 0, options); }, all);
    for (const Mode& mode : kModes)
        registerCase("peer/" + std::string(mode.key) + "/640x480@" + std::to_string(int(kSameRateFps)),
                     [&plugin, &mode, &options] { return compare(plugin, {640, 480}, mode, kSameRateFps, options); },
                     all);
    registerCase("peer/slack", [&options] { return slack(options); }, all);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vxbench::printResults(all, stdout);
    std::string error;
    if (!out.empty() && !vxbench::writeResults(all, out, "vxbench_peers", &error)) {
        std::fprintf(stderr, "vxbench_peers: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
