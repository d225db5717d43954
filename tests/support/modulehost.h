// A test host as a real one is built: it knows only the contract, loads the
// plug-in with QLibrary and receives frames through its IPoolCallback.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "vxcamera/icameraobject.h"
#include "vxcamera/moduleloader.h"

namespace vxtest {

// The plug-in, loaded once per process.
class Module
{
public:
    static Module& instance();
    bool loaded() const { return create != nullptr && destroy != nullptr; }
    QString error() const { return m_loader.errorString(); }

    VxCameraCreateFn create = nullptr;
    VxCameraDeleteFn destroy = nullptr;

private:
    Module();
    vxcamera::ModuleLoader m_loader;
};

// What IOnNewFrame saw of one frame.
struct SeenFrame {
    bool inCallback = false;
    const unsigned char* data = nullptr;
    uint32_t frameCount = 0;
    bool stamped = false;         // a normal frame, with the driver's stamp
    uint32_t sequence = 0;        // the stamp's sequence number (0 for test patterns)
    unsigned char first[6] = {};  // the first bytes
    int32_t width = 0, height = 0, imageSize = 0, bits = 0;
};

class FrameRecorder : public IPoolCallback
{
public:
    void IOnNewFrame(ICameraObject* pCamera) override;

    // Runs inside IOnNewFrame (on the driver's thread) after the frame is recorded.
    std::function<void(ICameraObject*)> onFrame;

    std::vector<SeenFrame> frames() const;
    int count() const { return m_count.load(); }

private:
    mutable std::mutex m_mutex;
    std::vector<SeenFrame> m_frames;
    std::atomic<int> m_count{0};
};

// An option record as a host fills it: zeroed, then the fields the module reads.
struct Options {
    VX_CAMERA_OPTION record{};
    explicit Options(int board = 0, bool testMode = false, const QString& name = QStringLiteral("cam"));
};

// Camera_Create / Camera_Delete with the record and the recorder it needs.
class HostCamera
{
public:
    explicit HostCamera(int board = 0, bool testMode = false, const QString& name = QStringLiteral("cam"));
    ~HostCamera();
    ICameraObject* operator->() { return camera; }
    void destroy();

    Options options;
    FrameRecorder recorder;
    ICameraObject* camera = nullptr;
};

}  // namespace vxtest
