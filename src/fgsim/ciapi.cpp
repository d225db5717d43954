// The camera interface: board search and open, inquiries, and single-buffer
// acquisition into one destination the caller owns.
#include "driver.h"

namespace fgsim::detail {
namespace {

// CiSysBrdFind ORs the board number into the low bits, which are zero here, and CiBrdOpen rebuilds
// the same value to compare. Board 3 gets 0xC1E0000000000003.
constexpr uint64_t kEntryKey = 0xC1E0000000000000ull;

// An injected fault is taken before the work, so a call made to fail changes nothing that its work
// would have changed. Both ways out go through finish, and only there does the status become the
// caller's result.
template <class Work>
CIRC run(ApiCall& call, Work&& work)
{
    if (std::optional<Fault> f = call.takeFault())
        return static_cast<CIRC>(call.finish(f->status));
    return static_cast<CIRC>(call.finish(work()));
}

// Hands the status straight back, so a check can complain and return in one expression.
CIRC refuse(const ApiCall& call, const std::string& why, CIRC status)
{
    complain(std::string(call.name()) + ": " + why);
    return status;
}

// lockOpenBoard gives a null board both for a handle it does not find and for a board already
// closed, so the two cases share one answer.
CIRC badHandle(const ApiCall& call, Bd h)
{
    return refuse(call, "unknown or closed board handle " + hex(reinterpret_cast<uintptr_t>(h)), CI_ERROR_BAD_HANDLE);
}

int numberOf(const BoardPtr& b)
{
    return b ? b->number : -1;
}

bool circleSetUp(const Board& b)
{
    return b.array && b.circ != CircState::None;
}

// Answers from the settings as they are now, not from the geometry CiAqSetup stored. A width
// changed after setup therefore shows here at once. An unknown code leaves *value untouched.
CIRC inquire(State& s, const Board& b, uint32_t code, int32_t* value)
{
    const BoardConfig c = currentConfig(s, b.number);
    const Geometry g = geometryOf(c);
    switch (code) {
    case CI_INQ_WIDTH:
        *value = c.width;
        return CI_OK;
    case CI_INQ_HEIGHT:
        *value = c.height;
        return CI_OK;
    case CI_INQ_BITS:
        *value = c.bits;
        return CI_OK;
    case CI_INQ_FRAME_SIZE:
    case CI_INQ_FRAME_SIZE_BI:
        *value = static_cast<int32_t>(g.frameBytes());
        return CI_OK;
    default:
        return CI_ERROR_UNKNOWN_INQUIRY;
    }
}

// Acquisition stops and the destination is forgotten; the caller waits for a
// frame being written, so nothing touches the destination afterwards.
void takeDown(Board& b)
{
    // The callback and its user pointer stay registered, unlike in stopEverything, so a new setup
    // goes on with the same callback.
    b.ciSetUp = false;
    b.dest = nullptr;
    b.ciContinuous = false;
    b.ciSnaps = 0;
}

// The argument and state checks come before the first change, so a call refused by them leaves an
// earlier setup running as it was.
CIRC setUp(Lock& lock, const BoardPtr& b, const ApiCall& call, void* dest, uint32_t size, int32_t pitch)
{
    State& s = state();
    const Geometry g = geometryOf(currentConfig(s, b->number));
    if (!dest)
        return refuse(call, "null destination", CI_ERROR_BAD_ARG);
    // The sign is tested first because a negative pitch cast to size_t becomes a huge number and
    // would pass the comparison.
    if (pitch < 0 || static_cast<size_t>(pitch) < g.lineBytes())
        return refuse(call, "pitch " + std::to_string(pitch) + " is below one line of " +
                                std::to_string(g.lineBytes()) + " bytes", CI_ERROR_BUFFER_TOO_SMALL);
    // The product is taken in 64 bits: pitch 70000 times height 65535 is 4587450000, which in 32
    // bits would wrap to 292482704 and let a far too small destination through.
    const uint64_t needed = uint64_t(pitch) * uint64_t(g.height);
    if (size < needed)
        return refuse(call, "destination of " + std::to_string(size) + " bytes is below pitch * height = " +
                                std::to_string(needed), CI_ERROR_BUFFER_TOO_SMALL);
    if (circleSetUp(*b))
        return refuse(call, "board is set up for circular acquisition", CI_ERROR_STATE);
    // A second setup replaces the first. The thread may be in the middle of a frame for the old
    // destination, so the wait covers the whole busy time and not just the callback.
    if (b->ciSetUp) {
        takeDown(*b);
        waitForCallback("CiAqSetup", lock, *b, true);
    }
    // ensureThread has already complained when it fails. A thread started here first waits for the
    // board's lock, so it sees the fields set below as one change.
    if (!ensureThread(s, b))
        return CI_ERROR_STATE;
    b->ciSetUp = true;
    b->dest = static_cast<uint8_t*>(dest);
    b->pitch = static_cast<size_t>(pitch);
    // Keeps the geometry that size and pitch were checked against, so the stored destination and
    // its frame layout belong together even if the settings change later.
    b->ciGeometry = g;
    b->destContent = Content::None;
    b->aborted = false;
    return CI_OK;
}

// Runs with the board's lock held and only changes what is wanted next; CiAqCommand wakes the
// thread afterwards.
CIRC command(Board& b, uint32_t cmd)
{
    switch (cmd) {
    case CI_AQ_STOP:
    case CI_AQ_ABORT:
        b.ciContinuous = false;
        b.ciSnaps = 0;
        return CI_OK;
    case CI_AQ_SNAP:
        // Snaps add up: three commands in a row leave three frames owed. During a continuous grab
        // a snap adds nothing, since frames are coming anyway.
        if (!b.ciContinuous)
            ++b.ciSnaps;
        return CI_OK;
    case CI_AQ_GRAB:
        b.ciContinuous = true;
        return CI_OK;
    case CI_AQ_RESET:
        b.ciContinuous = false;
        b.ciSnaps = 0;
        b.aborted = false;
        return CI_OK;
    default:
        return CI_ERROR_BAD_ARG;
    }
}

}  // namespace
}  // namespace fgsim::detail

