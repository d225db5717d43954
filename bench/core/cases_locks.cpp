// What one lock and unlock costs on one thread, uncontended: the kinds of lock
// the frame path takes (the registry's and the camera's recursive QMutex)
// beside a plain QMutex and std::mutex, so that the time the module adds per
// frame can be told apart.
#include <QMutex>

#include <mutex>

#include "suite.h"

namespace vxbench {
namespace {

template <typename Lock>
double nsPerPair(Lock& lock, std::chrono::milliseconds length)
{
    const uint64_t end = steadyNs() + uint64_t(std::chrono::nanoseconds(length).count());
    uint64_t pairs = 0;
    const uint64_t start = steadyNs();
    while (steadyNs() < end) {
        for (int i = 0; i < 1000; ++i) {
            lock.lock();
            asm volatile("" : : : "memory");
            lock.unlock();
        }
        pairs += 1000;
    }
    return pairs > 0 ? double(steadyNs() - start) / double(pairs) : 0;
}

Results locks(const Options& o)
{
    QMutex recursive(QMutex::Recursive);
    QMutex plain;
    std::mutex standard;
    Results res;
    OneCore here;
    res.add("locks.qmutex_recursive_ns", "recursive QMutex lock + unlock", nsPerPair(recursive, o.window(100)), "ns");
    res.add("locks.qmutex_ns", "plain QMutex lock + unlock", nsPerPair(plain, o.window(100)), "ns");
    res.add("locks.std_mutex_ns", "std::mutex lock + unlock", nsPerPair(standard, o.window(100)), "ns");
    res.seconds = 3 * o.window(100).count() * 1e-3;
    return res;
}

}  // namespace

double qmutexPairNs(std::chrono::milliseconds length)
{
    QMutex plain;
    return nsPerPair(plain, length);
}

std::vector<Case> lockCases()
{
    return {{"locks", [](const Options& o) { return locks(o); }}};
}

}  // namespace vxbench
