/*
 * Routes Qt's messages to the one LogCapture that g_active points to. The static handler has no
 * object of its own, so it takes the capture from there, then appends the line and raises the
 * matching watch counters under that capture's mutex. The query methods search a copy made by
 * lines(), so logging threads wait only for the copy. Captures must not overlap, since g_active
 * holds a single pointer.
 */
#include "logcapture.h"

#include <atomic>

namespace vxtest {

namespace {
std::atomic<LogCapture*> g_active{nullptr};
}

LogCapture::LogCapture()
{
    // Set before the handler is installed, so that the first message routed here already finds its
    // capture.
    g_active.store(this);
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    g_active.store(nullptr);
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    LogCapture* self = g_active.load();
    if (self == nullptr)
        return;
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_lines.push_back({type, message});
    // A line raises a watch by one however often it contains the part.
    for (auto& watch : self->m_watches)
        if (message.contains(watch.first))
            ++*watch.second;
}

std::shared_ptr<std::atomic<int>> LogCapture::watch(const QString& part)
{
    auto count = std::make_shared<std::atomic<int>>(0);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The caller shares ownership of the counter, so it stays readable after the capture is gone.
    m_watches.emplace_back(part, count);
    return count;
}

std::vector<LogLine> LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

QStringList LogCapture::texts() const
{
    QStringList out;
    for (const auto& line : lines())
        out << line.text;
    return out;
}

QStringList LogCapture::texts(QtMsgType type) const
{
    QStringList out;
    for (const auto& line : lines())
        if (line.type == type)
            out << line.text;
    return out;
}

bool LogCapture::contains(const QString& text) const
{
    return count(text) > 0;
}

int LogCapture::count(const QString& text) const
{
    int n = 0;
    for (const auto& line : lines())
        n += line.text == text ? 1 : 0;
    return n;
}

int LogCapture::countContaining(const QString& part) const
{
    int n = 0;
    for (const auto& line : lines())
        n += line.text.contains(part) ? 1 : 0;
    return n;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The watches stay registered and keep their counts.
    m_lines.clear();
}

const char* typeName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "debug";
    case QtInfoMsg: return "info";
    case QtWarningMsg: return "warning";
    case QtCriticalMsg: return "critical";
    case QtFatalMsg: return "fatal";
    }
    return "?";
}

}  // namespace vxtest
