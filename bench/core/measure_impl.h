// The template part of measure.h.
#pragma once

#include <functional>

#include "allocount.h"

namespace vxbench {

template <typename Count>
Window measure(Count frames, std::chrono::milliseconds length, bool pump, std::chrono::milliseconds warmUp)
{
    Window w;
    if (pump) {
        // A stream that outruns the event loop would stretch a window timed on
        // this thread without bound: another thread times it, this one delivers.
        pumpWhile([&] { w = measure(frames, length, false, warmUp); });
        return w;
    }
    pass(warmUp, false);
    const uint64_t frames0 = frames();
    const uint64_t start = steadyNs();
    const double cpu0 = processCpuSeconds();
    {
        AllocationWindow allocations;
        pass(length, false);
        w.frames = frames() - frames0;
        w.allocations = allocations.count();
    }
    w.seconds = (steadyNs() - start) * 1e-9;
    w.cpuSeconds = processCpuSeconds() - cpu0;
    return w;
}

}  // namespace vxbench
