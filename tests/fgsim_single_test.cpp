// Single-buffer acquisition through the camera interface, paced by hand.
#include "bfsdk/ciapi.h"
#include "fgsim/control.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs one board through the Ci calls into a single destination buffer and checks which bytes
// change and which frames arrive. The fixture opens the board and registers a static callback that
// gets the fixture as its user pointer; for each frame it decodes the stamp from `dest` and
// appends the sequence number to `stamps`. Tests arm the board with `setUp`, give a command,
// request frames by hand, then compare `stamps` and `dest`. `line` and `pitch` must match the
// buffer layout before a frame is requested, because the callback finds the stamp with them.
constexpr int kWidth = 8;
constexpr int kHeight = 3;
constexpr int kPitch = 12;        // four bytes of padding after each line
constexpr uint8_t kUntouched = 0xEE;

class Single : public ::testing::Test {
protected:
    void SetUp() override
    {
        fgsim::reset();
        ASSERT_TRUE(fgsim::configure("fps=manual width=8 height=3 bits=8"));
        CiENTRY entry{};
        ASSERT_EQ(CiSysBrdFind(0, 1, &entry), CI_OK);
        ASSERT_EQ(CiBrdOpen(&entry, &board, 1), CI_OK);
        ASSERT_NE(board, nullptr);
        dest.assign(kPitch * kHeight + 16, kUntouched);  // 16 guard bytes past the end
        ASSERT_EQ(CiCallBackAdd(board, CI_CALLBACK_FRAME, &Single::callback, this), CI_OK);
    }
    void TearDown() override
    {
        // TearDown runs even after a fatal failure in SetUp, so the board may never have been
        // opened.
        if (board)
            CiBrdClose(board);
    }
    // Returns the status instead of asserting, so tests can also expect a refusal. A null `where`
    // falls back to `dest`, so a null destination has to be tested by calling CiAqSetup directly.
    CIRC setUp(uint32_t size = kPitch * kHeight, int32_t pitch = kPitch, void* where = nullptr)
    {
        return CiAqSetup(board, where ? where : dest.data(), size, pitch, 3, 4, 0, false, 0, 1, 0);
    }
    void frames(int n)
    {
        fgsim::requestFrames(1, n);
        ASSERT_TRUE(fgsim::waitFrames(1));
    }
    // The callback comes after the frame is in place: it reads the stamp there,
    // its 12 bytes carried by the rows as the pixels are.
    static void callback(Bd hBoard, uint32_t kind, void* user)
    {
        auto* self = static_cast<Single*>(user);
        EXPECT_EQ(hBoard, self->board);
        EXPECT_EQ(kind, uint32_t(CI_CALLBACK_FRAME));
        uint8_t bytes[fgsim::kStampBytes];
        for (size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = self->dest[(i / self->line) * self->pitch + i % self->line];
        fgsim::FrameStamp stamp;
        EXPECT_TRUE(fgsim::decodeStamp(bytes, sizeof bytes, &stamp));
        self->stamps.push_back(stamp.sequence);
    }

    Bd board = nullptr;
    std::vector<uint8_t> dest;
    std::vector<uint32_t> stamps;
    size_t line = kWidth;  // bytes of one line, and the distance between lines
    size_t pitch = kPitch;
};

TEST_F(Single, SnapWritesOneFrameAndGrabStreams)
{
    int32_t width = 0, height = 0, bits = 0, size = 0;
    EXPECT_EQ(CiBrdInquire(board, CI_INQ_WIDTH, &width), CI_OK);
    EXPECT_EQ(CiBrdInquire(board, CI_INQ_HEIGHT, &height), CI_OK);
    EXPECT_EQ(CiBrdInquire(board, CI_INQ_BITS, &bits), CI_OK);
    EXPECT_EQ(CiBrdInquire(board, CI_INQ_FRAME_SIZE, &size), CI_OK);
    // The reported size covers pixels alone: 8 * 3 * 1 = 24 bytes, not the 36 that the padded
    // destination takes.
    EXPECT_EQ(width * height * ((bits + 7) / 8), size);
    ASSERT_EQ(setUp(), CI_OK);

    ASSERT_EQ(CiAqCommand(board, CI_AQ_SNAP, 2, 0, 0), CI_OK);
    frames(1);
    ASSERT_EQ(stamps.size(), 1u);
    // Lines land `pitch` apart; the padding and the bytes past the end stay as they were.
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kPitch; ++x) {
            uint8_t got = dest[y * kPitch + x];
            if (x >= kWidth) {
                EXPECT_EQ(got, kUntouched) << "padding at " << x << "," << y;
            } else if (y * kWidth + x >= 12) {
                // The stamp covers all of row 0 and the first four bytes of row 1, so the first
                // pixel compared is x=4, y=1, expected to be 5 plus the sequence number, cut to
                // eight bits.
                EXPECT_EQ(got, uint8_t(x + y + stamps[0])) << "pixel at " << x << "," << y;
            }
        }
    }
    for (size_t i = kPitch * kHeight; i < dest.size(); ++i)
        EXPECT_EQ(dest[i], kUntouched);

    // One snap is one frame: a second request finds nothing to do.
    fgsim::requestFrames(1, 1);
    EXPECT_FALSE(fgsim::waitFrames(1, std::chrono::milliseconds(50)));
    ASSERT_EQ(CiAqCommand(board, CI_AQ_GRAB, 2, 0, 0), CI_OK);
    // No new request is needed: the one left unanswered after the snap is served once the grab
    // starts.
    ASSERT_TRUE(fgsim::waitFrames(1));
    frames(4);
    // One frame from the snap, one from the left-over request and four from the last call.
    ASSERT_EQ(stamps.size(), 6u);
    for (size_t i = 1; i < stamps.size(); ++i)
        EXPECT_EQ(stamps[i], stamps[i - 1] + 1);
    ASSERT_EQ(CiAqCommand(board, CI_AQ_STOP, 2, 0, 0), CI_OK);
    fgsim::requestFrames(1, 1);
    EXPECT_FALSE(fgsim::waitFrames(1, std::chrono::milliseconds(50)));
    EXPECT_EQ(fgsim::counters(1).delivered, 6u);
}

