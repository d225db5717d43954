// What the process and the simulated driver hold at one moment: descriptors,
// threads, board handles, driver threads and serial references. Suites compare
// a count taken before a run with one taken after it to find leaks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>

namespace vxtest {

struct Holdings {
    int fds = 0;            // entries in /proc/self/fd; on Windows, handles; -1: not counted here
    int threads = 0;        // entries in /proc/self/task; on Windows, the process's threads
    int boards = 0;         // board handles the driver has not seen closed
    int driverThreads = 0;  // acquisition threads still running
    int serialRefs = 0;     // serial references not yet closed
};

int openFileDescriptors();
int processThreads();

Holdings holdingsNow();
// Nothing held beyond `want`: the same descriptors, boards, driver threads and
// serial references, and no more threads. Fewer threads is no leak: a thread
// that was there when `want` was counted (a library's passing worker, seen once
// in a loaded parallel run) may have ended since.
bool holdsNoMoreThan(const Holdings& now, const Holdings& want);
// Counts again until holdsNoMoreThan(count, want) or the limit passes, and
// returns the last count: a thread that was joined or a board closed from inside
// its own callback leaves the process a moment after the call that ended it.
Holdings holdingsSettledTo(const Holdings& want, std::chrono::milliseconds limit = std::chrono::seconds(10));
bool operator==(const Holdings& a, const Holdings& b);
inline bool operator!=(const Holdings& a, const Holdings& b) { return !(a == b); }
std::string describe(const Holdings& h);
inline void PrintTo(const Holdings& h, std::ostream* out) { *out << describe(h); }

// The calling thread's id in /proc/self/task (on Windows, its thread id).
int currentTaskId();
// Waits until the thread is asleep in the kernel (blocked on a lock, a
// condition or a join): the moment a test wants to let another thread go on.
// False on time-out.
bool waitTaskAsleep(int taskId, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Holds host threads inside IOnNewFrame until the test lets them go. A thread
// that waits longer than the limit goes on by itself, so that a failed test
// ends instead of hanging behind a callback.
class Gate
{
public:
    explicit Gate(std::chrono::milliseconds limit = std::chrono::seconds(30)) : m_limit(limit) {}

    // Called by the host: counts the arrival and waits until the gate is open.
    void pass();
    // Called by the test: waits until `n` arrivals in all; false on time-out.
    bool waitArrivals(int n, std::chrono::milliseconds limit = std::chrono::seconds(10));
    void open();
    int arrivals() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::chrono::milliseconds m_limit;
    bool m_open = false;
    int m_arrivals = 0;
};

}  // namespace vxtest
