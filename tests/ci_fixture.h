// Shared by the ci_* suites: a host callback that records what it saw, and a
// fixture with one copy-and-signal camera on simulated board 0.
#pragma once

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camerabitflowci.h"
#include "camerabitflowci_texts.h"
#include "fgsim/control.h"
#include "logcapture.h"
#include "watchdog.h"

namespace citest {

constexpr int kBoard = 0;

// Records every IOnNewFrame: how many, on which thread, and whatever `inspect`
// wants to look at while the frame is valid.
class RecordingHost : public IPoolCallback
{
public:
    void IOnNewFrame(ICameraObject* pCamera) override
    {
        thread.store(QThread::currentThread());
        if (inspect)
            inspect(pCamera);
        calls.fetch_add(1);
    }

    std::atomic<int> calls{0};
    std::atomic<QThread*> thread{nullptr};
    std::function<void(ICameraObject*)> inspect;
};

// The command number of every CiAqCommand the driver saw, in order.
inline std::vector<int> aqCommands()
{
    std::vector<int> out;
    for (const auto& call : fgsim::journal())
        if (call.name == "CiAqCommand")
            out.push_back(std::stoi(call.args));
    return out;
}

inline int indexOf(const std::vector<std::string>& names, const std::string& name, size_t from = 0)
{
    for (size_t i = from; i < names.size(); ++i)
        if (names[i] == name)
            return static_cast<int>(i);
    return -1;
}

inline int lastIndexOf(const std::vector<std::string>& names, const std::string& name)
{
    for (size_t i = names.size(); i-- > 0;)
        if (names[i] == name)
            return static_cast<int>(i);
    return -1;
}

// A whole log line as the back-end writes it, from its text table: message
// text, then the quoted name.
inline QString textLine(const char* text, const char* function, const char* name = "ci0")
{
    return QStringLiteral("%1 \"%2\"  -  %3").arg(QString::fromLatin1(text), name, function);
}

// A frame line: the quoted name first.
inline QString frameLine(const char* text, const char* function = citext::kGetFrame, const char* name = "ci0")
{
    return QStringLiteral("\"%1\" %2  -  %3").arg(name, QString::fromLatin1(text), function);
}

// The sequence number a normal frame carries (0 for a frame without a stamp).
inline uint32_t stampOf(const unsigned char* frame, size_t bytes = fgsim::kStampBytes)
{
    fgsim::FrameStamp stamp;
    return fgsim::decodeStamp(frame, bytes, &stamp) ? stamp.sequence : 0;
}

// The normal 8-bit image: the stamp, then sample (x + y + sequence) mod 256.
inline ::testing::AssertionResult intactGradient(const ICameraObject& cam)
{
    const unsigned char* frame = cam.pFrameData;
    const uint32_t sequence = stampOf(frame);
    for (int i = 12; i < cam.nImageSize; ++i) {
        const int x = i % cam.nWidth;
        const int y = i / cam.nWidth;
        const unsigned expected = (static_cast<unsigned>(x + y) + sequence) % 256u;
        if (frame[i] != expected)
            return ::testing::AssertionFailure() << "frame " << sequence << " byte " << i << " is " << int(frame[i])
                                                 << ", not " << expected;
    }
    return ::testing::AssertionSuccess();
}

class CiCameraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fgsim::reset();
        configure("width=32 height=8 bits=8 fps=manual");
        option.strCameraName = QStringLiteral("ci0");
        option.nPixelFormat = 1;
        option.nBoardType = 0;
        option.nBoardNumber = kBoard;
        option.nBytesPerPixel = 1;
        option.bSendFrame = true;
    }

    void TearDown() override { camera.reset(); }

    void configure(const std::string& text)
    {
        std::string error;
        ASSERT_TRUE(fgsim::configure(text, &error)) << error;
    }

    CCameraBitflowCi& make()
    {
        camera.reset(new CCameraBitflowCi(&option, &host));
        return *camera;
    }

    CCameraBitflowCi& open()
    {
        make();
        EXPECT_EQ(1, camera->IOpenCamera());
        return *camera;
    }

    // One frame from the board, then the queued hand-over run on this thread;
    // `handled` says when onGetFrame has seen it.
    void frame(const std::function<bool()>& handled)
    {
        fgsim::requestFrames(kBoard, 1);
        ASSERT_TRUE(fgsim::waitFrames(kBoard));
        ASSERT_TRUE(vxtest::processEventsUntil(handled));
    }

    VX_CAMERA_OPTION option{};
    RecordingHost host;
    CameraPointer<CCameraBitflowCi> camera;
};

}  // namespace citest
