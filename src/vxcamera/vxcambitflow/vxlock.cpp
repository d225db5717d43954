// Lock bookkeeping, the bias and its revocation, and the race detector's
// annotations.
#include "vxlock.h"

#include "processbarrier.h"

#if defined(VXCAM_TSAN)
#include <sanitizer/tsan_interface.h>
#define VX_TSAN(x) x
#else
#define VX_TSAN(x)
#endif

namespace {

// Bias moves (the driver calling back on another thread) closer together than
// this count as one burst; a burst of more than kQuickMoves retires the bias.
constexpr std::chrono::seconds kMoveBurst{1};
constexpr int kQuickMoves = 4;
// How long a revoking thread spins for the biased thread before it sleeps.
constexpr int kRevokeSpins = 200;

void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

}  // namespace

VxMutex::VxMutex() : m_mutex(m_own)
{
    VX_TSAN(__tsan_mutex_create(&m_mutex, 0));
}

VxMutex::VxMutex(QMutex& external) : m_mutex(external)
{
    VX_TSAN(__tsan_mutex_create(&m_mutex, 0));
}

VxMutex::~VxMutex()
{
    VX_TSAN(__tsan_mutex_destroy(&m_mutex, 0));
}

bool VxMutex::allowBias()
{
    if (&m_mutex == &m_own && processBarrierAvailable())
        m_biasAllowed = true;
    return m_biasAllowed;
}

// A thread other than the biased one counts itself as wanting the lock
// before it waits for the mutex: from then on the biased thread comes the
// plain way too, and gives way to it there.
void VxMutex::lockPlain(Qt::HANDLE self, Entry entry)
{
    const Qt::HANDLE biased = m_biased.load(std::memory_order_relaxed);
    const bool counted = m_biasAllowed && biased != self && biased != retired();
    if (counted)
        m_wanted.fetch_add(1, std::memory_order_seq_cst);
    m_mutex.lock();
    m_wantedHere = counted;
    afterPlainLock(self, entry);
}

// With the mutex held. The bias changes hands only here, so a thread that
// finds nobody biased, or itself, needs no barrier: no one else can be in.
// Until the biased thread is out, nothing of the holder's is written: that
// thread may still be in (m_heldBiased is its own).
void VxMutex::afterPlainLock(Qt::HANDLE self, Entry entry)
{
    if (!m_biasAllowed)
        return;
    const Qt::HANDLE biased = m_biased.load(std::memory_order_relaxed);
    if (biased == self || biased == retired())
        return;
    if (biased == nullptr) {
        // The first frame: its thread gets the bias, from its next frame on.
        if (entry == Entry::Frame)
            m_biased.store(self, std::memory_order_relaxed);
        return;
    }
    if (!m_wantedHere) {
        // The bias came to a thread while this one looked: count now.
        m_wanted.fetch_add(1, std::memory_order_seq_cst);
        m_wantedHere = true;
    }
    waitBiasedOut();
    if (entry != Entry::Frame)
        return;
    // A frame on a thread other than the biased one: the driver has a new
    // callback thread (a new acquisition), and the bias moves to it; one that
    // calls back on several threads in turn has the bias retired for good.
    const auto now = std::chrono::steady_clock::now();
    if (now - m_biasMoved >= kMoveBurst)
        m_quickMoves = 0;
    m_biasMoved = now;
    m_biased.store(++m_quickMoves > kQuickMoves ? retired() : self, std::memory_order_relaxed);
}

void VxMutex::unlockPlain()
{
    if (m_wantedHere) {
        m_wantedHere = false;
        m_wanted.fetch_sub(1, kOutOrder);
    }
    m_mutex.unlock();
}

// After the barrier, either the biased thread sees this one's count on its way
// in, or this one sees it in and waits for it to leave.
void VxMutex::waitBiasedOut()
{
    processWideBarrier();
    for (int i = 0; i < kRevokeSpins; ++i) {
        if (m_biasedIn.load(kWantedOrder) == 0)
            return;
        cpuRelax();
    }
    std::unique_lock<std::mutex> lock(m_revokerLock);
    m_biasedOut.wait(lock, [this] { return m_biasedIn.load(kWantedOrder) == 0; });
}

void VxMutex::wakeRevoker()
{
    std::lock_guard<std::mutex> lock(m_revokerLock);
    m_biasedOut.notify_all();
}

int VxMutex::unlockAll()
{
    if (!heldByCurrentThread())
        return 0;
    const int levels = m_depth;
    m_depth = 0;
    unlockOutermost();
    return levels;
}

void VxMutex::relock(int levels)
{
    if (levels <= 0)
        return;
    lockOutermost(vxThreadId());
    m_depth = levels;
}

void VxMutex::wait(QWaitCondition& condition)
{
    const Qt::HANDLE self = vxThreadId();
    const int levels = m_depth;
    if (m_heldBiased) {
        // The condition waits on the mutex, which a biased hold does not have:
        // the lock is taken again that way, and the caller looks again.
        m_depth = 0;
        unlockOutermost();
        lockOutermost(self);
        m_depth = levels;
        return;
    }
    // This thread's count stays for the wait: the biased thread, kept on the
    // plain way all along, needs no new barrier when this one is back. One
    // that did not count (the biased thread itself) looks again: the bias may
    // have moved on meanwhile.
    const bool wantedHere = m_wantedHere;
    m_depth = 0;
    m_owner.store(nullptr, std::memory_order_relaxed);
    VX_TSAN(__tsan_mutex_pre_unlock(&m_mutex, 0));
    VX_TSAN(__tsan_mutex_post_unlock(&m_mutex, 0));
    condition.wait(&m_mutex);
    VX_TSAN(__tsan_mutex_pre_lock(&m_mutex, 0));
    m_wantedHere = wantedHere;
    if (!wantedHere)
        afterPlainLock(self, Entry::Other);
    VX_TSAN(__tsan_mutex_post_lock(&m_mutex, 0, 0));
    m_owner.store(self, std::memory_order_relaxed);
    m_depth = levels;
}

void vxHandOverRelease(const void* token)
{
    VX_TSAN(__tsan_release(const_cast<void*>(token)));
    (void)token;
}

void vxHandOverAcquire(const void* token)
{
    VX_TSAN(__tsan_acquire(const_cast<void*>(token)));
    (void)token;
}
