// The module's one way of taking a lock: a plain mutex with its owner and depth
// tracked here, so that a thread may take it again (a host calling back into the
// camera from IOnNewFrame), and a wait for the driver's callback thread can drop
// every level this thread holds and take them back afterwards. In a
// ThreadSanitizer build it also tells the sanitizer about each lock, which it
// cannot see inside an uninstrumented Qt.
//
// A camera's lock may also be biased to the driver's callback thread, which
// takes it for every frame: that thread then takes and lets go of it with a
// plain store and load each, and any other thread, whose calls are rare,
// revokes the bias for the length of its hold with a process-wide barrier.
#pragma once

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#if defined(VXCAM_TSAN)
#include <sanitizer/tsan_interface.h>
#define VXLOCK_TSAN(x) x
#else
#define VXLOCK_TSAN(x)
#endif

// The calling thread's identity, read without a call: on x86-64 Linux the
// thread pointer (glibc's pthread_self()), on 64-bit Windows the thread's
// TEB. Comparable only with itself, for the life of the thread.
inline Qt::HANDLE vxThreadId()
{
#if defined(_WIN64) && defined(__GNUC__)
    void* teb;
    __asm__("movq %%gs:0x30, %0" : "=r"(teb));
    return teb;
#elif defined(__linux__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__aarch64__))
    return __builtin_thread_pointer();
#else
    return QThread::currentThreadId();
#endif
}

class VxMutex
{
public:
    // A mutex of its own.
    VxMutex();
    // A mutex declared elsewhere (the board registry's); it must outlive this.
    explicit VxMutex(QMutex& external);
    ~VxMutex();

    void lock() { lock(vxThreadId()); }
    void lock(Qt::HANDLE self)
    {
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return;
        }
        lockFirstLevel(self);
    }
    // lock() for a caller that knows it holds no level yet.
    void lockFirstLevel(Qt::HANDLE self)
    {
        lockOutermost(self);
        m_depth = 1;
    }
    void unlock()
    {
        if (--m_depth == 0)
            unlockOutermost();
    }
    bool heldByCurrentThread() const { return heldBy(vxThreadId()); }
    // Only this thread ever stores its own id, so a relaxed load that finds it
    // is exact; any other value means another thread or nobody.
    bool heldBy(Qt::HANDLE self) const { return m_owner.load(std::memory_order_relaxed) == self; }

    // Drops every level the calling thread holds; returns how many (0 if none).
    int unlockAll();
    void relock(int levels);

    // Waits for `condition` with every level let go meanwhile; the calling
    // thread must hold the lock. Only for a mutex of its own. It may return at
    // once, without a wake-up: callers wait in a loop on their own condition.
    void wait(QWaitCondition& condition);

    // From now on the thread of the first frame takes the lock biased, where
    // the platform has the process-wide barrier the other threads need. Before
    // any other thread uses the lock. False where there is no such barrier
    // (or it does nothing, as under wine): the lock then stays plain.
    bool allowBias();
    // The frame path's way in for a caller that holds no level yet: true when
    // it got in biased (the frame path then yields to no one); false when it
    // took the lock the plain way.
    bool lockFrame(Qt::HANDLE self)
    {
        VXLOCK_TSAN(__tsan_mutex_pre_lock(&m_mutex, 0));
        const bool biased = tryLockBiased(self);
        if (!biased)
            lockPlain(self, Entry::Frame);
        VXLOCK_TSAN(__tsan_mutex_post_lock(&m_mutex, 0, 0));
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
        return biased;
    }

