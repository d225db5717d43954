// The out-of-line parts of the gate models: today's calls as the module makes
// them and the slow ways of the others (the process-wide barrier is the module's).
#include "gatemodel.h"

#include <QLoggingCategory>

#include <thread>

#include "processbarrier.h"

// Today's lock and gate live in other files than the frame path: their calls
// stay calls here too.
#if defined(__GNUC__)
#define VXBENCH_NOINLINE __attribute__((noinline))
#else
#define VXBENCH_NOINLINE
#endif

namespace vxbench {

namespace {

bool debugCategoryOn()
{
    return QLoggingCategory::defaultCategory()->isDebugEnabled();
}

void leaveRareWay(GateState& state)
{
    // Nothing waits in these models; the module wakes a destroyer or frees here.
    state.rare = false;
}

}  // namespace

// ---- today ----

TodayGate::Operation::Operation(TodayGate& gate) : m_gate(gate)
{
    m_gate.lock();
    ++m_gate.m_state.inFlight;
    m_access = m_gate.m_state.access(QThread::currentThreadId());
}

TodayGate::Operation::~Operation()
{
    if (--m_gate.m_state.inFlight == 0 && m_gate.m_state.rare)
        leaveRareWay(m_gate.m_state);
    m_gate.unlock();
}

bool TodayGate::debugLines() const
{
    return debugCategoryOn();
}

VXBENCH_NOINLINE void TodayGate::lock()
{
    if (m_owner.load(std::memory_order_relaxed) != QThread::currentThreadId()) {
        m_mutex.lock();
        m_owner.store(QThread::currentThreadId(), std::memory_order_relaxed);
    }
    ++m_depth;
}

VXBENCH_NOINLINE void TodayGate::unlock()
{
    if (--m_depth > 0)
        return;
    m_owner.store(nullptr, std::memory_order_relaxed);
    m_mutex.unlock();
}

// ---- the thread's id once, and the debug flag cached ----

template <bool kCachedDebug>
CallGate<kCachedDebug>::CallGate() : m_debug(debugCategoryOn())
{
}

template <bool kCachedDebug>
bool CallGate<kCachedDebug>::debugLines() const
{
    return kCachedDebug ? m_debug : debugCategoryOn();
}

template <bool kCachedDebug>
VXBENCH_NOINLINE Access CallGate<kCachedDebug>::enter(const void* self)
{
    if (m_owner.load(std::memory_order_relaxed) != self) {
        m_mutex.lock();
        m_owner.store(self, std::memory_order_relaxed);
    }
    ++m_depth;
    ++m_state.inFlight;
    return m_state.access(self);
}

template <bool kCachedDebug>
VXBENCH_NOINLINE void CallGate<kCachedDebug>::leave()
{
    if (--m_state.inFlight == 0 && m_state.rare)
        leaveRareWay(m_state);
    if (--m_depth > 0)
        return;
    m_owner.store(nullptr, std::memory_order_relaxed);
    m_mutex.unlock();
}

template class CallGate<false>;
template class CallGate<true>;

// ---- and inline ----

// The model only yields here; the module's lock would sleep (futex,
// WaitOnAddress), which is why the unlock reads the word back with an exchange.
VXBENCH_NOINLINE void WordLock::lockContended()
{
    for (;;) {
        if (m_word.exchange(2, std::memory_order_acquire) == 0)
            return;
        std::this_thread::yield();
    }
}

VXBENCH_NOINLINE void WordLock::wakeOne() {}

template <typename Lock>
InlineGate<Lock>::InlineGate() : m_debug(debugCategoryOn())
{
}

template <typename Lock>
VXBENCH_NOINLINE void InlineGate<Lock>::leaveRare()
{
    leaveRareWay(m_state);
}

template class InlineGate<WordLock>;
template class InlineGate<BiasedLock>;

// ---- biased ----

BiasedLock::BiasedLock()
{
    // Without the barrier the bias stays revoked for good: every thread takes
    // the fallback mutex, which is always correct.
    if (!processBarrierAvailable())
        m_revoked.store(1);
}

VXBENCH_NOINLINE void BiasedLock::lockOther(const void* self)
{
    const void* none = nullptr;
    if (m_biased.compare_exchange_strong(none, self)) {
        m_fast = lockBiased();
        return;
    }
    lockSlow();
    m_fast = false;
}

void BiasedLock::lockSlow()
{
    m_fallback.lock();
    if (!processBarrierAvailable())
        return;
    m_revoked.store(1, std::memory_order_relaxed);
    processWideBarrier();
    while (m_biasedIn.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
}

void BiasedLock::unlockSlow()
{
    if (processBarrierAvailable())
        m_revoked.store(0, std::memory_order_release);
    m_fallback.unlock();
}

// ---- the camera ----

ModelCamera::ModelCamera(VX_CAMERA_OPTION* option, IPoolCallback* host) : ICameraObject(option, host), pHost(host)
{
    bOpened = true;
    bStarted = true;
}

}  // namespace vxbench
