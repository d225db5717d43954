// Captures Qt's message log for the length of a scope, as whole formatted lines.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vxtest {

struct LogLine {
    QtMsgType type;
    QString text;
};

class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    std::vector<LogLine> lines() const;
    QStringList texts() const;                      // every line's text
    QStringList texts(QtMsgType type) const;        // lines of one severity
    bool contains(const QString& text) const;       // a whole line equal to text
    int count(const QString& text) const;           // whole lines equal to text
    int countContaining(const QString& part) const; // lines containing part
    void clear();
    // Counts the lines containing `part` as they arrive from now on, so that a
    // thread can wait for one without scanning everything logged so far.
    std::shared_ptr<std::atomic<int>> watch(const QString& part);

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    mutable std::mutex m_mutex;
    std::vector<LogLine> m_lines;
    std::vector<std::pair<QString, std::shared_ptr<std::atomic<int>>>> m_watches;
    QtMessageHandler m_previous;
};

// A type name for messages: "debug", "warning", "critical", "fatal", "info".
const char* typeName(QtMsgType type);

}  // namespace vxtest
