// The rules every entry into one camera keeps, written once for both back-ends:
// the camera's lock, the gate at the top of every contract operation, frame and
// queued call, and the camera's life from its creation to the last entry that
// leaves it. The guard knows its camera only through GuardedCamera.
#pragma once

#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ostream>

#include "vxlock.h"

// What the guard needs of the camera it guards.
class GuardedCamera
{
public:
    // The camera's name, for the gate's line.
    virtual const QString& guardedName() const = 0;
    // From now on the host may free what it lent (its option record): keep what is still needed.
    virtual void letGoOfHost() = 0;
    // The back-end's stop, close and release of what is left, once, on the
    // thread that ends the camera's life and as that thread's operations.
    virtual void takeDown() = 0;
    // Whether a call queued to the owning thread may still arrive: that thread
    // runs, and it is not the calling one (whose queued calls go with the object).
    virtual bool queuedCallsMayArrive() const = 0;
    // Frees the object.
    virtual void release() = 0;

protected:
    ~GuardedCamera() = default;
};

class CameraGuard
{
public:
    explicit CameraGuard(GuardedCamera& camera);

    // The camera's life. Every entry asks the gate first; what the gate answers
    // follows from this state and from what the entry needs.
    enum class Life {
        Alive,     // entries come and go
        Closing,   // one thread takes the board down and waits on the driver, the lock let go
        Deleting,  // Camera_Delete has begun: entries in flight finish, new ones are refused
        Gone       // taken down: every entry is refused; the memory goes once the last has left
    };
    static const char* nameOf(Life life);

    // What an entry needs of the camera, which says when the gate refuses it.
    enum class Needs {
        Object,       // the object alive: send-frame switches, the serial line, the snap check
        Frame,        // as Object, on the frame path, which lets a waiting operation in first
        Board,        // also the board to itself: refused with " is being closed." while another thread closes
        BoardQuietly  // as Board, refused without a line: the close under way does the work
    };

    // The gate's lines: for an entry that needs the board while another thread
    // closes it, and for a host's entry once the camera is being deleted (the
    // state's name follows).
    static constexpr const char* kBeingClosed = " is being closed.";
    static constexpr const char* kRefusedWhile = " refused: the camera is";

    // Every contract operation, frame and queued call begins with one: it takes
    // the camera's lock for the whole entry (the thread may hold it already)
    // and counts the entry as in flight, so that the camera's end waits for it.
    // A refused entry returns at once and touches nothing of the host's.
    class Operation
    {
    public:
        enum class Arrival { Direct, Queued };
        // `function` names the operation in the gate's line. A queued call says
        // so: its arrival is counted whether or not it is admitted.
        Operation(CameraGuard& guard, Needs needs, const char* function, Arrival arrival = Arrival::Direct)
            : m_guard(guard)
        {
            // The thread's id is read once here, inline, for the whole way in.
            const Qt::HANDLE self = vxThreadId();
            const bool outermost = !guard.m_lock.heldBy(self);
            if (outermost)
                guard.lockFairly(needs == Needs::Frame, self);
            else
                guard.m_lock.lock(self);
            ++guard.m_inFlight;
            if (arrival == Arrival::Queued && guard.m_queuedCalls > 0)
                --guard.m_queuedCalls;
            m_admitted = guard.m_life.load(std::memory_order_relaxed) == Life::Alive
                         || guard.admits(needs, arrival == Arrival::Direct ? function : nullptr, outermost, self);
        }
        ~Operation()
        {
            // The guard, and the camera with it, may be gone after this.
            CameraGuard& guard = m_guard;
            if (--guard.m_inFlight == 0 && ending(guard.m_life.load(std::memory_order_relaxed)))
                guard.leaveLast();
            else
                guard.m_lock.unlock();
        }
        bool admitted() const { return m_admitted; }

    private:
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;
        CameraGuard& m_guard;
        bool m_admitted;
    };

    // An entry that does not take the camera's lock (the serial line, the snap
    // check of the circular back-end): the camera's end waits for it as for an
    // operation, and it never waits for one.
    class Pass
    {
    public:
        explicit Pass(CameraGuard& guard);
        ~Pass();
        bool admitted() const { return m_admitted; }

    private:
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        CameraGuard& m_guard;
        bool m_counted;
        bool m_admitted;
    };

    // The camera's frames come on one thread of the driver at a time: the lock
    // is biased to it (see VxMutex). Before any frame or other thread comes.
    void biasToFrameThread() { m_lock.allowBias(); }

    // The camera behind the guard; null once the guard outlives it (orphan).
    GuardedCamera* camera() const { return m_camera; }
    Life life() const { return m_life.load(std::memory_order_acquire); }
    bool heldByCurrentThread() const { return m_lock.heldByCurrentThread(); }

    // Runs a driver call that may wait for this camera's frame callback, which
    // may itself be waiting for the lock: every level this thread holds is let
    // go for the call and taken back after it. Meanwhile the camera is Closing.
    // The caller holds the lock.
    template <typename Call>
    auto waitOnDriver(Call&& call) -> decltype(call())
    {
        DriverWait wait(*this);
        return call();
    }

