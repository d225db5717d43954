// Frame stamps, read through the simulator seam (the only camera that stamps).
#include "framestamp.h"

#include "sim/simulator.h"

namespace vxhost {

bool readStamp(const unsigned char* frame, size_t bytes, FrameStamp* stamp)
{
    return sim::decodeStamp(frame, bytes, &stamp->sequence, &stamp->producedNs);
}

size_t stampBytes()
{
    return sim::stampBytes();
}

}  // namespace vxhost
