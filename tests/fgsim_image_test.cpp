// What the simulated camera sends: the test pattern while S is 2 (offset for the
// first `offset` moves of S to 2), otherwise the stamped moving gradient.
#include "bfsdk/biapi.h"
#include "bfsdk/clserial.h"
#include "fgsim/control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using Frame = std::vector<uint8_t>;

// Receives frames from a simulated board and compares their bytes with the expected picture. start
// configures board 0 for manual pacing, opens it and registers the callback; next then asks for
// one frame and waits, while the callback copies the pixels and the frame number into the fixture.
// The two vectors have no lock, so they are read only after waitFrames has returned. Tests that
// start more than once must reset, close the board and null the handle between rounds.
class Images : public ::testing::Test {
protected:
    void SetUp() override { fgsim::reset(); }
    void TearDown() override
    {
        if (board)
            BiBrdClose(board);
        if (ref)
            clSerialClose(ref);
    }
    // The given settings come last in the text and so override the base ones: "width=2 height=1"
    // replaces the 16 x 2 frame. The callback is added before acquisition starts, so it is in
    // place for the first frame.
    void start(const std::string& settings, uint32_t buffers = 16)
    {
        ASSERT_TRUE(fgsim::configure("fps=manual width=16 height=2 bits=8 " + settings));
        ASSERT_EQ(BiBrdOpen(0, 0, &board), BI_OK);
        ASSERT_EQ(BiBufferAllocCam(board, &array, buffers), BI_OK);
        ASSERT_EQ(BiCircAqSetup(board, &array, 3, 4), BI_OK);
        ASSERT_EQ(BiCallBackAdd(board, &array, &Images::callback, this), BI_OK);
        ASSERT_EQ(BiCirControl(board, &array, BI_CIR_START, BI_ASYNC), BI_OK);
    }
    // Opens the port at first use and keeps it for the rest of the test. The text is taken by
    // value because the write call wants a pointer to non-const characters.
    void serial(std::string text)
    {
        if (!ref) {
            ASSERT_EQ(clSerialInit(0, &ref), CL_ERR_NO_ERR);
        }
        uint32_t count = static_cast<uint32_t>(text.size());
        ASSERT_EQ(clSerialWrite(ref, &text[0], &count, 1000), CL_ERR_NO_ERR);
    }
    Frame next()
    {
        fgsim::requestFrames(0, 1);
        EXPECT_TRUE(fgsim::waitFrames(0));
        // Without any frame an empty one is returned, so the caller's checks fail instead of
        // back() running on an empty vector.
        return frames.empty() ? Frame() : frames.back();
    }
    // Static because the driver takes a plain function pointer; the fixture comes back through
    // user. The pixels are copied before the entry's status is set, since the buffer may be filled
    // again afterwards.
    static void callback(Bd h, BIBA* ba, BiCirHandle entry, void* user)
    {
        auto* self = static_cast<Images*>(user);
        const uint8_t* p = static_cast<const uint8_t*>(entry.pBufData);
        self->frames.emplace_back(p, p + ba->BufferSize);
        self->sequences.push_back(entry.FrameCount);
        BiCirStatusSet(h, ba, entry, 0);
    }
    static uint32_t stampOf(const Frame& f)
    {
        fgsim::FrameStamp stamp;
        EXPECT_TRUE(fgsim::decodeStamp(f.data(), f.size(), &stamp));
        return stamp.sequence;
    }
    // Byte i must be i + first modulo 256: first is 0 for the good pattern and 1 for the offset
    // one. An empty frame does not count as a pattern.
    static bool isPattern(const Frame& f, unsigned first)
    {
        for (size_t i = 0; i < f.size(); ++i)
            if (f[i] != uint8_t(i + first))
                return false;
        return !f.empty();
    }

    Bd board = nullptr;
    BIBA array{};
    void* ref = nullptr;
    std::vector<Frame> frames;
    std::vector<uint32_t> sequences;
};

