// vxbench_peers: the whole pipeline (simulated driver and plug-in) against
// Aravis's fake camera and stream, side by side in the same run, at the same
// frame sizes: frames/s, CPU per frame and delivery latency. Both consumers do
// the same per frame: read the stamp, note the latency, count.
//   vxbench_peers [--scale=F] [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "aravis.h"
#include "suite.h"

namespace {

constexpr int kRounds = 5;
constexpr size_t kSamplesPerRound = 100000;
const vxbench::Size kSizes[] = {{64, 64}, {640, 480}, {2048, 2048}};

vxbench::Window aravisRound(vxbench::Size size, std::chrono::milliseconds length, vxbench::LatencyRecorder* latency)
{
    vxpeer::FakeStream stream(size);
    if (!stream.start(latency))
        std::fprintf(stderr, "vxbench_peers: the Aravis fake camera did not start\n");
    vxbench::Window w = vxbench::measure([&] { return stream.frames(); }, length);
    stream.stop();
    return w;
}

vxbench::Results compare(const vxbench::Plugin& plugin, vxbench::Size size, const vxbench::Options& o)
{
    vxbench::QuietLog quiet;
    vxbench::Window ours, theirs;
    vxbench::LatencyRecorder oursLatency(kRounds * kSamplesPerRound), theirsLatency(kRounds * kSamplesPerRound);
    for (int r = 0; r < kRounds; ++r) {
        theirs += aravisRound(size, o.window(200), &theirsLatency);
        ours += vxbench::pluginRound(plugin, 1, size, o.window(200), &oursLatency);
    }
    const vxbench::Percentiles a = theirsLatency.percentiles(), v = oursLatency.percentiles();
    const std::string k = "peer." + size.text() + ".";
    vxbench::Results res;
    res.add(k + "fps", "fgsim + plug-in frames/s", ours.fps(), "1/s");
    res.add(k + "aravis_fps", "Aravis fake camera + stream frames/s", theirs.fps(), "1/s");
    res.add(k + "fps_ratio", "ours / Aravis frame rate", theirs.fps() > 0 ? ours.fps() / theirs.fps() : 0, "");
    res.add(k + "cpu_ns", "ours: CPU per frame (process)", ours.cpuNsPerFrame(), "ns");
    res.add(k + "aravis_cpu_ns", "Aravis: CPU per frame (process)", theirs.cpuNsPerFrame(), "ns");
    res.add(k + "latency_mean_ns", "ours: delivery latency mean", v.meanNs, "ns");
    res.add(k + "latency_p99_ns", "ours: delivery latency p99", v.p99Ns, "ns");
    res.add(k + "aravis_latency_mean_ns", "Aravis: delivery latency mean", a.meanNs, "ns");
    res.add(k + "aravis_latency_p99_ns", "Aravis: delivery latency p99", a.p99Ns, "ns");
    res.add(k + "latency_ratio", "Aravis / ours mean latency", v.meanNs > 0 ? a.meanNs / v.meanNs : 0, "");
    res.addGoal({"peer " + size.text() + ": ours / Aravis frame rate >= 10", theirs.fps() > 0 ? ours.fps() / theirs.fps() : 0,
                 10, true, ""});
    res.addGoal({"peer " + size.text() + ": Aravis / ours mean latency >= 10", v.meanNs > 0 ? a.meanNs / v.meanNs : 0,
                 10, true, ""});
    res.seconds = ours.seconds + theirs.seconds;
    return res;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    vxbench::Options options;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--scale=", 8) == 0)
            options.scale = std::atof(argv[i] + 8);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (options.scale <= 0) {
        std::fprintf(stderr, "vxbench_peers: --scale takes a positive number\n");
        return 2;
    }
    vxbench::Plugin plugin(QStringLiteral(VXBENCH_MODULE_PATH));
    if (!plugin.loaded()) {
        std::fprintf(stderr, "vxbench_peers: %s\n", plugin.error().toLocal8Bit().constData());
        return 3;
    }
    vxbench::Results all;
    for (vxbench::Size size : kSizes)
        benchmark::RegisterBenchmark(("peer/" + size.text()).c_str(), [&, size](benchmark::State& state) {
            for (auto _ : state) {
                vxbench::Results r = compare(plugin, size, options);
                state.SetIterationTime(r.seconds);
                for (const vxbench::Figure& f : r.figures())
                    state.counters[f.key.substr(f.key.find('.') + 1)] = f.value;
                all.append(r);
            }
        })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vxbench::printResults(all, stdout);
    return 0;
}
