// The camera's lock, its gate and its end.
#include "cameraguard.h"

#include "camerabitflow.h"

#include <vector>

namespace {
const unsigned char kTestPattern[6] = {0, 1, 2, 3, 4, 5};
}

CameraGuard::CameraGuard(CCameraBitflow& camera, bool sendFrame) : m_camera(&camera), m_sendFrame(sendFrame) {}

CameraGuard::Access CameraGuard::accessNow() const
{
    if (m_destroyed)
        return Access::Gone;
    const Qt::HANDLE self = QThread::currentThreadId();
    if (m_dying && m_destroyer != self)
        return Access::Gone;
    if (m_driverWaiter != nullptr && m_driverWaiter != self)
        return Access::Closing;
    return Access::Granted;
}

void CameraGuard::enter()
{
    m_lock.lock();
    ++m_inFlight;
}

CameraGuard::Leave CameraGuard::leave()
{
    --m_inFlight;
    Leave then = Leave::Nothing;
    if (m_inFlight == 0) {
        if (m_destroyer != nullptr)
            m_changed.wakeAll();
        if (m_destroyPending) {
            m_destroyPending = false;
            then = Leave::FinishDestroy;
        } else if (m_freePending && (m_queuedCalls == 0 || !m_queuedCallsCount)) {
            m_freePending = false;
            then = Leave::Free;
        }
    }
    m_lock.unlock();
    return then;
}

CameraGuard::Operation::Operation(CameraGuard& guard) : m_guard(guard)
{
    m_guard.enter();
    m_access = m_guard.accessNow();
}

CameraGuard::Operation::~Operation()
{
    // The last one out of an object whose host deleted it from inside an
    // operation finishes the job, and the last one out of a taken-down object
    // frees it; the guard may be gone after either.
    CCameraBitflow* camera = m_guard.m_camera;
    switch (m_guard.leave()) {
    case Leave::Nothing:
        break;
    case Leave::FinishDestroy:
        camera->FinishDestroy();
        break;
    case Leave::Free:
        delete camera;
        break;
    }
}

CameraGuard::DriverWait::DriverWait(CameraGuard& guard)
    : m_guard(guard), m_previous(guard.m_driverWaiter), m_levels(0)
{
    m_guard.m_driverWaiter = QThread::currentThreadId();
    m_levels = m_guard.m_lock.unlockAll();
}

CameraGuard::DriverWait::~DriverWait()
{
    m_guard.m_lock.relock(m_levels);
    m_guard.m_driverWaiter = m_previous;
    m_guard.m_changed.wakeAll();
}

void CameraGuard::setSendFrame(bool on)
{
    Operation operation(*this);
    m_sendFrame = on;
}

bool CameraGuard::deferDestroy()
{
    if (!m_lock.heldByCurrentThread())
        return false;
    m_dying = true;
    m_destroyPending = true;
    return true;
}

bool CameraGuard::beginDestroy()
{
    const bool inside = m_lock.heldByCurrentThread();
    m_lock.lock();
    if (m_destroyed || (m_dying && m_destroyer != nullptr)) {
        m_lock.unlock();
        return false;
    }
    m_dying = true;
    m_destroyPending = false;
    m_destroyer = QThread::currentThreadId();
    // Operations of other threads finish first; the ones that come in from now
    // on find the object gone and leave at once. An object deleted directly
    // from inside its own operation cannot wait for that one: it goes on.
    if (inside) {
        m_lock.unlock();
        return true;
    }
    while (m_inFlight > 0)
        m_lock.wait(m_changed);
    m_lock.unlock();
    return true;
}

void CameraGuard::endDestroy()
{
    m_lock.lock();
    m_destroyed = true;
    m_lock.unlock();
}

bool CameraGuard::freeWhenIdle(bool ownerRuns)
{
    m_lock.lock();
    m_queuedCallsCount = ownerRuns;
    const bool now = m_inFlight == 0 && (m_queuedCalls == 0 || !ownerRuns);
    m_freePending = !now;
    m_lock.unlock();
    return now;
}

void CameraGuard::orphan()
{
    m_lock.lock();
    m_destroyed = true;
    m_camera = nullptr;
    m_lock.unlock();
    // Kept for the life of the process, where the driver can still reach it.
    // (Never destroyed: static destructors run before the driver is gone.)
    static QMutex orphansLock;
    static auto* orphans = new std::vector<CameraGuard*>;
    QMutexLocker locker(&orphansLock);
    orphans->push_back(this);
}

bool CameraGuard::IsTestPattern(const unsigned char* frame, int64_t bytes, int32_t bitsPerPixel)
{
    if (frame == nullptr || bitsPerPixel > 8 || bytes < static_cast<int64_t>(sizeof kTestPattern))
        return false;
    // Byte by byte, so that a sanitizer build sees every byte this reads.
    for (size_t i = 0; i < sizeof kTestPattern; ++i)
        if (frame[i] != kTestPattern[i])
            return false;
    return true;
}
