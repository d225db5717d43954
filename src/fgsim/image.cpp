// What the camera sends: its test pattern while register S is 2 (offset for the
// first `offset` moves of S to 2), otherwise a moving gradient stamped with its
// sequence number and production time.
#include "driver.h"

#include <cstring>

namespace fgsim::detail {
namespace {

// Bytes count up modulo 256 through the image as if its rows were packed; pitch only places the
// rows, and padding is left untouched. With 100-byte lines and first = 0, row 3 starts at 300 &
// 255 = 44; with first = 1, at 45.
void writePattern(uint8_t* dest, size_t pitch, const Geometry& g, unsigned first)
{
    const size_t line = g.lineBytes();
    for (int y = 0; y < g.height; ++y) {
        uint8_t* row = dest + static_cast<size_t>(y) * pitch;
        unsigned value = static_cast<unsigned>((static_cast<size_t>(y) * line + first) & 0xff);
        for (size_t x = 0; x < line; ++x)
            row[x] = static_cast<uint8_t>(value + x);
    }
}

// Each sample is x + y + sequence, cut to the pixel depth, so the picture shifts by one per frame:
// x = 3, y = 2, sequence 5 gives 10.
void writeGradient(uint8_t* dest, size_t pitch, const Geometry& g, uint32_t sequence)
{
    const size_t bps = g.bytesPerSample();
    // 10 bits give a mask of 1023. A 32-bit value may not be shifted by 32, hence the separate
    // case.
    const uint32_t mask = g.bits >= 32 ? 0xffffffffu : (1u << g.bits) - 1;
    for (int y = 0; y < g.height; ++y) {
        uint8_t* row = dest + static_cast<size_t>(y) * pitch;
        const uint32_t start = static_cast<uint32_t>(y) + sequence;
        if (bps == 1) {
            for (int x = 0; x < g.width; ++x)
                row[x] = static_cast<uint8_t>((start + static_cast<uint32_t>(x)) & mask);
            continue;
        }
        for (int x = 0; x < g.width; ++x) {
            uint32_t v = (start + static_cast<uint32_t>(x)) & mask;
            // Low byte first: 0x0123 is stored as 0x23, 0x01.
            for (size_t k = 0; k < bps; ++k)
                row[static_cast<size_t>(x) * bps + k] = static_cast<uint8_t>(v >> (8 * k));
        }
    }
}

// The stamp goes into the first 12 bytes of the image as the rows carry it.
void writeStamp(uint8_t* dest, size_t pitch, const Geometry& g, uint32_t sequence, uint64_t timeNs)
{
    uint8_t stamp[kStampBytes];
    for (size_t k = 0; k < 4; ++k)
        stamp[k] = static_cast<uint8_t>(sequence >> (8 * k));
    for (size_t k = 0; k < 8; ++k)
        stamp[4 + k] = static_cast<uint8_t>(timeNs >> (8 * k));
    const size_t line = g.lineBytes();
    // An image smaller than the stamp gets only as many bytes as it has.
    const size_t n = std::min(kStampBytes, g.frameBytes());
    if (n <= line) {
        std::memcpy(dest, stamp, n);
        return;
    }
    // Wraps at the end of the pixel data, skipping row padding: with 5-byte lines the 12 bytes
    // fall as 5, 5 and 2 over three rows.
    for (size_t i = 0, row = 0, column = 0; i < n; ++i) {
        dest[row * pitch + column] = stamp[i];
        if (++column == line) {
            column = 0;
            ++row;
        }
    }
}

}  // namespace

Content imageKind(const Slot& slot, const BoardConfig& config)
{
    // One load yields both facts. A value of 5 means S is 2 after 2 moves: an offset of 2 gives
    // OffsetPattern, an offset of 1 gives Pattern.
    const uint64_t look = slot.cameraLook.load(std::memory_order_acquire);
    if ((look & 1) == 0)
        return Content::Gradient;
    const uint64_t moves = look >> 1;
    const uint64_t offset = static_cast<uint64_t>(config.offset);
    return moves >= 1 && moves <= offset ? Content::OffsetPattern : Content::Pattern;
}

uint64_t nowNs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

void writeFrame(uint8_t* dest, size_t pitch, const Geometry& g, FrameInfo& frame, Content& held, bool fillOnce)
{
    const bool pixelsHeld = fillOnce && held == frame.kind;
    if (frame.kind == Content::Gradient) {
        if (!pixelsHeld)
            writeGradient(dest, pitch, g, frame.sequence);
        frame.timeNs = nowNs();
        // Stamped even when the pixels are kept, so each gradient frame carries its own sequence
        // and time.
        writeStamp(dest, pitch, g, frame.sequence, frame.timeNs);
    } else {
        if (!pixelsHeld)
            writePattern(dest, pitch, g, frame.kind == Content::OffsetPattern ? 1 : 0);
        // Pattern frames get no stamp, which would overwrite their first bytes; the time is passed
        // back only in frame.
        frame.timeNs = nowNs();
    }
    // Remembered for the next frame in this memory: a change of kind rewrites all pixels, which
    // also removes an old stamp.
    held = frame.kind;
}

}  // namespace fgsim::detail
