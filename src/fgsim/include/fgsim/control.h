// fgsim control API: configure the simulated boards and cameras, inject faults,
// pace frames by hand and read back what the driver saw. Used by tests, benches
// and vxcam; the camera module never calls it.
//
// What the simulated driver does where the platform calls leave it open:
// - Buffer interface: a command with nothing to do (start while running, pause
//   while paused, end after an end) returns the warning BI_WARN_ALREADY; removal,
//   clean-up and free with nothing to do return 0. BiBufferFree also ends the
//   acquisition and drops the callback, and clears the caller's record. A status
//   other than 0 in BiCirStatusSet leaves the buffer with its holder.
// - A frame produced while no callback is registered is counted as produced
//   only; its buffer stays free.
// - Pacing: at a rate, frames keep to absolute times; a board that falls behind
//   by more frames than it has buffers (one for the single-buffer path) loses
//   the excess. Free pacing waits for a callback and a free buffer.
// - Every bad call prints one line on stderr, "fgsim: <call>: <what was wrong>".
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// CMake defines fgsim_EXPORTS while it builds the shared library itself: then
// the entry points are exported, and for every user of the header imported.
#if defined(_WIN32) && defined(fgsim_EXPORTS)
#define FGSIM_API __declspec(dllexport)
#elif defined(_WIN32)
#define FGSIM_API __declspec(dllimport)
#else
#define FGSIM_API __attribute__((visibility("default")))
#endif

