// The four hand-over designs, each in a few lines: what the driver's thread
// does with a frame, and what the owning thread does with the queued call.
#include "handover.h"

#include <QMutexLocker>

#include <cstring>

namespace vxbench {

const char* designName(Design d)
{
    switch (d) {
    case Design::Today: return "today";
    case Design::Rotate: return "rotate";
    case Design::WhenIdle: return "idle";
    case Design::Ahead: return "ahead";
    case Design::PostFirst: return "first";
    }
    return "?";
}

const char* designText(Design d)
{
    switch (d) {
    case Design::Today: return "every frame copied under the lock, one buffer (the module today)";
    case Design::Rotate: return "copy outside the lock, swap under it, three buffers";
    case Design::WhenIdle: return "copy only with no hand-over pending, under the lock, one buffer";
    case Design::Ahead: return "copy outside the lock while no copy waits, two buffers";
    case Design::PostFirst: return "as idle, the hand-over posted before the copy, one buffer";
    }
    return "?";
}

int designBuffers(Design d)
{
    switch (d) {
    case Design::Today: return 1;
    case Design::Rotate: return 3;
    case Design::WhenIdle: return 1;
    case Design::Ahead: return 2;
    case Design::PostFirst: return 1;
    }
    return 0;
}

HandOverModel::HandOverModel(Design design, int board, FrameCounter& host) : m_design(design), m_host(host)
{
    m_board = std::make_unique<CiBoard>(board, &HandOverModel::onFrame, this);
    for (int i = 0; i < designBuffers(design); ++i)
        m_buffers[i] = newPageBuffer(m_board->bytes());
    if (design == Design::Ahead)
        m_back = 1;
}

HandOverModel::~HandOverModel()
{
    halt();
    m_board.reset();  // no callback runs after this, so no copy
    for (uint8_t*& b : m_buffers)
        deletePageBuffer(b);
    // m_context goes last, and with it every hand-over still queued.
}

bool HandOverModel::start()
{
    m_accepting.store(true);
    return m_board->grab();
}

void HandOverModel::halt()
{
    m_accepting.store(false);
    m_board->halt();
}

CopyCounts HandOverModel::counts() const
{
    CopyCounts c;
    c.delivered = m_host.frames();
    c.distinct = m_host.distinct();
    c.gaps = m_host.gaps();
    c.copies = m_copies.load(std::memory_order_relaxed);
    c.callbacks = m_callbacks.load(std::memory_order_relaxed);
    c.lost = m_lost.load(std::memory_order_relaxed);
    return c;
}

void HandOverModel::onFrame(Bd, uint32_t, void* user)
{
    auto* model = static_cast<HandOverModel*>(user);
    bump(model->m_callbacks);
    switch (model->m_design) {
    case Design::Today: return model->copyToday();
    case Design::Rotate: return model->copyRotate();
    case Design::WhenIdle: return model->copyWhenIdle(false);
    case Design::Ahead: return model->copyAhead();
    case Design::PostFirst: return model->copyWhenIdle(true);
    }
}

void HandOverModel::copy(uint8_t* to)
{
    std::memcpy(to, m_board->frame(), size_t(m_board->bytes()));
    bump(m_copies);
}

void HandOverModel::post()
{
    postTo(&m_context, [this] { handOver(); });
}

// Every frame copied; a copy made while a hand-over is queued replaces one
// nobody saw.
void HandOverModel::copyToday()
{
    QMutexLocker locker(&m_lock);
    if (!m_accepting.load(std::memory_order_relaxed))
        return;
    copy(m_buffers[0]);
    if (m_pending) {
        bump(m_lost);
        return;
    }
    m_pending = true;
    post();
}

// The copy runs outside the lock into the back buffer, which only this
// thread touches; under the lock it becomes the newest, and the newest it
// replaces, never handed over, is lost.
void HandOverModel::copyRotate()
{
    if (!m_accepting.load(std::memory_order_acquire))
        return;
    copy(m_buffers[m_back]);
    QMutexLocker locker(&m_lock);
    std::swap(m_back, m_ready);
    if (m_newReady)
        bump(m_lost);
    m_newReady = true;
    if (!m_pending) {
        m_pending = true;
        post();
    }
}

// While a hand-over is pending the frame is not copied at all; the flag is
// read before the lock, so that the driver never waits for the host's call.
// With `postFirst` the hand-over goes out before the copy: the owner wakes
// while the frame is copied and then waits on the lock for the copy's end, so
// its wake-up and the copy overlap instead of adding up.
void HandOverModel::copyWhenIdle(bool postFirst)
{
    if (m_waiting.load(std::memory_order_acquire)) {
        bump(m_lost);
        return;
    }
    QMutexLocker locker(&m_lock);
    if (!m_accepting.load(std::memory_order_relaxed))
        return;
    m_waiting.store(true, std::memory_order_relaxed);
    if (postFirst)
        post();
    copy(m_buffers[0]);
    if (!postFirst)
        post();
}

// The back buffer is the driver's while nothing waits in it, and the owner's
// once a copy does: the copy runs outside the lock, during the host's call
// with the front buffer, and the next one only once the owner took this one.
void HandOverModel::copyAhead()
{
    if (!m_accepting.load(std::memory_order_acquire))
        return;
    if (m_waiting.load(std::memory_order_acquire)) {
        bump(m_lost);
        return;
    }
    copy(m_buffers[m_back]);
    m_waiting.store(true, std::memory_order_release);
    post();
}

void HandOverModel::handOver()
{
    QMutexLocker locker(&m_lock);
    switch (m_design) {
    case Design::Today:
        m_pending = false;
        deliver(m_buffers[0]);
        break;
    case Design::Rotate:
        m_pending = false;
        if (m_newReady) {
            std::swap(m_front, m_ready);
            m_newReady = false;
        }
        deliver(m_buffers[m_front]);
        break;
    case Design::WhenIdle:
    case Design::PostFirst:
        deliver(m_buffers[0]);
        m_waiting.store(false, std::memory_order_release);
        break;
    case Design::Ahead:
        if (m_waiting.load(std::memory_order_acquire)) {
            std::swap(m_front, m_back);
            m_waiting.store(false, std::memory_order_release);
        }
        deliver(m_buffers[m_front]);
        break;
    }
}

// The host's IOnNewFrame, with the camera's lock held.
void HandOverModel::deliver(const uint8_t* frame)
{
    if (m_accepting.load(std::memory_order_relaxed))
        m_host.see(frame);
}

}  // namespace vxbench
