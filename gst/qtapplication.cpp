// vxcamsrc: the Qt application thread.
#include "qtapplication.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vxgst {

namespace {

// The application thread's dispatcher: nothing is ever dispatched there (no
// object of the element lives on it), so it has nothing to watch.
class IdleDispatcher : public QAbstractEventDispatcher
{
public:
    bool processEvents(QEventLoop::ProcessEventsFlags) override { return false; }
    bool hasPendingEvents() override { return false; }
    void registerSocketNotifier(QSocketNotifier*) override {}
    void unregisterSocketNotifier(QSocketNotifier*) override {}
    void registerTimer(int, int, Qt::TimerType, QObject*) override {}
    bool unregisterTimer(int) override { return false; }
    bool unregisterTimers(QObject*) override { return false; }
    QList<TimerInfo> registeredTimers(QObject*) const override { return {}; }
    int remainingTime(int) override { return -1; }
    void wakeUp() override {}
    void interrupt() override {}
    void flush() override {}
};

std::once_flag g_once;

void makeApplication()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    std::mutex mutex;
    std::condition_variable made;
    bool ready = false;
    std::thread([&] {
        // QCoreApplication keeps references to both for its whole life.
        static int argc = 1;
        static char name[] = "vxcamsrc";
        static char* argv[] = {name, nullptr};
        QCoreApplication::setEventDispatcher(new IdleDispatcher);
        static QCoreApplication* application = new QCoreApplication(argc, argv);
        (void)application;
        {
            // Notified under the lock: the waiter's variables live only until it returns.
            std::lock_guard<std::mutex> lock(mutex);
            ready = true;
            made.notify_one();
        }
        // Qt's main thread from now on: it stays, and sleeps.
        std::mutex sleepLock;
        std::condition_variable noWake;
        std::unique_lock<std::mutex> sleeping(sleepLock);
        noWake.wait(sleeping, [] { return false; });
    }).detach();
    std::unique_lock<std::mutex> lock(mutex);
    made.wait(lock, [&] { return ready; });
}

}  // namespace

void ensureQtApplication()
{
    std::call_once(g_once, makeApplication);
}

}  // namespace vxgst
