// The serial console: a text for the chosen camera's serial line (escapes as
// vxcam serial takes them), its reply and status, and the texts sent before
// (Up and Down bring them back).
#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace vxview {

class CameraTile;

class SerialConsole : public QWidget
{
    Q_OBJECT
public:
    explicit SerialConsole(QWidget* parent = nullptr);

    void setTiles(const QList<CameraTile*>& tiles);
    // Sends `typed` to the chosen camera and shows the exchange; returns the
    // line shown (or what was wrong with the text).
    QString send(const QString& typed);
    QStringList history() const { return m_history; }
    QLineEdit* input() const { return m_input; }
    QString output() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onReturn();
    void recall(int step);

    QComboBox* m_cameras;
    QLineEdit* m_input;
    QPlainTextEdit* m_output;
    QList<QPointer<CameraTile>> m_tiles;
    QStringList m_history;
    int m_recalled = 0;  // position in the history while Up and Down walk it
};

}  // namespace vxview
