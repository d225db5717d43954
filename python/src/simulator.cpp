// The simulator through fgsim's control API.
#include "simulator.h"

#include "fgsim/control.h"
#include "stamp.h"

namespace vxpy {

// Passes the package's simulator calls straight to fgsim, keeping no state of its own, and turns
// frame stamps and counters into the package's types. Bytes without a stamp leave sequence and
// producedNs as they were, so read those only when stamped is true.
void readStamp(const unsigned char* data, size_t bytes, FrameInfo* info)
{
    fgsim::FrameStamp stamp;
    info->stamped = fgsim::decodeStamp(data, bytes, &stamp);
    if (info->stamped) {
        info->sequence = stamp.sequence;
        info->producedNs = int64_t(stamp.producedNs);
    }
}

namespace sim {

bool configure(const std::string& text, std::string* error)
{
    return fgsim::configure(text, error);
}

bool configureBoard(int board, const std::string& text, std::string* error)
{
    return fgsim::configureBoard(board, text, error);
}

std::string environmentError()
{
    return fgsim::environmentError();
}

void reset()
{
    fgsim::reset();
}

int boardCount()
{
    return fgsim::boardCount();
}

void setJournal(bool on)
{
    fgsim::setJournalEnabled(on);
}

void requestFrames(int board, int n)
{
    fgsim::requestFrames(board, n);
}

bool waitFrames(int board, std::chrono::milliseconds timeout)
{
    return fgsim::waitFrames(board, timeout);
}

Counters counters(int board)
{
    const fgsim::Counters c = fgsim::counters(board);
    // Filled by position, so the order must follow the members of Counters in the header.
    return Counters{c.produced, c.delivered, c.lost, c.outstanding};
}

}  // namespace sim

}  // namespace vxpy
