// Fuzz body for the serial channel: SerialPort::ExecuteCommand gets records the
// input makes up, and the Camera Link library below it answers what the input
// says. The four library calls are fgsim's, each hooked (fgsim::setSerialHooks)
// so that the line here takes its place: the hooks check every argument the
// channel passes, and each record's outcome is checked against the channel's
// table of cases.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bfsdk/clserial.h"
#include "fgsim/control.h"
#include "harness.h"
#include "serialport.h"

namespace {

constexpr uint32_t kPortIndex = 3;
constexpr size_t kWorkBuffer = 1024;  // the channel's work buffer, as the library may rely on
constexpr int kMaxDrains = 4;         // reads with time-out 0 before one write, at most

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
    int32_t drainStatus = 0;  // of the reads before the write; one that fails ends them
};

// The library's side: references handed out, and what the record did. The
// bytes of a reply past the count the reply read asked for stay on the line,
// as a camera's would: a drain (a read with time-out 0 before the write) takes
// them, up to its work buffer per read.
struct Line {
    LineScript script;
    int liveRefs = 0;
    uint64_t nextRef = 0x1000;
    void* openRef = nullptr;
    bool wrote = false;
    std::string written;
    bool read = false;
    std::string pending;
    int drains = 0;            // of the record in flight
    bool drainedEmpty = false; // its last drain found nothing, or failed
    bool withoutText = false;  // the record in flight writes nothing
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

int32_t lineInit(uint32_t serialIndex, void** serialRefPtr)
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

int32_t lineWrite(void* serialRef, char* buffer, uint32_t* bufferSize, uint32_t serialTimeout)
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

bool isReplyStatus(int32_t status)
{
    return status == CL_ERR_NO_ERR || status == CL_ERR_TIMEOUT || status == CL_ERR_BUFFER_TOO_SMALL;
}

// A read with time-out 0 empties the line before a write: it takes what is
// pending without waiting, and the channel stops once a drain finds nothing or
// fails. A record without text gets what is pending as its reply: no drain.
int32_t lineDrain(char* buffer, uint32_t* bufferSize)
{
    if (*bufferSize != kWorkBuffer)
        fail("clSerialRead: a drain does not offer the work buffer");
    if (g_line.withoutText)
        fail("clSerialRead: a drain before a record without text eats what its host asks for");
    if (g_line.wrote)
        fail("clSerialRead: a drain after the write would eat the reply");
    if (g_line.drainedEmpty)
        fail("clSerialRead: drained again after a drain found the line empty");
    if (++g_line.drains > kMaxDrains)
        fail("clSerialRead: more drains before one write than the channel allows");
    if (!isReplyStatus(g_line.script.drainStatus)) {
        g_line.drainedEmpty = true;
        *bufferSize = 0;
        return g_line.script.drainStatus;
    }
    const size_t n = std::min(g_line.pending.size(), kWorkBuffer);
    std::memcpy(buffer, g_line.pending.data(), n);
    g_line.pending.erase(0, n);
    g_line.drainedEmpty = n == 0;
    *bufferSize = static_cast<uint32_t>(n);
    return n < kWorkBuffer ? CL_ERR_TIMEOUT : CL_ERR_NO_ERR;
}

int32_t lineRead(void* serialRef, char* buffer, uint32_t* bufferSize, uint32_t serialTimeout)
{
    requireOpen(serialRef, "clSerialRead: not an open reference");
    if (buffer == nullptr || bufferSize == nullptr)
        fail("clSerialRead: arguments");
    if (serialTimeout == 0)
        return lineDrain(buffer, bufferSize);
    if (*bufferSize != 4 || serialTimeout != 100)
        fail("clSerialRead: arguments");
    for (size_t i = 0; i < kWorkBuffer; ++i)
        if (buffer[i] != 0)
            fail("clSerialRead: the buffer was not zeroed");
    g_line.read = true;
    const std::string& reply = g_line.script.reply;
    const size_t n = std::min(reply.size(), kWorkBuffer);
    std::memcpy(buffer, reply.data(), n);
    if (reply.size() > *bufferSize)
        g_line.pending += reply.substr(*bufferSize);
    *bufferSize = static_cast<uint32_t>(n);
    return g_line.script.readStatus;
}

void lineClose(void* serialRef)
{
    requireOpen(serialRef, "clSerialClose: not an open reference (closed twice?)");
    g_line.openRef = nullptr;
    g_line.pending.clear();  // the library's receive buffer goes with its reference
    --g_line.liveRefs;
}

}  // namespace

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
    s.drainStatus = pickStatus(in);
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
    if (!isReplyStatus(s.readStatus)) {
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
    fgsim::reset();
    fgsim::setJournalEnabled(false);
    fgsim::SerialHooks hooks;
    hooks.init = lineInit;
    hooks.write = lineWrite;
    hooks.read = lineRead;
    hooks.close = lineClose;
    fgsim::setSerialHooks(std::move(hooks));
    {
        auto port = std::make_unique<SerialPort>(static_cast<int32_t>(kPortIndex));
        // A null record is the first case of every run.
        port->ExecuteCommand(nullptr);
        for (int records = 0; in.more() && records < 64; ++records) {
            SerialCommand record = makeRecord(in);
            g_line.script = makeScript(in);
            g_line.wrote = false;
            g_line.read = false;
            g_line.drains = 0;
            g_line.drainedEmpty = false;
            const bool known =
                record.nCode == SerialCmdW1 || record.nCode == SerialCmdI || record.nCode == SerialCmdText;
            g_line.withoutText = known && expectedText(record).empty();
            const SerialCommand before = record;
            const bool wasOpen = g_line.openRef != nullptr;
            port->ExecuteCommand(&record);
            checkOutcome(before, record, wasOpen, g_line.script);
            if (port->IsOpen() != (g_line.openRef != nullptr))
                fail("the port's idea of being open differs from the library's");
        }
    }
    fgsim::setSerialHooks({});
    if (g_line.liveRefs != 0)
        fail("a reference outlived its port");
}

}  // namespace vxfuzz