    // Numbers the frames that come to the gate, counted before they wait for
    // the lock, so that a frame that arrived before a moment (and waited for
    // the lock meanwhile) is told apart from one that came after it.
    uint64_t arrive() { return m_arrivals.fetch_add(1, std::memory_order_seq_cst) + 1; }
    uint64_t arrivals() const { return m_arrivals.load(std::memory_order_seq_cst); }

    // A queued call to the owning thread (a reconnect, a frame hand-over) keeps
    // the object alive from its posting to its arrival. Posted under the lock;
    // its arrival is the queued Operation.
    void queuedCallPosted() { ++m_queuedCalls; }

    // A frame hand-over waits in the owning thread's queue, from its posting
    // until it reaches the owner: meanwhile the frames that come are turned
    // away before the lock, lost by design and counted. Kept here, where a
    // frame callback may read it whatever became of its camera.
    bool turnAwayWhileHandOverQueued()
    {
        if (!m_handOverQueued.load(std::memory_order_relaxed))
            return false;
        m_framesTurnedAway.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    // A frame let in to the lock and lost there by design (its copy not made,
    // or replaced before it was handed over).
    void countFrameLost() { m_framesTurnedAway.fetch_add(1, std::memory_order_relaxed); }
    // Set and cleared under the lock.
    void setHandOverQueued(bool queued) { m_handOverQueued.store(queued, std::memory_order_relaxed); }
    // Any thread.
    uint64_t framesTurnedAway() const { return m_framesTurnedAway.load(std::memory_order_relaxed); }

    // Camera_Delete. From inside one of this camera's own operations on this
    // thread (a host deleting from IOnNewFrame) the take-down falls to the last
    // operation that leaves; otherwise the entries other threads have in flight
    // finish first, then the camera is taken down here. Either way the host's
    // record and callback are let go before this returns, and the memory goes
    // once nothing can enter the object any more.
    void destroy();
    // The destructor reached without Camera_Delete (a delete through the
    // contract): the same take-down, now; the memory goes with the delete.
    void takeDownInDestructor();

    // The driver may still call back with this guard after its camera is gone
    // (a callback it refused to remove): the guard outlives the camera, Gone.
    void orphan();
    // Guards kept that way, for the life of the process.
    static int orphans();

private:
    CameraGuard(const CameraGuard&) = delete;
    CameraGuard& operator=(const CameraGuard&) = delete;

    // Closing for the length of a driver call, with every level of the lock let
    // go (declared in this order: Closing is set under the lock and ended under it).
    class ClosingMark
    {
    public:
        explicit ClosingMark(CameraGuard& guard);
        ~ClosingMark();

    private:
        CameraGuard& m_guard;
        bool m_marked;
    };
    class DriverWait
    {
    public:
        explicit DriverWait(CameraGuard& guard) : m_mark(guard), m_unlocker(guard.m_lock) {}

    private:
        ClosingMark m_mark;
        VxUnlocker m_unlocker;
    };

    static bool ending(Life life) { return life == Life::Deleting || life == Life::Gone; }
    // The frame path gives way to an operation that waits for the lock (see
    // yieldToOperations); one that got in biased is in before any other
    // thread could be, which waits for it instead.
    void lockFairly(bool frame, Qt::HANDLE self)
    {
        if (!frame) {
            lockForOperation(self);
            return;
        }
        if (!m_lock.lockFrame(self) && m_waiting.load(std::memory_order_relaxed) > 0)
            yieldToOperations();
    }
    void lockForOperation(Qt::HANDLE self);
    void yieldToOperations();
    bool admits(Needs needs, const char* function, bool outermost, Qt::HANDLE self);
    // The last entry out of a camera whose life is ending, counted out
    // already: what it has to do on its way, the lock let go first.
    enum class Leave { Nothing, TakeDown, Free };
    void leaveLast();
    Leave leave();
    void finishDelete(bool letGoOfHost);
    void setLife(Life life, Qt::HANDLE holder);
    void waitForPasses();

    VxMutex m_lock;
    QWaitCondition m_left;  // an operation left: the deleting thread looks again
    QWaitCondition m_turn;  // a waiting operation got the lock: yielding frames look again
    GuardedCamera* m_camera;
    std::atomic<Life> m_life{Life::Alive};
    std::atomic<Qt::HANDLE> m_holder{nullptr};  // the thread closing or deleting; null for a deferred delete
    int m_inFlight = 0;
    int m_queuedCalls = 0;
    int m_yieldingFrames = 0;
    bool m_freePending = false;       // the last entry out frees the object
    bool m_queuedCallsCount = true;   // whether queued calls still arrive for a Gone object
    std::atomic<int> m_waiting{0};    // operations blocked on the lock, which frames let in first
    std::atomic<int> m_passes{0};
    std::atomic<uint64_t> m_arrivals{0};
    std::atomic<bool> m_handOverQueued{false};
    std::atomic<uint64_t> m_framesTurnedAway{0};
    std::mutex m_passLock;
    std::condition_variable m_passesLeft;
};

std::ostream& operator<<(std::ostream& out, CameraGuard::Life life);
