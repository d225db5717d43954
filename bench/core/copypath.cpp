// The copying back-end as a host drives it, and memcpy at its best.
#include "copypath.h"

#include <QCoreApplication>

#include <cstring>
#include <memory>
#include <new>

#include "camerabitflowci.h"
#include "fgsim/control.h"

namespace vxbench {

CopyCamera::CopyCamera(int board) : m_board(board), m_option(makeOption(board))
{
    m_camera.reset(new CCameraBitflowCi(&m_option, &counter));
}

bool CopyCamera::start()
{
    m_running = m_camera->IOpenCamera() == 1 && m_camera->IStartCamera() == 1;
    return m_running;
}

void CopyCamera::stop()
{
    m_camera->IStopCamera();
    m_camera->ICloseCamera();
    m_running = false;
}

void CopyCamera::halt()
{
    m_camera->IStopCamera();
}

bool CopyCamera::resume()
{
    m_running = m_camera->IStartCamera() == 1;
    return m_running;
}

CopyCamera::~CopyCamera()
{
    stop();
    m_camera.reset();
    // What the driver posted for this camera went with it; anything else waiting runs now.
    QCoreApplication::processEvents();
}

uint64_t CopyCamera::copies() const
{
    return fgsim::counters(m_board).delivered;
}

Window memcpyWindow(int64_t bytes, std::chrono::milliseconds length)
{
    // Page-aligned, as the back-end's buffers are: memcpy at its best.
    struct Free {
        void operator()(unsigned char* p) const { ::operator delete[](p, std::align_val_t(4096)); }
    };
    auto page = [&] {
        return std::unique_ptr<unsigned char[], Free>(
            static_cast<unsigned char*>(::operator new[](size_t(bytes), std::align_val_t(4096))));
    };
    auto fromBuffer = page(), toBuffer = page();
    unsigned char* from = fromBuffer.get();
    unsigned char* to = toBuffer.get();
    std::memset(from, 1, size_t(bytes));
    std::memcpy(to, from, size_t(bytes));  // both touched before timing
    Window w;
    const uint64_t end = steadyNs() + uint64_t(std::chrono::nanoseconds(length).count());
    const uint64_t start = steadyNs();
    const double cpu0 = processCpuSeconds();
    while (steadyNs() < end) {
        std::memcpy(to, from, size_t(bytes));
        asm volatile("" : : "r"(to) : "memory");  // the copy is used
        ++w.frames;
    }
    w.seconds = (steadyNs() - start) * 1e-9;
    w.cpuSeconds = processCpuSeconds() - cpu0;
    return w;
}

}  // namespace vxbench