namespace fgsim {

enum class Pacing {
    Rate,    // fps frames per second
    Free,    // as fast as buffers come back
    Manual   // only the frames asked for with requestFrames
};

enum class SerialMode {
    Ok,      // the camera answers every command
    Silent   // the camera obeys but never answers: a read waits its full time-out
};

struct BoardConfig {
    int width = 640;
    int height = 480;
    int bits = 8;                  // 1 to 32 bits per sample
    Pacing pacing = Pacing::Rate;
    double fps = 30.0;             // used with Pacing::Rate
    int offset = 0;                // the first N moves of S to 2 give an offset test pattern
    bool fillOnce = false;         // pixels written once per buffer, only the stamp per frame
};

// Everything back to the defaults (then FGSIM_CONFIG applied again): configuration,
// faults, journal, transcripts, registers, serial hooks, counters and handle numbering. Boards
// still open stay open but should not be relied on afterwards.
FGSIM_API void reset();

// Applies settings in FGSIM_CONFIG syntax: key=value separated by spaces, commas or
// semicolons. Keys: width height bits fps(=N|free|manual) boards offset fill(=every|once)
// fail=CallName:status[:count[:after]] (repeatable; count -1 or "always"; see injectFault) serial(=ok|silent)
// refuse=N (see setSerialRefusals) readchunk=N (see setSerialReadChunk) journal(=on|off). On a bad key or value nothing is applied, false is returned and
// *error says what was wrong.
FGSIM_API bool configure(const std::string& text, std::string* error = nullptr);
// The same for one board number only (fail, boards, serial, refuse, readchunk and journal are global).
FGSIM_API bool configureBoard(int board, const std::string& text, std::string* error = nullptr);

// FGSIM_CONFIG is read on the driver's first use and by every reset, and applies
// whole or not at all. A refused one prints "fgsim: FGSIM_CONFIG: <why>" and
// leaves the defaults, and while it stands refused BiBrdOpen, CiSysBrdFind and
// CiBrdOpen fail (BI_ERROR_STATE, CI_ERROR_STATE) with one line each, "fgsim:
// <call>: FGSIM_CONFIG was refused: <why>", as a real driver refuses to run a
// camera file it cannot read. This returns <why>, empty when FGSIM_CONFIG was
// good or absent. configure() does not clear it; fixing the variable and a
// reset() do.
FGSIM_API std::string environmentError();

FGSIM_API BoardConfig boardConfig(int board);
FGSIM_API void setBoardConfig(int board, const BoardConfig& config);
FGSIM_API int boardCount();          // boards (and serial ports) present: 0 .. count-1
FGSIM_API void setBoardCount(int count);
FGSIM_API void setSerialMode(SerialMode mode);
// The camera refuses the next `count` texts it receives: it answers "ER\r" and
// does nothing else, whatever the text (0: none; a reset sets 0).
FGSIM_API void setSerialRefusals(int count);
// A serial read that does not wait (time-out 0) hands over at most `bytes` of
// what has arrived, as a line whose bytes come in a few at a time; a read that
// waits gets what it asks for. 0: everything at once (the default).
FGSIM_API void setSerialReadChunk(int bytes);

// Faults: the named call (e.g. "BiCirControl", "clSerialRead") works normally
// `after` times, then returns `status` instead of doing its work `count` times (a
// negative count: always); so after = 1 fails only the second call. The faults
// of one call queue up: each begins (and counts its `after`) once the one before
// it is used up. A Bi status of 0x10000 or more is a warning: the call does its
// work and returns it.
FGSIM_API void injectFault(const std::string& call, int64_t status, int count = 1, int after = 0);
FGSIM_API void clearFaults();

// Journal of every driver call, in order of completion (a call that waits is
// journaled when it returns). args are the inputs after the handle, decimal and
// ", " separated; pointers, callbacks and output addresses are left out:
//   BiBrdOpen "type, number"        CiSysBrdFind "type, number"
//   BiBufferAllocCam "numBuffers"   CiBrdOpen "type, number, mode" (from the entry)
//   BiCircAqSetup "3, 4"            CiBrdInquire "code"
//   BiCirControl "command, wait"    CiCallBackAdd / CiCallBackRemove "kind"
//   BiCirStatusSet "bufferNumber, status"
//   CiAqSetup "size, pitch, destType, lutBank, lutMode, topDown, quadBank, frames, reserved"
//   CiAqCommand "command, wait, quadBank, reserved"    CiAqCleanUp "mode"
//   clSerialInit "index"            clSerialRead "wanted, timeout"
//   clSerialWrite: the text written, with \r, \n, \\ and \xHH escapes ("S=0\r")
// The other calls have no args. board is the board (or serial port) number.
// The journal keeps the first 100000 calls and counts the rest.
struct Call {
    std::string name;   // "BiBrdOpen"
    std::string args;   // the arguments after the handle, decimal, ", " separated
    int board = -1;     // board number the call concerned, -1 when none
    int64_t status = 0;
};
FGSIM_API std::vector<Call> journal();
FGSIM_API std::vector<std::string> journalNames();       // names only, in order
FGSIM_API int callCount(const std::string& name);
FGSIM_API uint64_t journalDropped();                     // calls past the journal's limit
FGSIM_API void clearJournal();
// Off: no journal and no callCount (for benchmarks).
FGSIM_API void setJournalEnabled(bool enabled);

// Serial line of one port: every clSerialWrite payload and what the camera answered.
struct SerialExchange {
    std::string written;
    std::string answered;
};
FGSIM_API std::vector<SerialExchange> serialTranscript(int port);
FGSIM_API std::vector<std::string> serialWrites(int port);  // the written texts only
FGSIM_API void clearSerialTranscript();
FGSIM_API int openSerialRefs();                              // references not yet closed
FGSIM_API int64_t cameraRegister(int port, char reg);
// Sets a register without a serial write: it does not count as a move of S to 2.
FGSIM_API void setCameraRegister(int port, char reg, int64_t value);

// A scripted serial line: a test puts its own answer in place of the simulated
// camera's, or its own checks in front of the line, where it cannot define the
// clSerial* calls itself (a Windows DLL's users cannot interpose its symbols).
// Each hook has its call's own arguments and takes that call's place whole:
// fgsim checks nothing and keeps no reference or transcript for it, and journals
// the call (under its name, as always) with the status the hook returns. An
// injected fault still comes first. An empty hook leaves its call to the
// simulated camera, so a test may hook the read alone and keep fgsim's init,
// write and close (the reference the read hook gets is then fgsim's). Hooks run
// without any lock of fgsim's held and may call the control API; a reset
// removes them.
struct SerialHooks {
    std::function<int32_t(uint32_t index, void** ref)> init;
    std::function<int32_t(void* ref, char* buffer, uint32_t* size, uint32_t timeoutMs)> write;
    std::function<int32_t(void* ref, char* buffer, uint32_t* size, uint32_t timeoutMs)> read;
    std::function<void(void* ref)> close;
};
FGSIM_API void setSerialHooks(SerialHooks hooks);

// Counters of one board number since the last reset.
struct Counters {
    uint64_t produced = 0;         // frames the camera sent
    uint64_t delivered = 0;        // frames handed to a callback
    uint64_t lost = 0;             // frames dropped for want of a free buffer
    uint64_t outstanding = 0;      // buffers held by the module right now
    uint64_t arraysAllocated = 0;  // buffer arrays BiBufferAllocCam gave out
    // Buffer arrays BiBufferFree gave back. An array a board close releases
    // with its board is not counted, so a user that never frees what it
    // allocated shows arraysAllocated > arraysFreed.
    uint64_t arraysFreed = 0;
};
FGSIM_API Counters counters(int board);

// Manual pacing: ask a board for n more frames; they go out while it acquires.
FGSIM_API void requestFrames(int board, int n);
// Waits until every frame asked for has been delivered (its callback returned)
// or lost. False on time-out.
FGSIM_API bool waitFrames(int board, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The handle value the next board open returns (for handles that share their low
// 32 bits); 0 lets the driver choose.
FGSIM_API void setNextHandle(uintptr_t value);
// Ends the board's acquisition behind its owner's back: BiControlStatusGet then
// reports the third output set.
FGSIM_API void endAcquisitionOutside(int board);

FGSIM_API int openBoardHandles();    // board handles not yet closed
FGSIM_API int acquisitionThreads();  // driver threads still running
// A board closed from inside its own callback lets its thread end by itself,
// just after that callback returns: this waits for every thread to be gone.
FGSIM_API bool waitAcquisitionThreadsEnded(std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Calls waiting right now for a running callback to return (callback removal,
// clean-up, buffer release, close), so a test can see a call blocked.
FGSIM_API int blockedCalls();
// Holds calls back, so that a test sees what the module does meanwhile: the
// next `count` calls of `call` that wait for a running callback (BiCallBackRemove,
// BiCircCleanUp, BiBufferFree, CiCallBackRemove, CiAqCleanUp, CiAqSetup) wait
// as if one ran, the board's lock let go, until releaseHeldCalls; blockedCalls
// counts them meanwhile. A reset releases them too.
FGSIM_API void holdCalls(const std::string& call, int count = 1);
FGSIM_API void releaseHeldCalls();
FGSIM_API bool waitBlockedCalls(int n, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The stamp a normal frame carries in its first 12 bytes: the board's sequence
// number and the production time in steady-clock nanoseconds, both little-endian.
// The production time is taken once the pixels are written, as a grabber stamps
// a frame when it is complete; BiCirHandle::TimeStamp carries the same value.
// The pixels of a test pattern run up by one from byte 0 and carry no stamp.
struct FrameStamp {
    uint32_t sequence = 0;
    uint64_t producedNs = 0;
};
constexpr size_t kStampBytes = 12;

// False when the frame is too short for a stamp or holds a test pattern.
inline bool decodeStamp(const void* frame, size_t bytes, FrameStamp* stamp)
{
    const auto* data = static_cast<const unsigned char*>(frame);
    if (data == nullptr || bytes < kStampBytes)
        return false;
    bool pattern = true;
    for (size_t i = 1; i < kStampBytes && pattern; ++i)
        pattern = static_cast<unsigned char>(data[i - 1] + 1) == data[i];
    if (pattern)
        return false;
    uint32_t sequence = 0;
    for (int i = 3; i >= 0; --i)
        sequence = (sequence << 8) | data[i];
    uint64_t produced = 0;
    for (int i = 11; i >= 4; --i)
        produced = (produced << 8) | data[i];
    stamp->sequence = sequence;
    stamp->producedNs = produced;
    return true;
}

}  // namespace fgsim
