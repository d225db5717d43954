// fgsim internals: the driver's state, the locks that guard it, and the helpers
// the API files share. Nothing here is seen outside the library.
//
// Locks. Every open board has its own (Board::mutex), and so has every board
// number for its frame requests (Slot::mutex); the table of boards, the
// settings, the serial line, the faults and the journal have one each. A frame
// takes only its own board's lock, so boards run in parallel; what the frame
// path reads of the shared state (settings generation, journal and fault
// switches, the camera's S register) it reads from atomics. Where a thread
// holds more than one lock it takes them in this order, never the other way:
//
//     Board::mutex -> Slot::mutex -> table -> settings -> serial -> faults -> journal
//
// A lock may be taken while one to its left is held. The rule is kept by
// construction: a call finds its board through the table (table lock alone),
// then locks the board; what the table lock protects is looked at by walking a
// copy of the table's entries after the table lock is released. No lock is held
// while a callback or a serial hook runs, or while a thread is joined.
#pragma once

#include "bfsdk/biapi.h"
#include "bfsdk/ciapi.h"
#include "bfsdk/clserial.h"
#include "fgsim/control.h"

#include <array>
#include <atomic>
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
constexpr size_t kCacheLine = 64;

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

// What lives per board number, across opens and closes, on its own cache lines
// so that boards counting at once do not share one.
struct alignas(kCacheLine) Slot {
    std::atomic<uint64_t> produced{0};
    std::atomic<uint64_t> delivered{0};
    std::atomic<uint64_t> lost{0};
    std::atomic<uint64_t> arraysAllocated{0};
    std::atomic<uint64_t> arraysFreed{0};
    std::atomic<uint32_t> nextSequence{0};
    // What the frame path needs of the camera, in one word so that a frame
    // never sees half a serial write: the moves of S to 2 so far times two,
    // plus one while S is 2. Written under the serial lock.
    std::atomic<uint64_t> cameraLook{0};

    std::mutex mutex;                  // guards requests
    std::condition_variable progress;  // a request completed, or a reset
    FrameRequests requests;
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
// alive until the thread has ended. handle, number and type never change;
// everything else is guarded by mutex.
struct alignas(kCacheLine) Board {
    Board(uintptr_t h, int n, uint32_t t) : handle(h), number(n), type(t) {}

    const uintptr_t handle;
    const int number;
    const uint32_t type;

    std::mutex mutex;
    bool closed = false;

    std::thread thread;
    std::thread::id threadId;
    bool threadRunning = false;
    bool quit = false;
    std::condition_variable wake;  // the thread waits on it for work
    std::condition_variable idle;  // waiters for the end of a frame or callback
    int idleWaiters = 0;           // the thread notifies idle only when there are some
    bool busy = false;             // a frame is being written or handed out
    bool inCallback = false;

    // The settings of this board number as the thread last read them.
    BoardConfig config;
    uint64_t configGeneration = ~uint64_t(0);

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
using BoardPtr = std::shared_ptr<Board>;

struct State {
    std::atomic<uint64_t> epoch{0};  // grows with every reset
    std::array<Slot, kMaxBoards> slots{};

    // Settings (settingsMutex). The generation grows with every change of a
    // board's settings, so a board thread re-reads them only then.
    std::mutex settingsMutex;
    std::array<BoardConfig, kMaxBoards> configs{};
    std::string environmentError;  // why FGSIM_CONFIG was refused; empty when it was not
    std::atomic<uint64_t> settingsGeneration{0};
    std::atomic<int> boardCount{4};
    std::atomic<SerialMode> serialMode{SerialMode::Ok};
    std::atomic<int> serialReadChunk{0};  // at most this many bytes per read that does not wait; 0: all
    std::atomic<int> serialRefusals{0};   // texts still to refuse with "ER\r"

    // Faults (faultMutex); anyFaults says whether there is one to look for.
    std::mutex faultMutex;
    std::map<std::string, std::deque<Fault>> faults;
    std::atomic<bool> anyFaults{false};

    // Journal (journalMutex).
    std::mutex journalMutex;
    std::atomic<bool> journalOn{true};
    std::vector<Call> journal;
    uint64_t journalDropped = 0;
    std::map<std::string, int> callCounts;

    // Serial line (serialMutex).
    std::mutex serialMutex;
    std::array<Camera, kMaxBoards> cameras{};
    std::map<uintptr_t, SerialRef> serialRefs;
    uintptr_t serialRefSeq = 0;
    SerialHooks serialHooks;

