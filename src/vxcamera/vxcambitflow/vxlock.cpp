// Lock bookkeeping and the race detector's annotations.
#include "vxlock.h"

#if defined(VXCAM_TSAN)
#include <sanitizer/tsan_interface.h>
#define VX_TSAN(x) x
#else
#define VX_TSAN(x)
#endif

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

// Only the outermost level takes the mutex: the levels above it are counted
// here, which is all the recursion the module needs.
void VxMutex::lockOutermost()
{
    VX_TSAN(__tsan_mutex_pre_lock(&m_mutex, 0));
    m_mutex.lock();
    VX_TSAN(__tsan_mutex_post_lock(&m_mutex, 0, 0));
    m_owner.store(QThread::currentThreadId(), std::memory_order_relaxed);
}

void VxMutex::unlockOutermost()
{
    m_owner.store(nullptr, std::memory_order_relaxed);
    VX_TSAN(__tsan_mutex_pre_unlock(&m_mutex, 0));
    m_mutex.unlock();
    VX_TSAN(__tsan_mutex_post_unlock(&m_mutex, 0));
}

void VxMutex::lock()
{
    if (!heldByCurrentThread())
        lockOutermost();
    ++m_depth;
}

void VxMutex::lockFirstLevel()
{
    lockOutermost();
    m_depth = 1;
}

void VxMutex::unlock()
{
    if (--m_depth == 0)
        unlockOutermost();
}

bool VxMutex::heldByCurrentThread() const
{
    // Only this thread ever stores its own id, so a relaxed load that finds it
    // is exact; any other value means another thread or nobody.
    return m_owner.load(std::memory_order_relaxed) == QThread::currentThreadId();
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
    lockOutermost();
    m_depth = levels;
}

void VxMutex::wait(QWaitCondition& condition)
{
    const int levels = m_depth;
    m_depth = 0;
    m_owner.store(nullptr, std::memory_order_relaxed);
    VX_TSAN(__tsan_mutex_pre_unlock(&m_mutex, 0));
    VX_TSAN(__tsan_mutex_post_unlock(&m_mutex, 0));
    condition.wait(&m_mutex);
    VX_TSAN(__tsan_mutex_pre_lock(&m_mutex, 0));
    VX_TSAN(__tsan_mutex_post_lock(&m_mutex, 0, 0));
    m_owner.store(QThread::currentThreadId(), std::memory_order_relaxed);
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
