// Fuzz body for the driver's settings text (FGSIM_CONFIG syntax): whatever the
// text, configure() answers true or false with a reason, and what it accepted
// leaves settings a board can be opened with.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fgsim/control.h"
#include "harness.h"

namespace vxfuzz {
namespace {

// The largest frame the driver sets aside buffers for.
constexpr uint64_t kMaxFrameBytes = uint64_t(256) << 20;

[[noreturn]] void fail(const char* what, const std::string& text)
{
    std::fprintf(stderr, "config fuzz: %s for text \"%s\"\n", what, text.c_str());
    std::abort();
}

void checkAccepted(const std::string& text)
{
    for (int board = 0; board < fgsim::boardCount(); ++board) {
        const fgsim::BoardConfig c = fgsim::boardConfig(board);
        if (c.width <= 0 || c.height <= 0 || c.bits < 1 || c.bits > 32 || c.offset < 0)
            fail("accepted settings a board cannot use", text);
        if (c.pacing == fgsim::Pacing::Rate && !(std::isfinite(c.fps) && c.fps > 0))
            fail("accepted a frame rate that is not positive", text);
        const uint64_t frameBytes = uint64_t(c.width) * uint64_t(c.height) * uint64_t((c.bits + 7) / 8);
        if (frameBytes > kMaxFrameBytes)
            fail("accepted a frame larger than the driver allocates", text);
    }
}

void checkOne(bool accepted, const std::string& error, const std::string& text)
{
    if (!accepted && error.empty())
        fail("refused without a reason", text);
    if (accepted)
        checkAccepted(text);
}

}  // namespace

void configInput(const uint8_t* data, size_t size)
{
    fgsim::reset();
    // The first byte picks how the text is applied: globally, or to one board
    // number (which may be out of range).
    const int board = size > 0 ? static_cast<int>(static_cast<int8_t>(data[0])) : 0;
    const std::string text(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
    std::string error;
    if (board % 2 == 0) {
        checkOne(fgsim::configure(text, &error), error, text);
    } else {
        checkOne(fgsim::configureBoard(board / 2, text, &error), error, text);
    }
    fgsim::reset();
}

}  // namespace vxfuzz
