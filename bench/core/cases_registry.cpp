// The board registry lookup alone, with 1, 4 and 8 threads looking up at once
// in alternating rounds; 8 threads are judged against 8 times one thread.
// Every round has the same 8 boards registered and looks up the same mix of
// them (thread i of n takes boards i, i + n, ... in turn), so that a lookup
// does the same work whatever the number of threads: only sharing can make
// more threads slower.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "boardregistry.h"
#include "camerabitflow.h"
#include "suite.h"

namespace vxbench {
namespace {

Bd fakeHandle(int i)
{
    return reinterpret_cast<Bd>(uintptr_t(0x51000 + 0x100 * i));
}

struct Lookups {
    uint64_t count = 0;
    double seconds = 0;
};

constexpr int kBoards = 8;

Lookups lookUp(int threads, std::chrono::milliseconds length)
{
    std::vector<VX_CAMERA_OPTION> options(size_t(kBoards), makeOption(0));
    std::vector<std::unique_ptr<CCameraBitflow>> cameras;
    for (int i = 0; i < kBoards; ++i) {
        cameras.push_back(std::make_unique<CCameraBitflow>(&options[size_t(i)], nullptr));
        RegisterBoard(fakeHandle(i), cameras.back().get());
    }
    std::atomic<bool> go{false}, stop{false};
    std::vector<uint64_t> counts(size_t(threads) * 8, 0);  // a cache line apart
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            Bd handles[kBoards];
            int count = 0;
            for (int b = i; b < kBoards; b += threads)
                handles[count++] = fakeHandle(b);
            int next = 0;
            uint64_t n = 0;
            while (!go.load(std::memory_order_acquire)) {
            }
            while (!stop.load(std::memory_order_relaxed)) {
                if (FindBoard(handles[next]) != nullptr)
                    ++n;
                next = next + 1 == count ? 0 : next + 1;
            }
            counts[size_t(i) * 8] = n;
        });
    const uint64_t start = steadyNs();
    go.store(true, std::memory_order_release);
    std::this_thread::sleep_for(length);
    stop.store(true);
    for (auto& w : workers)
        w.join();
    Lookups l;
    l.seconds = (steadyNs() - start) * 1e-9;
    for (uint64_t c : counts)
        l.count += c;
    for (int i = 0; i < kBoards; ++i)
        UnregisterBoard(fakeHandle(i));
    return l;
}

Results registry(const Options& o)
{
    const int kThreads[] = {1, 4, 8};
    constexpr int kRounds = 3;
    Lookups total[3];
    std::vector<double> scaling[3];  // per round, against that round's one thread
    for (int r = 0; r < kRounds; ++r) {
        double rate[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i) {
            const Lookups l = lookUp(kThreads[i], o.window(100));
            total[i].count += l.count;
            total[i].seconds += l.seconds;
            rate[i] = l.seconds > 0 ? l.count / l.seconds : 0;
        }
        for (int i = 1; i < 3; ++i)
            scaling[i].push_back(rate[0] > 0 ? rate[i] / (kThreads[i] * rate[0]) : 0);
    }
    Results res;
    for (int i = 0; i < 3; ++i) {
        const int threads = kThreads[i];
        const Lookups& l = total[i];
        const std::string k = "registry." + std::to_string(threads) + ".";
        res.add(k + "ns", "lookup, " + std::to_string(threads) + " threads at once",
                l.count > 0 ? threads * l.seconds * 1e9 / l.count : 0, "ns");
        res.add(k + "per_s", "lookups/s, all threads", l.seconds > 0 ? l.count / l.seconds : 0, "1/s");
        if (threads > 1)
            res.addSpread(k + "scaling", "lookups/s / (n x one thread's), per round", scaling[i], "");
        res.seconds += l.seconds;
    }
    return res;
}

}  // namespace

std::vector<Case> registryCases()
{
    return {{"registry", [](const Options& o) { return registry(o); }}};
}

}  // namespace vxbench
