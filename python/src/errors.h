// The package's C++ failure, raised in Python as vxcamera.Error with the
// module's reason.
#pragma once

#include <stdexcept>
#include <string>

namespace vxpy {

struct Error : std::runtime_error {
    explicit Error(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace vxpy
