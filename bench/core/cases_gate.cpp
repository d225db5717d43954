// The frame path against one lock round trip. What the circular path adds per
// frame over the bare consumer at 640x480 (fill=once), in 5 sets of 7 paired
// rounds, divided by one uncontended QMutex lock + unlock measured in each
// set: the goal is at most one. Beside the module, in the same rounds on the
// same driver, the gate models of gatemodel.h; then the same models in a loop
// of their own, what revoking the biased lock costs the other thread, and
// whether any gate let two threads in at once under contention.
#include <QMutex>

#include <functional>
#include <memory>
#include <thread>

#include "bare.h"
#include "gatemodel.h"
#include "suite.h"

namespace vxbench {
namespace {

constexpr int kSets = 5;
constexpr int kRounds = 7;
const Size kVga{640, 480};

// The bare consumer's board with a model of the frame path in its callback.
template <typename Gate>
class GateBoard
{
public:
    explicit GateBoard(int number)
        : m_option(makeOption(number)), m_camera(&m_option, &m_host), m_board(number, &GateBoard::onFrame, this)
    {
    }
    bool running() const { return m_board.running(); }
    uint64_t frames() const { return m_host.frames(); }

private:
    static void onFrame(Bd board, BIBA* array, BiCirHandle entry, void* user)
    {
        auto* self = static_cast<GateBoard*>(user);
        modelFrame(self->m_camera, self->m_gate, entry.pBufData);
        BiCirStatusSet(board, array, entry, 0);
    }

