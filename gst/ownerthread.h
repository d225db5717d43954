// vxcamsrc: the thread that owns one camera object and runs its Qt event loop.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <memory>

class QEventLoop;
class QObject;
class QThread;

namespace vxgst {

// The thread that creates a camera owns it: the module's reconnect after a bad
// test frame is a queued call that runs on this thread's event loop. Every
// contract call of the element runs here too, one at a time and in the order
// asked, between the module's own queued calls, so the element's threads
// (the application's, the streaming thread) never wait for the module directly.
// Needs a Qt application object (ensureQtApplication()).
class OwnerThread
{
public:
    // `prologue` runs first on the new thread (it names the thread's log lines).
    explicit OwnerThread(std::function<void()> prologue);
    // Ends the event loop once the calls asked before have run, then joins.
    ~OwnerThread();
    OwnerThread(const OwnerThread&) = delete;
    OwnerThread& operator=(const OwnerThread&) = delete;

    // Runs `task` on the owner thread and returns when it has run. Not from
    // the owner thread itself.
    void call(const std::function<void()>& task);

private:
    struct Task {
        const std::function<void()>* run;
        bool done;
    };
    class Thread;
    void main();
    void drain();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Task*> m_tasks;
    QObject* m_context = nullptr;  // lives on the thread: a queued call to it wakes the loop
    QEventLoop* m_loop = nullptr;
    bool m_finished = false;
    std::function<void()> m_prologue;
    // A QThread rather than a thread Qt adopts: it takes its event
    // dispatcher down itself before it ends, while GLib's thread state (the
    // dispatcher's main context) is still there.
    std::unique_ptr<QThread> m_thread;
};

}  // namespace vxgst
