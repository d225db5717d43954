// Models of the copy back-end's hand-over, built outside the module to choose
// its design, over fgsim's single-buffer acquisition (CiBoard): the driver's
// callback copies the frame into a buffer of the model's own, and a queued
// call to the owning thread (the one that constructs the model and runs the
// Qt event loop) hands the copy to the host's IOnNewFrame, under the model's
// camera lock. What the host relies on, every model keeps: it gets a copy,
// never the acquisition buffer, and the copy stays as it is for the call; the
// newest copy made; at most one hand-over queued; frames between two
// deliveries counted as lost; the close waits for a copy in flight (the
// driver's callback removal waits for the callback).
#pragma once

#include <QMutex>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>

#include "ciboard.h"
#include "copystream.h"
#include "plugin.h"

namespace vxbench {

enum class Design {
    Today,     // the module now: every frame copied under the lock into one buffer; a hand-over posted when none is queued
    Rotate,    // copy into a back buffer outside the lock, swap it with the newest under the lock; three buffers
    WhenIdle,  // copy only while no hand-over is pending, copy and post under the lock; one buffer
    Ahead,     // copy into the back buffer outside the lock only while no copied frame waits; two buffers
    PostFirst  // as WhenIdle, but the hand-over is posted before the copy: the owner's wake-up overlaps it
};

const char* designName(Design design);  // "today", "rotate", "idle", "ahead", "first"
const char* designText(Design design);  // what it does, in a few words
// Frame buffers of the design besides the acquisition buffer.
int designBuffers(Design design);

class HandOverModel : public CopyStream
{
public:
    // Opens board `board`; start() starts it. `host` is called on this thread.
    HandOverModel(Design design, int board, FrameCounter& host);
    // Closed first, then its buffers go; hand-overs still queued are dropped.
    ~HandOverModel() override;
    bool start();
    void halt() override;
    CopyCounts counts() const override;

private:
    static void onFrame(Bd board, uint32_t kind, void* user);
    void copyToday();
    void copyRotate();
    void copyWhenIdle(bool postFirst);
    void copyAhead();
    void copy(uint8_t* to);
    void post();
    void handOver();  // on the owning thread
    void deliver(const uint8_t* frame);
    static void bump(std::atomic<uint64_t>& n) { n.store(n.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

    Design m_design;
    FrameCounter& m_host;
    QObject m_context;  // lives on the owning thread: the queued calls go there
    QMutex m_lock;      // the camera's lock
    uint8_t* m_buffers[3] = {nullptr, nullptr, nullptr};
    // Which buffer is which. front: the host's (pFrameData); ready: the newest
    // copy not yet handed over; back: the one the driver copies into.
    int m_front = 0, m_ready = 1, m_back = 2;
    bool m_newReady = false;  // under the lock
    bool m_pending = false;   // a hand-over is queued; under the lock
    alignas(64) std::atomic<bool> m_waiting{false};  // idle: a hand-over is pending; ahead: the back buffer holds one
    std::atomic<bool> m_accepting{false};
    alignas(64) std::atomic<uint64_t> m_callbacks{0};
    std::atomic<uint64_t> m_copies{0};
    std::atomic<uint64_t> m_lost{0};  // counted on the driver's thread
    std::unique_ptr<CiBoard> m_board;
};

}  // namespace vxbench
