// The buffer interface: board open and close, the buffer array, circular
// acquisition and the per-frame callback.
#include "driver.h"

namespace fgsim::detail {
namespace {

// Checks each buffer-interface call and changes the board's state under the board's lock; the
// acquisition thread reads that state to decide whether to produce a frame and where it goes.
// Calls pass through run, which applies injected faults and finishes the call record. The usual
// order is open, allocate, set up, add a callback, start, and later clean up, free and close.
// Calls that take buffers or callbacks away first change the state and then wait for the running
// callback, since the thread works on frames without the lock.
constexpr uint32_t kMaxBuffers = 4096;

// A fault below 0x10000 replaces the call; one above lets it work and is returned.
template <class Work>
BIRC run(ApiCall& call, Work&& work)
{
    std::optional<Fault> f = call.takeFault();
    if (f && !isWarningStatus(f->status))
        return static_cast<BIRC>(call.finish(f->status));
    BIRC rc = work();
    // An injected warning shows only when the work returned BI_OK; the work's own error or warning
    // takes precedence.
    if (f && rc == BI_OK)
        rc = static_cast<BIRC>(f->status);
    return static_cast<BIRC>(call.finish(rc));
}

// Only reports and hands the status back; run still has to finish the call with it.
BIRC refuse(const ApiCall& call, const std::string& why, BIRC status)
{
    complain(std::string(call.name()) + ": " + why);
    return status;
}

BIRC badHandle(const ApiCall& call, Bd h)
{
    return refuse(call, "unknown or closed board handle " + hex(reinterpret_cast<uintptr_t>(h)), BI_ERROR_BAD_HANDLE);
}

BIRC checkArray(const ApiCall& call, const Board& b, const BIBA* ba)
{
    if (!ba)
        return refuse(call, "null buffer array", BI_ERROR_BAD_ARG);
    // Arrays are matched by id and not by the address of the BIBA, so a caller's copy of the
    // structure is accepted too.
    if (!b.array || ba->Id != b.array->id)
        return refuse(call, "buffer array " + std::to_string(ba->Id) + " was not allocated on board " +
                                std::to_string(b.number), BI_ERROR_NOT_SET_UP);
    return BI_OK;
}

int numberOf(const BoardPtr& b)
{
    return b ? b->number : -1;
}

std::string noArgs()
{
    return {};
}

// The shape of every call on a board's buffer array: the board's lock, the
// board and its array checked, then the work with the lock still held.
template <class Args, class Work>
BIRC onArray(const char* name, Args&& args, Bd hBoard, const BIBA* pBufArray, Work&& work)
{
    LockedBoard on = lockOpenBoard(state(), hBoard);
    const BoardPtr& b = on.board;
    Lock& lock = on.lock;
    ApiCall call(name, numberOf(b), args);
    return run(call, [&]() -> BIRC {
        if (!b)
            return badHandle(call, hBoard);
        // Relies on BI_OK being zero: any other status ends the call here.
        if (BIRC rc = checkArray(call, *b, pBufArray))
            return rc;
        return work(call, lock, b);
    });
}

BIRC allocate(State& s, Board& b, BIBA* ba, uint32_t count)
{
    auto a = std::make_unique<BufferArray>();
    // Each allocation takes a new number from the sequence: a previous value of 4 gives 0xA005. A
    // BIBA left over from an earlier array therefore fails checkArray.
    a->id = 0xA000 + s.arrayIdSeq.fetch_add(1) + 1;
    // The geometry is fixed here and frames are written with it, so later settings do not change
    // the size of buffers already allocated.
    a->geometry = geometryOf(currentConfig(s, b.number));
    const size_t size = a->geometry.frameBytes();
    try {
        for (uint32_t i = 0; i < count; ++i) {
            a->data.push_back(std::make_unique<uint8_t[]>(size));
            a->frameBuf.push_back(a->data.back().get());
        }
    } catch (const std::bad_alloc&) {
        // Neither the caller's structure nor the board has been touched yet, and the buffers made
        // so far go with the local array.
        complain("BiBufferAllocCam: no memory for " + std::to_string(count) + " buffers of " +
                 std::to_string(size) + " bytes");
        return BI_ERROR_NO_MEMORY;
    }
    a->state.assign(count, BufferState::Free);
    a->content.assign(count, Content::None);
    ba->Id = a->id;
    ba->NumBuffers = count;
    ba->BufferSize = static_cast<uint32_t>(size);
    // Points into the vector's own storage, so frameBuf must not grow or shrink while the array
    // lives. Moving the unique_ptr below leaves that storage where it is.
    ba->FrameBuf = a->frameBuf.data();
    b.array = std::move(a);
    s.slots[b.number].arraysAllocated.fetch_add(1, std::memory_order_relaxed);
    return BI_OK;
}

// The state machine of circular acquisition. START leads from Idle to Running, PAUSE from Running
// to Paused, RESUME from Paused to Running, and STOP from any state but None to Ended. Ended has
// no way back here: START then gives BI_ERROR_STATE until BiCircAqSetup makes the state Idle
// again.
BIRC control(Board& b, uint32_t command)
{
    using S = CircState;
    if (command > BI_CIR_RESUME)
        return BI_ERROR_BAD_ARG;
    if (b.circ == S::None)
        return BI_ERROR_NOT_SET_UP;
    if (command == BI_CIR_STOP) {
        if (b.circ == S::Ended)
            return BI_WARN_ALREADY;
        b.circ = S::Ended;
        return BI_OK;
    }
    const S from = command == BI_CIR_START ? S::Idle : command == BI_CIR_RESUME ? S::Paused : S::Running;
    const S to = command == BI_CIR_PAUSE ? S::Paused : S::Running;
    // Must come before the test of the starting state. START while Running would otherwise be an
    // error, as its starting state is Idle; START while Paused does go on to BI_ERROR_STATE.
    if (b.circ == to)
        return BI_WARN_ALREADY;
    if (b.circ != from)
        return BI_ERROR_STATE;
    b.circ = to;
    return BI_OK;
}

}  // namespace
}  // namespace fgsim::detail

