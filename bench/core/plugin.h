// The plug-in as a host drives it: loaded with QLibrary, one option record and
// one frame callback per camera. The callback counts, and on request records
// latency and checks the stamps' sequence.
#pragma once

#include <QLibrary>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

#include "latency.h"
#include "vxcamera/icameraobject.h"

namespace vxbench {

// What a host's IOnNewFrame learns from the frames it is given.
class FrameCounter : public IPoolCallback
{
public:
    void IOnNewFrame(ICameraObject* pCamera) override { see(pCamera->pFrameData); }
    void see(const unsigned char* frame);
    uint64_t frames() const { return m_frames.load(std::memory_order_relaxed); }

    LatencyRecorder* latency = nullptr;  // set before the stream starts
    bool checkSequence = false;
    // Written by the delivering thread only; any thread may read them while
    // frames arrive.
    uint64_t gaps() const { return m_gaps.load(std::memory_order_relaxed); }        // frames missing between two seen ones
    uint64_t repeats() const { return m_repeats.load(std::memory_order_relaxed); }  // a frame seen again (the copy path shows the newest)
    uint64_t distinct() const { return frames() - repeats(); }
    uint64_t firstSequence() const { return m_first.load(std::memory_order_relaxed); }
    uint64_t lastSequence() const { return m_last.load(std::memory_order_relaxed); }

private:
    static void bump(std::atomic<uint64_t>& n, uint64_t by = 1)
    {
        n.store(n.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
    }
    void countFrame() { m_frames.fetch_add(1, std::memory_order_relaxed); }

    alignas(64) std::atomic<uint64_t> m_frames{0};
    std::atomic<uint64_t> m_gaps{0}, m_repeats{0}, m_first{0}, m_last{0};
    bool m_seenAny = false;
};

// An option record as a host fills it, for board `board`, test mode off.
VX_CAMERA_OPTION makeOption(int board);

class Plugin
{
public:
    // Loads the module at `path`; error() says why when it did not.
    explicit Plugin(const QString& path);
    bool loaded() const { return m_create != nullptr && m_delete != nullptr; }
    QString error() const { return m_error; }
    ICameraObject* create(VX_CAMERA_OPTION* option, IPoolCallback* callback) const;
    void destroy(ICameraObject* camera) const;

private:
    QLibrary m_library;
    QString m_error;
    VxCameraCreateFn m_create = nullptr;
    VxCameraDeleteFn m_delete = nullptr;
};

// One camera of the plug-in, created on construction; stopped, closed and
// deleted on destruction. Set up `counter` before start().
class PluginCamera
{
public:
    PluginCamera(const Plugin& plugin, int board);
    ~PluginCamera();
    // Opens and starts; false when either failed.
    bool start();
    // Stops and closes: no frame reaches `counter` afterwards.
    void stop();
    // Stops the acquisition and starts it again; the camera stays open and
    // keeps its buffers.
    void pause();
    bool resume();
    bool running() const { return m_running; }
    FrameCounter counter;

private:
    const Plugin& m_plugin;
    VX_CAMERA_OPTION m_option;
    ICameraObject* m_camera = nullptr;
    bool m_running = false;
};

}  // namespace vxbench
