// Fuzz body for the serial channel: SerialPort::ExecuteCommand gets records the
// input makes up, and the Camera Link library below it answers what the input
// says. The four library calls are defined here, in front of the driver's: the
// module's static library binds to the program's own definitions. They check
// every argument the channel passes, and each record's outcome is checked
// against the channel's table of cases.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bfsdk/clserial.h"
#include "harness.h"
#include "serialport.h"

namespace {

constexpr uint32_t kPortIndex = 3;
constexpr size_t kWorkBuffer = 1024;  // the channel's work buffer, as the library may rely on

// Reads the input from the front; past its end every value is 0.
class Input
{
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool more() const { return m_pos < m_size; }
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    int32_t word()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(byte()) << (8 * i);
        return static_cast<int32_t>(v);
    }
    std::string bytes(size_t n)
    {
        std::string out;
        while (n-- > 0 && more())
            out.push_back(static_cast<char>(byte()));
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// A status the standard names, or any other value.
int32_t pickStatus(Input& in)
{
    static const int32_t known[] = {CL_ERR_NO_ERR,    CL_ERR_NO_ERR,          CL_ERR_NO_ERR,
                                    CL_ERR_TIMEOUT,   CL_ERR_BUFFER_TOO_SMALL, CL_ERR_PORT_IN_USE,
                                    CL_ERR_INVALID_REFERENCE};
    const uint8_t b = in.byte();
    return b < 0xf0 ? known[b % (sizeof known / sizeof known[0])] : in.word();
}

// What the library does for the record in flight.
struct LineScript {
    int32_t initStatus = 0;
    int32_t writeStatus = 0;
    int32_t readStatus = 0;
    std::string reply;  // delivered into the buffer, up to its full size
};

// The library's side: references handed out, and what the record did.
struct Line {
    LineScript script;
    int liveRefs = 0;
    uint64_t nextRef = 0x1000;
    void* openRef = nullptr;
    bool wrote = false;
    std::string written;
    bool read = false;
};
Line g_line;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "serial fuzz: %s\n", what);
    std::abort();
}

void requireOpen(void* ref, const char* call)
{
    if (ref == nullptr || ref != g_line.openRef)
        fail(call);
}

}  // namespace

extern "C" int32_t clSerialInit(uint32_t serialIndex, void** serialRefPtr)
{
    if (serialIndex != kPortIndex || serialRefPtr == nullptr)
        fail("clSerialInit: wrong index or no place for the reference");
    if (g_line.openRef != nullptr)
        fail("clSerialInit: the port is opened a second time without a close");
    if (g_line.script.initStatus != CL_ERR_NO_ERR) {
        *serialRefPtr = reinterpret_cast<void*>(uintptr_t(0xdead));  // a library may leave garbage
        return g_line.script.initStatus;
    }
    g_line.openRef = reinterpret_cast<void*>(uintptr_t(g_line.nextRef++));
    ++g_line.liveRefs;
    *serialRefPtr = g_line.openRef;
    return CL_ERR_NO_ERR;
}

extern "C" int32_t clSerialWrite(void* serialRef, char* buffer, uint32_t* bufferSize, uint32_t serialTimeout)
{
    requireOpen(serialRef, "clSerialWrite: not an open reference");
    if (buffer == nullptr || bufferSize == nullptr || serialTimeout != 1000)
        fail("clSerialWrite: arguments");
    if (*bufferSize >= kWorkBuffer || std::memchr(buffer, 0, kWorkBuffer) != buffer + *bufferSize)
        fail("clSerialWrite: the count is not the text's length");
    g_line.wrote = true;
    g_line.written.assign(buffer, *bufferSize);
    return g_line.script.writeStatus;
}

extern "C" int32_t clSerialRead(void* serialRef, char* buffer, uint32_t* bufferSize, uint32_t serialTimeout)
{
    requireOpen(serialRef, "clSerialRead: not an open reference");
    // A read with no time-out drains what an earlier exchange left on the line;
    // this line leaves nothing.
    if (buffer != nullptr && bufferSize != nullptr && serialTimeout == 0 && *bufferSize <= kWorkBuffer) {
        *bufferSize = 0;
        return CL_ERR_TIMEOUT;
    }
    if (buffer == nullptr || bufferSize == nullptr || *bufferSize != 4 || serialTimeout != 100)
        fail("clSerialRead: arguments");
    for (size_t i = 0; i < kWorkBuffer; ++i)
        if (buffer[i] != 0)
            fail("clSerialRead: the buffer was not zeroed");
    g_line.read = true;
    const size_t n = std::min(g_line.script.reply.size(), kWorkBuffer);
    std::memcpy(buffer, g_line.script.reply.data(), n);
    *bufferSize = static_cast<uint32_t>(n);
    return g_line.script.readStatus;
}

