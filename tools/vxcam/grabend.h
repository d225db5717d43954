// When a grab run was told to end, from what told it, so that the stop time
// the summary quotes counts from that moment and not from when the main
// thread's next tick (10 ms) happened to notice it.
#pragma once

#include <chrono>
#include <cstdint>

namespace vxcam {

enum class EndCause { None, Frames, Time, Interrupt, Stall, RecordingStopped };

struct EndClues {
    using Clock = std::chrono::steady_clock;
    Clock::time_point started{};    // the run's start
    double seconds = 0;             // --seconds; 0: none
    int64_t interruptNs = 0;        // the first Ctrl-C's stamp (steady clock); 0: none
    Clock::time_point lastFrame{};  // the last frame's arrival
    int64_t recordingStoppedNs = 0; // the write that stopped the recording; 0: none
};

// The key press for an interrupt, the deadline for --seconds, the last
// frame's arrival for --frames, the failed write for a recording that
// stopped; `noticed` where nothing earlier is known (a stall).
EndClues::Clock::time_point endAskedAt(EndCause cause, EndClues::Clock::time_point noticed, const EndClues& clues);

}  // namespace vxcam
