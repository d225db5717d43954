// What a frame tells of itself: its geometry from the camera object, and the
// sequence number and production time that the camera may have stamped into
// its first bytes (the simulated one does, as many real ones can).
#pragma once

#include <cstddef>
#include <cstdint>

#include "framepool.h"

namespace vxpy {

// Fills info->stamped, ->sequence and ->producedNs from the frame's bytes.
void readStamp(const unsigned char* data, size_t bytes, FrameInfo* info);

int64_t steadyNowNs();

}  // namespace vxpy
