// vxcamera.simulator: the simulated driver through the host library's seam,
// for scripts and the package's own tests (settings, hand-paced frames,
// counters). Present only where fgsim is the platform.
#pragma once

#include <pybind11/pybind11.h>

namespace vxpy {

void bindSimulator(pybind11::module_& m);

}  // namespace vxpy
