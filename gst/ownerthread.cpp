// vxcamsrc: the camera's owner thread.
#include "ownerthread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QThread>

namespace vxgst {

class OwnerThread::Thread : public QThread
{
public:
    explicit Thread(OwnerThread* owner) : m_owner(owner) {}

private:
    void run() override { m_owner->main(); }
    OwnerThread* m_owner;
};

OwnerThread::OwnerThread(std::function<void()> prologue) : m_prologue(std::move(prologue))
{
    m_thread = std::make_unique<Thread>(this);
    m_thread->start();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_context != nullptr; });
}

OwnerThread::~OwnerThread()
{
    call([this] { m_loop->quit(); });
    {
        // Seen under our lock, so the race detector sees the thread's last
        // step too (QThread::wait waits in Qt, out of its sight).
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_finished; });
    }
    m_thread->wait();
}

void OwnerThread::main()
{
    m_prologue();
    QEventLoop loop;
    QObject context;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loop = &loop;
        m_context = &context;
        m_changed.notify_all();
    }
    loop.exec();
    // What the module queued here and did not see run (deferred deletions
    // included) runs before the thread goes.
    QCoreApplication::sendPostedEvents(nullptr, 0);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_context = nullptr;
    m_loop = nullptr;
    m_finished = true;
    m_changed.notify_all();
}

void OwnerThread::call(const std::function<void()>& task)
{
    Task entry{&task, false};
    std::unique_lock<std::mutex> lock(m_mutex);
    m_tasks.push_back(&entry);
    // The tasks themselves travel under our own lock; Qt's queue carries only
    // the wake-up, so every hand-over is one the race detector can see.
    QMetaObject::invokeMethod(m_context, [this] { drain(); }, Qt::QueuedConnection);
    m_changed.wait(lock, [&entry] { return entry.done; });
}

void OwnerThread::drain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_tasks.empty()) {
        Task* task = m_tasks.front();
        m_tasks.pop_front();
        lock.unlock();
        (*task->run)();
        lock.lock();
        task->done = true;
        m_changed.notify_all();
    }
}

}  // namespace vxgst