TEST_F(Single, ResetStopsWithoutAFrameAndCleanUpEndsWriting)
{
    ASSERT_EQ(setUp(), CI_OK);
    ASSERT_EQ(CiAqCommand(board, CI_AQ_GRAB, 2, 0, 0), CI_OK);
    frames(1);
    ASSERT_EQ(CiAqCommand(board, CI_AQ_RESET, 2, 0, 0), CI_OK);
    fgsim::requestFrames(1, 1);
    EXPECT_FALSE(fgsim::waitFrames(1, std::chrono::milliseconds(50)));
    ASSERT_EQ(CiAqCommand(board, CI_AQ_GRAB, 2, 0, 0), CI_OK);
    // This is the frame requested while the board was reset; it makes the second and last entry in
    // `stamps`.
    ASSERT_TRUE(fgsim::waitFrames(1));
    ASSERT_EQ(CiAqCleanUp(board, 0), CI_OK);
    // Wipes the two frames already delivered, so that a write after the clean-up would show.
    std::fill(dest.begin(), dest.end(), kUntouched);
    fgsim::requestFrames(1, 1);
    EXPECT_FALSE(fgsim::waitFrames(1, std::chrono::milliseconds(50)));
    EXPECT_EQ(CiAqCommand(board, CI_AQ_GRAB, 2, 0, 0), CI_ERROR_STATE);
    for (uint8_t b : dest)
        ASSERT_EQ(b, kUntouched);
    EXPECT_EQ(stamps.size(), 2u);
}

TEST_F(Single, TooSmallDestinationIsRefusedAndNeverWritten)
{
    struct Row {
        const char* what;
        uint32_t size;
        int32_t pitch;
        bool nullDest;
        CIRC status;
    };
    // Each row breaks one condition alone: 35 bytes where 36 are needed, or a pitch of 7 for a
    // line of 8.
    const Row rows[] = {
        {"size below pitch * height", kPitch * kHeight - 1, kPitch, false, CI_ERROR_BUFFER_TOO_SMALL},
        {"pitch below one line", kPitch * kHeight, kWidth - 1, false, CI_ERROR_BUFFER_TOO_SMALL},
        {"negative pitch", kPitch * kHeight, -kPitch, false, CI_ERROR_BUFFER_TOO_SMALL},
        {"no destination", kPitch * kHeight, kPitch, true, CI_ERROR_BAD_ARG},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        uint8_t* where = row.nullDest ? nullptr : dest.data();
        EXPECT_EQ(CiAqSetup(board, where, row.size, row.pitch, 3, 4, 0, false, 0, 1, 0), row.status);
        EXPECT_EQ(CiAqCommand(board, CI_AQ_GRAB, 2, 0, 0), CI_ERROR_STATE);
    }
    fgsim::requestFrames(1, 1);
    EXPECT_FALSE(fgsim::waitFrames(1, std::chrono::milliseconds(50)));
    for (uint8_t b : dest)
        ASSERT_EQ(b, kUntouched);
    EXPECT_TRUE(stamps.empty());
}

TEST_F(Single, WideSamplesKeepToThePitch)
{
    ASSERT_TRUE(fgsim::configure("bits=16"));
    EXPECT_EQ(setUp(kPitch * kHeight, kPitch), CI_ERROR_BUFFER_TOO_SMALL);  // 8 x 2 bytes > 12
    // Must come before `setUp`, since growing the vector from 52 to 60 bytes moves its storage.
    dest.assign(20 * kHeight, kUntouched);
    line = 16;
    pitch = 20;
    ASSERT_EQ(setUp(20 * kHeight, 20), CI_OK);
    ASSERT_EQ(CiAqCommand(board, CI_AQ_SNAP, 2, 0, 0), CI_OK);
    frames(1);
    const uint32_t seq = stamps.at(0);
    for (int x = 0; x < kWidth; ++x) {
        // Samples are stored low byte first. Row 2 starts at byte 40, clear of the stamp, so x=3
        // is read from bytes 46 and 47.
        uint16_t sample = uint16_t(dest[2 * 20 + 2 * x] | dest[2 * 20 + 2 * x + 1] << 8);
        EXPECT_EQ(sample, uint16_t(x + 2 + seq));
    }
    EXPECT_EQ(dest[2 * 20 + 16], kUntouched);
}

}  // namespace
