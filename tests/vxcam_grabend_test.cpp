// The stop time grab quotes counts from what asked for the end (the key
// press, the deadline, the last frame, the failed write), never from the
// main thread's next tick that noticed it.
#include <gtest/gtest.h>

#include "grabend.h"

namespace {

using Clock = vxcam::EndClues::Clock;
using vxcam::EndCause;
using namespace std::chrono_literals;

TEST(VxcamGrabEnd, StopTimeCountsFromWhatAskedForTheEndNotFromTheTickThatSawIt)
{
    const Clock::time_point start = Clock::time_point(1000s);
    vxcam::EndClues clues;
    clues.started = start;
    clues.seconds = 2.5;
    clues.interruptNs = std::chrono::duration_cast<std::chrono::nanoseconds>((start + 1s).time_since_epoch()).count();
    clues.lastFrame = start + 1200ms;
    clues.recordingStoppedNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>((start + 700ms).time_since_epoch()).count();
    // The tick saw every end 9 ms late.
    const Clock::time_point noticed = start + 3s + 9ms;
    struct Row {
        EndCause cause;
        Clock::time_point asked;
    };
    const Row rows[] = {
        {EndCause::Interrupt, start + 1s},
        {EndCause::Time, start + 2500ms},
        {EndCause::Frames, start + 1200ms},
        {EndCause::RecordingStopped, start + 700ms},
        {EndCause::Stall, noticed},
    };
    for (const Row& row : rows)
        EXPECT_EQ(vxcam::endAskedAt(row.cause, noticed, clues), row.asked) << int(row.cause);

    // Without its clue, and never later than the tick that saw it.
    EXPECT_EQ(vxcam::endAskedAt(EndCause::Interrupt, noticed, vxcam::EndClues{}), noticed);
    EXPECT_EQ(vxcam::endAskedAt(EndCause::Time, start + 1s, clues), start + 1s);
}

}  // namespace
