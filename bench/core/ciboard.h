// fgsim's single-buffer acquisition, opened and set up as the copy back-end
// sets it up, for the models of the copy hand-over: the board writes every
// frame into one acquisition buffer of ours and calls back once per frame,
// and writes the next frame only after that callback has returned.
#pragma once

#include <cstdint>

#include "bfsdk/ciapi.h"

namespace vxbench {

class CiBoard
{
public:
    // Opens board `number` and sets up its acquisition with `callback` and
    // `user`; grab() starts it.
    CiBoard(int number, CiCallBackProc callback, void* user);
    // Closed; no callback runs any more when it returns.
    ~CiBoard();
    bool opened() const { return m_board != nullptr && m_setUp; }
    bool grab();
    // Stops the acquisition; as the driver allows, from any thread.
    void halt();
    const uint8_t* frame() const { return m_buffer; }
    int64_t bytes() const { return m_bytes; }

private:
    CiBoard(const CiBoard&) = delete;
    CiBoard& operator=(const CiBoard&) = delete;

    Bd m_board = nullptr;
    uint8_t* m_buffer = nullptr;
    int64_t m_bytes = 0;
    bool m_setUp = false;
};

// A page-aligned buffer of `bytes`, zeroed, as the back-end's frame buffers are.
uint8_t* newPageBuffer(int64_t bytes);
void deletePageBuffer(uint8_t* buffer);

}  // namespace vxbench
