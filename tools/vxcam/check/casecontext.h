// What a case has to work with inside its own process: the options, the
// platform, the loaded module, the protocol back to the check (each step
// before it is taken, so a hang names its step), and cameras that are taken
// down after the verdict.
#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <vector>

#include "checkoptions.h"
#include "framewatch.h"
#include "moduleloading.h"
#include "platform.h"
#include "verdict.h"

namespace vxcam::check {

// Thrown inside a case (never through the module) to end it with a verdict.
struct CaseEnd {
    Verdict verdict;
};
[[noreturn]] void failCase(const QString& detail);
[[noreturn]] void skipCase(const QString& detail);
inline void require(bool condition, const QString& detail)
{
    if (!condition)
        failCase(detail);
}

class CaseContext;

// One camera as a case holds it: the option record and the frame callback it
// owns as a host does, and the object Camera_Create returned.
class Rig
{
public:
    // sendFrame: the option record's bSendFrame.
    Rig(CaseContext& context, bool testMode, bool sendFrame = true);
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    ICameraObject* operator->() const { return m_camera; }
    ICameraObject* camera() const { return m_camera; }
    FrameWatch& frames() { return m_frames; }
    VX_CAMERA_OPTION& option() { return m_option; }

    // Each fails the case, saying what was seen, when the contract is not kept.
    void open(const QString& label = QString());
    void close(const QString& label = QString());
    void start(const QString& label = QString());
    void stop(const QString& label = QString());
    // Waits until `count` more frames than `since` have come.
    void awaitFrames(int since, int count, const QString& label);
    // No frame may come for a while after `label` returned.
    void expectQuiet(const QString& label);
    // Camera_Delete, once; later calls do nothing.
    void destroy(const QString& label = QString());
    // Camera_Delete on a thread of its own while this one runs its events.
    // False when it did not return within the frame wait: the thread is left
    // behind and the case's process ends without waiting for it.
    bool destroyElsewhere(const QString& label);
    bool destroyed() const { return m_camera == nullptr; }

private:
    QString where(const QString& call, const QString& label) const;

    CaseContext& m_context;
    VX_CAMERA_OPTION m_option{};
    FrameWatch m_frames;
    ICameraObject* m_camera = nullptr;
};

class CaseContext
{
public:
    CaseContext(const CheckOptions& options, Platform& platform, const vxhost::Module& module);
    ~CaseContext();

    const CheckOptions& options() const { return m_options; }
    Platform& platform() { return m_platform; }
    const vxhost::Module& module() const { return m_module; }
    int board() const { return m_options.common.board; }

    // Tells the check what is about to be done.
    void step(const QString& what) const;
    // A new camera, taken down after the verdict if the case does not.
    Rig& camera(bool testMode, bool sendFrame = true);
    Rig& camera() { return camera(m_options.testMode); }
    // Deletes the cameras still there (after the verdict is out).
    void teardown();
    // A thread of the case is stuck inside the module: the process must not wait for it.
    void abandonThread() { m_abandoned = true; }
    bool abandoned() const { return m_abandoned; }

    // How long a frame may take to come, and how long the case watches for
    // frames that must not come.
    std::chrono::milliseconds frameWait() const;
    std::chrono::milliseconds quietPeriod() const { return std::chrono::milliseconds(300); }
    // "640x480, 8 bits" of the board as the camera's open found it.
    QString geometryOf(const ICameraObject* camera) const;

private:
    const CheckOptions& m_options;
    Platform& m_platform;
    const vxhost::Module& m_module;
    std::vector<std::unique_ptr<Rig>> m_rigs;
    bool m_abandoned = false;
};

// Runs one case in this process and prints its protocol; the process's exit code.
int runCaseHere(const CheckOptions& options);

}  // namespace vxcam::check