extern "C" void clSerialClose(void* serialRef)
{
    requireOpen(serialRef, "clSerialClose: not an open reference (closed twice?)");
    g_line.openRef = nullptr;
    --g_line.liveRefs;
}

namespace vxfuzz {
namespace {

int32_t pickCode(Input& in)
{
    static const int32_t codes[] = {SerialCmdText, SerialCmdText, SerialCmdText, SerialCmdW1, SerialCmdI,
                                    SerialCmdClose};
    const uint8_t b = in.byte();
    return b < 0xf0 ? codes[b % (sizeof codes / sizeof codes[0])] : in.word();
}

SerialCommand makeRecord(Input& in)
{
    SerialCommand record;
    std::memset(&record, 0, sizeof record);
    record.nCode = pickCode(in);
    record.nParam = in.word();
    record.nResult = in.word();
    // Up to the whole field, with or without its terminating zero.
    size_t length = in.byte();
    length += in.byte() % 6;
    const std::string text = in.bytes(length);
    std::memcpy(record.szText, text.data(), std::min(text.size(), sizeof record.szText));
    return record;
}

LineScript makeScript(Input& in)
{
    LineScript s;
    s.initStatus = pickStatus(in);
    s.writeStatus = pickStatus(in);
    s.readStatus = pickStatus(in);
    const uint8_t n = in.byte();
    s.reply = in.bytes(n < 0xf8 ? n % 8 : n * 4u);
    return s;
}

std::string expectedText(const SerialCommand& r)
{
    switch (r.nCode) {
    case SerialCmdW1: return "W=1\r";
    case SerialCmdI: return "I=" + std::to_string(r.nParam) + "\r";
    default: return std::string(r.szText, strnlen(r.szText, sizeof r.szText));
    }
}

bool isReadStatusKept(int32_t status)
{
    return status == CL_ERR_NO_ERR || status == CL_ERR_TIMEOUT || status == CL_ERR_BUFFER_TOO_SMALL;
}

// The outcome the channel owes for one record, given whether the port was open.
void checkOutcome(const SerialCommand& before, const SerialCommand& after, bool wasOpen, const LineScript& s)
{
    auto sameText = [&] { return std::memcmp(before.szText, after.szText, sizeof after.szText) == 0; };
    const bool open = g_line.openRef != nullptr;
    if (before.nCode == SerialCmdClose) {
        if (open || g_line.wrote || after.nResult != before.nResult || !sameText())
            fail("close record");
        return;
    }
    if (!wasOpen && s.initStatus != CL_ERR_NO_ERR) {
        if (open || g_line.wrote || after.nResult != s.initStatus || !sameText())
            fail("failed open");
        return;
    }
    const bool known = before.nCode == SerialCmdW1 || before.nCode == SerialCmdI || before.nCode == SerialCmdText;
    if (!known) {
        if (!open || g_line.wrote || after.nResult != 1 || !sameText())
            fail("unknown code");
        return;
    }
    if (!g_line.wrote || g_line.written != expectedText(before))
        fail("the text written is not the record's");
    if (s.writeStatus != CL_ERR_NO_ERR) {
        if (open || g_line.read || after.nResult != s.writeStatus || !sameText())
            fail("failed write");
        return;
    }
    if (!g_line.read || after.nResult != 0)
        fail("no read after a good write");
    if (!isReadStatusKept(s.readStatus)) {
        if (open || !sameText())
            fail("failed read");
        return;
    }
    const size_t n = std::min(strnlen(s.reply.data(), s.reply.size()), sizeof after.szText - 1);
    std::string want(sizeof after.szText, '\0');
    want.replace(0, n, s.reply.substr(0, n));
    if (!open || std::string(after.szText, sizeof after.szText) != want)
        fail("reply");
}

}  // namespace

void serialInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
    g_line = Line{};
    {
        auto port = std::make_unique<SerialPort>(static_cast<int32_t>(kPortIndex));
        // A null record is the first case of every run.
        port->ExecuteCommand(nullptr);
        for (int records = 0; in.more() && records < 64; ++records) {
            SerialCommand record = makeRecord(in);
            g_line.script = makeScript(in);
            g_line.wrote = false;
            g_line.read = false;
            const SerialCommand before = record;
            const bool wasOpen = g_line.openRef != nullptr;
            port->ExecuteCommand(&record);
            checkOutcome(before, record, wasOpen, g_line.script);
            if (port->IsOpen() != (g_line.openRef != nullptr))
                fail("the port's idea of being open differs from the library's");
        }
    }
    if (g_line.liveRefs != 0)
        fail("a reference outlived its port");
}

}  // namespace vxfuzz
