// The package's C++ failures, each raised in Python as its own exception:
// Error as vxcamera.Error, Timeout as vxcamera.TimeoutError.
#pragma once

#include <stdexcept>
#include <string>

namespace vxpy {

struct Error : std::runtime_error {
    explicit Error(const std::string& what) : std::runtime_error(what) {}
};

struct Timeout : Error {
    explicit Timeout(const std::string& what) : Error(what) {}
};

}  // namespace vxpy
