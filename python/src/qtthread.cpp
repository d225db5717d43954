// The owner thread: a QCoreApplication (or the process's own), a QObject that
// receives the queued tasks, and a QEventLoop until shutdown.
#include "qtthread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vxpy {

// One call waiting on the thread; it lives on the caller's stack until `done`.
struct Task {
    const std::function<void()>* run;
    bool done = false;
    std::exception_ptr error;
};

struct QtThread::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;
    QObject* receiver = nullptr;
    QEventLoop* loop = nullptr;
    bool running = false;
    bool stopping = false;  // shutdown asked: no more tasks
    std::deque<Task*> tasks;
};

namespace {

// QCoreApplication keeps references to these for its whole life.
int g_argc = 1;
char g_name[] = "vxcamera";
char* g_argv[] = {g_name, nullptr};

}  // namespace

namespace {

std::mutex g_instanceMutex;
QtThread* g_instance = nullptr;  // never destroyed: shutdown() ends its thread

// The thread's own state, for the wake-up that Qt's queue carries, which
// therefore holds nothing the posting thread wrote.
thread_local QtThread::State* t_state = nullptr;

// Runs the waiting tasks in order, each outside the lock so that it may make
// calls of its own.
void drainTasks(QtThread::State* s)
{
    std::unique_lock<std::mutex> lock(s->mutex);
    while (!s->tasks.empty()) {
        Task* task = s->tasks.front();
        s->tasks.pop_front();
        lock.unlock();
        std::exception_ptr error;
        try {
            (*task->run)();
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        task->error = error;
        task->done = true;
        s->changed.notify_all();
    }
}

}  // namespace

QtThread& QtThread::instance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (g_instance == nullptr)
        g_instance = new QtThread;
    return *g_instance;
}

void QtThread::shutdown()
{
    QtThread* thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        thread = g_instance;
    }
    if (thread != nullptr)
        thread->stop();
}

QtThread::QtThread() : m_state(new State)
{
    State* s = m_state;
    s->thread = std::thread([s] {
        t_state = s;
        QCoreApplication* app = nullptr;
        if (QCoreApplication::instance() == nullptr)
            app = new QCoreApplication(g_argc, g_argv);
        {
            QObject receiver;
            QEventLoop loop;
            {
                std::lock_guard<std::mutex> lock(s->mutex);
                s->receiver = &receiver;
                s->loop = &loop;
                s->running = true;
            }
            s->changed.notify_all();
            loop.exec();
            std::lock_guard<std::mutex> lock(s->mutex);
            s->receiver = nullptr;
            s->loop = nullptr;
            s->running = false;
            // Shutdown is queued behind every task, so none should be left; if
            // the loop ended some other way, their callers hear why.
            for (Task* task : s->tasks) {
                task->error = std::make_exception_ptr(
                    std::runtime_error("vxcamera has shut down (the interpreter is exiting)"));
                task->done = true;
            }
            s->tasks.clear();
        }
        s->changed.notify_all();
        delete app;
    });
    std::unique_lock<std::mutex> lock(s->mutex);
    s->changed.wait(lock, [s] { return s->running; });
}

bool QtThread::onThread() const
{
    return std::this_thread::get_id() == m_state->thread.get_id();
}

void QtThread::call(const std::function<void()>& task)
{
    if (onThread()) {
        task();
        return;
    }
    State* s = m_state;
    Task entry{&task, false, {}};
    std::unique_lock<std::mutex> lock(s->mutex);
    if (!s->running || s->stopping)
        throw std::runtime_error("vxcamera has shut down (the interpreter is exiting)");
    // The task travels under our own lock and Qt's queue carries only the
    // wake-up, so every hand-over between the threads is one the race detector
    // sees (Qt's queue is guarded inside the uninstrumented library).
    s->tasks.push_back(&entry);
    QMetaObject::invokeMethod(s->receiver, [] { drainTasks(t_state); }, Qt::QueuedConnection);
    s->changed.wait(lock, [&entry] { return entry.done; });
    if (entry.error)
        std::rethrow_exception(entry.error);
}

void QtThread::stop()
{
    State* s = m_state;
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        if (!s->running || s->stopping)
            return;
        s->stopping = true;
        QEventLoop* loop = s->loop;
        // Queued behind whatever tasks are still waiting, so they run first.
        QMetaObject::invokeMethod(s->receiver, [loop] { loop->quit(); }, Qt::QueuedConnection);
    }
    if (s->thread.joinable() && !onThread())
        s->thread.join();
}

}  // namespace vxpy