private:
    VxMutex(const VxMutex&) = delete;
    VxMutex& operator=(const VxMutex&) = delete;

    enum class Entry { Other, Frame };

    void lockOutermost(Qt::HANDLE self)
    {
        VXLOCK_TSAN(__tsan_mutex_pre_lock(&m_mutex, 0));
        lockPlain(self, Entry::Other);
        VXLOCK_TSAN(__tsan_mutex_post_lock(&m_mutex, 0, 0));
        m_owner.store(self, std::memory_order_relaxed);
    }
    void unlockOutermost()
    {
        m_owner.store(nullptr, std::memory_order_relaxed);
        VXLOCK_TSAN(__tsan_mutex_pre_unlock(&m_mutex, 0));
        if (m_heldBiased) {
            m_heldBiased = false;
            leaveBiased();
        } else {
            unlockPlain();
        }
        VXLOCK_TSAN(__tsan_mutex_post_unlock(&m_mutex, 0));
    }

    // The biased thread's way in: a plain store, then plain loads; the
    // barrier another thread runs to revoke the bias orders them for it.
    bool tryLockBiased(Qt::HANDLE self)
    {
        if (m_biased.load(std::memory_order_relaxed) != self)
            return false;
        m_biasedIn.store(1, kInOrder);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        // With nobody wanting the lock, whether the bias is still this
        // thread's: it may have moved on while this thread looked.
        if (m_wanted.load(kWantedOrder) == 0 && m_biased.load(std::memory_order_relaxed) == self) {
            m_heldBiased = true;
            return true;
        }
        leaveBiased();
        return false;
    }
    void leaveBiased()
    {
        m_biasedIn.store(0, kOutOrder);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        // A thread that wants the lock may be waiting for this one to be out.
        if (m_wanted.load(kInOrder) != 0)
            wakeRevoker();
    }

    // The plain way in and out: the mutex, with the bias revoked for the wait
    // and the hold unless this is the biased thread.
    void lockPlain(Qt::HANDLE self, Entry entry);
    void unlockPlain();
    void afterPlainLock(Qt::HANDLE self, Entry entry);
    void waitBiasedOut();
    void wakeRevoker();

#if defined(VXCAM_TSAN)
    // The race detector cannot see the barrier: both sides of the bias then
    // order their store and load sequentially, which it does see.
    static constexpr std::memory_order kInOrder = std::memory_order_seq_cst;
    static constexpr std::memory_order kWantedOrder = std::memory_order_seq_cst;
    static constexpr std::memory_order kOutOrder = std::memory_order_seq_cst;
#else
    static constexpr std::memory_order kInOrder = std::memory_order_relaxed;
    static constexpr std::memory_order kWantedOrder = std::memory_order_acquire;
    static constexpr std::memory_order kOutOrder = std::memory_order_release;
#endif

    QMutex m_own;
    QMutex& m_mutex;
    std::atomic<Qt::HANDLE> m_owner{nullptr};
    int m_depth = 0;  // written only by the owner

    // The bias: the thread it is given to (none yet, or none for good once the
    // driver called back on several threads), whether that thread is in, and
    // how many other threads want the lock or hold it meanwhile, which keeps
    // the biased thread on the plain way. Beside the owner's fields: the
    // biased thread writes them all, and other threads seldom look.
    static Qt::HANDLE retired() { return reinterpret_cast<Qt::HANDLE>(uintptr_t(1)); }
    bool m_biasAllowed = false;
    bool m_heldBiased = false;  // the biased thread holds it biased; written only by that thread
    bool m_wantedHere = false;  // the owner counts in m_wanted
    std::atomic<Qt::HANDLE> m_biased{nullptr};  // changed only with m_mutex held
    std::atomic<int> m_biasedIn{0};
    std::atomic<int> m_wanted{0};
    std::chrono::steady_clock::time_point m_biasMoved{};
    int m_quickMoves = 0;
    std::mutex m_revokerLock;
    std::condition_variable m_biasedOut;
};

class VxLocker
{
public:
    explicit VxLocker(VxMutex& mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~VxLocker() { m_mutex.unlock(); }

private:
    VxLocker(const VxLocker&) = delete;
    VxLocker& operator=(const VxLocker&) = delete;
    VxMutex& m_mutex;
};

// For the length of a wait on another thread that may need the lock: drops every
// level the calling thread holds and takes them all back on scope exit.
class VxUnlocker
{
public:
    explicit VxUnlocker(VxMutex& mutex) : m_mutex(mutex), m_levels(mutex.unlockAll()) {}
    ~VxUnlocker() { m_mutex.relock(m_levels); }

private:
    VxUnlocker(const VxUnlocker&) = delete;
    VxUnlocker& operator=(const VxUnlocker&) = delete;
    VxMutex& m_mutex;
    int m_levels;
};

// Marks the hand-over of data from one thread to another through a channel the
// race detector cannot see (a queued Qt signal): release before posting, acquire
// where it is received. No-ops outside a ThreadSanitizer build.
void vxHandOverRelease(const void* token);
void vxHandOverAcquire(const void* token);

#undef VXLOCK_TSAN
