// Replies the simulated camera never gives (a NUL inside, more bytes than were
// asked for): this program puts its own clSerialRead in front of the driver's.
// The module's static library binds to the executable's definition; the
// driver's other three calls stay the real ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "bfsdk/clserial.h"
#include "fgsim/control.h"
#include "serialport.h"

namespace {
std::string g_delivered;  // what the next read puts into the buffer, count or not
int32_t g_status = CL_ERR_NO_ERR;
uint32_t g_asked = 0;
}  // namespace

extern "C" int32_t clSerialRead(void* /*serialRef*/, char* buffer, uint32_t* bufferSize, uint32_t /*serialTimeout*/)
{
    g_asked = *bufferSize;
    const size_t n = std::min<size_t>(g_delivered.size(), 1024);  // the caller's work buffer
    std::memcpy(buffer, g_delivered.data(), n);
    *bufferSize = static_cast<uint32_t>(n);
    return g_status;
}

TEST(SerialReply, ReplyEndsAtItsFirstNulAndNeverOverrunsTheTextField)
{
    struct Case {
        const char* what;
        std::string delivered;
        int32_t status;
        std::string text;
    };
    const Case cases[] = {
        {"NUL inside the reply", std::string("O\0K\r", 4), CL_ERR_NO_ERR, "O"},
        {"NUL first", std::string("\0OK\r", 4), CL_ERR_NO_ERR, ""},
        {"short reply at the time-out", "12", CL_ERR_TIMEOUT, "12"},
        {"library delivers more than asked, no NUL at all", std::string(1024, 'R'), CL_ERR_NO_ERR,
         std::string(259, 'R')},
    };
    for (const Case& c : cases) {
        fgsim::reset();
        g_delivered = c.delivered;
        g_status = c.status;
        auto port = std::make_unique<SerialPort>(0);
        SerialCommand record;
        std::memset(&record, 0, sizeof record);
        record.nCode = SerialCmdText;
        std::memcpy(record.szText, "A?\r", 3);
        port->ExecuteCommand(&record);

        std::string expected(sizeof record.szText, '\0');
        expected.replace(0, c.text.size(), c.text);
        EXPECT_EQ(std::string(record.szText, sizeof record.szText), expected) << c.what;
        EXPECT_EQ(record.nResult, 0) << c.what << ": the reply stays inside szText";
        EXPECT_EQ(g_asked, 4u) << c.what;
        EXPECT_TRUE(port->IsOpen()) << c.what;
    }
}
