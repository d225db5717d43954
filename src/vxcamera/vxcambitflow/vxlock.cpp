// Lock bookkeeping and the race detector's annotations.
#include "vxlock.h"

#if defined(VXCAM_TSAN)
#include <sanitizer/tsan_interface.h>
#define VX_TSAN(x) x
#else
#define VX_TSAN(x)
#endif

VxMutex::VxMutex(QMutex& mutex) : m_mutex(mutex)
{
    VX_TSAN(__tsan_mutex_create(&m_mutex, __tsan_mutex_write_reentrant));
}

VxMutex::~VxMutex()
{
    VX_TSAN(__tsan_mutex_destroy(&m_mutex, 0));
}

void VxMutex::lock()
{
    VX_TSAN(__tsan_mutex_pre_lock(&m_mutex, 0));
    m_mutex.lock();
    VX_TSAN(__tsan_mutex_post_lock(&m_mutex, 0, 0));
    m_owner.store(QThread::currentThreadId(), std::memory_order_relaxed);
    ++m_depth;
}

void VxMutex::unlock()
{
    if (--m_depth == 0)
        m_owner.store(nullptr, std::memory_order_relaxed);
    VX_TSAN(__tsan_mutex_pre_unlock(&m_mutex, 0));
    m_mutex.unlock();
    VX_TSAN(__tsan_mutex_post_unlock(&m_mutex, 0));
}

bool VxMutex::heldByCurrentThread() const
{
    return m_owner.load(std::memory_order_relaxed) == QThread::currentThreadId();
}

int VxMutex::unlockAll()
{
    if (!heldByCurrentThread())
        return 0;
    const int levels = m_depth;
    for (int i = 0; i < levels; ++i)
        unlock();
    return levels;
}

void VxMutex::relock(int levels)
{
    for (int i = 0; i < levels; ++i)
        lock();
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
