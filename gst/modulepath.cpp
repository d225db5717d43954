// vxcamsrc: the module's place, found from the plugin's own file.
#include "modulepath.h"

#include <dlfcn.h>

#include <cstdlib>

#include "moduleloading.h"
#include "vxcamera/moduleloader.h"

// The installed module's folder relative to the installed plugin's (the build
// sets it from the two install folders).
#ifndef VXGST_INSTALLED_MODULE_DIR
#define VXGST_INSTALLED_MODULE_DIR "../vxcamera"
#endif

namespace vxgst {

namespace {

std::string pluginDirectory()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&moduleCandidates), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    const std::string file = info.dli_fname;
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

}  // namespace

std::vector<std::string> moduleCandidates(const std::string& given, bool* named)
{
    *named = true;
    if (!given.empty())
        return {given};
    const char* environment = std::getenv(vxcamera::kModuleEnvironment);
    if (environment != nullptr && *environment != '\0')
        return {environment};
    *named = false;
    const std::string directory = pluginDirectory();
    if (directory.empty())
        return {};
    const std::string file = vxhost::moduleFileName().toStdString();
    return {directory + "/" VXGST_INSTALLED_MODULE_DIR "/" + file, directory + "/../" + file};
}

}  // namespace vxgst
