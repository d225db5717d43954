// libFuzzer entry: serial command records and the camera line's answers.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vxfuzz::serialInput(data, size);
    return 0;
}