using namespace fgsim::detail;

CIRC CiSysBrdFind(uint32_t brdType, uint32_t brdNumber, CiENTRY* pEntry)
{
    State& s = state();
    // A number outside the board range is logged as -1, so it is never taken for a real board.
    ApiCall call("CiSysBrdFind", brdNumber < kMaxBoards ? int(brdNumber) : -1,
                 [&] { return joinArgs({brdType, brdNumber}); });
    return run(call, [&] {
        if (!pEntry)
            return refuse(call, "null entry", CI_ERROR_BAD_ARG);
        *pEntry = CiENTRY{brdType, brdNumber, 0};
        if (refusedByEnvironment(s, call.name()))
            return CIRC(CI_ERROR_STATE);
        // The limit is the configured count, not kMaxBoards. With a count of 4, numbers 0 to 3 are
        // found and 4 is not. The entry then keeps the zero key it was given above, which
        // CiBrdOpen refuses.
        if (brdNumber >= static_cast<uint32_t>(s.boardCount.load()))
            return refuse(call, "no board number " + std::to_string(brdNumber), CI_ERROR_NOT_FOUND);
        pEntry->Key = kEntryKey | brdNumber;
        return CIRC(CI_OK);
    });
}

CIRC CiBrdOpen(CiENTRY* pEntry, Bd* pBoard, uint32_t mode)
{
    State& s = state();
    const bool known = pEntry && pEntry->Number < kMaxBoards;
    ApiCall call("CiBrdOpen", known ? int(pEntry->Number) : -1, [&] {
        return pEntry ? joinArgs({pEntry->Type, pEntry->Number, mode}) : std::to_string(mode);
    });
    // Cleared before run, so that an injected fault or a refusal also leaves the caller with a
    // null handle instead of an old one.
    if (pBoard)
        *pBoard = nullptr;
    return run(call, [&] {
        if (!pEntry || !pBoard)
            return refuse(call, "null entry or handle address", CI_ERROR_BAD_ARG);
        if (refusedByEnvironment(s, call.name()))
            return CIRC(CI_ERROR_STATE);
        // The key must fit the number: an entry found for board 2 and then changed to 3 is
        // refused. The count is compared again because it may have been lowered since the search.
        if (pEntry->Key != (kEntryKey | pEntry->Number) || pEntry->Number >= uint32_t(s.boardCount.load()))
            return refuse(call, "entry names no board found by CiSysBrdFind", CI_ERROR_NOT_FOUND);
        *pBoard = toBd(openBoard(s, pEntry->Type, static_cast<int>(pEntry->Number))->handle);
        return CIRC(CI_OK);
    });
}

CIRC CiBrdClose(Bd hBoard)
{
    LockedBoard on = lockOpenBoard(state(), hBoard);
    const BoardPtr& b = on.board;
    Lock& lock = on.lock;
    ApiCall call("CiBrdClose", numberOf(b));
    return run(call, [&] {
        if (!b)
            return badHandle(call, hBoard);
        // closeBoard may let go of the lock while it joins the thread; the pointer held in on
        // keeps the board alive after it has left the table.
        closeBoard(lock, b);
        return CIRC(CI_OK);
    });
}

