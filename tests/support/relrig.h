// Shared by the rel_* suites: one camera of either back-end as a host holds it,
// and the log lines both back-ends write. The circular-buffer back-end comes from
// the plug-in through Camera_Create, as a host gets it; the copy-and-signal
// back-end, which no export creates, is built from the core. Header only: it
// needs the core, which only the suites that include it link.
#pragma once

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "camerabitflowbi_texts.h"
#include "camerabitflowci.h"
#include "camerabitflowci_texts.h"
#include "fgsim/control.h"
#include "holdings.h"
#include "modulehost.h"
#include "watchdog.h"

namespace reltest {

enum class Backend { Bi, Ci };

inline const char* nameOf(Backend backend)
{
    return backend == Backend::Bi ? "Bi" : "Ci";
}

inline void PrintTo(Backend backend, std::ostream* out)
{
    *out << nameOf(backend);
}

inline void configure(const std::string& text)
{
    std::string error;
    ASSERT_TRUE(fgsim::configure(text, &error)) << error;
}

// One debug line per frame is noise in runs of thousands of frames.
inline void quietDebugLines()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

// The hand-overs that the copy-and-signal back-end queued for this thread run
// now (and a queued reconnect of the other one), and an object that another
// thread deleted while a queued call was on its way is freed; nothing else is
// waited for.
inline void runQueuedCalls()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class Rig
{
public:
    explicit Rig(Backend which, int board = 0, bool testMode = false) : backend(which), options(board, testMode)
    {
        create();
    }
    ~Rig() { destroy(); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    ICameraObject* operator->() const { return camera; }

    void create()
    {
        if (backend == Backend::Bi)
            camera = vxtest::Module::instance().create(&options.record, &recorder);
        else
            camera = new CCameraBitflowCi(&options.record, &recorder);
    }

    // Camera_Delete for the plug-in's object; the same end for the other, which
    // no export deletes.
    void destroy()
    {
        if (camera == nullptr)
            return;
        ICameraObject* gone = camera;
        camera = nullptr;
        if (backend == Backend::Bi)
            vxtest::Module::instance().destroy(gone);
        else
            static_cast<CCameraBitflow*>(gone)->Destroy();
    }

    // Asks the board for n frames and waits until the driver has handed them all
    // out; then, unless told not to, lets the hand-overs queued for this thread
    // reach the host (and a queued reconnect run).
    ::testing::AssertionResult pump(int n, bool runQueued = true)
    {
        fgsim::requestFrames(board(), n);
        if (!fgsim::waitFrames(board()))
            return ::testing::AssertionFailure() << n << " frames asked for were neither delivered nor lost";
        if (runQueued)
            runQueuedCalls();
        return ::testing::AssertionSuccess();
    }

    int board() const { return options.record.nBoardNumber; }

    Backend backend;
    vxtest::Options options;
    vxtest::FrameRecorder recorder;
    ICameraObject* camera = nullptr;
};

// Camera_Delete of a rig's camera on a thread of its own, as a second host
// thread would call it.
class DeleteOnAnotherThread
{
public:
    explicit DeleteOnAnotherThread(Rig& rig)
        : m_thread([this, &rig] {
              m_task = vxtest::currentTaskId();
              rig.destroy();
              m_returned = true;
          })
    {
        while (m_task.load() == 0)
            std::this_thread::yield();
    }
    ~DeleteOnAnotherThread() { join(); }
    DeleteOnAnotherThread(const DeleteOnAnotherThread&) = delete;
    DeleteOnAnotherThread& operator=(const DeleteOnAnotherThread&) = delete;

    // Waits until the delete sleeps in the module or has returned; true when
    // it returned without waiting for anything.
    bool returnedWithoutWaiting()
    {
        while (!m_returned.load() && !vxtest::waitTaskAsleep(m_task, std::chrono::milliseconds(10))) {
        }
        return m_returned.load();
    }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<int> m_task{0};
    std::atomic<bool> m_returned{false};
    std::thread m_thread;
};

// A whole log line as each back-end writes it, from its text table: the
// circular-buffer one names the camera first, the other one names it after the
// text, except on its frame path.
inline QString biLine(const char* text, const char* function, const char* name = "cam")
{
    return QStringLiteral("\"%1\" %2  -  %3")
        .arg(QString::fromLatin1(name), QString::fromLatin1(text), QString::fromLatin1(function));
}

inline QString ciLine(const char* text, const char* function, const char* name = "cam")
{
    return QStringLiteral("%1 \"%2\"  -  %3")
        .arg(QString::fromLatin1(text), QString::fromLatin1(name), QString::fromLatin1(function));
}

inline QString ciFrameLine(const char* text, const char* name = "cam")
{
    return biLine(text, citext::kGetFrame, name);
}

// A host round trip on the camera's serial line: writes `text`, returns the reply
// ("" with the status when the record failed).
inline std::string serialRoundTrip(ICameraObject* camera, const char* text, int* status = nullptr)
{
    SerialCommand command;
    std::memset(&command, 0, sizeof command);
    command.nCode = SerialCmdText;
    std::strncpy(command.szText, text, sizeof command.szText - 1);
    camera->ISerialCommand(&command);
    if (status != nullptr)
        *status = command.nResult;
    return command.nResult == 0 ? std::string(command.szText) : std::string();
}

// Waits for a condition without running this thread's events (so that queued
// hand-overs stay queued); false when the limit passes first.
inline bool waitWithoutEvents(const std::function<bool()>& done,
                              std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return done();
        std::this_thread::yield();
    }
    return true;
}

// Runs one contract call under the watchdog, so that a hang fails the test.
template <class Call>
void guarded(const char* what, Call&& call)
{
    vxtest::runWithWatchdog(what, [&] { call(); }, std::chrono::seconds(10));
}

}  // namespace reltest
