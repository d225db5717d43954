// The simulated camera on each Camera Link cable and the four serial calls that
// reach it. The camera knows three texts, each ended by a carriage return:
// "X=n" sets register X, "X?" reads it back, anything else is an error. Told
// to, it refuses texts it would take ("ER\r", nothing done), and its line hands
// over the bytes that have arrived a few at a time.
#include "driver.h"

#include <cctype>
#include <cstring>

namespace fgsim::detail {
namespace {

constexpr size_t kMaxInput = 4096;  // a line this long without a carriage return is noise

bool parseDecimal(const std::string& text, int64_t* value)
{
    size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
    if (i == text.size() || text.size() - i > 18)
        return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = text[0] == '-' ? -v : v;
    return true;
}

// Tells the frame path what the camera now sends (serial lock held).
void publishLook(State& s, int port)
{
    const Camera& cam = s.cameras[port];
    const bool pattern = cam.registers['S' - 'A'] == 2;
    s.slots[port].cameraLook.store(cam.testPatternWrites * 2 + (pattern ? 1 : 0), std::memory_order_release);
}

std::string answer(State& s, Camera& cam, const std::string& command)
{
    if (s.serialRefusals.load() > 0) {
        --s.serialRefusals;
        return "ER\r";
    }
    if (command.size() < 2 || command[0] < 'A' || command[0] > 'Z')
        return "ER\r";
    int64_t& reg = cam.registers[command[0] - 'A'];
    if (command.size() == 2 && command[1] == '?')
        return (std::to_string(reg) + "\r").substr(0, 4);
    int64_t value = 0;
    if (command[1] != '=' || !parseDecimal(command.substr(2), &value))
        return "ER\r";
    reg = value;
    if (command[0] == 'S' && value == 2)
        ++cam.testPatternWrites;
    return "OK\r";
}

// Feeds written bytes to the camera; returns what it answers to the commands
// they complete.
std::string feed(State& s, int port, const std::string& bytes)
{
    Camera& cam = s.cameras[port];
    std::string answered;
    cam.input += bytes;
    size_t end;
    while ((end = cam.input.find('\r')) != std::string::npos) {
        std::string reply = answer(s, cam, cam.input.substr(0, end));
        cam.input.erase(0, end + 1);
        if (s.serialMode.load() == SerialMode::Ok)
            answered += reply;
    }
    publishLook(s, port);
    if (cam.input.size() > kMaxInput)
        cam.input.erase(0, cam.input.size() - kMaxInput);
    return answered;
}

std::string escaped(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char ch : text) {
        if (ch == '\r')
            out += "\\r";
        else if (ch == '\n')
            out += "\\n";
        else if (ch == '\\')
            out += "\\\\";
        else if (ch < 0x20 || ch >= 0x7f)
            out += std::string("\\x") + digits[ch >> 4] + digits[ch & 15];
        else
            out += static_cast<char>(ch);
    }
    return out;
}

SerialRef* findRef(State& s, void* ref)
{
    auto it = s.serialRefs.find(reinterpret_cast<uintptr_t>(ref));
    return it == s.serialRefs.end() ? nullptr : &it->second;
}

int32_t refuseRef(ApiCall& call, void* ref)
{
    complain(std::string(call.name()) + ": unknown serial reference " + hex(reinterpret_cast<uintptr_t>(ref)));
    return static_cast<int32_t>(call.finish(CL_ERR_INVALID_REFERENCE));
}

bool validPort(int port, const char* what)
{
    if (port >= 0 && port < kMaxBoards)
        return true;
    complain(std::string(what) + ": no serial port " + std::to_string(port));
    return false;
}

int registerIndex(char reg)
{
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(reg)));
    return upper >= 'A' && upper <= 'Z' ? upper - 'A' : -1;
}

// Runs a hooked call without the driver lock (the hook may call the control
// API) and journals it with the hook's status once it returns.
template <class Hook, class... Args>
int32_t runHook(Lock& lock, ApiCall& call, Hook hook, Args... args)
{
    lock.unlock();
    const int32_t status = hook(args...);
    lock.lock();
    return static_cast<int32_t>(call.finish(status));
}

}  // namespace

