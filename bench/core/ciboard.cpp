// The single-buffer acquisition of the copy models.
#include "ciboard.h"

#include <cstring>
#include <new>

namespace vxbench {

uint8_t* newPageBuffer(int64_t bytes)
{
    // With nothrow a failed allocation comes back as null instead of throwing, and the constructor
    // turns that into opened() being false. The alignment given here has to be repeated in
    // deletePageBuffer().
    void* memory = ::operator new[](size_t(bytes), std::align_val_t(4096), std::nothrow);
    if (memory != nullptr)
        std::memset(memory, 0, size_t(bytes));
    return static_cast<uint8_t*>(memory);
}

void deletePageBuffer(uint8_t* buffer)
{
    if (buffer != nullptr)
        ::operator delete[](buffer, std::align_val_t(4096));
}

CiBoard::CiBoard(int number, CiCallBackProc callback, void* user)
{
    CiENTRY entry{};
    if (CiSysBrdFind(0, uint32_t(number), &entry) != CI_OK || CiBrdOpen(&entry, &m_board, 1) != CI_OK) {
        // A null m_board makes opened() false and lets the destructor skip its driver calls.
        m_board = nullptr;
        return;
    }
    int32_t width = 0, size = 0;
    CiBrdInquire(m_board, CI_INQ_WIDTH, &width);
    CiBrdInquire(m_board, CI_INQ_FRAME_SIZE, &size);
    m_bytes = size;
    m_buffer = newPageBuffer(m_bytes);
    // Each step runs only if the one before it succeeded, so the callback is registered before the
    // acquisition is set up, and a null buffer is not passed to CiAqSetup.
    m_setUp = m_buffer != nullptr && CiCallBackAdd(m_board, CI_CALLBACK_FRAME, callback, user) == CI_OK
              && CiAqSetup(m_board, m_buffer, uint32_t(m_bytes), width, 3, 4, 0, false, 0, 1, 0) == CI_OK;
}

CiBoard::~CiBoard()
{
    if (m_board != nullptr) {
        // The removal waits for a running callback, so no copy reads the buffer afterwards.
        CiCallBackRemove(m_board, CI_CALLBACK_FRAME);
        CiAqCommand(m_board, CI_AQ_ABORT, 2, 0, 0);
        CiAqCleanUp(m_board, 0);
        CiBrdClose(m_board);
    }
    // Freed last, because the board writes into this buffer until the acquisition is aborted and
    // cleaned up.
    deletePageBuffer(m_buffer);
}

bool CiBoard::grab()
{
    return opened() && CiAqCommand(m_board, CI_AQ_RESET, 2, 0, 0) == CI_OK
           && CiAqCommand(m_board, CI_AQ_GRAB, 2, 0, 0) == CI_OK;
}

void CiBoard::halt()
{
    if (m_board != nullptr)
        CiAqCommand(m_board, CI_AQ_STOP, 2, 0, 0);
}

}  // namespace vxbench
