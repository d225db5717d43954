// The rules every operation on one camera keeps, written once for both
// back-ends: the camera's lock, the gate at the top of every contract operation
// and of the frame path, the wait on the driver with the lock let go, and the
// object's end. Also the few things both back-ends hold the same way: the board
// the driver still holds after a failed close, the send-frame switch and the
// test-pattern check.
#pragma once

#include <QWaitCondition>

#include <cstdint>

#include "bfsdk/bftypes.h"
#include "vxlock.h"

class CCameraBitflow;

class CameraGuard
{
public:
    explicit CameraGuard(CCameraBitflow& camera, bool sendFrame);

    // What an operation finds at the gate.
    enum class Access {
        Granted,  // go on
        Closing,  // another thread is taking the board down and waits on the driver, lock let go
        Gone      // the object is being destroyed by another thread, or has been
    };

    // Every contract operation, the frame path and the queued calls begin with
    // one: it takes the camera's lock for the whole operation (the thread may
    // hold it already) and counts the operation as in flight, so that a
    // destruction waits for it. An operation that finds the object gone returns
    // at once and touches nothing of the host's.
    class Operation
    {
    public:
        explicit Operation(CameraGuard& guard);
        ~Operation();
        Access access() const { return m_access; }
        bool granted() const { return m_access == Access::Granted; }
        bool closing() const { return m_access == Access::Closing; }
        bool gone() const { return m_access == Access::Gone; }

    private:
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;
        CameraGuard& m_guard;
        Access m_access;
    };

    // The camera this guard belongs to; null once it is gone for good.
    CCameraBitflow* camera() const { return m_camera; }
    bool heldByCurrentThread() const { return m_lock.heldByCurrentThread(); }

    // Runs a driver call that may wait for this camera's frame callback, which
    // may itself be waiting for the lock: every level this thread holds is let
    // go for the call and taken back after it. Meanwhile other threads find the
    // camera closing. The caller holds the lock.
    template <typename Call>
    auto waitOnDriver(Call&& call) -> decltype(call())
    {
        DriverWait wait(*this);
        return call();
    }

    // A queued call to the owning thread (a reconnect, a frame hand-over) keeps
    // the object alive from its posting to its arrival: until its slot has
    // entered an operation, the owning thread may be about to enter the object.
    // Posted under the lock; arrived inside the slot's operation.
    void queuedCallPosted() { ++m_queuedCalls; }
    void queuedCallArrived() { --m_queuedCalls; }

    // The board the driver still holds after a failed close: the next open or
    // the destruction closes it. One at a time; the caller holds the lock.
    void keepBoard(Bd board) { m_keptBoard = board; }
    Bd keptBoard() const { return m_keptBoard; }
    // Closes the kept board with `close` (true on success) while the lock is let
    // go, since the close waits for a callback of that board that may still be
    // waiting for the lock; a refused close keeps the board for the next try.
    template <typename Close>
    void releaseKeptBoard(Close&& close)
    {
        const Bd board = m_keptBoard;
        if (board == nullptr)
            return;
        m_keptBoard = nullptr;
        if (!waitOnDriver([&] { return close(board); }))
            m_keptBoard = board;
    }

    // Whether frames reach the host. Switched under the lock, so a change never
    // lands in the middle of a frame's handling.
    void setSendFrame(bool on);
    bool sendFrame() const { return m_sendFrame; }

    // The end of the object's life, driven by CCameraBitflow::Destroy and the
    // destructors.
    // From inside one of this camera's own operations on this thread (a host
    // deleting from IOnNewFrame): marks the object gone for every new
    // operation and leaves the destruction to the last operation in flight, so
    // nothing waits on itself. False when the caller is not inside one.
    bool deferDestroy();
    // Marks the object gone for every other thread and waits until no
    // operation of another thread is in flight, the module's own reconnect
    // included. True when the object is still to be taken down.
    bool beginDestroy();
    // Taken down: gone for everyone, this thread included.
    void endDestroy();
    bool destroyed() const { return m_destroyed; }
    // After the take-down: true when nothing can enter the object any more and
    // the caller frees it now; otherwise the last operation or queued call to
    // leave frees it. Queued calls count only while `ownerRuns`: a finished
    // thread delivers none.
    bool freeWhenIdle(bool ownerRuns);
    // The callback the driver holds could not be removed: the guard outlives
    // the camera so that a late frame finds it gone rather than freed memory.
    void orphan();

    // A test frame: at most 8 bits per sample, and its first six bytes 0 to 5.
    static bool IsTestPattern(const unsigned char* frame, int64_t bytes, int32_t bitsPerPixel);

private:
    CameraGuard(const CameraGuard&) = delete;
    CameraGuard& operator=(const CameraGuard&) = delete;

    class DriverWait
    {
    public:
        explicit DriverWait(CameraGuard& guard);
        ~DriverWait();

    private:
        CameraGuard& m_guard;
        Qt::HANDLE m_previous;
        int m_levels;
    };

    // What the operation that leaves last has to do on its way out.
    enum class Leave { Nothing, FinishDestroy, Free };
    Access accessNow() const;
    void enter();
    Leave leave();

    VxMutex m_lock;
    QWaitCondition m_changed;  // operations left, a driver wait ended
    CCameraBitflow* m_camera;
    int m_inFlight = 0;
    int m_queuedCalls = 0;
    Qt::HANDLE m_driverWaiter = nullptr;  // the thread waiting on the driver, lock let go
    bool m_dying = false;                 // gone for every thread but the destroyer
    Qt::HANDLE m_destroyer = nullptr;
    bool m_destroyPending = false;        // the last operation out destroys
    bool m_destroyed = false;             // gone for every thread
    bool m_freePending = false;           // the last operation or queued call out frees
    bool m_queuedCallsCount = true;
    bool m_sendFrame;
    Bd m_keptBoard = nullptr;
};
