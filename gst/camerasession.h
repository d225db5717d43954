// vxcamsrc: one camera from the element's start to its stop, driven through
// the contract on its owner thread.
#pragma once

#include <memory>
#include <string>

#include "vxcamera/icameraobject.h"

namespace vxcamera {
class ModuleLoader;
}

namespace vxgst {

class ModuleLog;
class OwnerThread;

struct CameraSettings {
    std::string module;      // the file; empty: VXCAM_MODULE, then beside the plugin
    int board = 0;
    std::string name;        // the camera's name in the module's log lines
    bool testMode = false;
    int triggerMode = 1;     // the mode the next start applies
    int bytesPerPixel = 0;   // the option record's field; 0: from the camera's depth
};

struct CameraGeometry {
    int width = 0;
    int height = 0;
    int bits = 0;
    int imageSize = 0;
};

// Every call runs on the owner thread and returns when the module has
// answered. Failures come back as one line for the bus, the module's last
// warning in *detail.
class CameraSession
{
public:
    explicit CameraSession(ModuleLog& log);
    // Takes the camera down (close()) if it is still up.
    ~CameraSession();
    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

    // Starts the owner thread, loads the module, creates the camera with
    // `callback` and opens it.
    bool open(const CameraSettings& settings, IPoolCallback* callback, CameraGeometry* geometry,
              std::string* error, std::string* detail);
    bool start(int triggerMode, std::string* error, std::string* detail);
    void stop();
    // Stops, closes and deletes the camera; then the owner thread ends.
    void close();

    // The module file loaded (after open()).
    std::string modulePath() const { return m_modulePath; }

private:
    bool loadModule(const std::string& given, std::string* error);
    std::string boardText() const;

    ModuleLog& m_log;
    std::unique_ptr<OwnerThread> m_owner;
    std::unique_ptr<vxcamera::ModuleLoader> m_loader;  // a QObject of the owner thread's
    VX_CAMERA_OPTION m_option{};
    ICameraObject* m_camera = nullptr;
    std::string m_modulePath;
};

}  // namespace vxgst
