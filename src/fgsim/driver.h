// fgsim internals: the one driver state, guarded by one mutex, and the helpers
// the API files share. Nothing here is seen outside the library.
#pragma once

#include "bfsdk/biapi.h"
#include "bfsdk/ciapi.h"
#include "bfsdk/clserial.h"
#include "fgsim/control.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fgsim::detail {

constexpr int kMaxBoards = 64;
constexpr size_t kJournalLimit = 100000;

using Clock = std::chrono::steady_clock;
using Lock = std::unique_lock<std::mutex>;

// One injected fault: after `skip` calls that work, the next `remaining` fail.
// The faults of one call queue up; each begins once the one before is used up.
struct Fault {
    int64_t status = 0;
    int remaining = 1;  // negative: for ever
    int skip = 0;
};

// The camera at the end of one Camera Link cable; its port index is the board number.
struct Camera {
    std::array<int64_t, 26> registers{};
    uint64_t testPatternWrites = 0;  // serial writes of S=2 so far
    std::string input;               // bytes received, not yet a whole command
    std::vector<SerialExchange> transcript;
};

struct SerialRef {
    int port = 0;
    std::string pending;  // answer bytes not yet read
};

// Manual pacing: frames asked for, taken by the board, and finished (delivered or lost).
struct FrameRequests {
    uint64_t requested = 0;
    uint64_t consumed = 0;
    uint64_t completed = 0;
};

// What lives per board number, across opens and closes.
struct BoardStats {
    Counters counters;
    FrameRequests requests;
    uint32_t nextSequence = 0;
};

enum class CircState { None, Idle, Running, Paused, Ended };
enum class BufferState { Free, Filling, Outstanding };
enum class Content { None, Gradient, Pattern, OffsetPattern };

struct Geometry {
    int width = 0;
    int height = 0;
    int bits = 8;
    size_t bytesPerSample() const { return static_cast<size_t>((bits + 7) / 8); }
    size_t lineBytes() const { return static_cast<size_t>(width) * bytesPerSample(); }
    size_t frameBytes() const { return lineBytes() * static_cast<size_t>(height); }
};
Geometry geometryOf(const BoardConfig& config);

struct BufferArray {
    uint64_t id = 0;
    Geometry geometry;
    std::vector<std::unique_ptr<uint8_t[]>> data;
    std::vector<void*> frameBuf;  // handed out through BIBA::FrameBuf
    std::vector<BufferState> state;
    std::vector<Content> content;  // what each buffer holds, for fill=once
    uint32_t next = 0;             // where the search for a free buffer starts
};

// One open board handle. Shared with its acquisition thread, which keeps it
// alive until the thread has ended.
struct Board {
    uintptr_t handle = 0;
    int number = 0;
    uint32_t type = 0;
    bool closed = false;

    std::thread thread;
    std::thread::id threadId;
    bool threadRunning = false;
    bool quit = false;
    std::condition_variable wake;  // the thread waits on it for work
    std::condition_variable idle;  // waiters for the end of a frame or callback
    bool busy = false;             // a frame is being written or handed out
    bool inCallback = false;

    // Circular acquisition (buffer API).
    std::unique_ptr<BufferArray> array;
    std::vector<std::unique_ptr<BufferArray>> released;  // freed inside a callback
    CircState circ = CircState::None;
    bool aborted = false;
    bool cleanedUp = false;
    BiCallBackProc biCallback = nullptr;
    void* biUser = nullptr;
    BIBA* biOwner = nullptr;
    BiCirHandle current{};  // the entry of the running callback

    // Single-buffer acquisition (camera API).
    bool ciSetUp = false;
    uint8_t* dest = nullptr;
    size_t pitch = 0;
    Geometry ciGeometry;
    Content destContent = Content::None;
    bool ciContinuous = false;
    int ciSnaps = 0;
    CiCallBackProc ciCallback = nullptr;
    void* ciUser = nullptr;

    // Frame schedule while acquiring.
    bool scheduleArmed = false;
    Clock::time_point base;
    uint64_t sinceBase = 0;
    double scheduleFps = 0;
};

