// Loading a module and reading its version line.
#include "modulehandle.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

#include "errors.h"
#include "logbridge.h"
#include "modulelog.h"
#include "vxcamera/moduleloader.h"

namespace vxpy {

namespace {

// Finds a camera module, loads it and keeps it as a handle that stays valid for the rest of the
// process. loadModule gives the loader the path and the default places, then looks the file it
// settled on up in the table. A new file gets its version read through a short-lived camera before
// it enters the table. The table has no lock, so calls must stay on the owner thread.
struct Loaded {
    vxcamera::ModuleLoader loader;
    ModuleHandle handle;
};

// By absolute path; never unloaded.
std::map<std::string, std::unique_ptr<Loaded>>& loadedModules()
{
    // Made with new and not deleted, so no destructor unloads modules at process exit.
    static auto* modules = new std::map<std::string, std::unique_ptr<Loaded>>;
    return *modules;
}

std::string extensionDir()
{
    Dl_info info{};
    // The function's own address leads dladdr to the shared object that contains it.
    if (dladdr(reinterpret_cast<const void*>(&extensionDir), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath().toStdString();
}

// Camera_Create's warning that names the module, without its quotes.
std::string versionFrom(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        const QString text = QString::fromStdString(line);
        if (vxhost::readModuleLine(QtWarningMsg, text).version)
            return vxhost::moduleIdentity(text).toStdString();
    }
    return std::string();
}

// A camera made and deleted at once: the module makes no driver call then,
// and logs its version line.
std::string readVersion(const ModuleHandle& module)
{
    VX_CAMERA_OPTION option{};
    option.strCameraName = QStringLiteral("vxcamera-version");
    option.nPixelFormat = 1;
    LogCapture capture(LogDebug);
    ICameraObject* camera = module.create(&option, nullptr);
    // Copied before the delete, so lines logged by destroy cannot be taken for the version line.
    const std::vector<std::string> lines = capture.lines();
    module.destroy(camera);
    return versionFrom(lines);
}

}  // namespace

std::vector<std::string> defaultModulePaths()
{
    std::vector<std::string> paths;
    const std::string dir = extensionDir();
    if (!dir.empty())
        paths.push_back(QFileInfo(QString::fromStdString(dir + "/" VXCAM_PY_INSTALLED_MODULE)).absoluteFilePath()
                            .toStdString());
    paths.push_back(VXCAM_PY_BUILD_MODULE);
    return paths;
}

const ModuleHandle* loadModule(const std::string& path)
{
    // Comes before the load, so that the handler is in place when readVersion needs the module's
    // lines.
    logbridge::install();
    auto loaded = std::make_unique<Loaded>();
    QStringList more;
    for (const std::string& candidate : defaultModulePaths())
        more << QString::fromStdString(candidate);
    if (!loaded->loader.load(QString::fromStdString(path), more)) {
        std::string error = loaded->loader.errorString().toStdString();
        if (path.empty() && error.rfind("camera module not found", 0) == 0)
            error += "; name one with vxcamera.Module(path) or VXCAM_MODULE";
        throw Error(error);
    }
    const std::string file = loaded->loader.fileName().toStdString();
    auto& modules = loadedModules();
    auto found = modules.find(file);
    // The file is known: the new Loaded is dropped and the first handle returned, without another
    // version camera.
    if (found != modules.end())
        return &found->second->handle;
    loaded->handle.path = file;
    loaded->handle.create = loaded->loader.create();
    loaded->handle.destroy = loaded->loader.destroy();
    loaded->handle.version = readVersion(loaded->handle);
    // The pointer outlives the move below, because only the unique_ptr moves and not the Loaded it
    // owns.
    const ModuleHandle* handle = &loaded->handle;
    modules.emplace(file, std::move(loaded));
    return handle;
}

}  // namespace vxpy
