// libFuzzer entry: the driver's settings text.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vxfuzz::configInput(data, size);
    return 0;
}
