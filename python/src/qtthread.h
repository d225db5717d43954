// The thread that owns every camera the package makes. A camera's creator must
// run a Qt event loop (the module's reconnect and the copying back-end's frame
// hand-over are queued calls to it), and Python's threads run none; so one
// private thread makes the QCoreApplication (when the process has none yet),
// loads the modules, creates and deletes the cameras, runs every contract call
// and spins a QEventLoop between them.
#pragma once

#include <functional>

namespace vxpy {

class QtThread
{
public:
    // The one thread, started on first use.
    static QtThread& instance();

    // Runs `task` on the thread and returns once it has run; exceptions it
    // throws are thrown here. Called from the thread itself it runs at once.
    // The caller must not hold the GIL, or a frame callback waiting for it
    // would hold up the thread.
    void call(const std::function<void()>& task);

    // Ends the event loop and joins the thread, if it was ever started (at
    // interpreter exit). Later calls run nothing and throw.
    static void shutdown();

    bool onThread() const;

    struct State;  // the thread's own, defined where the thread is

private:
    QtThread();
    void stop();
    State* m_state;
};

}  // namespace vxpy