struct State {
    std::mutex mutex;
    std::condition_variable changed;  // pacing progress, threads ending, calls blocking
    uint64_t epoch = 0;               // grows with every reset

    std::array<BoardConfig, kMaxBoards> configs{};
    int boardCount = 4;
    SerialMode serialMode = SerialMode::Ok;
    bool journalOn = true;
    std::string environmentError;  // why FGSIM_CONFIG was refused; empty when it was not

    std::map<std::string, std::deque<Fault>> faults;
    std::vector<Call> journal;
    uint64_t journalDropped = 0;
    std::map<std::string, int> callCounts;

    std::array<Camera, kMaxBoards> cameras{};
    std::map<uintptr_t, SerialRef> serialRefs;
    uintptr_t serialRefSeq = 0;
    SerialHooks serialHooks;

    std::array<BoardStats, kMaxBoards> stats{};
    std::map<uintptr_t, std::shared_ptr<Board>> boards;
    uintptr_t handleSeq = 0;
    uintptr_t forcedHandle = 0;
    uint64_t arrayIdSeq = 0;

    int threads = 0;
    int blockedCalls = 0;
};

// The state, with FGSIM_CONFIG applied on first use.
State& state();
Lock lockDriver();

// One line on stderr, prefixed "fgsim: ".
void complain(const std::string& line);
std::string hex(uintptr_t value);
std::string joinArgs(std::initializer_list<int64_t> values);

// config.cpp
void applyDefaults(State& s);
// Applies FGSIM_CONFIG whole, or refuses it whole with a line on stderr and
// keeps the reason in environmentError.
void applyEnvironment(State& s);
// True, with the call's line on stderr, while FGSIM_CONFIG stands refused.
bool refusedByEnvironment(const State& s, const char* call);
bool isKnownCall(const std::string& name);

// journal.cpp: every API call builds one of these while it holds the lock.
class ApiCall {
public:
    ApiCall(const char* name, std::string args, int board = -1);
    void setBoard(int board) { m_board = board; }
    const char* name() const { return m_name; }
    // A fault injected for this call, taken from its queue.
    std::optional<Fault> takeFault();
    // Records the call in the journal and returns status.
    int64_t finish(int64_t status);

private:
    const char* m_name;
    std::string m_args;
    int m_board;
};
// A Bi fault of 0x10000 or more lets the call do its work.
bool isWarningStatus(int64_t status);

// board.cpp
std::shared_ptr<Board> findBoard(const State& s, Bd handle);      // open boards only
std::shared_ptr<Board> findAnyBoard(const State& s, Bd handle);   // also closing ones
std::shared_ptr<Board> openBoard(State& s, uint32_t type, int number);
void closeBoard(Lock& lock, const std::shared_ptr<Board>& board);
bool insideCallback(const Board& board);
// Returns once no callback (or, with whole, no frame at all) of the board runs;
// at once when called from inside the board's own callback.
void waitForCallback(Lock& lock, Board& board, bool whole);
// Starts the board's acquisition thread unless it runs; false when it cannot.
bool ensureThread(State& s, const std::shared_ptr<Board>& board);
Bd toBd(uintptr_t handle);

// acquisition.cpp
void runBoard(std::shared_ptr<Board> board);
void wakeBoards(State& s, int number);  // -1: every board

// image.cpp
struct FrameInfo {
    Content kind = Content::Gradient;
    uint32_t sequence = 0;
    uint64_t timeNs = 0;  // set by writeFrame: when the frame was complete
};
Content imageKind(const State& s, int number);
uint64_t nowNs();  // steady clock
// Writes one frame at dest with rows `pitch` bytes apart, then takes the
// production time into frame.timeNs and stamps it: a grabber stamps a frame
// once it is complete. `held` says what the memory holds already; with
// fillOnce the pixels are written only when it changes.
void writeFrame(uint8_t* dest, size_t pitch, const Geometry& g, FrameInfo& frame, Content& held, bool fillOnce);

// serialcam.cpp
void resetCameras(State& s);

}  // namespace fgsim::detail
