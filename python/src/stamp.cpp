// The steady clock the driver stamps with (time.monotonic()'s on Linux).
#include "stamp.h"

#include <chrono>

namespace vxpy {

int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace vxpy