using namespace fgsim::detail;

BIRC BiBrdOpen(uint32_t brdType, uint32_t brdNumber, Bd* pBoard)
{
    State& s = state();
    ApiCall call("BiBrdOpen", brdNumber < kMaxBoards ? int(brdNumber) : -1,
                 [&] { return joinArgs({brdType, brdNumber}); });
    // Cleared before run, so an injected error or a refusal leaves the caller a null handle and
    // not an old one.
    if (pBoard)
        *pBoard = nullptr;
    return run(call, [&] {
        if (!pBoard)
            return refuse(call, "null handle address", BI_ERROR_BAD_ARG);
        if (refusedByEnvironment(s, call.name()))
            return BIRC(BI_ERROR_STATE);
        if (brdNumber >= static_cast<uint32_t>(s.boardCount.load()))
            return refuse(call, "no board number " + std::to_string(brdNumber), BI_ERROR_NOT_FOUND);
        *pBoard = toBd(openBoard(s, brdType, static_cast<int>(brdNumber))->handle);
        return BIRC(BI_OK);
    });
}

BIRC BiBrdClose(Bd hBoard)
{
    LockedBoard on = lockOpenBoard(state(), hBoard);
    const BoardPtr& b = on.board;
    Lock& lock = on.lock;
    ApiCall call("BiBrdClose", numberOf(b));
    return run(call, [&] {
        if (!b)
            return badHandle(call, hBoard);
        closeBoard(lock, b);
        return BIRC(BI_OK);
    });
}

BIRC BiBufferAllocCam(Bd hBoard, BIBA* pBufArray, uint32_t numBuffers)
{
    State& s = state();
    LockedBoard on = lockOpenBoard(s, hBoard);
    const BoardPtr& b = on.board;
    ApiCall call("BiBufferAllocCam", numberOf(b), [&] { return std::to_string(numBuffers); });
    return run(call, [&] {
        if (!b)
            return badHandle(call, hBoard);
        if (!pBufArray)
            return refuse(call, "null buffer array", BI_ERROR_BAD_ARG);
        if (numBuffers == 0 || numBuffers > kMaxBuffers)
            return refuse(call, std::to_string(numBuffers) + " buffers (1..4096)", BI_ERROR_BAD_ARG);
        // Tested with the board's lock held, so two threads allocating at once cannot both find
        // the place empty.
        if (b->array)
            return refuse(call, "board already has a buffer array; free it first", BI_ERROR_STATE);
        return allocate(s, *b, pBufArray, numBuffers);
    });
}

