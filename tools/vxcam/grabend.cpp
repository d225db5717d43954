// When a grab run was told to end.
#include "grabend.h"

#include <algorithm>

namespace vxcam {

EndClues::Clock::time_point endAskedAt(EndCause cause, EndClues::Clock::time_point noticed, const EndClues& clues)
{
    using Clock = EndClues::Clock;
    Clock::time_point at = noticed;
    switch (cause) {
    case EndCause::Interrupt:
        if (clues.interruptNs != 0)
            at = Clock::time_point(std::chrono::nanoseconds(clues.interruptNs));
        break;
    case EndCause::Time:
        if (clues.seconds > 0)
            at = clues.started + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(clues.seconds));
        break;
    case EndCause::Frames:
        if (clues.lastFrame != Clock::time_point{})
            at = clues.lastFrame;
        break;
    case EndCause::RecordingStopped:
        if (clues.recordingStoppedNs != 0)
            at = Clock::time_point(std::chrono::nanoseconds(clues.recordingStoppedNs));
        break;
    case EndCause::Stall:
    case EndCause::None:
        break;
    }
    // A clue can never lie after the moment the main thread saw the end.
    return std::min(at, noticed);
}

}  // namespace vxcam