TEST_F(Images, ImageFollowsTheSRegisterAtEachFrame)
{
    start("");
    Frame normal = next();
    EXPECT_EQ(stampOf(normal), sequences.back());
    // With 16 pixels a row, index 20 is x 4 in row 1. The gradient there is x + y + frame number,
    // cut to 8 bits, and it lies behind the 12 bytes of the stamp.
    EXPECT_EQ(normal[20], uint8_t(4 + 1 + sequences.back()));  // x 4, y 1
    serial("S=2\r");
    EXPECT_TRUE(isPattern(next(), 0));
    serial("M=1\r");  // other registers change nothing in the image
    EXPECT_TRUE(isPattern(next(), 0));
    serial("S=0\r");
    Frame again = next();
    EXPECT_FALSE(isPattern(again, 0));
    EXPECT_EQ(stampOf(again), sequences.back());
}

TEST_F(Images, OffsetPatternForTheFirstNMovesOfSToTwo)
{
    start("offset=2");
    struct Step {
        const char* written;
        const char* expected;
    };
    // Each write of S=2 counts as a move, even when S is 2 already. The first two writes use up
    // offset=2, so the fourth step gives the good pattern; had the repeated write not counted,
    // that step would still be offset.
    const Step steps[] = {
        {"S=2\r", "offset"}, {"S=2\r", "offset"}, {"S=0\r", "normal"}, {"S=2\r", "good"}, {"S=2\r", "good"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.written + std::string(" -> ") + step.expected);
        serial(step.written);
        Frame f = next();
        // Both patterns are checked at every step, so "normal" means that the frame is neither.
        EXPECT_EQ(isPattern(f, 1), std::string(step.expected) == "offset");
        EXPECT_EQ(isPattern(f, 0), std::string(step.expected) == "good");
    }
}

