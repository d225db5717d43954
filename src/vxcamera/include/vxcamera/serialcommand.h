// vxcamera contract: the serial command record that ISerialCommand carries.
#pragma once

#include <cstddef>
#include <cstdint>

// Command codes. What each puts on the Camera Link serial line:
//   SerialCmdW1    the fixed text "W=1\r"
//   SerialCmdI     "I=<nParam>\r", nParam as a signed decimal
//   SerialCmdText  the NUL-terminated text in szText, unchanged
//   SerialCmdClose nothing; the port is closed
enum emSerialCommandCode {
    SerialCmdW1 = 110,
    SerialCmdI = 111,
    SerialCmdText = 119,
    SerialCmdClose = 0xffff
};

// Plain record that crosses the module boundary: 272 bytes, no padding.
// Fill it with zero bytes before setting the fields you need. szText goes out
// for SerialCmdText (at most 259 characters) and comes back with the camera's
// reply; nResult is the execution status (0 for success).
struct SerialCommand {
    int32_t nCode;
    int32_t nParam;
    char szText[260];
    int32_t nResult;
};

#if defined(__x86_64__) || defined(_M_X64)
static_assert(sizeof(SerialCommand) == 272, "SerialCommand is 272 bytes");
static_assert(offsetof(SerialCommand, nCode) == 0, "nCode at 0");
static_assert(offsetof(SerialCommand, nParam) == 4, "nParam at 4");
static_assert(offsetof(SerialCommand, szText) == 8, "szText at 8");
static_assert(offsetof(SerialCommand, nResult) == 268, "nResult at 268");
#endif
