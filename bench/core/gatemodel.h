// Models of the frame path's gate and lock, built outside the module to find
// which levers bring what the circular path adds per frame down to one
// uncontended lock round trip. Each gate keeps what the module's keeps: a
// frame waits while an operation of another thread runs and the other way
// round, a thread may take it again (a host calling into the camera from
// IOnNewFrame), an operation counts as in flight so that a destruction can
// wait for it, and it finds the object granted, closing or gone.
//   TodayGate    the module's lock and gate as they are: out-of-line calls,
//                the thread's id read three times, the debug category asked
//                every frame
//   OnceGate     the same, the thread's id read once per operation, inline
//   CachedGate   and the debug flag cached (at open)
//   WordGate     and the whole uncontended path inline: a lock word taken
//                with one compare-and-swap, the rest out of line
//   BiasedGate   and, instead of the lock word, a lock biased to the driver's
//                thread: its way in is a plain store and load; any other
//                thread revokes the bias with a process-wide barrier
//                (membarrier on Linux, FlushProcessWriteBuffers on Windows)
// The frame path around them (modelFrame) is the circular back-end's: the
// started, test and send-frame checks, the frame count and the host's call.
#pragma once

#include <QMutex>
#include <QThread>

#include <atomic>
#include <cstdint>
#if defined(_WIN32) && !defined(__GNUC__)
#include <intrin.h>
#endif

#include "vxcamera/icameraobject.h"

namespace vxbench {

enum class Access { Granted, Closing, Gone };

// The thread's id without a call: the thread pointer (on glibc the same value
// as pthread_self(), which QThread::currentThreadId() returns), the TEB on
// Windows.
inline const void* inlineThreadId()
{
#if defined(_WIN64) && defined(__GNUC__)
    const void* teb;
    asm("movq %%gs:0x30, %0" : "=r"(teb));
    return teb;
#elif defined(_WIN64)
    return reinterpret_cast<const void*>(__readgsqword(0x30));
#elif defined(_WIN32)
    return reinterpret_cast<const void*>(__readfsdword(0x18));
#else
    return __builtin_thread_pointer();
#endif
}

// The state a destruction or a driver wait would set; in these models nobody
// does, so every operation takes the fast way, as every frame does.
struct GateState {
    int inFlight = 0;
    bool destroyed = false;
    bool dying = false;
    const void* destroyer = nullptr;
    const void* driverWaiter = nullptr;
    bool rare = false;  // something for the last one out to do (wake a destroyer, free)
    bool sendFrame = true;
    Access access(const void* self) const
    {
        if (destroyed || (dying && destroyer != self))
            return Access::Gone;
        if (driverWaiter != nullptr && driverWaiter != self)
            return Access::Closing;
        return Access::Granted;
    }
};

class TodayGate
{
public:
    class Operation
    {
    public:
        explicit Operation(TodayGate& gate);
        ~Operation();
        bool gone() const { return m_access == Access::Gone; }

    private:
        TodayGate& m_gate;
        Access m_access;
    };
    bool debugLines() const;
    bool sendFrame() const { return m_state.sendFrame; }

private:
    void lock();
    void unlock();
    QMutex m_mutex;
    int m_depth = 0;
    std::atomic<Qt::HANDLE> m_owner{nullptr};
    GateState m_state;
};

// The thread's id read once per operation, inline; the lock and the gate's
// bookkeeping still out of line, as today. With `kCachedDebug` the debug flag
// is read at construction (the open) instead of every frame.
template <bool kCachedDebug>
class CallGate
{
public:
    class Operation
    {
    public:
        explicit Operation(CallGate& gate) : m_gate(gate) { m_access = gate.enter(inlineThreadId()); }
        ~Operation() { m_gate.leave(); }
        bool gone() const { return m_access == Access::Gone; }

    private:
        CallGate& m_gate;
        Access m_access;
    };
    CallGate();
    bool debugLines() const;
    bool sendFrame() const { return m_state.sendFrame; }

private:
    Access enter(const void* self);
    void leave();
    QMutex m_mutex;
    int m_depth = 0;  // not beside the state's counts: the compiler would join their updates
    std::atomic<const void*> m_owner{nullptr};
    GateState m_state;
    bool m_debug;
};
using OnceGate = CallGate<false>;
using CachedGate = CallGate<true>;

// The way in and out of the gates whose whole uncontended path is inline: the
// thread's id once, the lock, the count in flight and the access check.
template <typename Gate>
class InlineOperation
{
public:
    explicit InlineOperation(Gate& gate) : m_gate(gate)
    {
        const void* self = inlineThreadId();
        gate.lock(self);
        ++gate.state().inFlight;
        m_access = gate.state().access(self);
    }
    ~InlineOperation()
    {
        if (--m_gate.state().inFlight == 0 && m_gate.state().rare)
            m_gate.leaveRare();
        m_gate.unlock();
    }
    bool gone() const { return m_access == Access::Gone; }

private:
    Gate& m_gate;
    Access m_access;
};

// A lock word taken with one compare-and-swap and let go with one exchange:
// 0 free, 1 held, 2 held with waiters.
class WordLock
{
public:
    void lock(const void* /*self*/)
    {
        int free = 0;
        if (!m_word.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed))
            lockContended();
    }
    void unlock()
    {
        if (m_word.exchange(0, std::memory_order_release) == 2)
            wakeOne();
    }

private:
    void lockContended();
    void wakeOne();
    std::atomic<int> m_word{0};
};