TEST_F(Images, SamplesWiderThanAByteAreLittleEndian)
{
    for (int bits : {1, 7, 8, 12, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        fgsim::reset();
        frames.clear();
        start("bits=" + std::to_string(bits));
        // Rounded up to whole bytes: 7 bits take 1 byte, 12 take 2 and 24 take 3. A 12-bit frame
        // of 16 x 2 thus needs 64 bytes.
        const size_t bytes = (bits + 7) / 8;
        EXPECT_EQ(array.BufferSize, 16 * 2 * bytes);
        // Frame numbers start at 0, which would hide a gradient that left the number out. Skipping
        // one frame makes it 1.
        next();
        Frame f = next();
        uint64_t sample = 0;
        // Puts the sample together from its lowest byte up. at() throws on a frame that is too
        // short instead of reading past its end.
        for (size_t k = 0; k < bytes; ++k)
            sample |= uint64_t(f.at((16 + 10) * bytes + k)) << (8 * k);  // x 10, y 1
        // Samples wrap to their width: 10 + 1 + 1 = 12 stays 12 from 7 bits up, but leaves 0 with
        // 1 bit.
        const uint64_t mask = bits == 32 ? 0xffffffffull : (1ull << bits) - 1;
        EXPECT_EQ(sample, (10 + 1 + sequences.back()) & mask);
        EXPECT_EQ(stampOf(f), sequences.back());
        BiBrdClose(board);
        // Nulled so that TearDown does not close the same handle again.
        board = nullptr;
    }
}

TEST_F(Images, FrameSmallerThanTheStampCarriesWhatFits)
{
    start("width=2 height=1");
    // These frames take the numbers 0 to 298, so the next one is 299. A number above 255 is needed
    // to make the second byte nonzero: 299 is 43 + 1 * 256, giving the bytes 43 and 1.
    fgsim::requestFrames(0, 299);
    ASSERT_TRUE(fgsim::waitFrames(0));
    Frame f = next();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(sequences.back(), 299u);
    EXPECT_EQ(f[0], 299 & 0xff);
    EXPECT_EQ(f[1], 299 >> 8);
}

TEST_F(Images, FillOnceKeepsThePixelsAndRenewsOnlyTheStamp)
{
    for (const char* fill : {"every", "once"}) {
        SCOPED_TRACE(fill);
        fgsim::reset();
        frames.clear();
        // With a single buffer both frames land in the same memory, so pixels written once are
        // still there for the second frame.
        start(std::string("fill=") + fill, 1);
        Frame first = next();
        Frame second = next();
        EXPECT_EQ(stampOf(second), stampOf(first) + 1);
        // Skips the 12 bytes of the stamp, which differ in both modes. With fill=every the
        // gradient moves by one per frame, so the remaining bytes differ too.
        const bool samePixels = std::equal(first.begin() + 12, first.end(), second.begin() + 12);
        EXPECT_EQ(samePixels, std::string(fill) == "once");
        BiBrdClose(board);
        board = nullptr;
    }
}

// A grabber stamps a frame once it is complete. Frames asked for together are
// written one after the other on the board's thread, so the time from one
// callback's return to the next frame's stamp holds that frame's pixel writing
// when the stamp comes last, and the time from the stamp to its callback holds
// it when the stamp comes first. Of several frames, the shortest stamp-to-
// callback time must be below the longest return-to-stamp time.
TEST(Stamp, ProductionTimeIsTakenOnceThePixelsAreWritten)
{
    fgsim::reset();
    // 8 MiB per frame, so that writing the pixels takes long enough to stand out from the time
    // spent around the callback.
    ASSERT_TRUE(fgsim::configure("fps=manual width=4096 height=2048 bits=8"));
    struct Times {
        std::vector<uint64_t> stamped, arrived, returned;
        // The differences below make sense only if this clock and the one behind the stamp are the
        // same.
        static uint64_t now()
        {
            return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
        }
        static void callback(Bd h, BIBA* ba, BiCirHandle entry, void* user)
        {
            auto* self = static_cast<Times*>(user);
            // Taken first, just as returned is taken last, so the callback's own work falls into
            // neither of the two intervals.
            self->arrived.push_back(now());
            fgsim::FrameStamp stamp;
            EXPECT_TRUE(fgsim::decodeStamp(entry.pBufData, ba->BufferSize, &stamp));
            EXPECT_EQ(stamp.producedNs, entry.TimeStamp);
            self->stamped.push_back(stamp.producedNs);
            BiCirStatusSet(h, ba, entry, 0);
            self->returned.push_back(now());
        }
    } times;
    Bd board = nullptr;
    BIBA array{};
    ASSERT_EQ(BiBrdOpen(0, 0, &board), BI_OK);
    ASSERT_EQ(BiBufferAllocCam(board, &array, 4), BI_OK);
    ASSERT_EQ(BiCircAqSetup(board, &array, 3, 4), BI_OK);
    ASSERT_EQ(BiCallBackAdd(board, &array, &Times::callback, &times), BI_OK);
    ASSERT_EQ(BiCirControl(board, &array, BI_CIR_START, BI_ASYNC), BI_OK);
    fgsim::requestFrames(0, 4);
    ASSERT_TRUE(fgsim::waitFrames(0, std::chrono::minutes(2)));
    ASSERT_EQ(BiBrdClose(board), BI_OK);
    ASSERT_EQ(times.arrived.size(), 4u);
    uint64_t shortestAfterStamp = UINT64_MAX, longestBeforeStamp = 0;
    // Starts at 1 because frame 0 has no earlier return to measure from. One delayed callback does
    // not decide the result, since the minimum ignores it.
    for (size_t k = 1; k < 4; ++k) {
        shortestAfterStamp = std::min(shortestAfterStamp, times.arrived[k] - times.stamped[k]);
        longestBeforeStamp = std::max(longestBeforeStamp, times.stamped[k] - times.returned[k - 1]);
    }
    EXPECT_LT(shortestAfterStamp, longestBeforeStamp)
        << "the stamp was taken before the pixels were written";
}

}  // namespace
