#include "holdings.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "fgsim/control.h"

namespace vxtest {

namespace {

// Entries of a /proc directory, "." and ".." aside; the directory's own
// descriptor is one of them while it is read, so /proc/self/fd counts one more.
int entriesOf(const char* path)
{
    DIR* dir = opendir(path);
    if (dir == nullptr)
        return -1;
    int n = 0;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] != '.')
            ++n;
    }
    closedir(dir);
    return n;
}

}  // namespace

int openFileDescriptors()
{
    return entriesOf("/proc/self/fd");
}

int processThreads()
{
#if defined(VXCAM_TSAN)
    // The race detector starts a helper thread of its own along with the
    // process's first thread: have it running before anything is counted.
    static const bool helperRunning = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)helperRunning;
#endif
    return entriesOf("/proc/self/task");
}

int currentTaskId()
{
    return static_cast<int>(::syscall(SYS_gettid));
}

namespace {

// The state letter of /proc/self/task/<id>/stat: the field after the name in parentheses.
char taskState(int taskId)
{
    std::ifstream in("/proc/self/task/" + std::to_string(taskId) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

}  // namespace

bool waitTaskAsleep(int taskId, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const char state = taskState(taskId);
        if (state == 'S' || state == 'D')
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
}

Holdings holdingsNow()
{
    Holdings h;
    h.fds = openFileDescriptors();
    h.threads = processThreads();
    h.boards = fgsim::openBoardHandles();
    h.driverThreads = fgsim::acquisitionThreads();
    h.serialRefs = fgsim::openSerialRefs();
    return h;
}

Holdings holdingsSettledTo(const Holdings& want, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    Holdings now = holdingsNow();
    while (now != want && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        now = holdingsNow();
    }
    return now;
}

bool operator==(const Holdings& a, const Holdings& b)
{
    return a.fds == b.fds && a.threads == b.threads && a.boards == b.boards && a.driverThreads == b.driverThreads
           && a.serialRefs == b.serialRefs;
}

std::string describe(const Holdings& h)
{
    std::ostringstream out;
    out << "fds " << h.fds << ", threads " << h.threads << ", boards " << h.boards << ", driver threads "
        << h.driverThreads << ", serial refs " << h.serialRefs;
    return out.str();
}

void Gate::pass()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_arrivals;
    m_changed.notify_all();
    m_changed.wait_for(lock, m_limit, [&] { return m_open; });
}

bool Gate::waitArrivals(int n, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_arrivals >= n; });
}

void Gate::open()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
}

int Gate::arrivals() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_arrivals;
}

}  // namespace vxtest
