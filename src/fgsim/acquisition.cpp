// One acquisition thread per board: it waits for the frame's time (rate, free
// or by request), writes the frame into a free buffer or the single destination,
// and hands it to the callback. It holds its board's lock except around every
// write and every callback; frame by frame it takes no lock another board's
// frames take (the settings lock only after settings changed).
#include "driver.h"

#include <cmath>

namespace fgsim::detail {
namespace {

bool circleRunning(const Board& b)
{
    return b.array && b.circ == CircState::Running;
}

bool acquiring(const Board& b)
{
    if (b.closed || b.quit)
        return false;
    return circleRunning(b) || (b.ciSetUp && (b.ciContinuous || b.ciSnaps > 0));
}

bool hasFreeBuffer(const BufferArray& a)
{
    for (BufferState st : a.state)
        if (st == BufferState::Free)
            return true;
    return false;
}

int takeFreeBuffer(BufferArray& a)
{
    const uint32_t n = static_cast<uint32_t>(a.state.size());
    for (uint32_t k = 0, i = a.next; k < n; ++k, i = i + 1 == n ? 0 : i + 1) {
        if (a.state[i] == BufferState::Free) {
            a.next = i + 1 == n ? 0 : i + 1;
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Counts into the board number's statistics unless a reset came in between.
struct Tally {
    const State& s;
    Slot& slot;
    uint64_t epoch;
    bool current() const { return s.epoch.load(std::memory_order_acquire) == epoch; }
    void add(std::atomic<uint64_t> Slot::*field) const
    {
        if (current())
            (slot.*field).fetch_add(1, std::memory_order_relaxed);
    }
};

void notifyIdle(Board& b)
{
    if (b.idleWaiters > 0)
        b.idle.notify_all();
}

void releaseLater(Lock& lock, Board& b)
{
    if (b.released.empty())
        return;
    auto gone = std::move(b.released);
    b.released.clear();
    lock.unlock();
    gone.clear();  // the buffers freed from inside the callback go now
    lock.lock();
}

void deliverToCircle(Lock& lock, Board& b, FrameInfo& frame, const Tally& tally)
{
    BufferArray& a = *b.array;
    int index = takeFreeBuffer(a);
    if (index < 0) {
        tally.add(&Slot::lost);
        return;
    }
    const bool fillOnce = b.config.fillOnce;
    a.state[index] = BufferState::Filling;
    lock.unlock();
    writeFrame(static_cast<uint8_t*>(a.frameBuf[index]), a.geometry.lineBytes(), a.geometry, frame,
               a.content[index], fillOnce);
    lock.lock();
    // A command that came in meanwhile takes effect from the next frame; only a
    // removed callback is never called.
    BiCallBackProc callback = b.biCallback;
    if (!callback || b.closed) {
        a.state[index] = BufferState::Free;
        return;
    }
    a.state[index] = BufferState::Outstanding;
    b.current = BiCirHandle{a.frameBuf[index], static_cast<uint32_t>(index), frame.sequence, frame.timeNs, a.id};
    BiCirHandle entry = b.current;
    BIBA* owner = b.biOwner;
    void* user = b.biUser;
    b.inCallback = true;
    lock.unlock();
    callback(toBd(b.handle), owner, entry, user);
    lock.lock();
    b.inCallback = false;
    tally.add(&Slot::delivered);
}

void deliverToDest(Lock& lock, Board& b, FrameInfo& frame, const Tally& tally)
{
    if (!b.ciContinuous)
        --b.ciSnaps;
    const bool fillOnce = b.config.fillOnce;
    // A close may clear these while the frame is written; it waits for the write.
    uint8_t* dest = b.dest;
    const size_t pitch = b.pitch;
    const Geometry geometry = b.ciGeometry;
    lock.unlock();
    writeFrame(dest, pitch, geometry, frame, b.destContent, fillOnce);
    lock.lock();
    CiCallBackProc callback = b.ciCallback;
    if (!callback || b.closed)
        return;
    void* user = b.ciUser;
    b.inCallback = true;
    lock.unlock();
    callback(toBd(b.handle), CI_CALLBACK_FRAME, user);
    lock.lock();
    b.inCallback = false;
    tally.add(&Slot::delivered);
}

// One frame leaves the camera: it is written, stamped and handed on, or lost.
// againstRequest: the frame was taken from the manual requests.
void produce(Lock& lock, Board& b, bool againstRequest)
{
    State& s = state();
    Slot& slot = s.slots[b.number];
    Tally tally{s, slot, s.epoch.load(std::memory_order_acquire)};
    FrameInfo frame;
    frame.sequence = slot.nextSequence.fetch_add(1, std::memory_order_relaxed);
    frame.kind = imageKind(slot, b.config);
    tally.add(&Slot::produced);
    ++b.sinceBase;
    b.busy = true;
    if (circleRunning(b))
        deliverToCircle(lock, b, frame, tally);
    else
        deliverToDest(lock, b, frame, tally);
    b.busy = false;
    notifyIdle(b);
    releaseLater(lock, b);
    if (againstRequest) {
        std::lock_guard<std::mutex> requests(slot.mutex);
        if (tally.current())
            ++slot.requests.completed;
        slot.progress.notify_all();
    }
}

// Frames the camera sent while the board could not take them.
void loseFrames(State& s, Board& b, uint64_t n)
{
    Slot& slot = s.slots[b.number];
    slot.nextSequence.fetch_add(static_cast<uint32_t>(n), std::memory_order_relaxed);
    slot.produced.fetch_add(n, std::memory_order_relaxed);
    slot.lost.fetch_add(n, std::memory_order_relaxed);
    b.sinceBase += n;
}

// Rate pacing keeps to absolute times base + k / fps, so it never drifts; when
// the board falls behind by more frames than it has buffers, the excess is lost
// as on a real board.
void paceByRate(Lock& lock, Board& b, double fps)
{
    const auto period = std::chrono::duration<double>(1.0 / fps);
    const auto due = b.base + std::chrono::duration_cast<Clock::duration>(period * double(b.sinceBase));
    const auto now = Clock::now();
    if (now < due) {
        b.wake.wait_until(lock, due);
        return;
    }
    const double elapsed = std::chrono::duration<double>(now - b.base).count() * fps;
    const uint64_t dueFrames = static_cast<uint64_t>(std::floor(elapsed)) + 1 - b.sinceBase;
    const uint64_t room = circleRunning(b) ? b.array->state.size() : 1;
    if (dueFrames > room)
        loseFrames(state(), b, dueFrames - room);
    produce(lock, b, false);
}

// Takes one frame from the board number's requests, if one is waiting.
bool takeRequest(Slot& slot)
{
    std::lock_guard<std::mutex> requests(slot.mutex);
    FrameRequests& r = slot.requests;
    if (r.requested <= r.consumed)
        return false;
    ++r.consumed;
    return true;
}

void paceOnce(Lock& lock, Board& b)
{
    State& s = state();
    refreshConfig(s, b);
    const BoardConfig& config = b.config;
    if (!b.scheduleArmed || (config.pacing == Pacing::Rate && config.fps != b.scheduleFps)) {
        b.scheduleArmed = true;
        b.base = Clock::now();
        b.sinceBase = 0;
        b.scheduleFps = config.fps;
    }
    switch (config.pacing) {
    case Pacing::Manual:
        // requestFrames takes this board's lock to wake it, so a request made
        // after the look at the requests finds the thread waiting.
        if (takeRequest(s.slots[b.number]))
            produce(lock, b, true);
        else
            b.wake.wait(lock);
        break;
    case Pacing::Free: {
        // As fast as the consumer gives buffers back; nothing to pace against without one.
        const bool consumer = circleRunning(b) ? b.biCallback != nullptr : b.ciCallback != nullptr;
        if (consumer && (!circleRunning(b) || hasFreeBuffer(*b.array)))
            produce(lock, b, false);
        else
            b.wake.wait(lock);
        break;
    }
    case Pacing::Rate:
        paceByRate(lock, b, config.fps);
        break;
    }
}

}  // namespace

void runBoard(BoardPtr board)
{
    State& s = state();
    adoptBoard(board);
    Board& b = *board;
    Lock lock(b.mutex);
    while (!b.quit) {
        if (!acquiring(b)) {
            b.scheduleArmed = false;
            b.wake.wait(lock);
            continue;
        }
        paceOnce(lock, b);
    }
    b.threadRunning = false;
    adoptBoard(nullptr);
    {
        // Closed from inside its own callback: nobody joined, so leave the table here.
        std::lock_guard<std::mutex> table(s.tableMutex);
        --s.threads;
        auto it = s.boards.find(b.handle);
        if (it != s.boards.end() && it->second == board)
            s.boards.erase(it);
        s.tableChanged.notify_all();
    }
    lock.unlock();
    // The board (and any buffers it still holds) goes with the last reference,
    // after the lock is released.
}

}  // namespace fgsim::detail
