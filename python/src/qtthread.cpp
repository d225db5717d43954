// The owner thread: a QCoreApplication (or the process's own), a QObject that
// receives the queued tasks, and a QEventLoop until shutdown.
#include "qtthread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vxpy {

struct QtThread::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;
    QObject* receiver = nullptr;
    QEventLoop* loop = nullptr;
    bool running = false;
    bool stopping = false;  // shutdown asked: no more tasks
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
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::exception_ptr error;
    };
    auto done = std::make_shared<Done>();
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        if (!s->running || s->stopping)
            throw std::runtime_error("vxcamera has shut down (the interpreter is exiting)");
        QMetaObject::invokeMethod(s->receiver, [task, done] {
            std::exception_ptr error;
            try {
                task();
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(done->mutex);
            done->error = error;
            done->done = true;
            done->cv.notify_all();
        }, Qt::QueuedConnection);
    }
    std::unique_lock<std::mutex> lock(done->mutex);
    done->cv.wait(lock, [&] { return done->done; });
    if (done->error)
        std::rethrow_exception(done->error);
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
