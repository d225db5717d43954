// The copy-and-signal back-end driven as the plug-in's host would drive it, on
// the calling thread, which must run the Qt event loop for frames to arrive;
// and the yardstick of its copy, memcpy of the same frame size.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "camerabitflow.h"
#include "copystream.h"
#include "measure.h"
#include "plugin.h"

class CCameraBitflowCi;

namespace vxbench {

class CopyCamera : public CopyStream
{
public:
    explicit CopyCamera(int board);
    ~CopyCamera();  // stopped, closed, queued hand-overs dropped
    // Opens and starts; set up `counter` before.
    bool start();
    // Stops and closes; hand-overs still queued reach nobody afterwards.
    void stop();
    // Stops the acquisition only; as the contract allows, from any thread.
    void halt() override;
    // Starts it again after halt(), buffers kept.
    bool resume();
    bool running() const { return m_running; }
    // Frames the back-end copied: its own count where it keeps one, else the
    // frames the driver handed to its callback (the back-end of today copies
    // each one).
    uint64_t copies() const;
    static bool countsCopies();
    // Frames lost between two deliveries, where the back-end counts them.
    static bool countsLost();
    CopyCounts counts() const override;
    // Frame buffers of the back-end, from the bytes its open allocated.
    int64_t openBytes() const { return m_openBytes; }
    FrameCounter counter;

private:
    int m_board;
    VX_CAMERA_OPTION m_option;
    CameraPointer<CCameraBitflowCi> m_camera;
    bool m_running = false;
    int64_t m_openBytes = 0;
};

// Copies of `bytes` from one buffer to another for `length`; frames = copies.
Window memcpyWindow(int64_t bytes, std::chrono::milliseconds length);

}  // namespace vxbench
