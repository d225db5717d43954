// A counting allocator for the benchmarks: every malloc, calloc, realloc and
// aligned allocation of the process (operator new, Qt and the driver included)
// is counted while counting is on. Not available in sanitizer builds, whose
// allocator must stay in charge.
#pragma once

#include <cstdint>

namespace vxbench {

// False when this build cannot count (then the counts stay 0).
bool allocationsCounted();
void setAllocationCounting(bool on);
uint64_t allocationCount();
// Bytes asked for by the counted allocations (frees are not subtracted).
uint64_t allocatedBytes();

// Counts the allocations of its scope.
class AllocationWindow
{
public:
    AllocationWindow() : m_start(allocationCount()), m_startBytes(allocatedBytes()) { setAllocationCounting(true); }
    ~AllocationWindow() { setAllocationCounting(false); }
    uint64_t count() const { return allocationCount() - m_start; }
    uint64_t bytes() const { return allocatedBytes() - m_startBytes; }

private:
    uint64_t m_start;
    uint64_t m_startBytes;
};

}  // namespace vxbench
