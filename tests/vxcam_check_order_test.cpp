// The order and pace findings of vxcam check on made-up runs of frames.
#include <gtest/gtest.h>

#include "frameorder.h"

namespace {

using vxcam::check::Clock;
using vxcam::check::SeenFrame;

// 'n' a frame stamped n, '-' a frame without a stamp (a test pattern).
std::vector<SeenFrame> run(std::initializer_list<int> sequences)
{
    // A negative number makes an unstamped frame. Its cast sequence is then a huge value that
    // means nothing, so code under test must look at stamped first. Sequences above the int range
    // cannot be passed in and have to be set afterwards.
    std::vector<SeenFrame> frames;
    for (int sequence : sequences) {
        SeenFrame frame;
        frame.stamped = sequence >= 0;
        frame.stamp.sequence = static_cast<uint32_t>(sequence);
        frames.push_back(frame);
    }
    return frames;
}

constexpr int kPattern = -1;

TEST(CheckSequence, GapsRepeatsAndReversalsCountedAndTheFirstNamed)
{
    // In 5, 6, 8, 9, 12 the numbers 7, 10 and 11 are missing, which makes 3, but the text names
    // only the gap before 8, at the third frame. In 5, 7, 6 the late 6 counts as a reversal and
    // does not take back the missing one.
    const struct {
        std::vector<SeenFrame> frames;
        uint64_t missing;
        int repeats;
        int backwards;
        const char* first;
    } cases[] = {
        {run({5, 6, 7, 8}), 0, 0, 0, ""},
        {run({5, 6, 8, 9, 12}), 3, 0, 0, "1 frame(s) missing before sequence 8 (frame 3)"},
        {run({5, 6, 6, 7}), 0, 1, 0, "sequence 6 delivered twice (frames 2 and 3)"},
        {run({5, 7, 6}), 1, 0, 1, "1 frame(s) missing before sequence 7 (frame 2)"},
        {run({9, 4}), 0, 0, 1, "sequence 4 after 9 (frame 2)"},
        // Test patterns take sequence numbers too: they fill the gap they leave.
        {run({5, kPattern, kPattern, 8, 9}), 0, 0, 0, ""},
        {run({5, kPattern, 8}), 1, 0, 0, "1 frame(s) missing before sequence 8 (frame 3)"},
        {run({kPattern, kPattern}), 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        const vxcam::check::SequenceFindings found = vxcam::check::sequenceOf(c.frames);
        EXPECT_EQ(found.missing, c.missing) << c.first;
        EXPECT_EQ(found.repeats, c.repeats) << c.first;
        EXPECT_EQ(found.backwards, c.backwards) << c.first;
        EXPECT_EQ(found.first.toStdString(), c.first);
    }
}

TEST(CheckSequence, TheSequenceMayWrap)
{
    // The first 0 is only a placeholder for 0xffffffff, which run() cannot take as an int. Modulo
    // 2^32 the next number is 0, so this run has no gap and no reversal.
    std::vector<SeenFrame> frames = run({0, 0, 1});
    frames[0].stamp.sequence = 0xffffffffu;
    const vxcam::check::SequenceFindings found = vxcam::check::sequenceOf(frames);
    EXPECT_EQ(found.missing, 0u);
    EXPECT_EQ(found.repeats, 0);
    EXPECT_EQ(found.backwards, 0);
}

TEST(CheckCount, TheFirstFrameNotCountedOneUpIsNamed)
{
    std::vector<SeenFrame> frames = run({1, 2, 3, 4});
    // Frame 3 repeats the 2. Frame 4 then jumps from 2 to 4, yet only the first break is reported;
    // with a 3 in place the run is whole.
    const uint32_t counts[] = {1, 2, 2, 4};
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i].frameCount = counts[i];
    EXPECT_EQ(vxcam::check::countBreak(frames).toStdString(), "frame 3 came with nFrameCount 2 after 2");
    frames[2].frameCount = 3;
    EXPECT_TRUE(vxcam::check::countBreak(frames).isEmpty());
}

TEST(CheckPace, RateMedianAndLongestPause)
{
    std::vector<SeenFrame> frames = run({1, 2, 3, 4, 5});
    const Clock::time_point t0 = Clock::now();
    const int offsetsMs[] = {0, 10, 20, 30, 130};
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i].at = t0 + std::chrono::milliseconds(offsetsMs[i]);
    // Five frames span four intervals of 10, 10, 10 and 100 ms, so the rate is 4 / 0.13, about
    // 30.8 per second, and not 5 / 0.13. The median ignores the one long pause. A single frame has
    // no interval, and its rate must be 0.
    const vxcam::check::PaceFindings pace = vxcam::check::paceOf(frames);
    EXPECT_EQ(pace.frames, 5);
    EXPECT_DOUBLE_EQ(pace.seconds, 0.13);
    EXPECT_NEAR(pace.rate, 4 / 0.13, 1e-9);
    EXPECT_DOUBLE_EQ(pace.medianMs, 10);
    EXPECT_DOUBLE_EQ(pace.longestMs, 100);
    EXPECT_EQ(vxcam::check::paceOf(run({1})).rate, 0);
}

}  // namespace
