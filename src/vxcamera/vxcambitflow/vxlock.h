// The module's one way of taking a lock: a plain mutex with its owner and depth
// tracked here, so that a thread may take it again (a host calling back into the
// camera from IOnNewFrame), and a wait for the driver's callback thread can drop
// every level this thread holds and take them back afterwards. In a
// ThreadSanitizer build it also tells the sanitizer about each lock, which it
// cannot see inside an uninstrumented Qt.
#pragma once

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class VxMutex
{
public:
    // A mutex of its own.
    VxMutex();
    // A mutex declared elsewhere (the board registry's); it must outlive this.
    explicit VxMutex(QMutex& external);
    ~VxMutex();

    void lock();
    // lock() for a caller that knows it holds no level yet.
    void lockFirstLevel();
    void unlock();
    bool heldByCurrentThread() const;

    // Drops every level the calling thread holds; returns how many (0 if none).
    int unlockAll();
    void relock(int levels);

    // Waits for `condition` with every level let go meanwhile; the calling
    // thread must hold the lock. Only for a mutex of its own.
    void wait(QWaitCondition& condition);

private:
    VxMutex(const VxMutex&) = delete;
    VxMutex& operator=(const VxMutex&) = delete;

    void lockOutermost();
    void unlockOutermost();

    QMutex m_own;
    QMutex& m_mutex;
    std::atomic<Qt::HANDLE> m_owner{nullptr};
    int m_depth = 0;  // written only by the owner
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
