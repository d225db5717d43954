// The copy-and-signal back-end driven as the plug-in's host would drive it, on
// the calling thread, which must run the Qt event loop for frames to arrive;
// and the yardstick of its copy, memcpy of the same frame size.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "camerabitflow.h"
#include "measure.h"
#include "plugin.h"

class CCameraBitflowCi;

namespace vxbench {

class CopyCamera
{
public:
    explicit CopyCamera(int board);
    ~CopyCamera();  // stopped, closed, queued hand-overs dropped
    // Opens and starts; set up `counter` before.
    bool start();
    // Stops and closes; hand-overs still queued reach nobody afterwards.
    void stop();
    // Stops the acquisition only; as the contract allows, from any thread.
    void halt();
    // Starts it again after halt(), buffers kept.
    bool resume();
    bool running() const { return m_running; }
    // Frames the driver handed to the back-end's callback, each one copied.
    uint64_t copies() const;
    FrameCounter counter;

private:
    int m_board;
    VX_CAMERA_OPTION m_option;
    CameraPointer<CCameraBitflowCi> m_camera;
    bool m_running = false;
};

// Copies of `bytes` from one buffer to another for `length`; frames = copies.
Window memcpyWindow(int64_t bytes, std::chrono::milliseconds length);

}  // namespace vxbench
