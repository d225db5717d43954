// vxcamsrc: the Qt application thread.
#include "qtapplication.h"

#include <QCoreApplication>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vxgst {

namespace {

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
        static QCoreApplication* application = new QCoreApplication(argc, argv);
        {
            // Notified under the lock: the waiter's variables live only until it returns.
            std::lock_guard<std::mutex> lock(mutex);
            ready = true;
            made.notify_one();
        }
        application->exec();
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
