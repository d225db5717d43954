// The module's Qt log lines on their way to Python's logging. A Qt message
// handler (process-wide, installed with the first module) queues each line
// with its level; the package hands the queue to the logger "vxcamera.module"
// on the thread of its next call or wait, so no line is written from the
// driver's thread and none is lost unless the queue overflows (then counted).
// A contract call can also collect the warnings logged on its own thread
// (LogCapture): they are the reason its failure gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxpy {

// Python's logging levels.
enum LogLevel { LogDebug = 10, LogInfo = 20, LogWarning = 30, LogError = 40, LogCritical = 50 };

struct LogLine {
    int level = LogDebug;
    std::string text;
};

namespace logbridge {

void install();
// Everything queued since the last call. *overflowed: lines the queue had no
// room for since then.
std::vector<LogLine> take(uint64_t* overflowed);
// Whether the module's debug lines (one per frame) are made at all: Qt's
// filter for them, set from the logger's level. On the owner thread.
void setDebugEnabled(bool enabled);

}  // namespace logbridge

// Collects the warning and critical lines logged on this thread while it
// lives. With `queueAt`, every line of that scope goes to the logger at that
// level instead of its own: for the module's expected lines that are no fault
// (its version line at each Camera_Create, the stop that Camera_Delete makes
// of a camera already closed).
class LogCapture
{
public:
    explicit LogCapture(int queueAt = 0);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines() const { return m_lines; }
    int queueAt() const { return m_queueAt; }
    // The lines joined by "; ", or `otherwise` when there were none.
    std::string reason(const std::string& otherwise) const;
    void add(const std::string& line) { m_lines.push_back(line); }

private:
    LogCapture* m_outer;
    int m_queueAt;
    std::vector<std::string> m_lines;
};

}  // namespace vxpy
