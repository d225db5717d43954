// The yardstick of the circular path: a consumer of the same simulated driver
// with nothing of the module in between. Its callback counts the frame (as the
// plug-in's host does) and hands the buffer straight back.
#pragma once

#include <atomic>
#include <cstdint>

#include "bfsdk/biapi.h"

namespace vxbench {

class BareBoard
{
public:
    // Opens board `number` with the module's buffer count and set-up, and starts it.
    explicit BareBoard(int number);
    // The same with `callback` and `user` in place of the counting callback;
    // the callback hands its buffer back itself.
    BareBoard(int number, BiCallBackProc callback, void* user);
    ~BareBoard();
    bool running() const { return m_running; }
    uint64_t frames() const { return m_frames.load(std::memory_order_relaxed); }

private:
    static void onFrame(Bd board, BIBA* array, BiCirHandle entry, void* user);

    Bd m_board = nullptr;
    BIBA m_array{};
    bool m_running = false;
    alignas(64) std::atomic<uint64_t> m_frames{0};
};

}  // namespace vxbench
