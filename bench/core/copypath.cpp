// The copying back-end as a host drives it, and memcpy at its best.
#include "copypath.h"

#include <QCoreApplication>

#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "camerabitflowci.h"
#include "fgsim/control.h"

namespace vxbench {
namespace {

// The back-end's own counts, where it keeps them: copiesMade() and
// framesLost(), readable from any thread while frames arrive.
template <typename T, typename = void>
struct HasCopiesMade : std::false_type {};
// Chosen only when copiesMade() can be called on a const T and converts to uint64_t; otherwise the
// substitution fails quietly and the primary template's false stands.
template <typename T>
struct HasCopiesMade<T, std::void_t<decltype(uint64_t(std::declval<const T&>().copiesMade()))>> : std::true_type {};
template <typename T, typename = void>
struct HasFramesLost : std::false_type {};
template <typename T>
struct HasFramesLost<T, std::void_t<decltype(uint64_t(std::declval<const T&>().framesLost()))>> : std::true_type {};

template <typename T>
uint64_t copiesMade(const T& camera, int board)
{
    // The branch not taken is discarded at compile time, so a back-end without copiesMade() still
    // compiles here.
    if constexpr (HasCopiesMade<T>::value)
        return camera.copiesMade();
    (void)camera;
    return fgsim::counters(board).delivered;
}

template <typename T>
uint64_t framesLost(const T& camera)
{
    if constexpr (HasFramesLost<T>::value)
        return camera.framesLost();
    (void)camera;
    // Zero here means "not counted", not "none lost"; countsLost() tells the two apart.
    return 0;
}

}  // namespace

CopyCamera::CopyCamera(int board) : m_board(board), m_option(makeOption(board))
{
    m_camera.reset(new CCameraBitflowCi(&m_option, &counter));
}

bool CopyCamera::start()
{
    {
        // The window closes before IStartCamera(), so m_openBytes covers what opening allocates
        // and nothing from starting.
        AllocationWindow open;
        m_running = m_camera->IOpenCamera() == 1;
        m_openBytes = int64_t(open.bytes());
    }
    // A failed open leaves m_running false, and the start is then skipped.
    m_running = m_running && m_camera->IStartCamera() == 1;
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
    // m_running is left alone: it is a plain bool, and halt() may be called from a thread other
    // than the owner's. running() therefore keeps its value across a halt.
    m_camera->IStopCamera();
}

bool CopyCamera::resume()
{
    m_running = m_camera->IStartCamera() == 1;
    return m_running;
}

CopyCamera::~CopyCamera()
{
    // The caller may have stopped the camera already, so the back-end's stop and close calls can
    // run twice.
    stop();
    m_camera.reset();
    // What the driver posted for this camera went with it; anything else waiting runs now.
    QCoreApplication::processEvents();
}

uint64_t CopyCamera::copies() const
{
    return copiesMade(*m_camera, m_board);
}

bool CopyCamera::countsCopies()
{
    return HasCopiesMade<CCameraBitflowCi>::value;
}

bool CopyCamera::countsLost()
{
    return HasFramesLost<CCameraBitflowCi>::value;
}

CopyCounts CopyCamera::counts() const
{
    CopyCounts c;
    c.delivered = counter.frames();
    c.distinct = counter.distinct();
    c.gaps = counter.gaps();
    // These are running totals read one after another while frames may arrive, not one snapshot; a
    // round is the difference of two readings.
    c.callbacks = fgsim::counters(m_board).delivered;
    c.copies = copies();
    c.lost = framesLost(*m_camera);
    return c;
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
    // The clock is checked between copies, so the last copy runs past the deadline and the real
    // elapsed time is reported. With copies of 3 ms and a length of 10 ms, copies start at 0, 3, 6
    // and 9 ms, giving 4 frames in 12 ms.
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
