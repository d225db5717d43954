// The module's log lines in the window: warnings and critical lines marked,
// a line that repeats the one before it shown once with its count ("… ×9").
#pragma once

#include <QWidget>

#include <cstdint>
#include <vector>

#include "loghub.h"

class QLabel;
class QListWidget;

namespace vxview {

class LogPanel : public QWidget
{
    Q_OBJECT
public:
    explicit LogPanel(QWidget* parent = nullptr);
    ~LogPanel() override;

    void append(const std::vector<LogEntry>& entries);

    // What is shown, for tests and the status line.
    int rows() const;
    QString rowText(int row) const;
    bool rowMarked(int row) const;  // a warning, critical or fatal line
    uint64_t warnings() const { return m_warnings; }

    // "warning: text … ×9"
    static QString rowTextOf(const LogEntry& entry);

public slots:
    // The hub's queued call: takes what it holds.
    void drainLog();

private:
    void updateSummary();

    QListWidget* m_list;
    QLabel* m_summary;
    LogEntry m_last;         // the entry shown in the last row
    uint64_t m_warnings = 0;
    uint64_t m_lines = 0;
};

}  // namespace vxview
