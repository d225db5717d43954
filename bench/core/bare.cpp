// The bare consumer: the module's board set-up and nothing of its frame path.
#include "bare.h"

namespace vxbench {

// Opens a board, gives it buffers and a callback and starts it, all in the constructor; the
// destructor undoes this in reverse.
BareBoard::BareBoard(int number) : BareBoard(number, &BareBoard::onFrame, this) {}

BareBoard::BareBoard(int number, BiCallBackProc callback, void* user)
{
    if (BiBrdOpen(0, uint32_t(number), &m_board) != BI_OK) {
        // Null tells the destructor that there is nothing to stop or free.
        m_board = nullptr;
        return;
    }
    // The chain ends at the first step that fails; the board then stays open, not running, until
    // the destructor closes it.
    m_running = BiBufferAllocCam(m_board, &m_array, 16) == BI_OK && BiCircAqSetup(m_board, &m_array, 3, 4) == BI_OK
                && BiCallBackAdd(m_board, &m_array, callback, user) == BI_OK
                && BiCirControl(m_board, &m_array, BI_CIR_START, BI_ASYNC) == BI_OK;
}

BareBoard::~BareBoard()
{
    if (m_board == nullptr)
        return;
    BiCirControl(m_board, &m_array, BI_CIR_STOP, BI_ASYNC);
    BiCallBackRemove(m_board, &m_array);
    BiCircCleanUp(m_board, &m_array);
    BiBufferFree(m_board, &m_array);
    BiBrdClose(m_board);
}

void BareBoard::onFrame(Bd board, BIBA* array, BiCirHandle entry, void* user)
{
    static_cast<BareBoard*>(user)->m_frames.fetch_add(1, std::memory_order_relaxed);
    BiCirStatusSet(board, array, entry, 0);
}

}  // namespace vxbench
