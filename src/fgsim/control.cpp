// The control API's reset and its views of the boards: counters, pacing by hand,
// handles and threads.
#include "driver.h"

namespace fgsim::detail {
namespace {

// Sums over every handle open on the number: two handles holding 2 and 1 buffers give 3. The
// boards are locked one at a time from a copy of the table, so the sum is not a single instant
// across handles.
uint64_t outstandingBuffers(State& s, int number)
{
    uint64_t held = 0;
    for (const BoardPtr& b : boardsOf(s, number)) {
        std::lock_guard<std::mutex> lock(b->mutex);
        if (!b->array)
            continue;
        for (BufferState st : b->array->state)
            held += st == BufferState::Outstanding ? 1 : 0;
    }
    return held;
}

// The counters are atomics and are zeroed without a lock, while the requests need the slot's mutex
// because waitFrames compares two of their fields together.
void resetSlot(Slot& slot)
{
    slot.produced = 0;
    slot.delivered = 0;
    slot.lost = 0;
    slot.arraysAllocated = 0;
    slot.arraysFreed = 0;
    slot.nextSequence = 0;
    std::lock_guard<std::mutex> requests(slot.mutex);
    slot.requests = FrameRequests{};
    // With requested and completed both back at 0, the condition in waitFrames holds, so a thread
    // waiting there returns true instead of running into its timeout.
    slot.progress.notify_all();
}

}  // namespace
}  // namespace fgsim::detail

namespace fgsim {
using namespace detail;

void reset()
{
    State& s = state();
    // First: a frame in flight now no longer counts.
    s.epoch.fetch_add(1, std::memory_order_acq_rel);
    // Defaults come before applyEnvironment below, so that FGSIM_CONFIG is laid over them and not
    // wiped by them.
    applyDefaults(s);
    releaseHolds(s);
    clearFaults();
    clearJournal();
    resetCameras(s);
    for (Slot& slot : s.slots)
        resetSlot(slot);
    {
        // The table lock is confined to this block because wakeBoards takes each board's lock,
        // which comes before the table lock in the lock order.
        std::lock_guard<std::mutex> table(s.tableMutex);
        s.handleSeq = 0;
        s.forcedHandle = 0;
    }
    applyEnvironment(s);
    wakeBoards(s, -1);
    std::lock_guard<std::mutex> table(s.tableMutex);
    s.tableChanged.notify_all();
}

// Each counter is loaded on its own, so while frames are running the values may belong to slightly
// different moments. A bad board number gives all zeros.
Counters counters(int board)
{
    if (!validBoardNumber(board, "counters"))
        return Counters{};
    State& s = state();
    const Slot& slot = s.slots[board];
    Counters c;
    c.produced = slot.produced.load();
    c.delivered = slot.delivered.load();
    c.lost = slot.lost.load();
    c.arraysAllocated = slot.arraysAllocated.load();
    c.arraysFreed = slot.arraysFreed.load();
    c.outstanding = outstandingBuffers(s, board);
    return c;
}

void requestFrames(int board, int n)
{
    // A negative n must stop here: cast to uint64_t it would become a huge request.
    if (!validBoardNumber(board, "requestFrames") || n <= 0)
        return;
    State& s = state();
    {
        // Requests add up, so asking for 3 and then 2 leaves requested at 5. The slot lock ends
        // with this block, since a board's lock may not be taken while it is held.
        Slot& slot = s.slots[board];
        std::lock_guard<std::mutex> requests(slot.mutex);
        slot.requests.requested += static_cast<uint64_t>(n);
    }
    // Each board's lock is taken to wake it: a thread that looked at the
    // requests before they grew is waiting by then.
    wakeBoards(s, board);
}

// Waits for everything requested so far, including requests that arrive during the wait, because
// the condition reads the live totals. With nothing requested it is 0 >= 0 and returns true at
// once; false means the timeout passed first.
bool waitFrames(int board, std::chrono::milliseconds timeout)
{
    if (!validBoardNumber(board, "waitFrames"))
        return false;
    Slot& slot = state().slots[board];
    Lock lock(slot.mutex);
    const FrameRequests& p = slot.requests;
    return slot.progress.wait_for(lock, timeout, [&] { return p.completed >= p.requested; });
}

void setNextHandle(uintptr_t value)
{
    State& s = state();
    std::lock_guard<std::mutex> table(s.tableMutex);
    s.forcedHandle = value;
}

void endAcquisitionOutside(int board)
{
    if (!validBoardNumber(board, "endAcquisitionOutside"))
        return;
    for (const BoardPtr& entry : boardsOf(state(), board)) {
        Board& b = *entry;
        std::lock_guard<std::mutex> lock(b.mutex);
        // The table can still list a closed board while its thread is running.
        if (b.closed)
            continue;
        if (b.array && b.circ != CircState::None && b.circ != CircState::Ended) {
            b.circ = CircState::Ended;
            b.aborted = true;
        }
        // The setup itself stays in place; only the continuous run and the snaps still due are
        // dropped.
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
    int open = 0;
    // Entries are checked one by one, as the table's size would also count closed boards whose
    // threads have not ended.
    for (const BoardPtr& b : boardsOf(state(), -1)) {
        std::lock_guard<std::mutex> lock(b->mutex);
        open += b->closed ? 0 : 1;
    }
    return open;
}

int acquisitionThreads()
{
    State& s = state();
    std::lock_guard<std::mutex> table(s.tableMutex);
    return s.threads;
}

bool waitAcquisitionThreadsEnded(std::chrono::milliseconds timeout)
{
    State& s = state();
    Lock table(s.tableMutex);
    return s.tableChanged.wait_for(table, timeout, [&] { return s.threads == 0; });
}

void holdCalls(const std::string& call, int count)
{
    static const char* const kWaiting[] = {"BiBufferFree", "BiCircCleanUp", "BiCallBackRemove",
                                           "CiAqSetup", "CiCallBackRemove", "CiAqCleanUp"};
    bool waits = false;
    for (const char* name : kWaiting)
        waits = waits || call == name;
    if (!waits) {
        complain("holdCalls: '" + call + "' never waits for a callback");
        return;
    }
    if (count <= 0)
        return;
    State& s = state();
    std::lock_guard<std::mutex> hold(s.holdMutex);
    // A name not yet in the map starts at 0, and repeated calls add up: 2 and then 1 hold three
    // calls.
    s.holds[call] += count;
}

void releaseHeldCalls()
{
    releaseHolds(state());
}

int blockedCalls()
{
    State& s = state();
    std::lock_guard<std::mutex> table(s.tableMutex);
    return s.blockedCalls;
}

// Returns true as soon as at least n calls are blocked, so at once for n = 0, and false on
// timeout.
bool waitBlockedCalls(int n, std::chrono::milliseconds timeout)
{
    State& s = state();
    Lock table(s.tableMutex);
    return s.tableChanged.wait_for(table, timeout, [&] { return s.blockedCalls >= n; });
}

}  // namespace fgsim
