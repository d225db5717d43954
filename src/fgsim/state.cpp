// The driver's one state and the small helpers every API file uses.
#include "driver.h"

#include <cstdio>
#include <sstream>

namespace fgsim::detail {

State& state()
{
    // Never destroyed: a board left open at exit keeps its thread, and that
    // thread must not find the state gone under it.
    static State* s = [] {
        auto* fresh = new State;
        applyDefaults(*fresh);
        applyEnvironment(*fresh);
        return fresh;
    }();
    return *s;
}

void complain(const std::string& line)
{
    std::string text = "fgsim: " + line + "\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

std::string hex(uintptr_t value)
{
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

std::string joinArgs(std::initializer_list<int64_t> values)
{
    std::string text;
    for (int64_t v : values) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(v);
    }
    return text;
}

bool validBoardNumber(int board, const char* what)
{
    if (board >= 0 && board < kMaxBoards)
        return true;
    complain(std::string(what) + ": no board number " + std::to_string(board) + " (0..63)");
    return false;
}

}  // namespace fgsim::detail