CIRC CiBrdInquire(Bd hBoard, uint32_t code, int32_t* pValue)
{
    State& s = state();
    LockedBoard on = lockOpenBoard(s, hBoard);
    const BoardPtr& b = on.board;
    ApiCall call("CiBrdInquire", numberOf(b), [&] { return std::to_string(code); });
    return run(call, [&] {
        if (!b)
            return badHandle(call, hBoard);
        if (!pValue)
            return refuse(call, "null answer address", CI_ERROR_BAD_ARG);
        CIRC rc = inquire(s, *b, code, pValue);
        if (rc != CI_OK)
            refuse(call, "unknown inquiry code " + hex(code), rc);
        return rc;
    });
}

CIRC CiCallBackAdd(Bd hBoard, uint32_t kind, CiCallBackProc callback, void* pUserData)
{
    LockedBoard on = lockOpenBoard(state(), hBoard);
    const BoardPtr& b = on.board;
    ApiCall call("CiCallBackAdd", numberOf(b), [&] { return std::to_string(kind); });
    return run(call, [&] {
        if (!b)
            return badHandle(call, hBoard);
        // Each board holds one callback, so a valid second call replaces the first one together
        // with its user pointer.
        if (kind != CI_CALLBACK_FRAME || !callback)
            return refuse(call, "callback kind " + std::to_string(kind) + " (only 4) or null callback",
                          CI_ERROR_BAD_ARG);
        b->ciCallback = callback;
        b->ciUser = pUserData;
        b->wake.notify_all();
        return CIRC(CI_OK);
    });
}

CIRC CiCallBackRemove(Bd hBoard, uint32_t kind)
{
    LockedBoard on = lockOpenBoard(state(), hBoard);
    const BoardPtr& b = on.board;
    Lock& lock = on.lock;
    ApiCall call("CiCallBackRemove", numberOf(b), [&] { return std::to_string(kind); });
    return run(call, [&] {
        if (!b)
            return badHandle(call, hBoard);
        if (kind != CI_CALLBACK_FRAME)
            return refuse(call, "callback kind " + std::to_string(kind) + " (only 4)", CI_ERROR_BAD_ARG);
        // Cleared before the wait, so no new callback starts from it while this call waits for the
        // running one. Called from inside that callback, the wait returns at once and the callback
        // simply runs to its end.
        b->ciCallback = nullptr;
        waitForCallback("CiCallBackRemove", lock, *b, false);
        return CIRC(CI_OK);
    });
}

// Only the destination, its size and the pitch take effect. The other arguments are just written
// into the call's argument text.
CIRC CiAqSetup(Bd hBoard, void* pDest, uint32_t destSize, int32_t pitch, uint32_t destType, uint32_t lutBank,
               uint32_t lutMode, bool topDown, uint32_t quadBank, uint32_t frames, uint32_t reserved)
{
    LockedBoard on = lockOpenBoard(state(), hBoard);
    const BoardPtr& b = on.board;
    Lock& lock = on.lock;
    ApiCall call("CiAqSetup", numberOf(b), [&] {
        return joinArgs({destSize, pitch, destType, lutBank, lutMode, topDown ? 1 : 0, quadBank, frames, reserved});
    });
    return run(call, [&] {
        if (!b)
            return badHandle(call, hBoard);
        return setUp(lock, b, call, pDest, destSize, pitch);
    });
}

CIRC CiAqCommand(Bd hBoard, uint32_t cmd, uint32_t waitMode, uint32_t quadBank, uint32_t reserved)
{
    LockedBoard on = lockOpenBoard(state(), hBoard);
    const BoardPtr& b = on.board;
    ApiCall call("CiAqCommand", numberOf(b), [&] { return joinArgs({cmd, waitMode, quadBank, reserved}); });
    return run(call, [&] {
        if (!b)
            return badHandle(call, hBoard);
        if (!b->ciSetUp)
            return refuse(call, "acquisition was not set up", CI_ERROR_STATE);
        // Never waits for a running callback: the command rules from the next frame.
        CIRC rc = command(*b, cmd);
        if (rc != CI_OK)
            refuse(call, "unknown command " + std::to_string(cmd), rc);
        // The thread may be asleep with no frame to make, so it has to be told to look at the new
        // command.
        b->wake.notify_all();
        return rc;
    });
}

CIRC CiAqCleanUp(Bd hBoard, uint32_t mode)
{
    LockedBoard on = lockOpenBoard(state(), hBoard);
    const BoardPtr& b = on.board;
    Lock& lock = on.lock;
    ApiCall call("CiAqCleanUp", numberOf(b), [&] { return std::to_string(mode); });
    return run(call, [&] {
        if (!b)
            return badHandle(call, hBoard);
        if (!b->ciSetUp)
            return refuse(call, "acquisition was not set up", CI_ERROR_STATE);
        // Forgetting the destination first and then waiting for the whole frame lets the caller
        // free its memory after return, except when the call comes from the board's own callback.
        // The thread stays for a later setup.
        takeDown(*b);
        waitForCallback("CiAqCleanUp", lock, *b, true);
        return CIRC(CI_OK);
    });
}
