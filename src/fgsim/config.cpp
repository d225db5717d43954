// Settings: the defaults, FGSIM_CONFIG text, and the control calls that set the
// same things from code. A text applies whole or not at all.
#include "driver.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace fgsim::detail {
namespace {

// 256 MiB, or 268435456 bytes; applyToken and setBoardConfig both hold a single frame to it.
constexpr size_t kMaxFrameBytes = size_t(256) << 20;

// The names that fail= accepts. They must be spelled exactly as the entry points give them to
// ApiCall, because faults are filed under this name.
const char* const kCalls[] = {
    "BiBrdOpen", "BiBrdClose", "BiBufferAllocCam", "BiBufferFree", "BiCircAqSetup", "BiCircCleanUp",
    "BiCallBackAdd", "BiCallBackRemove", "BiCirControl", "BiControlStatusGet", "BiCirStatusSet",
    "CiSysBrdFind", "CiBrdOpen", "CiBrdClose", "CiBrdInquire", "CiCallBackAdd", "CiCallBackRemove",
    "CiAqSetup", "CiAqCommand", "CiAqCleanUp", "clSerialInit", "clSerialRead", "clSerialWrite",
    "clSerialClose"};

// What a text may change, copied out of the state so that a bad text changes nothing.
struct Settings {
    std::array<BoardConfig, kMaxBoards> configs{};
    int boardCount = 4;
    SerialMode serialMode = SerialMode::Ok;
    int serialReadChunk = 0;
    int serialRefusals = -1;  // -1: not set by this text
    bool journalOn = true;
    // Holds only the faults this text adds, in text order; commit appends them to those already
    // waiting.
    std::vector<std::pair<std::string, Fault>> faults;
};

// Both with the settings lock held.
Settings snapshot(const State& s)
{
    // serialRefusals and faults are left out on purpose of the copy: they stay at -1 and empty, so
    // a text that does not name them leaves the state's own values alone.
    Settings out;
    out.configs = s.configs;
    out.boardCount = s.boardCount.load();
    out.serialMode = s.serialMode.load();
    out.serialReadChunk = s.serialReadChunk.load();
    out.journalOn = s.journalOn.load();
    return out;
}

void commit(State& s, const Settings& in)
{
    s.configs = in.configs;
    // Tells refreshConfig that its copy is out of date. It is raised under the settings lock,
    // after the configs are in place, so whoever sees the new number and then takes the lock finds
    // the new configs.
    s.settingsGeneration.fetch_add(1, std::memory_order_release);
    s.boardCount = in.boardCount;
    s.serialMode = in.serialMode;
    s.serialReadChunk = in.serialReadChunk;
    // Zero counts as set, so refuse=0 ends refusals still pending, while -1 leaves them.
    if (in.serialRefusals >= 0)
        s.serialRefusals = in.serialRefusals;
    if (!in.faults.empty()) {
        std::lock_guard<std::mutex> faults(s.faultMutex);
        // Faults for one call queue up behind earlier ones instead of replacing them.
        for (const auto& f : in.faults)
            s.faults[f.first].push_back(f.second);
        s.anyFaults = true;
    }
    std::lock_guard<std::mutex> journal(s.journalMutex);
    s.journalOn = in.journalOn;
}

// Accepts a text only if all of it is one number, and leaves *value alone otherwise. Hex needs the
// 0x prefix and allowHex, so 0x1F gives 31; without allowHex the parse stops at the x and the text
// is refused. A leading zero does not mean octal: 010 is ten.
bool parseInteger(const std::string& text, int64_t* value, bool allowHex)
{
    if (text.empty())
        return false;
    const bool hexText = allowHex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise spoil a good number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, hexText ? 16 : 10);
    // strtoll skips leading blanks by itself, so the first character is tested to refuse them. The
    // cast matters because isspace is undefined for a negative char.
    if (errno != 0 || end == text.c_str() || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    *value = v;
    return true;
}

// Both limits must fit an int, which makes the narrowing cast exact. On failure the old value
// stays.
bool parseRange(const std::string& text, int64_t low, int64_t high, int* value)
{
    int64_t v = 0;
    if (!parseInteger(text, &v, false) || v < low || v > high)
        return false;
    *value = static_cast<int>(v);
    return true;
}

std::string badValue(const std::string& key, const std::string& value, const char* expected)
{
    return "bad value '" + value + "' for " + key + " (expected " + expected + ")";
}

// Returns false so that a parser can report and fail in one expression. The error pointer must not
// be null here; configureLocked passes its own string and deals with a caller's null itself.
bool refuse(std::string* error, const std::string& message)
{
    *error = message;
    return false;
}

// The words 'free' and 'manual' change only the pacing and keep the stored rate.
bool parseFps(const std::string& value, BoardConfig* c)
{
    if (value == "free") {
        c->pacing = Pacing::Free;
        return true;
    }
    if (value == "manual") {
        c->pacing = Pacing::Manual;
        return true;
    }
    char* end = nullptr;
    errno = 0;
    double fps = std::strtod(value.c_str(), &end);
    // strtod also reads 'inf' and 'nan', so the finite test is needed beside the range test.
    if (value.empty() || errno != 0 || *end != '\0' || !std::isfinite(fps) || fps <= 0 || fps > 1e6)
        return false;
    c->pacing = Pacing::Rate;
    c->fps = fps;
    return true;
}

// fail=Call:status[:count|always[:after]]
bool parseFail(const std::string& value, std::pair<std::string, Fault>* out, std::string* error)
{
    std::vector<std::string> parts;
    // Splits at each colon and keeps empty parts, so a trailing colon as in CiAqSetup:5: yields an
    // empty count, which is refused below. For CiAqSetup:-3:2:1 the parts give status -3, two
    // failures, and one call that works first.
    for (size_t from = 0;;) {
        const size_t colon = value.find(':', from);
        parts.push_back(value.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
        if (colon == std::string::npos)
            break;
        from = colon + 1;
    }
    if (parts.size() < 2 || parts.size() > 4)
        return refuse(error, badValue("fail", value, "Call:status[:count|always[:after]]"));
    const std::string& call = parts[0];
    const std::string& statusText = parts[1];
    // Without a count the fault strikes once.
    const std::string countText = parts.size() > 2 ? parts[2] : "1";
    if (!isKnownCall(call))
        return refuse(error, "unknown call '" + call + "' in fail=" + value);
    Fault f;
    int64_t count = 0;
    // The status may be written in hex. Zero is refused because it could not be told from a call
    // that gave no error.
    if (!parseInteger(statusText, &f.status, true) || f.status == 0)
        return refuse(error, badValue("fail", value, "a nonzero status"));
    if (countText == "always") {
        f.remaining = -1;
    } else if (parseInteger(countText, &count, false) && count != 0 && count >= -1000000000 &&
               count <= 1000000000) {
        // A negative count means the same as 'always', so -5 is stored as -1. Zero was refused by
        // the condition above, as such a fault would never strike.
        f.remaining = count < 0 ? -1 : static_cast<int>(count);
    } else {
        return refuse(error, badValue("fail", value, "a nonzero count or 'always'"));
    }
    if (parts.size() > 3 && !parseRange(parts[3], 0, 1000000000, &f.skip))
        return refuse(error, badValue("fail", value, "a count >= 0 of calls that work first"));
    *out = {call, f};
    return true;
}

// Keys that set one board's camera.
bool applyBoardKey(BoardConfig* c, const std::string& key, const std::string& value, std::string* error)
{
    // Each branch names what it expects, so the one return at the end can build the message for
    // every key.
    bool ok = false;
    const char* expected = "";
    if (key == "width") {
        expected = "1..65535";
        ok = parseRange(value, 1, 65535, &c->width);
    } else if (key == "height") {
        expected = "1..65535";
        ok = parseRange(value, 1, 65535, &c->height);
    } else if (key == "bits") {
        expected = "1..32";
        ok = parseRange(value, 1, 32, &c->bits);
    } else if (key == "offset") {
        expected = "a count >= 0";
        ok = parseRange(value, 0, 1000000000, &c->offset);
    } else if (key == "fps") {
        expected = "a rate above 0 and at most 1000000 frames/s, 'free' or 'manual'";
        ok = parseFps(value, c);
    } else if (key == "fill") {
        expected = "'every' or 'once'";
        ok = value == "every" || value == "once";
        // Written even when the value is bad. This does no harm because c belongs to the Settings
        // copy, which is dropped when a token fails.
        c->fillOnce = value == "once";
    } else {
        return refuse(error, "unknown key '" + key + "'");
    }
    return ok || refuse(error, badValue(key, value, expected));
}

// Changes only the Settings copy; the state sees nothing until commit.
bool applyGlobalKey(Settings& s, const std::string& key, const std::string& value, std::string* error)
{
    if (key == "boards") {
        if (!parseRange(value, 1, kMaxBoards, &s.boardCount))
            return refuse(error, badValue(key, value, "1..64"));
    } else if (key == "serial") {
        if (value != "ok" && value != "silent")
            return refuse(error, badValue(key, value, "'ok' or 'silent'"));
        s.serialMode = value == "ok" ? SerialMode::Ok : SerialMode::Silent;
    } else if (key == "refuse") {
        if (!parseRange(value, 0, 1000000, &s.serialRefusals))
            return refuse(error, badValue(key, value, "a count >= 0"));
    } else if (key == "readchunk") {
        if (!parseRange(value, 0, 1024, &s.serialReadChunk))
            return refuse(error, badValue(key, value, "0..1024 bytes"));
    } else if (key == "journal") {
        if (value != "on" && value != "off")
            return refuse(error, badValue(key, value, "'on' or 'off'"));
        s.journalOn = value == "on";
    } else if (key == "fail") {
        std::pair<std::string, Fault> f;
        if (!parseFail(value, &f, error))
            return false;
        s.faults.push_back(f);
    } else {
        return refuse(error, "unknown key '" + key + "'");
    }
    return true;
}

// Must list the same keys as applyGlobalKey. A key added only there would be sent to applyBoardKey
// and refused as unknown.
bool isGlobalKey(const std::string& key)
{
    return key == "boards" || key == "serial" || key == "refuse" || key == "readchunk" || key == "journal"
           || key == "fail";
}

bool applyToken(Settings& s, const std::string& token, int board, std::string* error)
{
    // Only the first equals sign splits, so later ones belong to the value. An empty value passes
    // here and is left to the key's own check.
    size_t eq = token.find('=');
    if (eq == std::string::npos || eq == 0)
        return refuse(error, "expected key=value, got '" + token + "'");
    std::string key = token.substr(0, eq);
    std::string value = token.substr(eq + 1);
    if (isGlobalKey(key)) {
        if (board >= 0)
            return refuse(error, "key '" + key + "' applies to the whole driver, not to one board");
        return applyGlobalKey(s, key, value, error);
    }
    // Without a board number the key goes to all 64 configs, including those beyond the current
    // board count, so boards enabled later have it too.
    int first = board < 0 ? 0 : board;
    int last = board < 0 ? kMaxBoards - 1 : board;
    for (int b = first; b <= last; ++b) {
        if (!applyBoardKey(&s.configs[b], key, value, error))
            return false;
        // Checked after each token, so the order of keys can matter. At one byte a pixel and
        // height 65535, width=8000 needs 524280000 bytes and is refused even if a later height=480
        // would make it fit; with height first, both pass.
        size_t bytes = geometryOf(s.configs[b]).frameBytes();
        if (bytes > kMaxFrameBytes)
            return refuse(error, "a frame of " + std::to_string(bytes) + " bytes is too large (at most 256 MiB)");
    }
    return true;
}

// Runs of separators count as one, so 'width=640, height=480' gives two tokens and no empty one. A
// value can therefore hold no blank, comma or semicolon.
std::vector<std::string> splitTokens(const std::string& text)
{
    std::vector<std::string> out;
    std::string current;
    for (char ch : text) {
        if (ch == ' ' || ch == ',' || ch == ';' || ch == '\t' || ch == '\n' || ch == '\r') {
            if (!current.empty())
                out.push_back(current);
            current.clear();
        } else {
            current += ch;
        }
    }
    if (!current.empty())
        out.push_back(current);
    return out;
}

// With the settings lock held; the caller wakes the boards once it has let go.
bool configureLocked(State& s, const std::string& text, int board, std::string* error)
{
    Settings settings = snapshot(s);
    std::string message;
    // Tokens apply in order, so the last of two equal board keys wins. The first bad token ends
    // the work before commit, and the state stays as it was.
    for (const std::string& token : splitTokens(text)) {
        if (!applyToken(settings, token, board, &message)) {
            if (error)
                *error = message;
            return false;
        }
    }
    commit(s, settings);
    return true;
}

bool configure(State& s, const std::string& text, int board, std::string* error)
{
    bool applied;
    {
        std::lock_guard<std::mutex> settings(s.settingsMutex);
        applied = configureLocked(s, text, board, error);
    }
    // Done after the settings lock is gone. wakeBoards takes each board's lock, while calls such
    // as CiBrdInquire hold a board's lock and then ask for the settings lock; waking inside would
    // let the two wait for each other.
    if (applied)
        wakeBoards(s, board);
    return applied;
}

}  // namespace

Geometry geometryOf(const BoardConfig& config)
{
    Geometry g;
    g.width = config.width;
    g.height = config.height;
    g.bits = config.bits;
    return g;
}

bool isKnownCall(const std::string& name)
{
    for (const char* call : kCalls)
        if (name == call)
            return true;
    return false;
}

void applyDefaults(State& s)
{
    // Queued faults and a stored FGSIM_CONFIG error are not reset here, and no board is woken.
    std::lock_guard<std::mutex> settings(s.settingsMutex);
    s.configs.fill(BoardConfig{});
    s.settingsGeneration.fetch_add(1, std::memory_order_release);
    s.boardCount = 4;
    s.serialMode = SerialMode::Ok;
    s.serialReadChunk = 0;
    s.serialRefusals = 0;
    s.journalOn = true;
}

void applyEnvironment(State& s)
{
    const char* text = std::getenv("FGSIM_CONFIG");
    std::string message;
    bool refused = false;
    {
        std::lock_guard<std::mutex> settings(s.settingsMutex);
        // Cleared on each run, so a variable that is now good or no longer set lifts the earlier
        // refusal.
        s.environmentError.clear();
        if (text && !configureLocked(s, text, -1, &message)) {
            s.environmentError = message;
            refused = true;
        }
    }
    if (refused)
        complain("FGSIM_CONFIG: " + message);
    else if (text)
        wakeBoards(s, -1);
}

// Asked by CiSysBrdFind and CiBrdOpen before they give out a board. The stored error lasts until
// applyEnvironment runs again; a good text given to configure does not clear it.
bool refusedByEnvironment(State& s, const char* call)
{
    std::string error;
    {
        std::lock_guard<std::mutex> settings(s.settingsMutex);
        error = s.environmentError;
    }
    // A driver does not run a camera on a camera file it could not read.
    if (error.empty())
        return false;
    complain(std::string(call) + ": FGSIM_CONFIG was refused: " + error);
    return true;
}

// The number must already be within 0..63, as it is not checked here. The copy is made under the
// lock, so its fields belong together; the caller must not hold the settings lock itself.
BoardConfig currentConfig(State& s, int number)
{
    std::lock_guard<std::mutex> settings(s.settingsMutex);
    return s.configs[number];
}

void refreshConfig(State& s, Board& b)
{
    // The usual case costs one atomic read and no lock, so it suits a call made again and again.
    if (s.settingsGeneration.load(std::memory_order_acquire) == b.configGeneration)
        return;
    std::lock_guard<std::mutex> settings(s.settingsMutex);
    b.config = s.configs[b.number];
    // Read under the lock that covers every raise of the number, so it matches the config just
    // copied and relaxed order is enough.
    b.configGeneration = s.settingsGeneration.load(std::memory_order_relaxed);
}

}  // namespace fgsim::detail

