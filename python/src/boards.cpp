// Board search, open, inquiries and close, as a host without a camera does it.
#include "boards.h"

#include "bfsdk/ciapi.h"
#include "simulator.h"

namespace vxpy {

namespace {

BoardInfo describe(int type, int number)
{
    BoardInfo info;
    info.number = number;
    CiENTRY entry{};
    if (CiSysBrdFind(uint32_t(type), uint32_t(number), &entry) != CI_OK) {
        info.problem = "not found";
        return info;
    }
    Bd board = nullptr;
    if (CiBrdOpen(&entry, &board, 0) != CI_OK) {
        info.problem = "found but did not open (in use?)";
        return info;
    }
    int32_t width = 0, height = 0, bits = 0, size = 0;
    const bool inquired = CiBrdInquire(board, CI_INQ_WIDTH, &width) == CI_OK &&
                          CiBrdInquire(board, CI_INQ_HEIGHT, &height) == CI_OK &&
                          CiBrdInquire(board, CI_INQ_BITS, &bits) == CI_OK &&
                          CiBrdInquire(board, CI_INQ_FRAME_SIZE, &size) == CI_OK;
    CiBrdClose(board);
    if (!inquired)
        info.problem = "opened but did not answer its inquiries";
    info.width = width;
    info.height = height;
    info.bits = bits;
    info.frameBytes = size;
    return info;
}

}  // namespace

std::vector<BoardInfo> listBoards(int boardType)
{
    // The simulated driver says how many it has, so no search runs past the
    // last one (each refused search prints a driver line).
    std::vector<BoardInfo> boards;
    for (int number = 0; number < sim::boardCount(); ++number)
        boards.push_back(describe(boardType, number));
    return boards;
}

}  // namespace vxpy
