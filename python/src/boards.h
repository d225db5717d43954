// The boards present, as the driver's own board calls describe them.
#pragma once

#include <string>
#include <vector>

namespace vxpy {

struct BoardInfo {
    int number = 0;
    int width = 0;
    int height = 0;
    int bits = 0;
    int frameBytes = 0;
    std::string problem;  // empty when the board answered
};

std::vector<BoardInfo> listBoards(int boardType);

}  // namespace vxpy