void resetCameras(State& s)
{
    // The hooks go outside the lock: what they captured is released with them.
    fgsim::SerialHooks gone;
    Lock lock(s.serialMutex);
    std::swap(gone, s.serialHooks);
    s.cameras.fill(Camera{});
    for (int port = 0; port < kMaxBoards; ++port)
        publishLook(s, port);
    for (auto& entry : s.serialRefs)
        entry.second.pending.clear();
    lock.unlock();
}

}  // namespace fgsim::detail

using namespace fgsim::detail;

int32_t clSerialInit(uint32_t serialIndex, void** serialRefPtr)
{
    State& s = state();
    Lock lock(s.serialMutex);
    ApiCall call("clSerialInit", serialIndex < static_cast<uint32_t>(kMaxBoards) ? static_cast<int>(serialIndex) : -1,
                 [&] { return std::to_string(serialIndex); });
    if (auto f = call.takeFault())
        return static_cast<int32_t>(call.finish(f->status));
    if (auto hook = s.serialHooks.init)
        return runHook(lock, call, hook, serialIndex, serialRefPtr);
    if (!serialRefPtr) {
        complain("clSerialInit: null reference pointer");
        return static_cast<int32_t>(call.finish(CL_ERR_INVALID_REFERENCE));
    }
    if (serialIndex >= static_cast<uint32_t>(s.boardCount.load())) {
        complain("clSerialInit: no serial port " + std::to_string(serialIndex));
        return static_cast<int32_t>(call.finish(CL_ERR_INVALID_INDEX));
    }
    uintptr_t id = 0x5e1a1000 + 0x10 * ++s.serialRefSeq;
    s.serialRefs[id] = SerialRef{static_cast<int>(serialIndex), {}};
    *serialRefPtr = reinterpret_cast<void*>(id);
    return static_cast<int32_t>(call.finish(CL_ERR_NO_ERR));
}

int32_t clSerialWrite(void* serialRef, char* buffer, uint32_t* bufferSize, uint32_t serialTimeout)
{
    State& s = state();
    Lock lock(s.serialMutex);
    SerialRef* ref = findRef(s, serialRef);
    std::string text = buffer && bufferSize ? std::string(buffer, *bufferSize) : std::string();
    ApiCall call("clSerialWrite", ref ? ref->port : -1, [&] { return escaped(text); });
    if (auto f = call.takeFault())
        return static_cast<int32_t>(call.finish(f->status));
    if (auto hook = s.serialHooks.write)
        return runHook(lock, call, hook, serialRef, buffer, bufferSize, serialTimeout);
    if (!ref)
        return refuseRef(call, serialRef);
    if (!bufferSize || (!buffer && *bufferSize > 0)) {
        complain("clSerialWrite: null buffer or count");
        return static_cast<int32_t>(call.finish(CL_ERR_BUFFER_TOO_SMALL));
    }
    std::string answered = feed(s, ref->port, text);
    ref->pending += answered;
    s.cameras[ref->port].transcript.push_back(fgsim::SerialExchange{text, answered});
    return static_cast<int32_t>(call.finish(CL_ERR_NO_ERR));
}

