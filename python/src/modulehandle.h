// A camera module loaded through the contract's loader, on the owner thread.
// Loaded modules stay loaded for the life of the process, as a host keeps its
// plug-ins: a camera's code must not go while the driver may still call it.
#pragma once

#include <string>
#include <vector>

#include "vxcamera/icameraobject.h"

namespace vxpy {

struct ModuleHandle {
    std::string path;     // the loaded file, absolute
    std::string version;  // the version line the module logs at Camera_Create; empty when it logs none
    VxCameraCreateFn create = nullptr;
    VxCameraDeleteFn destroy = nullptr;
};

// Where a module is looked for when none is named, after VXCAM_MODULE: the
// installed module relative to this extension, then the build tree's.
std::vector<std::string> defaultModulePaths();

// Loads `path` (empty: VXCAM_MODULE, then the default places); the same file
// twice gives the same handle. Throws Error with the loader's reason. Runs on
// the owner thread (call it there).
const ModuleHandle* loadModule(const std::string& path);

}  // namespace vxpy
