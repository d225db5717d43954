// The table of open board handles, opening and closing them, and the waits that
// keep a release from happening under a running callback.
#include "driver.h"

namespace fgsim::detail {
namespace {

// The board whose acquisition thread this is: a call its callback makes on
// its own board (BiCirStatusSet for every frame) finds it without the table.
thread_local BoardPtr t_ownBoard;

uintptr_t takeHandle(State& s)
{
    uintptr_t forced = s.forcedHandle;
    s.forcedHandle = 0;
    if (forced != 0) {
        if (!s.boards.count(forced))
            return forced;
        complain("setNextHandle: " + hex(forced) + " is in use; choosing another");
    }
    uintptr_t value;
    do
        value = 0x1000 + 0x10 * s.handleSeq++;
    while (s.boards.count(value));
    return value;
}

// Nothing more happens on the board: no frame, no callback.
void stopEverything(Board& b)
{
    b.circ = CircState::None;
    b.biCallback = nullptr;
    b.ciCallback = nullptr;
    b.ciSetUp = false;
    b.dest = nullptr;
    b.ciContinuous = false;
    b.ciSnaps = 0;
}

void countBlocked(State& s, int delta)
{
    std::lock_guard<std::mutex> table(s.tableMutex);
    s.blockedCalls += delta;
    s.tableChanged.notify_all();
}

void eraseFromTable(State& s, const BoardPtr& b)
{
    std::lock_guard<std::mutex> table(s.tableMutex);
    auto it = s.boards.find(b->handle);
    if (it != s.boards.end() && it->second == b)
        s.boards.erase(it);
    s.tableChanged.notify_all();
}

}  // namespace

Bd toBd(uintptr_t handle)
{
    return reinterpret_cast<Bd>(handle);
}

BoardPtr findAnyBoard(State& s, Bd handle)
{
    const auto value = reinterpret_cast<uintptr_t>(handle);
    // While its thread runs, a board stays in the table under its handle and no
    // other board can take that handle, so the thread's own board is the one
    // the table would give.
    if (t_ownBoard && t_ownBoard->handle == value)
        return t_ownBoard;
    std::lock_guard<std::mutex> table(s.tableMutex);
    auto it = s.boards.find(value);
    return it == s.boards.end() ? nullptr : it->second;
}

LockedBoard lockOpenBoard(State& s, Bd handle)
{
    LockedBoard out;
    BoardPtr b = findAnyBoard(s, handle);
    if (!b)
        return out;
    Lock lock(b->mutex);
    if (b->closed)
        return out;  // the lock goes before b
    out.board = std::move(b);
    out.lock = std::move(lock);
    return out;
}

BoardPtr openBoard(State& s, uint32_t type, int number)
{
    std::lock_guard<std::mutex> table(s.tableMutex);
    auto b = std::make_shared<Board>(takeHandle(s), number, type);
    s.boards[b->handle] = b;
    return b;
}

std::vector<BoardPtr> boardsOf(State& s, int number)
{
    std::vector<BoardPtr> out;
    std::lock_guard<std::mutex> table(s.tableMutex);
    for (const auto& entry : s.boards)
        if (number < 0 || entry.second->number == number)
            out.push_back(entry.second);
    return out;
}

bool insideCallback(const Board& b)
{
    return b.inCallback && b.threadId == std::this_thread::get_id();
}

namespace {

bool takeHold(State& s, const char* call, uint64_t* releases)
{
    std::lock_guard<std::mutex> hold(s.holdMutex);
    auto it = s.holds.find(call);
    if (it == s.holds.end() || it->second == 0)
        return false;
    if (--it->second == 0)
        s.holds.erase(it);
    *releases = s.holdReleases;
    return true;
}

// Waits, as if a callback ran, until the test releases held calls.
void holdIfAsked(State& s, const char* call, Lock& lock)
{
    uint64_t releases = 0;
    if (!takeHold(s, call, &releases))
        return;
    lock.unlock();
    countBlocked(s, +1);
    {
        std::unique_lock<std::mutex> hold(s.holdMutex);
        s.holdChanged.wait(hold, [&] { return s.holdReleases != releases; });
    }
    countBlocked(s, -1);
    lock.lock();
}

}  // namespace

void releaseHolds(State& s)
{
    std::lock_guard<std::mutex> hold(s.holdMutex);
    s.holds.clear();
    ++s.holdReleases;
    s.holdChanged.notify_all();
}

void waitForCallback(const char* call, Lock& lock, Board& b, bool whole)
{
    if (insideCallback(b))
        return;
    State& s = state();
    holdIfAsked(s, call, lock);
    auto running = [&] { return whole ? b.busy : b.inCallback; };
    if (!running())
        return;
    countBlocked(s, +1);
    ++b.idleWaiters;
    b.idle.wait(lock, [&] { return !running(); });
    --b.idleWaiters;
    countBlocked(s, -1);
}

void closeBoard(Lock& lock, const BoardPtr& b)
{
    State& s = state();
    b->closed = true;
    stopEverything(*b);
    b->quit = true;
    b->wake.notify_all();
    if (insideCallback(*b)) {
        // The thread cannot join itself: it ends once this callback has
        // returned and takes the board out of the table on its way.
        b->thread.detach();
        return;
    }
    if (b->thread.joinable()) {
        // A callback running now still hands its buffer back, so the closed
        // board stays in the table until its thread is gone.
        std::thread t = std::move(b->thread);
        const bool busy = b->busy;
        lock.unlock();
        if (busy)
            countBlocked(s, +1);
        t.join();
        if (busy)
            countBlocked(s, -1);
        lock.lock();
    }
    eraseFromTable(s, b);
}

bool ensureThread(State& s, const BoardPtr& b)
{
    if (b->threadRunning)
        return true;
    try {
        b->thread = std::thread(runBoard, b);
    } catch (const std::exception& e) {
        complain(std::string("cannot start the acquisition thread: ") + e.what());
        return false;
    }
    // The thread waits for the board's lock, which this caller holds, so it sees all of this.
    b->quit = false;
    b->threadRunning = true;
    b->threadId = b->thread.get_id();
    std::lock_guard<std::mutex> table(s.tableMutex);
    ++s.threads;
    return true;
}

void wakeBoards(State& s, int number)
{
    for (const BoardPtr& b : boardsOf(s, number)) {
        std::lock_guard<std::mutex> lock(b->mutex);
        b->wake.notify_all();
    }
}

void adoptBoard(BoardPtr board)
{
    t_ownBoard = std::move(board);
}

}  // namespace fgsim::detail
