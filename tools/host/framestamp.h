// The stamp a frame may carry at its start: its sequence number on the board
// and its production time (steady clock, ns), so a host can find gaps and
// measure latency. Only the simulated camera stamps its normal frames; a test
// pattern and, on the vendor's platform, every frame carry none, and what needs
// a stamp is then not measured, never 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxhost {

struct FrameStamp {
    uint32_t sequence = 0;
    uint64_t producedNs = 0;
};

// False when the frame carries no stamp.
bool readStamp(const unsigned char* frame, size_t bytes, FrameStamp* stamp);
// Bytes the stamp covers at the start of a stamped frame (numbers, not light).
size_t stampBytes();

}  // namespace vxhost
