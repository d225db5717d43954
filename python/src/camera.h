// One camera: the option record the package owns, its IPoolCallback and the
// contract calls, each run on the owner thread (QtThread). Every method is
// called without the GIL (the bindings release it) unless it says otherwise;
// a failure throws Error with the module's own warning lines as its reason.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "delivery.h"
#include "modulehandle.h"
#include "vxcamera/icameraobject.h"

namespace vxpy {

struct CameraSettings {
    int board = 0;
    int boardType = 0;
    std::string name = "cam0";
    bool testMode = false;
    int triggerMode = 1;
    int bytesPerPixel = 1;  // 0: from the board's depth
};

struct Geometry {
    int width = 0;
    int height = 0;
    int bits = 0;
    int imageBytes = 0;
};

class Camera
{
public:
    Camera(const ModuleHandle* module, const CameraSettings& settings);
    // GIL held: deletes the camera if close() was not called.
    ~Camera();

    void open();
    // Pauses the on_frame calls (waiting up to `holdTimeout` for a held frame),
    // stops, closes and deletes the camera. Throws, leaving the camera as it
    // was, when a frame is still held after the wait.
    void close(std::chrono::milliseconds holdTimeout);
    void start(std::chrono::milliseconds holdTimeout);
    void stop(std::chrono::milliseconds holdTimeout);
    // The reply (at most what the module reads) and the line's status.
    std::pair<std::string, int> serial(const std::string& text, std::chrono::milliseconds holdTimeout);
    // Whether the module allows a frame now (it may also trigger one).
    bool snap(std::chrono::milliseconds holdTimeout);

    bool opened() const { return m_opened; }
    bool started() const { return m_started; }
    Geometry geometry() const { return m_geometry; }
    const CameraSettings& settings() const { return m_settings; }
    Delivery& delivery() { return m_owned->delivery; }

private:
    std::string who() const;  // "cam0 (board 0)"
    void requireOpen(const char* operation) const;
    void requireOutsideCallback(const char* operation) const;
    void waitForHeldFrame(const char* operation, std::chrono::milliseconds timeout);
    // No call into Python from the next frame on, for an operation that
    // waits for the camera's lock (the on_frame function holds it); throws
    // when a call is still in Python after `timeout`.
    void pauseOrThrow(const char* operation, std::chrono::milliseconds timeout);
    std::string heldText() const;
    void takeDown();  // owner thread

    const ModuleHandle* m_module;
    const CameraSettings m_settings;
    // What the module keeps the address of while the camera lives. A camera
    // that could not be deleted (its frame held at interpreter exit) keeps
    // them for the rest of the process rather than leave the module pointing
    // at freed memory.
    struct Owned {
        VX_CAMERA_OPTION option{};
        Delivery delivery;
    };
    std::unique_ptr<Owned> m_owned = std::make_unique<Owned>();
    VX_CAMERA_OPTION& m_option = m_owned->option;
    Delivery& m_delivery = m_owned->delivery;
    ICameraObject* m_camera = nullptr;
    std::atomic<bool> m_opened{false};
    std::atomic<bool> m_started{false};
    Geometry m_geometry;
};

}  // namespace vxpy
