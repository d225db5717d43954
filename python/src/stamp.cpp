// A frame's stamp through the host library, and the driver's clock.
#include "stamp.h"

#include <chrono>

#include "framestamp.h"

namespace vxpy {

void readStamp(const unsigned char* data, size_t bytes, FrameInfo* info)
{
    vxhost::FrameStamp stamp;
    info->stamped = vxhost::readStamp(data, bytes, &stamp);
    if (info->stamped) {
        info->sequence = stamp.sequence;
        info->producedNs = int64_t(stamp.producedNs);
    }
}

int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace vxpy
