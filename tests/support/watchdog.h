// Turns a hang into a test failure: runs `body` on a worker thread and fails
// (then aborts the process, since the stuck thread cannot be recovered) when it
// does not return within the limit. Also runs an event loop helper.
#pragma once

#include <chrono>
#include <functional>

namespace vxtest {

// Runs body on another thread; returns true when it finished in time. On a hang
// it reports the failure with `what` and aborts the process.
bool runWithWatchdog(const char* what, std::function<void()> body,
                     std::chrono::milliseconds limit = std::chrono::seconds(20));

// Processes Qt events on the calling thread until `done` is true or the limit
// passes; returns `done()`.
bool processEventsUntil(std::function<bool()> done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Multiplies a loop count down in the slower sanitizer builds.
int scaled(int count, int divisor = 10);

}  // namespace vxtest