// A lock biased to one thread, the driver's (the first to take it, which in
// the models is the frame path's thread; the module would give it at the
// first frame). That thread marks itself in with a plain store, and reads
// whether the bias is revoked with a plain load; between the two only the
// compiler is held back. Any other thread takes the fallback mutex, marks the
// bias revoked and then runs a process-wide barrier, which orders the biased
// thread's store and load as a fence on its side would: after it, either the
// biased thread is seen inside (and is waited for) or it sees the bias revoked
// and queues on the fallback mutex. The expensive side is the rare one: the
// host's contract calls from its own threads.
class BiasedLock
{
public:
    BiasedLock();
    void lock(const void* self)
    {
        if (m_biased.load(std::memory_order_relaxed) == self)
            m_fast = lockBiased();
        else
            lockOther(self);
    }
    void unlock()
    {
        if (m_fast)
            m_biasedIn.store(0, std::memory_order_release);
        else
            unlockSlow();
    }

private:
    // The biased thread's way; true when it took the fast way in.
    bool lockBiased()
    {
        m_biasedIn.store(1, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (m_revoked.load(std::memory_order_acquire) == 0)
            return true;
        m_biasedIn.store(0, std::memory_order_release);
        lockSlow();
        return false;
    }
    void lockOther(const void* self);  // claims the bias when nobody has it
    void lockSlow();
    void unlockSlow();

    alignas(64) std::atomic<int> m_biasedIn{0};  // written by the biased thread only
    alignas(64) std::atomic<int> m_revoked{0};   // written under m_fallback
    std::atomic<const void*> m_biased{nullptr};
    bool m_fast = false;  // how the holder took it
    QMutex m_fallback;
};

// The whole uncontended path inline: the thread's id once, `Lock` taken by the
// outermost level only (the levels above are counted), the count in flight and
// the access check; the debug flag read at open.
template <typename Lock>
class InlineGate
{
public:
    using Operation = InlineOperation<InlineGate>;
    InlineGate();
    bool debugLines() const { return m_debug; }
    bool sendFrame() const { return m_state.sendFrame; }
    GateState& state() { return m_state; }
    void leaveRare();

    void lock(const void* self)
    {
        if (m_owner.load(std::memory_order_relaxed) != self) {
            m_lock.lock(self);
            m_owner.store(self, std::memory_order_relaxed);
        }
        ++m_depth;
    }
    void unlock()
    {
        if (--m_depth > 0)
            return;
        m_owner.store(nullptr, std::memory_order_relaxed);
        m_lock.unlock();
    }

private:
    Lock m_lock;
    int m_depth = 0;  // not beside the state's counts: the compiler would join their updates
    std::atomic<const void*> m_owner{nullptr};
    GateState m_state;
    bool m_debug;
};
using WordGate = InlineGate<WordLock>;
using BiasedGate = InlineGate<BiasedLock>;

// No gate and no lock: unsafe, only to find the floor of the frame path.
class NoGate
{
public:
    class Operation
    {
    public:
        explicit Operation(NoGate&) {}
        bool gone() const { return false; }
    };
    bool debugLines() const { return false; }
    bool sendFrame() const { return true; }
};

// A camera object as the host sees it, with the circular back-end's frame state.
class ModelCamera : public ICameraObject
{
public:
    explicit ModelCamera(VX_CAMERA_OPTION* option, IPoolCallback* host);
    int IOpenCamera() override { return 1; }
    void ICloseCamera() override {}
    int IStartCamera() override { return 1; }
    void IStopCamera() override {}
    void IEnableSendFrame() override {}
    void IDisableSendFrame() override {}

    IPoolCallback* pHost;
    bool bTestBusy = false;
    bool bTestMode = false;
    bool bTestPending = false;
    std::atomic<uint32_t> nSnapFrameCount{0};
};

// The circular back-end's frame handling of one frame at `pixels`, through
// `gate`; the debug line, when on, is only counted.
template <typename Gate>
inline void modelFrame(ModelCamera& c, Gate& gate, void* pixels)
{
    typename Gate::Operation operation(gate);
    if (operation.gone())
        return;
    c.SetInCallback(true);
    if (!c.bStarted || c.bTestBusy || c.pHost == nullptr || pixels == nullptr) {
        c.SetInCallback(false);
        return;
    }
    if (gate.debugLines())
        c.nHostValue1 = c.nHostValue1 + 1;
    c.pFrameData = static_cast<unsigned char*>(pixels);
    if (!c.bTestMode)
        c.bTestPending = false;
    if (!c.bTestPending && gate.sendFrame()) {
        ++c.nFrameCount;
        c.nSnapFrameCount.store(c.nFrameCount, std::memory_order_relaxed);
        c.pHost->IOnNewFrame(&c);
    }
    c.SetInCallback(false);
}

}  // namespace vxbench
