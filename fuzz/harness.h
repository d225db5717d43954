// The fuzz targets' bodies, shared by the libFuzzer programs and by the test
// that replays the kept inputs in every build. Each takes one input and aborts
// on any outcome the code under test must never give.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxfuzz {

// The driver's settings text: applied whole or refused with a reason.
void configInput(const uint8_t* data, size_t size);

// A run of serial command records against a camera line whose every answer
// (statuses, reply bytes) comes from the input.
void serialInput(const uint8_t* data, size_t size);

}  // namespace vxfuzz
