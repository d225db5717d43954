// The check's frame callback.
#include "framewatch.h"

#include <QEventLoop>

#include <algorithm>
#include <cstring>

namespace vxcam::check {

namespace {

// Reads all `size` bytes, eight at a time where it can.
uint64_t sumOf(const unsigned char* data, size_t size)
{
    uint64_t sum = 0;
    size_t i = 0;
    // For 13 bytes this takes one word, and the loop below adds the other five singly. The copy
    // through memcpy allows data at any alignment, and the unsigned sum may wrap.
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        sum += word;
    }
    for (; i < size; ++i)
        sum += data[i];
    return sum;
}

// A very long run keeps its first frames only; counts stay exact.
constexpr size_t kKeptFrames = 1000000;

}  // namespace

void FrameWatch::setCamera(ICameraObject* camera)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_camera = camera;
}

// Takes effect with the next callback; one that has already copied the old action still runs it.
// An empty function turns the action off.
void FrameWatch::setAction(std::function<void(ICameraObject*, int)> action)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_action = std::move(action);
}

void FrameWatch::IOnNewFrame(ICameraObject* camera)
{
    SeenFrame seen;
    // Taken before the lock and before the pixels are read, so neither delays the time that
    // paceOf() works with.
    seen.at = Clock::now();
    std::function<void(ICameraObject*, int)> action;
    int index = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        seen.ownCamera = camera != nullptr && camera == m_camera;
        // Copied so that it can run after the lock is released. The mutex is not recursive, and an
        // action that called count() or setAction() under it would block itself.
        action = m_action;
        index = static_cast<int>(m_frames.size());
    }
    if (camera != nullptr) {
        seen.width = camera->nWidth;
        seen.height = camera->nHeight;
        seen.bits = camera->nBitsPerPixel;
        seen.imageSize = camera->nImageSize;
        seen.pixelFormat = camera->nPixelFormat;
        seen.frameCount = camera->nFrameCount;
        seen.hasData = camera->pFrameData != nullptr;
        // Never more than the geometry says, so a wrong size is reported, not read past.
        const int64_t geometry = int64_t(seen.width) * seen.height * ((seen.bits + 7) / 8);
        // For 640 x 480 at 12 bits the geometry is 640 * 480 * 2 = 614400, so an nImageSize of
        // 700000 still reads 614400 bytes. A zero or negative size reads none, and the frame is
        // noted without stamp or sum.
        const int64_t readable = std::min<int64_t>(seen.imageSize, geometry);
        if (seen.hasData && readable > 0) {
            const unsigned char* data = camera->pFrameData;
            std::memcpy(seen.first, data, static_cast<size_t>(std::min<int64_t>(readable, sizeof seen.first)));
            seen.sum = sumOf(data, static_cast<size_t>(readable));
            seen.stamped = m_platform.stamp(data, static_cast<size_t>(readable), &seen.stamp);
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_frames.size() < kKeptFrames)
            m_frames.push_back(seen);
        else
            m_frames.back() = seen;
    }
    m_arrived.notify_all();
    // Comes after the frame is stored, so an action that asks count() finds its own frame
    // included.
    if (action)
        action(camera, index);
}

int FrameWatch::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_frames.size());
}

// Gives a copy, which the caller can walk while further frames arrive. A negative start means the
// beginning, and one past the end gives an empty list.
std::vector<SeenFrame> FrameWatch::frames(int from) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (from >= static_cast<int>(m_frames.size()))
        return {};
    return std::vector<SeenFrame>(m_frames.begin() + std::max(from, 0), m_frames.end());
}

bool FrameWatch::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    // An event loop object gives any thread its dispatcher: the copying
    // back-end's frames and the module's reconnect are queued calls to here.
    QEventLoop loop;
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        loop.processEvents(QEventLoop::AllEvents);
        // Called without the lock, since conditions such as the one in waitCount() take it
        // themselves. It is tested before the deadline, so even a limit of zero runs the events
        // and tests once.
        if (done())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::unique_lock<std::mutex> lock(m_mutex);
        // Short slices, because a queued event does not signal m_arrived: the loop has to come
        // back to processEvents() by itself. A notification missed between the test and the wait
        // costs 2 ms at most.
        m_arrived.wait_for(lock, std::chrono::milliseconds(2));
    }
}

// The count is the total since the watch was made; to wait for five more frames, pass count() + 5.
bool FrameWatch::waitCount(int count, std::chrono::milliseconds limit)
{
    return waitUntil([this, count] { return this->count() >= count; }, limit);
}

int FrameWatch::watch(std::chrono::milliseconds period)
{
    const int before = count();
    // A condition that never holds makes the wait last the whole period, with events running
    // throughout.
    waitUntil([] { return false; }, period);
    return count() - before;
}

}  // namespace vxcam::check
