// The control API's reset and its views of the boards: counters, pacing by hand,
// handles and threads.
#include "driver.h"

namespace fgsim::detail {
namespace {

bool validNumber(int board, const char* what)
{
    if (board >= 0 && board < kMaxBoards)
        return true;
    complain(std::string(what) + ": no board number " + std::to_string(board) + " (0..63)");
    return false;
}

uint64_t outstandingBuffers(const State& s, int number)
{
    uint64_t held = 0;
    for (const auto& entry : s.boards) {
        const Board& b = *entry.second;
        if (b.number != number || !b.array)
            continue;
        for (BufferState st : b.array->state)
            held += st == BufferState::Outstanding ? 1 : 0;
    }
    return held;
}

}  // namespace
}  // namespace fgsim::detail

namespace fgsim {
using namespace detail;

void reset()
{
    Lock lock = lockDriver();
    State& s = state();
    ++s.epoch;
    applyDefaults(s);
    s.faults.clear();
    s.journal.clear();
    s.journalDropped = 0;
    s.callCounts.clear();
    resetCameras(s);
    s.stats.fill(BoardStats{});
    s.handleSeq = 0;
    s.forcedHandle = 0;
    applyEnvironment(s);
    wakeBoards(s, -1);
    s.changed.notify_all();
}

Counters counters(int board)
{
    if (!validNumber(board, "counters"))
        return Counters{};
    Lock lock = lockDriver();
    const State& s = state();
    Counters c = s.stats[board].counters;
    c.outstanding = outstandingBuffers(s, board);
    return c;
}

void requestFrames(int board, int n)
{
    if (!validNumber(board, "requestFrames") || n <= 0)
        return;
    Lock lock = lockDriver();
    state().stats[board].requests.requested += static_cast<uint64_t>(n);
    wakeBoards(state(), board);
}

bool waitFrames(int board, std::chrono::milliseconds timeout)
{
    if (!validNumber(board, "waitFrames"))
        return false;
    Lock lock = lockDriver();
    State& s = state();
    const FrameRequests& p = s.stats[board].requests;
    return s.changed.wait_for(lock, timeout, [&] { return p.completed >= p.requested; });
}

void setNextHandle(uintptr_t value)
{
    Lock lock = lockDriver();
    state().forcedHandle = value;
}

void endAcquisitionOutside(int board)
{
    if (!validNumber(board, "endAcquisitionOutside"))
        return;
    Lock lock = lockDriver();
    State& s = state();
    for (auto& entry : s.boards) {
        Board& b = *entry.second;
        if (b.number != board || b.closed)
            continue;
        if (b.array && b.circ != CircState::None && b.circ != CircState::Ended) {
            b.circ = CircState::Ended;
            b.aborted = true;
        }
        if (b.ciSetUp) {
            b.ciContinuous = false;
            b.ciSnaps = 0;
            b.aborted = true;
        }
        b.wake.notify_all();
    }
}

int openBoardHandles()
{
    Lock lock = lockDriver();
    int open = 0;
    for (const auto& entry : state().boards)
        open += entry.second->closed ? 0 : 1;
    return open;
}

int acquisitionThreads()
{
    Lock lock = lockDriver();
    return state().threads;
}

bool waitAcquisitionThreadsEnded(std::chrono::milliseconds timeout)
{
    Lock lock = lockDriver();
    State& s = state();
    return s.changed.wait_for(lock, timeout, [&] { return s.threads == 0; });
}

int blockedCalls()
{
    Lock lock = lockDriver();
    return state().blockedCalls;
}

bool waitBlockedCalls(int n, std::chrono::milliseconds timeout)
{
    Lock lock = lockDriver();
    State& s = state();
    return s.changed.wait_for(lock, timeout, [&] { return s.blockedCalls >= n; });
}

}  // namespace fgsim
