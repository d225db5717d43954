// The simulated driver as the hosts see it: the one place where they touch
// fgsim's control API. Where fgsim is the platform (VXCAM_PLATFORM=sim, the
// build defines VXHOST_SIMULATOR=1) these calls reach it; elsewhere a stand-in
// answers that there is no simulator, and no frame carries a stamp.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

#if VXHOST_SIMULATOR
#include "fgsim/control.h"
#endif

namespace vxhost::sim {

// True where fgsim is this build's platform.
bool present();
// Why there are no simulator settings here ("this build drives the vendor's
// frame grabber driver ..."); empty where the simulator is present.
QString absentReason();

// A refused FGSIM_CONFIG, in the driver's words (while it stands the driver
// opens no board); empty when it was good or not set, and where absent. The
// driver reads FGSIM_CONFIG on its first use and prints a refusal on stderr
// itself; called first, this keeps that line back, so that a host says the
// error once.
QString environmentError();
// The driver's journal of every call: tests read it, a host would only grow it.
void setJournal(bool on);
// Settings in FGSIM_CONFIG syntax ("width=64 height=48 fps=200") on top of
// what stands, for every board or for one. Whole or not at all: false with
// *error saying what was wrong (or absentReason()).
bool configure(const QString& settings, QString* error);
bool configureBoard(int board, const QString& settings, QString* error);

// Simulated boards present, numbered 0 .. boardCount() - 1; 0 where absent.
int boardCount();
struct Board {
    int width = 0;
    int height = 0;
    int bits = 0;  // bits per sample
    double fps = 0;  // the rate it is paced at; 0 when free-running or paced by hand
};
// Board `board`'s settings; false when there is no such simulated board.
bool board(int board, Board* out);
// What the simulator does on `board` beyond what a board inquiry tells:
// "30 frames/s", "free-running" or "manual pacing", then ", first 1 test
// pattern(s) offset" where set; empty where absent.
QString note(int board);

// What the simulated driver counted on `board` since it started: frames the
// camera sent, frames dropped for want of a free buffer, and frames handed to
// the module's callback (the rest came while no callback was set: at a close
// or a reopen). False where absent
// (the vendor's driver gives a host no such counter).
struct Counts {
    uint64_t produced = 0;
    uint64_t lost = 0;
    uint64_t delivered = 0;    // frames handed to the module's callback
    uint64_t outstanding = 0;  // buffers the module holds right now
};
bool counts(int board, Counts* out);

// For a host's own tests, which drive the simulated camera by hand: every
// setting, fault, counter and register back to the defaults (then
// FGSIM_CONFIG); `count` more frames from a board paced by hand
// ("fps=manual"); and the wait until every frame asked for was delivered (its
// callback returned) or lost. False where absent, and on the wait's time-out.
bool reset();
bool requestFrames(int board, int count);
bool waitFrames(int board, int timeoutMs);

// How often `text` was written on serial port `port` since the last call.
// The driver's record of every port's line is emptied, so a long run does not
// grow it. 0 where absent.
uint64_t takeSerialWrites(int port, const QString& text);

// The stamp a simulated normal frame carries at its start: its sequence number
// and production time (steady clock, ns). False for a frame without one (a test
// pattern, too short), and always where absent. Inline, fgsim's own decoder:
// a frame path reads it for every frame, and a call would cost as much again.
inline bool decodeStamp(const void* frame, size_t bytes, uint32_t* sequence, uint64_t* producedNs)
{
#if VXHOST_SIMULATOR
    fgsim::FrameStamp stamp;
    if (!fgsim::decodeStamp(frame, bytes, &stamp))
        return false;
    *sequence = stamp.sequence;
    *producedNs = stamp.producedNs;
    return true;
#else
    (void)frame;
    (void)bytes;
    (void)sequence;
    (void)producedNs;
    return false;
#endif
}
// Bytes the stamp takes at the start of a frame that carries one; 0 where absent.
constexpr size_t stampBytes()
{
#if VXHOST_SIMULATOR
    return fgsim::kStampBytes;
#else
    return 0;
#endif
}

}  // namespace vxhost::sim
