// The module's log lines for the view. A Qt message handler (chained to the
// one in place before it) takes each line on whatever thread logs it, notes
// what concerns a camera (its last warning, its reconnects) and queues the
// line for the log panel; the GUI thread picks the queue up in one go. The
// logging thread (often the driver's, with a camera's lock held) waits for
// nothing but a short lock of the queue.
#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <mutex>
#include <vector>

#include "repeatfold.h"

class QObject;

namespace vxview {

struct LogEntry {
    QtMsgType type = QtDebugMsg;
    QString text;
    uint64_t count = 1;  // a line that came this many times in a row
};

class LogHub
{
public:
    static LogHub& instance();

    // Installs the handler (once); the handler in place before gets every line too.
    void install();
    // Puts the previous handler back.
    void uninstall();

    // Lines are queued for `receiver`, which gets a queued call of its slot
    // drainLog() when the queue was empty; null: lines are noted and dropped.
    // On the receiver's thread, and cleared before the receiver goes.
    void setReceiver(QObject* receiver);
    // The queued lines, repeats folded; the queue is empty afterwards.
    std::vector<LogEntry> take();

    // What the lines said about the camera named `name` (the module names it in
    // quotes): its warning and critical lines, the last of them, and the
    // reconnects it logged.
    struct CameraNotes {
        uint64_t warnings = 0;
        QString lastWarning;
        uint64_t reconnects = 0;
    };
    CameraNotes notes(const QString& name) const;
    // Lines that did not fit in the queue while the GUI thread was away.
    uint64_t overflowed() const;


private:
    LogHub() = default;
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    void onMessage(QtMsgType type, const QString& message);
    void queue(QtMsgType type, const QString& message);
    void queueLocked(QtMsgType type, const QString& message);

    mutable std::mutex m_mutex;  // guards what follows
    bool m_installed = false;
    QtMessageHandler m_previous = nullptr;
    QObject* m_receiver = nullptr;
    bool m_posted = false;
    std::vector<LogEntry> m_pending;
    vxhost::RepeatFolder m_repeats;  // the last line queued, while it is the queue's last
    uint64_t m_overflowed = 0;
    QHash<QString, CameraNotes> m_cameras;
};

}  // namespace vxview
