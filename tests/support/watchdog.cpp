/*
 * Bounds the waits of tests in two ways. runWithWatchdog moves the work to another thread and
 * sleeps on a condition variable, while processEventsUntil stays on the calling thread and
 * alternates between Qt events and the condition.
 */
#include "watchdog.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace vxtest {

bool runWithWatchdog(const char* what, std::function<void()> body, std::chrono::milliseconds limit)
{
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto state = std::make_shared<State>();
    std::thread worker([state, body] {
        body();
        std::lock_guard<std::mutex> lock(state->mutex);
        state->finished = true;
        state->done.notify_all();
    });
    std::unique_lock<std::mutex> lock(state->mutex);
    // The predicate covers a body that finished before the wait began, as well as spurious
    // wake-ups.
    if (!state->done.wait_for(lock, limit, [&] { return state->finished; })) {
        std::fprintf(stderr, "watchdog: '%s' did not return within %lld ms: hang\n", what,
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        ADD_FAILURE() << "hang: " << what;
        // Joining a stuck worker would block for good. _Exit runs no destructors or exit handlers,
        // hence the explicit flush above.
        std::_Exit(3);
    }
    lock.unlock();
    worker.join();
    return true;
}

bool processEventsUntil(std::function<bool()> done, std::chrono::milliseconds limit)
{
    // An event loop object gives a plain thread its event dispatcher, so this
    // works on the main thread and on a worker that owns a camera alike.
    QEventLoop loop;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // Asks once more, as the condition may have come true since the loop's test.
        if (std::chrono::steady_clock::now() > deadline)
            return done();
        loop.processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::yield();
    }
    return true;
}

int scaled(int count, int divisor)
{
#if defined(VXCAM_TEST_SLOW_BUILD)
    const int n = count / divisor;
    // At least one round remains: 1000 by 10 gives 100, but 5 by 10 would give 0.
    return n > 0 ? n : 1;
#else
    (void)divisor;
    return count;
#endif
}

}  // namespace vxtest
