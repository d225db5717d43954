// Replies the simulated camera never gives (a NUL inside, more bytes than were
// asked for): the driver's serial read hook answers in the camera's place,
// while its init, write and close stay the simulated ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bfsdk/clserial.h"
#include "fgsim/control.h"
#include "serialport.h"

namespace {

// What the next reply read puts into the buffer, count or not.
struct ScriptedReply {
    std::string delivered;
    int32_t status = CL_ERR_NO_ERR;
    uint32_t asked = 0;
    int replyReads = 0;

    void install()
    {
        fgsim::SerialHooks hooks;
        hooks.read = [this](void*, char* buffer, uint32_t* size, uint32_t timeoutMs) -> int32_t {
            if (timeoutMs == 0) {  // a drain before the write: the line is empty
                *size = 0;
                return CL_ERR_TIMEOUT;
            }
            ++replyReads;
            asked = *size;
            const size_t n = std::min<size_t>(delivered.size(), 1024);  // the caller's work buffer
            std::memcpy(buffer, delivered.data(), n);
            *size = static_cast<uint32_t>(n);
            return status;
        };
        fgsim::setSerialHooks(std::move(hooks));
    }
};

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
        ScriptedReply line;
        line.delivered = c.delivered;
        line.status = c.status;
        line.install();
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
        EXPECT_EQ(line.replyReads, 1) << c.what;
        EXPECT_EQ(line.asked, 4u) << c.what;
        EXPECT_TRUE(port->IsOpen()) << c.what;
        EXPECT_EQ(fgsim::serialWrites(0), std::vector<std::string>{"A?\r"}) << c.what;
        port.reset();
        EXPECT_EQ(fgsim::openSerialRefs(), 0) << c.what;
    }
    fgsim::reset();
}

}  // namespace
