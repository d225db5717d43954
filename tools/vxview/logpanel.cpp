// The log panel.
#include "logpanel.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "modulelog.h"

namespace vxview {

namespace {

// Rows kept; older ones go.
constexpr int kMaxRows = 2000;

}  // namespace

LogPanel::LogPanel(QWidget* parent) : QWidget(parent), m_list(new QListWidget), m_summary(new QLabel)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_summary);
    layout->addWidget(m_list);
    m_list->setUniformItemSizes(true);
    m_list->setWordWrap(false);
    updateSummary();
    // Done last, since lines already waiting make the hub post a drainLog() call here; it is
    // queued, so it runs from the event loop and not inside this constructor.
    LogHub::instance().setReceiver(this);
}

LogPanel::~LogPanel()
{
    // setReceiver() takes the hub's lock, so when it returns no logging thread is posting to this
    // panel any more.
    LogHub::instance().setReceiver(nullptr);
}

QString LogPanel::rowTextOf(const LogEntry& entry)
{
    QString text = QLatin1String(vxhost::typePrefix(entry.type)) + entry.text;
    if (entry.count > 1)
        text += QStringLiteral(" \u2026 \u00d7%1").arg(entry.count);
    return text;
}

void LogPanel::drainLog()
{
    append(LogHub::instance().take());
}

void LogPanel::append(const std::vector<LogEntry>& entries)
{
    for (const LogEntry& entry : entries) {
        m_lines += entry.count;
        if (vxhost::seriousType(entry.type))
            m_warnings += entry.count;
        QListWidgetItem* last = m_list->count() > 0 ? m_list->item(m_list->count() - 1) : nullptr;
        // The hub folds repeats within one queue; a run that goes on over two drains is joined
        // here: a row at ×3 followed by an entry of 2 becomes ×5. The check for a row keeps an
        // empty first debug line from matching the default m_last.
        if (last != nullptr && m_last.type == entry.type && m_last.text == entry.text) {
            m_last.count += entry.count;
            last->setText(rowTextOf(m_last));
            continue;
        }
        m_last = entry;
        auto* item = new QListWidgetItem(rowTextOf(entry));
        // Kept with the item for rowMarked().
        item->setData(Qt::UserRole, vxhost::seriousType(entry.type));
        if (entry.type == QtWarningMsg)
            item->setForeground(QColor(200, 120, 0));
        else if (vxhost::seriousType(entry.type))
            item->setForeground(QColor(210, 40, 40));
        else if (entry.type == QtDebugMsg)
            item->setForeground(Qt::gray);
        if (vxhost::seriousType(entry.type)) {
            QFont font = item->font();
            font.setBold(true);
            item->setFont(font);
        }
        m_list->addItem(item);
    }
    // Trimmed from the top after the batch, so the row that m_last stands for stays; takeItem()
    // hands over ownership, hence the delete.
    while (m_list->count() > kMaxRows)
        delete m_list->takeItem(0);
    if (!entries.empty())
        m_list->scrollToBottom();
    updateSummary();
}

int LogPanel::rows() const
{
    return m_list->count();
}

QString LogPanel::rowText(int row) const
{
    // item() returns null for a row out of range, which gives an empty text.
    const QListWidgetItem* item = m_list->item(row);
    return item != nullptr ? item->text() : QString();
}

bool LogPanel::rowMarked(int row) const
{
    const QListWidgetItem* item = m_list->item(row);
    return item != nullptr && item->data(Qt::UserRole).toBool();
}

void LogPanel::updateSummary()
{
    QString text = tr("module log: %1 lines, %2 warnings or worse").arg(m_lines).arg(m_warnings);
    // The hub's running total; these lines are in neither m_lines nor m_warnings.
    const uint64_t overflowed = LogHub::instance().overflowed();
    if (overflowed != 0)
        text += tr(", %1 not shown (they came faster than the window took them)").arg(overflowed);
    m_summary->setText(text);
}

}  // namespace vxview
