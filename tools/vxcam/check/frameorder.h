// What a run of frames shows: their order by the driver's stamp, and their pace.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "framewatch.h"

namespace vxcam::check {

struct SequenceFindings {
    int stamped = 0;       // frames that carried a stamp
    uint64_t missing = 0;  // sequence numbers skipped, not counting unstamped frames delivered between
    int repeats = 0;       // a sequence number delivered again
    int backwards = 0;     // a sequence number lower than the one before
    QString first;         // the first of these, in words; empty when none
};
SequenceFindings sequenceOf(const std::vector<SeenFrame>& frames);

// The module counts each frame it hands over just before the call: where
// nFrameCount does not go up by one from a frame to the next, in words
// ("frame 7 came with nFrameCount 8 after 6"); empty when it always does.
QString countBreak(const std::vector<SeenFrame>& frames);

struct PaceFindings {
    int frames = 0;
    double seconds = 0;     // first to last frame
    double rate = 0;        // frames per second over that span
    double medianMs = 0;    // between two frames
    double longestMs = 0;
};
PaceFindings paceOf(const std::vector<SeenFrame>& frames);

}  // namespace vxcam::check