BIRC BiBufferFree(Bd hBoard, BIBA* pBufArray)
{
    return onArray("BiBufferFree", noArgs, hBoard, pBufArray,
                   [&](const ApiCall&, Lock& lock, const BoardPtr& b) -> BIRC {
        // Nothing may fill or hand out these buffers any more.
        b->circ = CircState::None;
        // Both are cleared before any wait. A frame still being written then finds no callback and
        // is not handed on, and no new one starts once the wait lets go of the lock.
        b->biCallback = nullptr;
        if (insideCallback(*b)) {
            // The callback may still be reading its frame, and waiting for it from inside would
            // never end. The board's thread empties this list after the callback.
            b->released.push_back(std::move(b->array));  // freed once the callback returns
        } else {
            // The board's thread needs the lock to end its frame, so the wait must give it up.
            // Another call may free or replace the array meanwhile; the id makes sure only the
            // array meant here is deleted.
            const uint64_t id = b->array->id;
            waitForCallback("BiBufferFree", lock, *b, true);
            if (b->array && b->array->id == id)
                b->array.reset();
        }
        state().slots[b->number].arraysFreed.fetch_add(1, std::memory_order_relaxed);
        *pBufArray = BIBA{};
        return BIRC(BI_OK);
    });
}

BIRC BiCircAqSetup(Bd hBoard, BIBA* pBufArray, uint32_t errorMode, uint32_t options)
{
    return onArray("BiCircAqSetup", [&] { return joinArgs({errorMode, options}); }, hBoard, pBufArray,
                   [&](const ApiCall& call, Lock&, const BoardPtr& b) -> BIRC {
        // None, Idle and Ended pass, so an ended acquisition can be set up again on the same
        // buffers.
        if (b->circ == CircState::Running || b->circ == CircState::Paused)
            return refuse(call, "acquisition is running; end it first", BI_ERROR_STATE);
        if (b->ciSetUp)
            return refuse(call, "board is set up for single-buffer acquisition", BI_ERROR_STATE);
        // Done before the state changes, so a thread that cannot start leaves the board as it was.
        if (!ensureThread(state(), b))
            return BIRC(BI_ERROR_NO_MEMORY);
        b->circ = CircState::Idle;
        b->aborted = false;
        b->cleanedUp = false;
        return BIRC(BI_OK);
    });
}

BIRC BiCircCleanUp(Bd hBoard, BIBA* pBufArray)
{
    return onArray("BiCircCleanUp", noArgs, hBoard, pBufArray,
                   [&](const ApiCall&, Lock& lock, const BoardPtr& b) -> BIRC {
        // The array and the callback stay; only the set-up is gone, and BiCirControl gives
        // BI_ERROR_NOT_SET_UP until the next BiCircAqSetup.
        b->circ = CircState::None;
        b->cleanedUp = true;
        waitForCallback("BiCircCleanUp", lock, *b, true);
        return BIRC(BI_OK);
    });
}

BIRC BiCallBackAdd(Bd hBoard, BIBA* pBufArray, BiCallBackProc callback, void* pUserData)
{
    return onArray("BiCallBackAdd", noArgs, hBoard, pBufArray,
                   [&](const ApiCall& call, Lock&, const BoardPtr& b) -> BIRC {
        if (!callback)
            return refuse(call, "null callback", BI_ERROR_BAD_ARG);
        b->biCallback = callback;
        b->biUser = pUserData;
        // The caller's own pointer is kept and passed to the callback with each frame, so the BIBA
        // must stay alive while the callback is set.
        b->biOwner = pBufArray;
        // With free pacing the thread sleeps as long as there is no callback to take the frames.
        b->wake.notify_all();
        return BIRC(BI_OK);
    });
}

BIRC BiCallBackRemove(Bd hBoard, BIBA* pBufArray)
{
    return onArray("BiCallBackRemove", noArgs, hBoard, pBufArray,
                   [&](const ApiCall&, Lock& lock, const BoardPtr& b) -> BIRC {
        // Acquisition itself goes on. Frames that find no callback put their buffer back to Free
        // and are not counted as delivered.
        b->biCallback = nullptr;
        waitForCallback("BiCallBackRemove", lock, *b, false);
        return BIRC(BI_OK);
    });
}