int32_t clSerialRead(void* serialRef, char* buffer, uint32_t* bufferSize, uint32_t serialTimeout)
{
    State& s = state();
    Lock lock(s.serialMutex);
    SerialRef* ref = findRef(s, serialRef);
    ApiCall call("clSerialRead", ref ? ref->port : -1, [&] {
        return joinArgs({bufferSize ? int64_t(*bufferSize) : -1, int64_t(serialTimeout)});
    });
    if (auto f = call.takeFault())
        return static_cast<int32_t>(call.finish(f->status));
    if (auto hook = s.serialHooks.read)
        return runHook(lock, call, hook, serialRef, buffer, bufferSize, serialTimeout);
    if (!ref)
        return refuseRef(call, serialRef);
    if (!bufferSize || (!buffer && *bufferSize > 0)) {
        complain("clSerialRead: null buffer or count");
        return static_cast<int32_t>(call.finish(CL_ERR_BUFFER_TOO_SMALL));
    }
    const size_t wanted = *bufferSize;
    if (ref->pending.empty() && wanted > 0 && s.serialMode.load() == fgsim::SerialMode::Silent) {
        // A camera that never answers: the read sits out its whole time-out,
        // without the serial lock (time-out 0, a drain, returns at once).
        if (serialTimeout > 0) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(serialTimeout));
            lock.lock();
        }
        *bufferSize = 0;
        return static_cast<int32_t>(call.finish(CL_ERR_TIMEOUT));
    }
    size_t n = std::min(wanted, ref->pending.size());
    // A read that does not wait gets only what has arrived so far.
    const size_t chunk = static_cast<size_t>(s.serialReadChunk.load());
    if (serialTimeout == 0 && chunk > 0)
        n = std::min(n, chunk);
    std::memcpy(buffer, ref->pending.data(), n);
    ref->pending.erase(0, n);
    *bufferSize = static_cast<uint32_t>(n);
    // Fewer bytes than asked: the camera has finished its reply, so the read
    // ends at once instead of waiting for bytes that will never come.
    return static_cast<int32_t>(call.finish(n < wanted ? CL_ERR_TIMEOUT : CL_ERR_NO_ERR));
}

void clSerialClose(void* serialRef)
{
    State& s = state();
    Lock lock(s.serialMutex);
    SerialRef* ref = findRef(s, serialRef);
    ApiCall call("clSerialClose", ref ? ref->port : -1);
    if (auto f = call.takeFault()) {
        call.finish(f->status);
        return;
    }
    if (auto hook = s.serialHooks.close) {
        runHook(lock, call, [&hook](void* r) {
            hook(r);
            return int32_t(CL_ERR_NO_ERR);
        }, serialRef);
        return;
    }
    if (!ref) {
        refuseRef(call, serialRef);
        return;
    }
    s.serialRefs.erase(reinterpret_cast<uintptr_t>(serialRef));
    call.finish(CL_ERR_NO_ERR);
}

namespace fgsim {

std::vector<SerialExchange> serialTranscript(int port)
{
    if (!validPort(port, "serialTranscript"))
        return {};
    State& s = state();
    Lock lock(s.serialMutex);
    return s.cameras[port].transcript;
}

std::vector<std::string> serialWrites(int port)
{
    std::vector<std::string> writes;
    for (const SerialExchange& e : serialTranscript(port))
        writes.push_back(e.written);
    return writes;
}

void clearSerialTranscript()
{
    State& s = state();
    Lock lock(s.serialMutex);
    for (Camera& cam : s.cameras)
        cam.transcript.clear();
}

void setSerialHooks(SerialHooks hooks)
{
    State& s = state();
    Lock lock(s.serialMutex);
    std::swap(s.serialHooks, hooks);
    lock.unlock();  // the old hooks go outside the lock
}

int openSerialRefs()
{
    State& s = state();
    Lock lock(s.serialMutex);
    return static_cast<int>(s.serialRefs.size());
}

int64_t cameraRegister(int port, char reg)
{
    int index = registerIndex(reg);
    if (!validPort(port, "cameraRegister") || index < 0) {
        if (index < 0)
            complain(std::string("cameraRegister: no register '") + reg + "'");
        return 0;
    }
    State& s = state();
    Lock lock(s.serialMutex);
    return s.cameras[port].registers[index];
}

void setCameraRegister(int port, char reg, int64_t value)
{
    int index = registerIndex(reg);
    if (!validPort(port, "setCameraRegister") || index < 0) {
        if (index < 0)
            complain(std::string("setCameraRegister: no register '") + reg + "'");
        return;
    }
    State& s = state();
    Lock lock(s.serialMutex);
    s.cameras[port].registers[index] = value;
    publishLook(s, port);
}

}  // namespace fgsim
