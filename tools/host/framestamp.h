// The stamp a frame may carry at its start: its sequence number on the board
// and its production time (steady clock, ns), so a host can find gaps and
// measure latency. Only the simulated camera stamps its normal frames; a test
// pattern and, on the vendor's platform, every frame carry none, and what needs
// a stamp is then not measured, never 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/simulator.h"

namespace vxhost {

struct FrameStamp {
    uint32_t sequence = 0;
    uint64_t producedNs = 0;
};

// False when the frame carries no stamp. Inline: a frame path calls it for
// every frame.
inline bool readStamp(const unsigned char* frame, size_t bytes, FrameStamp* stamp)
{
    return sim::decodeStamp(frame, bytes, &stamp->sequence, &stamp->producedNs);
}
// Bytes the stamp covers at the start of a stamped frame (numbers, not light).
inline size_t stampBytes()
{
    return sim::stampBytes();
}

}  // namespace vxhost
