// The serial console.
#include "serialconsole.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cstring>

#include "cameratile.h"
#include "escapes.h"
#include "vxcamera/serialcommand.h"

namespace vxview {

namespace {

// The module reads at most this many bytes of a reply and waits 100 ms for it.
constexpr int kReplyBytes = 4;
// What the command record's text field holds, its closing NUL aside.
constexpr int kMaxText = int(sizeof(SerialCommand::szText)) - 1;

// "OK\r" and a number are the camera's yes; anything else its no.
QString verdict(const QByteArray& reply)
{
    // Compiled once, on the first call. "-12\r" and "12" match, "X=12\r" does not.
    static const QRegularExpression value(QStringLiteral("^-?[0-9]+\r?$"));
    // This test has to come first: a full reply such as "1234" would otherwise pass as a number
    // although its end may be missing. "123\r" also fills the 4 bytes, but its \r shows that it is
    // whole.
    if (reply.size() == kReplyBytes && !reply.endsWith('\r'))
        return QStringLiteral("  cut: the module reads %1 bytes of a reply").arg(kReplyBytes);
    if (reply == "OK\r" || value.match(QString::fromLatin1(reply)).hasMatch())
        return QString();
    return QStringLiteral("  not OK or a value: the camera refused it");
}

}  // namespace

// The widgets start without a parent; installing the layouts on this widget makes it their owner.
SerialConsole::SerialConsole(QWidget* parent)
    : QWidget(parent), m_cameras(new QComboBox), m_input(new QLineEdit), m_output(new QPlainTextEdit)
{
    m_output->setReadOnly(true);
    // Past 1000 lines the oldest are dropped, so a long session does not grow without bound.
    m_output->setMaximumBlockCount(1000);
    m_input->setPlaceholderText(tr("text for the camera, e.g. S? or X=12 (\\r is added)"));
    m_input->installEventFilter(this);
    connect(m_input, &QLineEdit::returnPressed, this, &SerialConsole::onReturn);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("serial")));
    row->addWidget(m_cameras);
    row->addWidget(m_input, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(row);
    layout->addWidget(m_output);
}

// Rebuilds the list and keeps the selection by name, since a camera's index may change. When the
// name is gone, the first camera added stays selected.
void SerialConsole::setTiles(const QList<CameraTile*>& tiles)
{
    const QString chosen = m_cameras->currentText();
    m_tiles.clear();
    m_cameras->clear();
    for (CameraTile* tile : tiles) {
        // Same order as the combo box, because send() uses its index to look up the tile. The
        // QPointer turns null if the tile is deleted first.
        m_tiles.append(tile);
        m_cameras->addItem(tile->name());
    }
    const int again = m_cameras->findText(chosen);
    if (again >= 0)
        m_cameras->setCurrentIndex(again);
}

QString SerialConsole::output() const
{
    return m_output->toPlainText();
}

QString SerialConsole::send(const QString& typed)
{
    if (typed.isEmpty())
        return QString();
    // A text repeated in a row is kept once. Texts that fail below are kept too, so they can be
    // recalled and corrected.
    if (m_history.isEmpty() || m_history.last() != typed)
        m_history.append(typed);
    // One past the newest entry, so the next Up brings back the text just sent.
    m_recalled = m_history.size();

    const int index = m_cameras->currentIndex();
    // The index is -1 while the list is empty.
    CameraTile* tile = index >= 0 && index < m_tiles.size() ? m_tiles[index].data() : nullptr;
    ICameraObject* camera = tile != nullptr ? tile->camera() : nullptr;
    QByteArray text;
    QString line;
    QString error;
    if (camera == nullptr) {
        line = tr("%1: no camera to send to").arg(typed);
    } else if (!vxhost::unescape(typed, &text, &error)) {
        line = error;
    } else {
        // Added before the size check, so the \r counts towards the limit: "S?" goes out as 3
        // bytes. A typed \r at the end is not doubled.
        if (!text.endsWith('\r'))
            text.append('\r');
        if (text.contains('\0') || text.size() > kMaxText) {
            line = tr("'%1' must be 1 to %2 bytes with no NUL byte").arg(vxhost::shortened(typed)).arg(kMaxText);
        } else {
            SerialCommand command;
            // The zeroed record supplies the closing NUL, which the memcpy below does not copy.
            std::memset(&command, 0, sizeof command);
            command.nCode = SerialCmdText;
            std::memcpy(command.szText, text.constData(), size_t(text.size()));
            // The reply comes back in szText, over the command, so `text` is kept for the
            // comparison below.
            camera->ISerialCommand(&command);
            // The length is bounded by the field, in case the reply leaves no NUL in it.
            const QByteArray reply(command.szText, int(strnlen(command.szText, sizeof command.szText)));
            QString shown;
            QString note;
            // The status is tested before the text, which is no reply if the command was not sent.
            if (command.nResult != 0) {
                shown = tr("(not sent)");
                note = tr("  the line could not be opened or written");
            } else if (reply == text) {
                // The channel leaves the command in place when its read fails.
                shown = tr("(no reply: the read failed)");
            } else if (reply.isEmpty()) {
                shown = tr("(no reply within 100 ms)");
            } else {
                shown = vxhost::escape(reply);
                note = verdict(reply);
            }
            line = QStringLiteral("%1  %2  ->  %3  (status %4)%5")
                       .arg(tile->name(), vxhost::escape(text), shown)
                       .arg(command.nResult)
                       .arg(note);
        }
    }
    m_output->appendPlainText(line);
    return line;
}

void SerialConsole::onReturn()
{
    const QString typed = m_input->text();
    m_input->clear();
    send(typed);
}

// Positions run from 0, the oldest text, to the history's size, which stands for an empty input.
// With three texts sent, Up goes from 3 to 2 and shows the newest; Down returns to 3 and clears
// the input. Further steps at either end stay there.
void SerialConsole::recall(int step)
{
    if (m_history.isEmpty())
        return;
    m_recalled = qBound(0, m_recalled + step, m_history.size());
    m_input->setText(m_recalled < m_history.size() ? m_history[m_recalled] : QString());
}

bool SerialConsole::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            recall(key == Qt::Key_Up ? -1 : 1);
            // Consumes the key, so the line edit does not handle it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vxview
