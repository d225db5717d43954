// The camera's lock, its gate and its life.
#include "cameraguard.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <vector>

namespace {

Qt::HANDLE self()
{
    return QThread::currentThreadId();
}

bool ending(CameraGuard::Life life)
{
    return life == CameraGuard::Life::Deleting || life == CameraGuard::Life::Gone;
}

// Guards whose camera went while the driver could still call back with them:
// kept for the life of the process, where the driver can still reach them.
// (Never destroyed: static destructors run before the driver is gone.)
struct Orphanage {
    QMutex lock;
    std::vector<CameraGuard*> guards;
};

Orphanage& orphanage()
{
    static auto* kept = new Orphanage;
    return *kept;
}

}  // namespace

CameraGuard::CameraGuard(GuardedCamera& camera) : m_camera(&camera) {}

const char* CameraGuard::nameOf(Life life)
{
    switch (life) {
    case Life::Alive:
        return "Alive";
    case Life::Closing:
        return "Closing";
    case Life::Deleting:
        return "Deleting";
    case Life::Gone:
        return "Gone";
    }
    return "?";
}

std::ostream& operator<<(std::ostream& out, CameraGuard::Life life)
{
    return out << CameraGuard::nameOf(life);
}

// The holder first: whoever sees the new state sees who holds it.
void CameraGuard::setLife(Life life, Qt::HANDLE holder)
{
    m_holder.store(holder, std::memory_order_relaxed);
    m_life.store(life, std::memory_order_seq_cst);
}

// The frame path gives way to an operation that waits for the lock: a host
// slower than its camera would otherwise keep it out, since the driver's thread
// takes the lock again for the next frame before the waiting one is woken.
void CameraGuard::lockFairly(bool frame)
{
    if (frame) {
        m_lock.lockFirstLevel();
        while (m_waiting.load(std::memory_order_relaxed) > 0) {
            ++m_yieldingFrames;
            m_lock.wait(m_turn);
            --m_yieldingFrames;
        }
        return;
    }
    m_waiting.fetch_add(1, std::memory_order_relaxed);
    m_lock.lockFirstLevel();
    m_waiting.fetch_sub(1, std::memory_order_relaxed);
    if (m_yieldingFrames > 0)
        m_turn.wakeAll();
}

// Under the lock. The one place that decides, and the one line it writes.
bool CameraGuard::admits(Needs needs, const char* function, bool outermost)
{
    const Life life = m_life.load(std::memory_order_relaxed);
    if (life == Life::Alive)
        return true;
    const bool holder = m_holder.load(std::memory_order_relaxed) == self();
    bool admitted = false;
    switch (life) {
    case Life::Alive:
        break;
    case Life::Closing:
        admitted = holder || needs == Needs::Object || needs == Needs::Frame;
        break;
    case Life::Deleting:
        admitted = holder;
        break;
    case Life::Gone:
        break;
    }
    if (admitted || !outermost || function == nullptr || needs == Needs::Frame || m_camera == nullptr)
        return admitted;
    if (life == Life::Closing && needs == Needs::Board)
        qWarning() << m_camera->guardedName() << kBeingClosed << " - " << function;
    else if (ending(life))
        qWarning() << m_camera->guardedName() << kRefusedWhile << nameOf(life) << " - " << function;
    return admitted;
}

CameraGuard::Operation::Operation(CameraGuard& guard, Needs needs, const char* function, Arrival arrival)
    : m_guard(guard)
{
    const bool outermost = !guard.m_lock.heldByCurrentThread();
    if (outermost)
        guard.lockFairly(needs == Needs::Frame);
    else
        guard.m_lock.lock();
    ++guard.m_inFlight;
    if (arrival == Arrival::Queued && guard.m_queuedCalls > 0)
        --guard.m_queuedCalls;
    m_admitted = guard.admits(needs, arrival == Arrival::Direct ? function : nullptr, outermost);
}

CameraGuard::Operation::~Operation()
{
    // The guard, and the camera with it, may be gone after this.
    m_guard.leaveAndFinish();
}

CameraGuard::Leave CameraGuard::leave()
{
    --m_inFlight;
    Leave then = Leave::Nothing;
    if (m_inFlight == 0) {
        const Life life = m_life.load(std::memory_order_relaxed);
        if (life == Life::Deleting && m_holder.load(std::memory_order_relaxed) == nullptr) {
            // Deleted from inside an operation: the last one out takes it down.
            setLife(Life::Deleting, self());
            then = Leave::TakeDown;
        } else if (life == Life::Deleting) {
            m_left.wakeAll();
        } else if (life == Life::Gone && m_freePending && (m_queuedCalls == 0 || !m_queuedCallsCount)) {
            m_freePending = false;
            then = Leave::Free;
        }
    }
    m_lock.unlock();
    return then;
}

