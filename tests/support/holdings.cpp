#include "holdings.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>
#else
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#endif

#include <sstream>
#include <thread>

#include <QThread>

#include "fgsim/control.h"

namespace vxtest {

#if defined(_WIN32)

namespace {

// Said once per program: a count this system cannot give is left out of every
// comparison, and the test's output says so rather than passing on it quietly.
void noteOnce(std::once_flag& flag, const char* text)
{
    std::call_once(flag, [text] { std::fprintf(stderr, "holdings: %s\n", text); });
}

}  // namespace

int openFileDescriptors()
{
    // Every process holds some handles, so 0 means the count is not kept:
    // wine answers 0 whatever the process holds.
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles > 0)
        return static_cast<int>(handles);
    static std::once_flag said;
    noteOnce(said, "the system gives no handle count (GetProcessHandleCount answers 0, as under wine): "
                   "handles are not compared");
    return -1;
}

int processThreads()
{
    // Two libraries watch, each from a thread of its own, the threads that
    // used them: Qt the threads it adopted (any thread not started by Qt that
    // asks for its QThread), as long as any of them lives; GoogleTest each
    // thread that used its per-thread state (an assertion, a trace), until that
    // thread ends. One parked adopted thread keeps Qt's watcher there for the
    // whole program, and the counting thread has its GoogleTest watcher before
    // it counts, so both are counted before and after alike.
    static const bool qtWatcherRunning = [] {
        // Shared: the parked thread may still be inside set_value when the wait returns.
        auto adopted = std::make_shared<std::promise<void>>();
        std::future<void> done = adopted->get_future();
        std::thread([adopted] {
            QThread::currentThread();
            adopted->set_value();
            for (;;)
                ::SleepEx(INFINITE, FALSE);
        }).detach();
        done.wait();
        return true;
    }();
    (void)qtWatcherRunning;
    { ::testing::ScopedTrace touch(__FILE__, __LINE__, ""); }
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    int n = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        n += entry.th32OwnerProcessID == self;
    CloseHandle(snapshot);
    return n;
}

int currentTaskId()
{
    return static_cast<int>(GetCurrentThreadId());
}

namespace {

// The scheduler's view of one thread, as the system's process list gives it.
struct ThreadRecord {
    LARGE_INTEGER kernelTime, userTime, createTime;
    ULONG waitTime;
    PVOID startAddress;
    CLIENT_ID clientId;
    LONG priority, basePriority;
    ULONG contextSwitches, state, waitReason;
};
constexpr ULONG kStateRunning = 2, kStateWaiting = 5;
constexpr ULONG kUnknownState = ~0UL;

// The state of each of the two threads, kUnknownState when not found.
void threadStates(DWORD a, DWORD b, ULONG* stateA, ULONG* stateB)
{
    *stateA = *stateB = kUnknownState;
    using Query = NTSTATUS(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
    static const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr)
        return;
    std::vector<unsigned char> buffer(1 << 20);
    ULONG length = 0;
    NTSTATUS status;
    while ((status = query(5 /* SystemProcessInformation */, buffer.data(), ULONG(buffer.size()), &length))
           == NTSTATUS(0xC0000004L) /* length mismatch */)
        buffer.resize(std::max<size_t>(length, buffer.size() * 2));
    if (status != 0)
        return;
    for (size_t at = 0;;) {
        const auto* process = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(buffer.data() + at);
        if (DWORD(reinterpret_cast<uintptr_t>(process->UniqueProcessId)) == GetCurrentProcessId()) {
            const auto* thread = reinterpret_cast<const ThreadRecord*>(process + 1);
            for (ULONG i = 0; i < process->NumberOfThreads; ++i, ++thread) {
                const DWORD id = DWORD(reinterpret_cast<uintptr_t>(thread->clientId.UniqueThread));
                if (id == a)
                    *stateA = thread->state;
                if (id == b)
                    *stateB = thread->state;
            }
            return;
        }
        if (process->NextEntryOffset == 0)
            return;
        at += process->NextEntryOffset;
    }
}

}  // namespace

bool waitTaskAsleep(int taskId, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        ULONG state, own;
        threadStates(DWORD(taskId), GetCurrentThreadId(), &state, &own);
        // The asking thread runs: a list that does not say so says nothing.
        if (own != kStateRunning) {
            static std::once_flag said;
            noteOnce(said, "the system gives no thread states (wine reports none): a thread's wait is not "
                           "awaited, the test goes on at once");
            return true;
        }
        if (state == kStateWaiting)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
}

#else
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

#endif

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
    while (!holdsNoMoreThan(now, want) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        now = holdingsNow();
    }
    return now;
}

bool holdsNoMoreThan(const Holdings& now, const Holdings& want)
{
    Holdings same = now;
    same.threads = want.threads;
    return same == want && now.threads <= want.threads;
}

bool operator==(const Holdings& a, const Holdings& b)
{
    return a.fds == b.fds && a.threads == b.threads && a.boards == b.boards && a.driverThreads == b.driverThreads
           && a.serialRefs == b.serialRefs;
}

std::string describe(const Holdings& h)
{
    std::ostringstream out;
    if (h.fds < 0)
        out << "fds not counted";
    else
        out << "fds " << h.fds;
    out << ", threads " << h.threads << ", boards " << h.boards << ", driver threads "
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
