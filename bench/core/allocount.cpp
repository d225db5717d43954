// The counting allocator: glibc's own entry points do the work, these wrappers
// only count. Defined in the executable, they take the place of the C
// library's for every shared library too.
#include "allocount.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#if defined(VXBENCH_COUNT_ALLOCATIONS)

extern "C" {
// Wraps the process's allocation calls: each wrapper adds to two shared counters while a flag is
// on, then passes the request to glibc. The counters only grow, so a reader takes them before and
// after a stretch of work and subtracts. free has no wrapper, because the blocks still come from
// glibc's own heap. Without the macro, the same functions report zero.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {
// Constant-initialised, so the wrappers can already run while other static objects are being
// constructed.
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_count{0};
std::atomic<uint64_t> g_bytes{0};

// Called ahead of the allocation itself, so a request that glibc then refuses is counted too.
inline void countOne(size_t bytes)
{
    if (g_counting.load(std::memory_order_relaxed)) {
        g_count.fetch_add(1, std::memory_order_relaxed);
        g_bytes.fetch_add(bytes, std::memory_order_relaxed);
    }
}
}  // namespace

extern "C" {
void* malloc(size_t size)
{
    countOne(size);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    countOne(count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size)
{
    // Adds the whole new size, not the growth: going from 100 to 150 bytes adds 150.
    countOne(size);
    return __libc_realloc(pointer, size);
}

void* memalign(size_t alignment, size_t size)
{
    countOne(size);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    countOne(size);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size)
{
    // A bad alignment is turned away uncounted: 24 is a multiple of 8, but 24 & 23 is 16, so it is
    // no power of two.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    countOne(size);
    void* pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr)
        return ENOMEM;
    *result = pointer;
    return 0;
}
}  // extern "C"

namespace vxbench {
bool allocationsCounted() { return true; }
void setAllocationCounting(bool on) { g_counting.store(on, std::memory_order_relaxed); }
uint64_t allocationCount() { return g_count.load(std::memory_order_relaxed); }
uint64_t allocatedBytes() { return g_bytes.load(std::memory_order_relaxed); }
}  // namespace vxbench

#else

namespace vxbench {
bool allocationsCounted() { return false; }
void setAllocationCounting(bool) {}
uint64_t allocationCount() { return 0; }
uint64_t allocatedBytes() { return 0; }
}  // namespace vxbench

#endif