void CameraGuard::leaveAndFinish()
{
    GuardedCamera* camera = m_camera;
    switch (leave()) {
    case Leave::Nothing:
        break;
    case Leave::TakeDown:
        finishDelete(false);
        break;
    case Leave::Free:
        camera->release();
        break;
    }
}

CameraGuard::Pass::Pass(CameraGuard& guard) : m_guard(guard), m_counted(false), m_admitted(true)
{
    // Inside one of this thread's operations: that one counts.
    if (guard.m_lock.heldByCurrentThread())
        return;
    guard.m_passes.fetch_add(1, std::memory_order_seq_cst);
    m_counted = true;
    const Life life = guard.m_life.load(std::memory_order_seq_cst);
    if (ending(life) && !(life == Life::Deleting && guard.m_holder.load(std::memory_order_relaxed) == self()))
        m_admitted = false;
}

CameraGuard::Pass::~Pass()
{
    if (!m_counted)
        return;
    // The last pass out wakes a deletion that waits for it; the pass lock, not
    // the camera's, so that a pass never waits for a frame held in the host.
    if (m_guard.m_passes.fetch_sub(1, std::memory_order_seq_cst) == 1
        && m_guard.m_life.load(std::memory_order_seq_cst) == Life::Deleting) {
        std::lock_guard<std::mutex> lock(m_guard.m_passLock);
        m_guard.m_passesLeft.notify_all();
    }
}

void CameraGuard::waitForPasses()
{
    std::unique_lock<std::mutex> lock(m_passLock);
    m_passesLeft.wait(lock, [this] { return m_passes.load(std::memory_order_seq_cst) == 0; });
}

CameraGuard::ClosingMark::ClosingMark(CameraGuard& guard) : m_guard(guard), m_marked(false)
{
    // Under the lock, before it is let go. A thread that deletes the camera,
    // or closes it already, stays what it is.
    if (guard.m_lock.heldByCurrentThread() && guard.m_life.load(std::memory_order_relaxed) == Life::Alive) {
        guard.setLife(Life::Closing, self());
        m_marked = true;
    }
}

CameraGuard::ClosingMark::~ClosingMark()
{
    // Under the lock again. A deletion that began meanwhile keeps its state.
    if (m_marked && m_guard.m_life.load(std::memory_order_relaxed) == Life::Closing)
        m_guard.setLife(Life::Alive, nullptr);
}

void CameraGuard::destroy()
{
    if (m_lock.heldByCurrentThread()) {
        // Inside one of its own operations on this thread, which nothing here
        // may wait for: new entries are refused from now on, and the last
        // operation out takes the camera down.
        m_lock.lock();
        const bool first = !ending(m_life.load(std::memory_order_relaxed));
        if (first)
            setLife(Life::Deleting, nullptr);
        m_lock.unlock();
        if (first) {
            waitForPasses();
            m_camera->letGoOfHost();
        }
        return;
    }
    lockFairly(false);
    if (ending(m_life.load(std::memory_order_relaxed))) {
        m_lock.unlock();
        return;
    }
    setLife(Life::Deleting, self());
    while (m_inFlight > 0)
        m_lock.wait(m_left);
    m_lock.unlock();
    finishDelete(true);
}

// On the thread that holds Deleting, with no operation of another thread in
// flight. May free the object, and the guard with it.
void CameraGuard::finishDelete(bool letGoOfHost)
{
    waitForPasses();
    if (letGoOfHost)
        m_camera->letGoOfHost();
    m_camera->takeDown();
    m_lock.lock();
    setLife(Life::Gone, nullptr);
    // A queued call on its way to the owning thread will find the object Gone;
    // the memory waits for it. One still queued for this thread goes with the
    // object, and a finished thread delivers none.
    m_queuedCallsCount = m_camera->queuedCallsMayArrive();
    const bool now = m_inFlight == 0 && (m_queuedCalls == 0 || !m_queuedCallsCount);
    m_freePending = !now;
    GuardedCamera* camera = m_camera;
    m_lock.unlock();
    if (now)
        camera->release();
}

void CameraGuard::takeDownInDestructor()
{
    const bool inside = m_lock.heldByCurrentThread();
    m_lock.lock();
    if (ending(m_life.load(std::memory_order_relaxed))) {
        m_lock.unlock();
        return;
    }
    setLife(Life::Deleting, self());
    while (!inside && m_inFlight > 0)
        m_lock.wait(m_left);
    m_lock.unlock();
    waitForPasses();
    m_camera->takeDown();
    m_lock.lock();
    setLife(Life::Gone, nullptr);
    m_lock.unlock();
}

void CameraGuard::orphan()
{
    m_lock.lock();
    setLife(Life::Gone, nullptr);
    m_camera = nullptr;
    m_lock.unlock();
    Orphanage& kept = orphanage();
    QMutexLocker locker(&kept.lock);
    kept.guards.push_back(this);
}

int CameraGuard::orphans()
{
    Orphanage& kept = orphanage();
    QMutexLocker locker(&kept.lock);
    return static_cast<int>(kept.guards.size());
}
