// The Qt message handler and its bounded queue.
#include "logbridge.h"

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <deque>
#include <mutex>

namespace vxpy {

namespace {

// A few seconds of warnings at any rate; debug lines (one a frame) fill it
// when nobody reads, and the excess is counted, not kept.
constexpr size_t kQueueLimit = 10000;

std::mutex g_mutex;
std::deque<LogLine> g_queue;
uint64_t g_overflowed = 0;
std::once_flag g_installed;
// The innermost LogCapture alive on this thread; messages from other threads do not reach it.
thread_local LogCapture* t_capture = nullptr;

int levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return LogDebug;
    case QtInfoMsg: return LogInfo;
    case QtWarningMsg: return LogWarning;
    case QtCriticalMsg: return LogError;
    case QtFatalMsg: return LogCritical;
    }
    return LogWarning;
}

void handler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    LogLine line{levelOf(type), message.toStdString()};
    if (t_capture != nullptr) {
        if (line.level >= LogWarning)
            t_capture->add(line.text);
        // Zero keeps the message's own level. The capture test above comes first, so a warning is
        // still kept as a reason when it is queued at another level.
        if (t_capture->queueAt() != 0)
            line.level = t_capture->queueAt();
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    // A full queue refuses the new line and keeps the older ones.
    if (g_queue.size() >= kQueueLimit) {
        ++g_overflowed;
        return;
    }
    g_queue.push_back(std::move(line));
}

}  // namespace

namespace logbridge {

void install()
{
    std::call_once(g_installed, [] { qInstallMessageHandler(handler); });
}

// Lines and overflow count are taken and reset under one lock, so each refused line is reported in
// one take().
std::vector<LogLine> take(uint64_t* overflowed)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<LogLine> lines(std::make_move_iterator(g_queue.begin()), std::make_move_iterator(g_queue.end()));
    g_queue.clear();
    *overflowed = g_overflowed;
    g_overflowed = 0;
    return lines;
}

void setDebugEnabled(bool enabled)
{
    static std::mutex mutex;
    // -1 equals neither setting, so the first call applies its rule whatever it asks for.
    static int current = -1;
    std::lock_guard<std::mutex> lock(mutex);
    if (current == int(enabled))
        return;
    current = int(enabled);
    QLoggingCategory::setFilterRules(enabled ? QStringLiteral("default.debug=true")
                                             : QStringLiteral("default.debug=false"));
}

}  // namespace logbridge

// Captures nest as a stack: an inner one receives the lines alone until it ends and restores the
// outer. They must therefore end in reverse order, on the thread that made them.
LogCapture::LogCapture(int queueAt) : m_outer(t_capture), m_queueAt(queueAt)
{
    t_capture = this;
}

LogCapture::~LogCapture()
{
    t_capture = m_outer;
}

// Joins the captured lines in order, so "a" and "b" give "a; b"; the fallback is used when none
// was captured.
std::string LogCapture::reason(const std::string& otherwise) const
{
    if (m_lines.empty())
        return otherwise;
    std::string text;
    for (const std::string& line : m_lines) {
        if (!text.empty())
            text += "; ";
        text += line;
    }
    return text;
}

}  // namespace vxpy
