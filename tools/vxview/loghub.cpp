// The message handler and the queue behind the log panel.
#include "loghub.h"

#include <QMetaObject>
#include <QObject>

#include <cstring>

#include "modulelog.h"

namespace vxview {

namespace {

const QLatin1String kPlatformNote("This plugin does not support ");
// Lines waiting for the GUI thread beyond this are counted, not kept: a module
// that logs every frame must not fill the memory while the window is busy.
constexpr size_t kMaxPending = 10000;

// A line logged by the handler's own work (Qt warning about the queued call)
// must not come back into it.
thread_local bool t_inHandler = false;

}  // namespace

LogHub& LogHub::instance()
{
    static LogHub hub;
    return hub;
}

void LogHub::install()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_installed)
        return;
    m_installed = true;
    m_previous = qInstallMessageHandler(&LogHub::handler);
}

void LogHub::uninstall()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_installed)
        return;
    qInstallMessageHandler(m_previous);
    m_installed = false;
    m_previous = nullptr;
}

void LogHub::setReceiver(QObject* receiver)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_receiver = receiver;
    // A call posted to the one before is dropped with it; lines logged before
    // there was a receiver go to this one.
    m_posted = false;
    if (m_receiver != nullptr && !m_pending.empty()) {
        m_posted = true;
        QMetaObject::invokeMethod(m_receiver, "drainLog", Qt::QueuedConnection);
    }
}

std::vector<LogEntry> LogHub::take()
{
    std::vector<LogEntry> lines;
    std::lock_guard<std::mutex> lock(m_mutex);
    lines.swap(m_pending);
    m_repeats.end();
    m_posted = false;
    return lines;
}

LogHub::CameraNotes LogHub::notes(const QString& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cameras.value(name);
}

uint64_t LogHub::overflowed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_overflowed;
}

void LogHub::handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    LogHub& hub = instance();
    QtMessageHandler previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(hub.m_mutex);
        previous = hub.m_previous;
    }
    // The module logs in the default category; Qt's own categories only go on
    // to the handler before.
    // Qt's platform plug-ins say in the default category what they cannot do
    // (the offscreen one: size hints); that is not the module's either.
    const bool ours = (context.category == nullptr || std::strcmp(context.category, "default") == 0) &&
                      !message.startsWith(kPlatformNote);
    if (ours && !t_inHandler) {
        t_inHandler = true;
        hub.onMessage(type, message);
        t_inHandler = false;
    }
    if (previous != nullptr)
        previous(type, context, message);
}

void LogHub::onMessage(QtMsgType type, const QString& message)
{
    const vxhost::ModuleLine read = vxhost::readModuleLine(type, message);
    if (read.version) {
        queue(QtInfoMsg, QStringLiteral("module: ") + vxhost::moduleIdentity(message));
        return;
    }
    const QString name = read.serious ? vxhost::quotedName(message) : QString();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!name.isEmpty()) {
        CameraNotes& notes = m_cameras[name];
        ++notes.warnings;
        notes.lastWarning = message;
        if (read.reconnect)
            ++notes.reconnects;
    }
    queueLocked(type, message);
}

void LogHub::queue(QtMsgType type, const QString& message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    queueLocked(type, message);
}

void LogHub::queueLocked(QtMsgType type, const QString& message)
{
    // A run is one text at one type: the type is compared first.
    if (!m_pending.empty() && m_pending.back().type == type && m_repeats.repeat(message)) {
        ++m_pending.back().count;
    } else if (m_pending.size() < kMaxPending) {
        m_pending.push_back(LogEntry{type, message, 1});
        m_repeats.begin(message);
    } else {
        ++m_overflowed;
        m_repeats.end();
    }
    if (m_receiver != nullptr && !m_posted) {
        m_posted = true;
        QMetaObject::invokeMethod(m_receiver, "drainLog", Qt::QueuedConnection);
    }
}

}  // namespace vxview
