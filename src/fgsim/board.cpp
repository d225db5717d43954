// The table of open board handles, opening and closing them, and the waits that
// keep a release from happening under a running callback.
#include "driver.h"

namespace fgsim::detail {
namespace {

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

}  // namespace

Bd toBd(uintptr_t handle)
{
    return reinterpret_cast<Bd>(handle);
}

std::shared_ptr<Board> findAnyBoard(const State& s, Bd handle)
{
    auto it = s.boards.find(reinterpret_cast<uintptr_t>(handle));
    return it == s.boards.end() ? nullptr : it->second;
}

std::shared_ptr<Board> findBoard(const State& s, Bd handle)
{
    std::shared_ptr<Board> b = findAnyBoard(s, handle);
    return b && !b->closed ? b : nullptr;
}

std::shared_ptr<Board> openBoard(State& s, uint32_t type, int number)
{
    auto b = std::make_shared<Board>();
    b->handle = takeHandle(s);
    b->number = number;
    b->type = type;
    s.boards[b->handle] = b;
    return b;
}

bool insideCallback(const Board& b)
{
    return b.inCallback && b.threadId == std::this_thread::get_id();
}

void waitForCallback(Lock& lock, Board& b, bool whole)
{
    auto running = [&] { return whole ? b.busy : b.inCallback; };
    if (insideCallback(b) || !running())
        return;
    State& s = state();
    ++s.blockedCalls;
    s.changed.notify_all();
    b.idle.wait(lock, [&] { return !running(); });
    --s.blockedCalls;
}

void closeBoard(Lock& lock, const std::shared_ptr<Board>& b)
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
        if (busy) {
            ++s.blockedCalls;
            s.changed.notify_all();
        }
        lock.unlock();
        t.join();
        lock.lock();
        if (busy)
            --s.blockedCalls;
    }
    auto it = s.boards.find(b->handle);
    if (it != s.boards.end() && it->second == b)
        s.boards.erase(it);
}

bool ensureThread(State& s, const std::shared_ptr<Board>& b)
{
    if (b->threadRunning)
        return true;
    try {
        b->thread = std::thread(runBoard, b);
    } catch (const std::exception& e) {
        complain(std::string("cannot start the acquisition thread: ") + e.what());
        return false;
    }
    // The thread waits for the lock this caller holds, so it sees all of this.
    b->quit = false;
    b->threadRunning = true;
    b->threadId = b->thread.get_id();
    ++s.threads;
    return true;
}

void wakeBoards(State& s, int number)
{
    for (auto& entry : s.boards)
        if (number < 0 || entry.second->number == number)
            entry.second->wake.notify_all();
}

}  // namespace fgsim::detail