BIRC BiCirControl(Bd hBoard, BIBA* pBufArray, uint32_t command, uint32_t waitMode)
{
    return onArray("BiCirControl", [&] { return joinArgs({command, waitMode}); }, hBoard, pBufArray,
                   [&](const ApiCall& call, Lock&, const BoardPtr& b) -> BIRC {
        // Never waits for a running callback: the command rules from the next frame.
        BIRC rc = control(*b, command);
        // Called only for its message; the status is returned below. A command that changes
        // nothing gives its warning without a message.
        if (rc != BI_OK && rc != BI_WARN_ALREADY)
            refuse(call, "command " + std::to_string(command) + " refused in this state", rc);
        // A thread that is not acquiring sleeps until woken, so START and RESUME depend on this.
        // Its loop tests the state again, which makes a needless wake-up harmless.
        b->wake.notify_all();
        return rc;
    });
}

BIRC BiControlStatusGet(Bd hBoard, BIBA* pBufArray, uint32_t* pStart, uint32_t* pStop, uint32_t* pAbort,
                        uint32_t* pPause, uint32_t* pCleanup)
{
    return onArray("BiControlStatusGet", noArgs, hBoard, pBufArray,
                   [&](const ApiCall& call, Lock&, const BoardPtr& b) -> BIRC {
        // All five outputs are required and none is written if one is missing. After a clean-up,
        // start, stop and pause read 0 and cleanup 1, until the next set-up clears it.
        if (!pStart || !pStop || !pAbort || !pPause || !pCleanup)
            return refuse(call, "null status output", BI_ERROR_BAD_ARG);
        *pStart = b->circ == CircState::Running;
        *pStop = b->circ == CircState::Ended && !b->aborted;
        *pAbort = b->aborted;
        *pPause = b->circ == CircState::Paused;
        *pCleanup = b->cleanedUp;
        return BIRC(BI_OK);
    });
}

BIRC BiCirStatusSet(Bd hBoard, BIBA* pBufArray, BiCirHandle cirHandle, uint32_t status)
{
    // Called for every frame, mostly from inside the board's own callback: the
    // board is found without the table and the journal's text is built only
    // while the journal records.
    BoardPtr any = findAnyBoard(state(), hBoard);
    Lock lock;
    // The board's thread lets go of this mutex around the callback, so a callback can take it here
    // without blocking itself.
    if (any)
        lock = Lock(any->mutex);
    ApiCall call("BiCirStatusSet", numberOf(any), [&] { return joinArgs({cirHandle.BufferNumber, status}); });
    return run(call, [&]() -> BIRC {
        // The entry of the running callback goes back even when the callback has
        // just closed the board or freed the buffers: its release waits for it.
        const bool current = any && insideCallback(*any) && cirHandle.ArrayId == any->current.ArrayId &&
                             cirHandle.BufferNumber == any->current.BufferNumber;
        Board* b = current || (any && !any->closed) ? any.get() : nullptr;
        if (!b)
            return badHandle(call, hBoard);
        BufferArray* a = b->array && b->array->id == cirHandle.ArrayId ? b->array.get() : nullptr;
        // The callback has already freed its array, which now waits in the released list, so there
        // is no state left to change.
        if (current && !a)
            return BI_OK;
        // Outside the running callback the entry has no such standing: the caller's array, the
        // entry and the board's present array must all have the same id.
        if (!current && (!pBufArray || !a || pBufArray->Id != a->id))
            return refuse(call, "entry of buffer array " + std::to_string(cirHandle.ArrayId) +
                                    " is not one of this board's", pBufArray ? BI_ERROR_NOT_SET_UP : BI_ERROR_BAD_ARG);
        if (cirHandle.BufferNumber >= a->state.size())
            return refuse(call, "no buffer " + std::to_string(cirHandle.BufferNumber), BI_ERROR_BAD_ARG);
        if (status != 0)
            return BI_OK;  // the buffer stays with its holder
        BufferState& st = a->state[cirHandle.BufferNumber];
        // A second return of the same buffer ends here. Only an Outstanding buffer may become
        // Free, so one that is being filled cannot be given out twice.
        if (st != BufferState::Outstanding)
            return BI_WARN_ALREADY;
        st = BufferState::Free;
        // Only the board's thread waits on wake, and it is not waiting while it runs this callback.
        if (!insideCallback(*b))
            b->wake.notify_all();
        return BI_OK;
    });
}
