// Copy-and-signal path cases: frames delivered to the host's IOnNewFrame
// beside the copies the back-end made on the driver's thread (a free-running
// board outruns the owner's event loop, and the hand-over shows only the
// newest copy), the copy's bandwidth against memcpy of the same frame size in
// alternating rounds; and its latency at 1000 frames/s.
#include <algorithm>
#include <cstdio>

#include "copypath.h"
#include "suite.h"

namespace vxbench {
namespace {

constexpr int kRounds = 5;
const Size kCopySizes[] = {{640, 480}, {2048, 2048}};

struct CopyRound {
    Window copies;  // frames = frames copied on the driver's thread
    uint64_t seen = 0;
};

CopyRound copyRound(Size size, std::chrono::milliseconds length)
{
    prepareDriver(1, size);
    CopyCamera camera(0);
    if (!camera.start())
        std::fprintf(stderr, "vxbench: copying back-end on board 0 did not start\n");
    // Read twice, at the start and at the end of the window.
    uint64_t seenAt[2] = {0, 0};
    int reads = 0;
    auto copies = [&] {
        seenAt[std::min(reads++, 1)] = camera.counter.frames();
        return camera.copies();
    };
    CopyRound r;
    // The window is timed on another thread, which also ends the stream, so
    // that a backlog of hand-overs cannot stretch it.
    pumpWhile([&] {
        r.copies = measure(copies, length);
        camera.halt();
    });
    r.seen = seenAt[1] - seenAt[0];
    return r;
}

Results copyPath(Size size, const Options& o)
{
    QuietLog quiet;
    Window copies, plain;
    uint64_t seen = 0;
    for (int r = 0; r < kRounds; ++r) {
        plain += memcpyWindow(size.bytes(), o.window(200));
        const CopyRound round = copyRound(size, o.window(200));
        copies += round.copies;
        seen += round.seen;
    }
    const double gb = double(size.bytes()) * 1e-9;
    const double seenFps = copies.seconds > 0 ? seen / copies.seconds : 0;
    const std::string k = "copy." + size.text() + ".";
    Results res;
    res.add(k + "fps", "frames delivered to IOnNewFrame /s", seenFps, "1/s");
    res.add(k + "copies_fps", "frames copied on the driver's thread /s", copies.fps(), "1/s");
    res.add(k + "delivered_share", "delivered / copied", copies.frames > 0 ? double(seen) / copies.frames : 0, "");
    res.add(k + "copy_gbps", "copy bandwidth (copies made)", copies.fps() * gb, "GB/s");
    res.add(k + "memcpy_gbps", "memcpy bandwidth, same size", plain.fps() * gb, "GB/s");
    res.add(k + "copy_ratio", "copies made / memcpy bandwidth", plain.fps() > 0 ? copies.fps() / plain.fps() : 0, "");
    res.add(k + "cpu_ns", "CPU per frame copied (process)", copies.cpuNsPerFrame(), "ns");
    res.add(k + "cpu_per_delivered_ns", "CPU per frame delivered (process)",
            seen > 0 ? copies.cpuSeconds * 1e9 / double(seen) : 0, "ns");
    res.seconds = copies.seconds + plain.seconds;
    return res;
}

Results latencyCopy(const Options& o)
{
    QuietLog quiet;
    const Size vga{640, 480};
    prepareDriver(1, vga, 1000);
    LatencyRecorder latency(size_t(std::max(200.0, 2000 * o.scale)));
    CopyCamera camera(0);
    camera.counter.latency = &latency;
    if (!camera.start())
        std::fprintf(stderr, "vxbench: copying back-end on board 0 did not start\n");
    const uint64_t start = steadyNs();
    while (!latency.full() && steadyNs() - start < 20'000'000'000ull)
        pass(std::chrono::milliseconds(20), true);
    Results res;
    addLatency(res, "latency.ci.", "copy, 1000 frames/s, 640x480:", latency, "latency.ci");
    res.seconds = (steadyNs() - start) * 1e-9;
    return res;
}

}  // namespace

std::vector<Case> copyCases()
{
    std::vector<Case> cases;
    for (Size s : kCopySizes)
        cases.push_back({"copy/" + s.text(), [s](const Options& o) { return copyPath(s, o); }});
    cases.push_back({"latency/ci", [](const Options& o) { return latencyCopy(o); }});
    return cases;
}

}  // namespace vxbench
