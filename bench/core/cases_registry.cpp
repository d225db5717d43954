// The board registry lookup alone, as every frame callback makes it, with
// 1, 4 and 8 threads looking up at once (each its own board, as a callback
// thread per board would).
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

Lookups lookUp(int threads, std::chrono::milliseconds length)
{
    std::vector<VX_CAMERA_OPTION> options(size_t(threads), makeOption(0));
    std::vector<std::unique_ptr<CCameraBitflow>> cameras;
    for (int i = 0; i < threads; ++i) {
        cameras.push_back(std::make_unique<CCameraBitflow>(&options[size_t(i)], nullptr));
        RegisterBoard(fakeHandle(i), cameras.back().get());
    }
    std::atomic<bool> go{false}, stop{false};
    std::vector<uint64_t> counts(size_t(threads) * 8, 0);  // a cache line apart
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            const Bd handle = fakeHandle(i);
            uint64_t n = 0;
            while (!go.load(std::memory_order_acquire)) {
            }
            while (!stop.load(std::memory_order_relaxed)) {
                if (FindBoard(handle) != nullptr)
                    ++n;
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
    for (int i = 0; i < threads; ++i)
        UnregisterBoard(fakeHandle(i));
    return l;
}

Results registry(int threads, const Options& o)
{
    const Lookups l = lookUp(threads, o.window(300));
    const std::string k = "registry." + std::to_string(threads) + ".";
    Results res;
    res.add(k + "ns", "lookup, " + std::to_string(threads) + " threads at once", l.count > 0 ? threads * l.seconds * 1e9 / l.count : 0,
            "ns");
    res.add(k + "per_s", "lookups/s, all threads", l.seconds > 0 ? l.count / l.seconds : 0, "1/s");
    res.seconds = l.seconds;
    return res;
}

}  // namespace

std::vector<Case> registryCases()
{
    std::vector<Case> cases;
    for (int t : {1, 4, 8})
        cases.push_back({"registry/threads:" + std::to_string(t), [t](const Options& o) { return registry(t, o); }});
    return cases;
}

}  // namespace vxbench