    // Table of boards, handle numbering, threads and blocked calls (tableMutex).
    std::mutex tableMutex;
    std::condition_variable tableChanged;  // threads ending, calls blocking
    std::map<uintptr_t, BoardPtr> boards;
    uintptr_t handleSeq = 0;
    uintptr_t forcedHandle = 0;
    int threads = 0;
    int blockedCalls = 0;

    // Calls a test holds back (holdMutex, taken alone).
    std::mutex holdMutex;
    std::condition_variable holdChanged;
    std::map<std::string, int> holds;  // calls still to hold, by name
    uint64_t holdReleases = 0;

    std::atomic<uint64_t> arrayIdSeq{0};
};

// The state, with FGSIM_CONFIG applied on first use.
State& state();

// One line on stderr, prefixed "fgsim: ".
void complain(const std::string& line);
std::string hex(uintptr_t value);
std::string joinArgs(std::initializer_list<int64_t> values);
bool validBoardNumber(int board, const char* what);  // with a line when it is not

// config.cpp
void applyDefaults(State& s);
// Applies FGSIM_CONFIG whole, or refuses it whole with a line on stderr and
// keeps the reason in environmentError. Takes the settings lock itself.
void applyEnvironment(State& s);
// True, with the call's line on stderr, while FGSIM_CONFIG stands refused.
bool refusedByEnvironment(State& s, const char* call);
bool isKnownCall(const std::string& name);
BoardConfig currentConfig(State& s, int number);
// Brings the board's copy of its settings up to date (board lock held).
void refreshConfig(State& s, Board& b);

// journal.cpp: every API call builds one of these. Its argument text is built
// only while the journal records; a board call finishes while it holds its
// board's lock, so the calls on one board are journaled in the order they took effect.
class ApiCall {
public:
    explicit ApiCall(const char* name, int board = -1);
    template <class Text>
    ApiCall(const char* name, int board, Text&& args) : ApiCall(name, board)
    {
        if (m_journal)
            m_args = args();
    }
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
    bool m_journal;
};
// A Bi fault of 0x10000 or more lets the call do its work.
bool isWarningStatus(int64_t status);

// board.cpp
BoardPtr findAnyBoard(State& s, Bd handle);  // also closed ones whose thread still runs
// An open board and its lock, held for the length of a call. The lock is
// declared last so that it is let go before the reference: the last reference
// may take the board, and its mutex, with it.
struct LockedBoard {
    BoardPtr board;
    Lock lock;
};
// The open board behind a handle, locked; no board (and no lock) when there is none.
LockedBoard lockOpenBoard(State& s, Bd handle);
BoardPtr openBoard(State& s, uint32_t type, int number);
void closeBoard(Lock& lock, const BoardPtr& board);
// Copies of the table's entries (of one board number, or all for -1).
std::vector<BoardPtr> boardsOf(State& s, int number);
bool insideCallback(const Board& board);
// Returns once no callback (or, with whole, no frame at all) of the board runs;
// at once when called from inside the board's own callback. A call the test
// holds (holdCalls) waits here first, the board's lock let go.
void waitForCallback(const char* call, Lock& lock, Board& board, bool whole);
// Releases every held call and forgets the holds asked for.
void releaseHolds(State& s);
// Starts the board's acquisition thread unless it runs; false when it cannot.
bool ensureThread(State& s, const BoardPtr& board);
Bd toBd(uintptr_t handle);
void wakeBoards(State& s, int number);  // -1: every board; takes each board's lock

// Makes the board this thread's own (null: none), for findAnyBoard.
void adoptBoard(BoardPtr board);

// acquisition.cpp
void runBoard(BoardPtr board);

// image.cpp
struct FrameInfo {
    Content kind = Content::Gradient;
    uint32_t sequence = 0;
    uint64_t timeNs = 0;  // set by writeFrame: when the frame was complete
};
Content imageKind(const Slot& slot, const BoardConfig& config);
uint64_t nowNs();  // steady clock
// Writes one frame at dest with rows `pitch` bytes apart, then takes the
// production time into frame.timeNs and stamps it: a grabber stamps a frame
// once it is complete. `held` says what the memory holds already; with
// fillOnce the pixels are written only when it changes.
void writeFrame(uint8_t* dest, size_t pitch, const Geometry& g, FrameInfo& frame, Content& held, bool fillOnce);

// serialcam.cpp
void resetCameras(State& s);

}  // namespace fgsim::detail