    VX_CAMERA_OPTION m_option;
    FrameCounter m_host;
    Gate m_gate;
    ModelCamera m_camera;
    BareBoard m_board;  // last: it streams from its construction on
};

template <typename Gate>
Window gateRound(std::chrono::milliseconds length)
{
    prepareDriver(1, kVga);
    GateBoard<Gate> board(0);
    if (!board.running())
        std::fprintf(stderr, "vxbench: gate model on board 0 did not start\n");
    return measure([&] { return board.frames(); }, length);
}

struct GateKind {
    const char* name;
    const char* what;
    Window (*round)(std::chrono::milliseconds);
    double (*loop)(std::chrono::milliseconds);
};

// The frame path alone in a loop, on one thread: ns per frame.
template <typename Gate>
double loopNs(std::chrono::milliseconds length)
{
    VX_CAMERA_OPTION option = makeOption(0);
    FrameCounter host;
    Gate gate;
    ModelCamera camera(&option, &host);
    unsigned char pixels[16] = {};
    const uint64_t end = steadyNs() + uint64_t(std::chrono::nanoseconds(length).count());
    uint64_t frames = 0;
    const uint64_t start = steadyNs();
    while (steadyNs() < end) {
        for (int i = 0; i < 1000; ++i)
            modelFrame(camera, gate, pixels);
        frames += 1000;
    }
    return frames > 0 ? double(steadyNs() - start) / double(frames) : 0;
}

// The bare consumer's work in the same loop: the host's call only.
double bareLoopNs(std::chrono::milliseconds length)
{
    VX_CAMERA_OPTION option = makeOption(0);
    FrameCounter host;
    ModelCamera camera(&option, &host);
    IPoolCallback* volatile callback = &host;
    const uint64_t end = steadyNs() + uint64_t(std::chrono::nanoseconds(length).count());
    uint64_t frames = 0;
    const uint64_t start = steadyNs();
    while (steadyNs() < end) {
        for (int i = 0; i < 1000; ++i)
            callback->IOnNewFrame(&camera);
        frames += 1000;
    }
    return frames > 0 ? double(steadyNs() - start) / double(frames) : 0;
}

const GateKind kGates[] = {
    {"today", "today's lock and gate", &gateRound<TodayGate>, &loopNs<TodayGate>},
    {"once", "thread id once, inline", &gateRound<OnceGate>, &loopNs<OnceGate>},
    {"cached", "and debug flag cached", &gateRound<CachedGate>, &loopNs<CachedGate>},
    {"inline", "and inline lock word", &gateRound<WordGate>, &loopNs<WordGate>},
    {"biased", "and lock biased to the driver", &gateRound<BiasedGate>, &loopNs<BiasedGate>},
    {"floor", "no gate, no lock (unsafe)", &gateRound<NoGate>, &loopNs<NoGate>},
};

double ratio(double a, double b)
{
    return b != 0 ? a / b : 0;
}

// Per side, the median of each set's rounds.
struct Sets {
    std::vector<double> added, ratio;
};

Results framePath(const Plugin& plugin, const Options& o)
{
    QuietLog quiet;
    Sets module;
    std::vector<Sets> models(std::size(kGates));
    std::vector<double> qmutex;
    Results res;
    for (int s = 0; s < kSets; ++s) {
        std::vector<double> moduleAdded;
        std::vector<std::vector<double>> modelAdded(std::size(kGates));
        double lockNs = 0;
        for (int r = 0; r < kRounds; ++r) {
            OneCore pair;
            if (r == 0)
                lockNs = qmutexPairNs(o.window(50));
            const Window b = bareRound(1, kVga, o.window(200));
            const Window m = pluginRound(plugin, 1, kVga, o.window(200));
            moduleAdded.push_back(m.nsPerFrame() - b.nsPerFrame());
            for (size_t g = 0; g < std::size(kGates); ++g) {
                const Window w = kGates[g].round(o.window(100));
                modelAdded[g].push_back(w.nsPerFrame() - b.nsPerFrame());
                res.seconds += w.seconds;
            }
            res.seconds += b.seconds + m.seconds;
        }
        qmutex.push_back(lockNs);
        module.added.push_back(median(moduleAdded));
        module.ratio.push_back(ratio(module.added.back(), lockNs));
        for (size_t g = 0; g < std::size(kGates); ++g) {
            models[g].added.push_back(median(modelAdded[g]));
            models[g].ratio.push_back(ratio(models[g].added.back(), lockNs));
        }
    }
    const std::string k = "frame.640x480.";
    res.addSpread(k + "qmutex_ns", "one uncontended QMutex lock + unlock, per set", qmutex, "ns");
    res.addSpread(k + "module.added_ns", "module: ns added per frame over the bare consumer, per set", module.added,
                  "ns");
    res.addSpread(k + "module.lock_ratio", "module: added ns / QMutex lock + unlock, per set", module.ratio, "");
    for (size_t g = 0; g < std::size(kGates); ++g) {
        const std::string mk = k + "model." + kGates[g].name + ".";
        const std::string what = std::string("model ") + kGates[g].name + " (" + kGates[g].what + ")";
        res.addSpread(mk + "added_ns", what + ": ns added per frame, per set", models[g].added, "ns");
        res.addSpread(mk + "lock_ratio", what + ": added ns / QMutex lock + unlock", models[g].ratio, "");
    }
    return res;
}

// The models in a loop of their own, 5 times each in turn with QMutex.
Results gateLoops(const Options& o)
{
    QuietLog quiet;
    OneCore here;
    constexpr int kRepeats = 5;
    std::vector<double> qmutex, bare;
    std::vector<std::vector<double>> ns(std::size(kGates));
    for (int r = 0; r < kRepeats; ++r) {
        qmutex.push_back(qmutexPairNs(o.window(40)));
        bare.push_back(bareLoopNs(o.window(40)));
        for (size_t g = 0; g < std::size(kGates); ++g)
            ns[g].push_back(kGates[g].loop(o.window(40)));
    }
    Results res;
    const std::string k = "gate.loop.";
    res.addSpread(k + "qmutex_ns", "loop: QMutex lock + unlock", qmutex, "ns");
    res.addSpread(k + "bare_ns", "loop: the host's call alone", bare, "ns");
    for (size_t g = 0; g < std::size(kGates); ++g) {
        std::vector<double> added;
        for (int r = 0; r < kRepeats; ++r)
            added.push_back(ratio(ns[g][r] - bare[r], qmutex[r]));
        const std::string what = std::string("loop: frame path, ") + kGates[g].what;
        res.addSpread(k + kGates[g].name + "_ns", what, ns[g], "ns");
        res.addSpread(k + kGates[g].name + "_lock_ratio", what + ": (ns - host's call) / QMutex", added, "");
    }
    res.seconds = kRepeats * (2 + std::size(kGates)) * o.window(40).count() * 1e-3;
    return res;
}

// Two threads through one gate for `length`: the first (the driver's, which
// gets a biased lock's bias) without a pause, the second with a short pause
// between its operations, as a host's contract calls come. Each increments a
// shared count with a plain load, a short wait and a plain store inside: any
// overlap loses counts.
template <typename Gate>
void contend(std::chrono::milliseconds length, uint64_t* lostCounts, uint64_t* otherOps, double* otherNs)
{
    Gate gate;
    std::atomic<uint64_t> count{0};
    std::atomic<bool> run{true}, started{false};
    uint64_t ops[2] = {0, 0};
    double otherSeconds = 0;
    // A read, a short wait, then the write: an overlap on either side of it loses a count.
    auto inside = [&] {
        const uint64_t seen = count.load(std::memory_order_relaxed);
        for (volatile int i = 0; i < 100; i = i + 1) {
        }
        count.store(seen + 1, std::memory_order_relaxed);
    };
    std::thread driver([&] {
        while (run.load(std::memory_order_relaxed)) {
            typename Gate::Operation operation(gate);
            inside();
            ++ops[0];
            started.store(true, std::memory_order_relaxed);
        }
    });
    while (!started.load())
        std::this_thread::yield();
    std::thread other([&] {
        while (run.load(std::memory_order_relaxed)) {
            const uint64_t t0 = steadyNs();
            {
                typename Gate::Operation operation(gate);
                inside();
            }
            otherSeconds += (steadyNs() - t0) * 1e-9;
            ++ops[1];
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    std::this_thread::sleep_for(length);
    run.store(false);
    driver.join();
    other.join();
    *lostCounts = ops[0] + ops[1] - count.load();
    *otherOps = ops[1];
    *otherNs = ops[1] > 0 ? otherSeconds * 1e9 / double(ops[1]) : 0;
}

Results gateContention(const Options& o)
{
    QuietLog quiet;
    Results res;
    const std::string k = "gate.contended.";
    uint64_t lost = 0, ops = 0;
    double ns = 0;
    contend<BiasedGate>(o.window(300), &lost, &ops, &ns);
    res.add(k + "biased.lost_counts", "biased lock under contention: counts lost to an overlap", double(lost), "");
    res.add(k + "biased.other_ops", "biased lock: the other thread's operations", double(ops), "");
    res.add(k + "biased.other_ns", "biased lock: one operation of the other thread (revoke)", ns, "ns");
    contend<WordGate>(o.window(300), &lost, &ops, &ns);
    res.add(k + "inline.lost_counts", "inline lock word under contention: counts lost", double(lost), "");
    res.add(k + "inline.other_ns", "inline lock word: one operation of the other thread", ns, "ns");
    contend<TodayGate>(o.window(300), &lost, &ops, &ns);
    res.add(k + "today.lost_counts", "today's lock under contention: counts lost", double(lost), "");
    res.add(k + "today.other_ns", "today's lock: one operation of the other thread", ns, "ns");
    res.seconds = 3 * o.window(300).count() * 1e-3;
    return res;
}

}  // namespace

std::vector<Case> gateCases(const Plugin& plugin)
{
    return {{"frame/640x480", [&plugin](const Options& o) { return framePath(plugin, o); }},
            {"gate/loop", [](const Options& o) { return gateLoops(o); }},
            {"gate/contended", [](const Options& o) { return gateContention(o); }}};
}

}  // namespace vxbench