namespace fgsim {
using namespace detail;

bool configure(const std::string& text, std::string* error)
{
    return detail::configure(state(), text, -1, error);
}

bool configureBoard(int board, const std::string& text, std::string* error)
{
    // The check also keeps -1 out, which further down would mean every board. Keys for the whole
    // driver are refused by applyToken, since a board is given.
    if (board < 0 || board >= kMaxBoards) {
        if (error)
            *error = "no board number " + std::to_string(board) + " (0..63)";
        return false;
    }
    return detail::configure(state(), text, board, error);
}

std::string environmentError()
{
    State& s = state();
    std::lock_guard<std::mutex> settings(s.settingsMutex);
    return s.environmentError;
}

BoardConfig boardConfig(int board)
{
    // A bad number yields a default config, not an error value.
    if (!validBoardNumber(board, "boardConfig"))
        return BoardConfig{};
    return currentConfig(state(), board);
}

void setBoardConfig(int board, const BoardConfig& config)
{
    if (!validBoardNumber(board, "setBoardConfig"))
        return;
    // The frame size comes last, so it is worked out only from numbers already in range. The rate
    // matters only for Pacing::Rate and has no upper limit here, while a text stops at 1000000.
    const bool good = config.width >= 1 && config.width <= 65535 && config.height >= 1 &&
                      config.height <= 65535 && config.bits >= 1 && config.bits <= 32 && config.offset >= 0 &&
                      (config.pacing != Pacing::Rate || (std::isfinite(config.fps) && config.fps > 0)) &&
                      geometryOf(config).frameBytes() <= kMaxFrameBytes;
    if (!good) {
        complain("setBoardConfig: board " + std::to_string(board) + ": settings out of range, ignored");
        return;
    }
    State& s = state();
    {
        std::lock_guard<std::mutex> settings(s.settingsMutex);
        s.configs[board] = config;
        s.settingsGeneration.fetch_add(1, std::memory_order_release);
    }
    // Outside the block above, so that no board's lock is asked for while the settings lock is
    // held.
    wakeBoards(s, board);
}

int boardCount()
{
    return state().boardCount.load();
}

void setBoardCount(int count)
{
    if (count < 1 || count > kMaxBoards) {
        complain("setBoardCount: " + std::to_string(count) + " is out of range (1..64), ignored");
        return;
    }
    // Lowering the count closes nothing: boards already open keep their handles, and only later
    // searches and opens meet the new limit.
    State& s = state();
    std::lock_guard<std::mutex> settings(s.settingsMutex);
    s.boardCount = count;
}

void setSerialMode(SerialMode mode)
{
    State& s = state();
    std::lock_guard<std::mutex> settings(s.settingsMutex);
    s.serialMode = mode;
}

void setSerialRefusals(int count)
{
    State& s = state();
    std::lock_guard<std::mutex> settings(s.settingsMutex);
    // Negative counts become 0, so the -1 that marks an unset value in Settings never reaches the
    // state.
    s.serialRefusals = count < 0 ? 0 : count;
}

void setSerialReadChunk(int bytes)
{
    State& s = state();
    std::lock_guard<std::mutex> settings(s.settingsMutex);
    // Only the lower end is bounded here; the limit of 1024 applies to readchunk= in a text.
    s.serialReadChunk = bytes < 0 ? 0 : bytes;
}

}  // namespace fgsim
