// Output and log filtering for vxcam.
#include "console.h"

#include <QByteArray>

#if defined(_WIN32)
#include <io.h>
#define vxIsatty _isatty
#define vxFileno _fileno
#else
#include <unistd.h>
#define vxIsatty isatty
#define vxFileno fileno
#endif

namespace vxcam {

namespace {

// The module's warning when a bad test frame makes it reopen the camera.
const QLatin1String kReconnectText("will reconnect again.");
// The module names itself in a warning when a camera is created; it is shown
// as what it is, the module's identity, once.
const QLatin1String kVersionText("CAM110_VERSION:");

const char* prefixOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "debug: ";
    case QtInfoMsg: return "info: ";
    case QtWarningMsg: return "warning: ";
    case QtCriticalMsg: return "critical: ";
    case QtFatalMsg: return "fatal: ";
    }
    return "";
}

int indexOf(QtMsgType type)
{
    const int index = static_cast<int>(type);
    return index >= 0 && index < 5 ? index : 0;
}

}  // namespace

Console& Console::instance()
{
    static Console console;
    return console;
}

void Console::install()
{
    qInstallMessageHandler(&Console::handler);
}

void Console::setStreams(FILE* out, FILE* err)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_out = out;
    m_err = err;
}

void Console::setCapturing(bool capturing)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_capturing = capturing;
}

void Console::handler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    instance().onMessage(type, message);
}

QString Console::identityOf(const QString& message)
{
    const int start = message.indexOf(QLatin1Char('"'));
    const int end = message.indexOf(QLatin1Char('"'), start + 1);
    return start >= 0 && end > start ? message.mid(start + 1, end - start - 1) : message;
}

void Console::onMessage(QtMsgType type, const QString& message)
{
    const bool identity = type == QtWarningMsg && message.contains(kVersionText);
    if (!identity)
        ++m_counts[indexOf(type)];
    if (type == QtWarningMsg && message.contains(kReconnectText))
        ++m_reconnects;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_capturing)
        m_captured.append(message);
    if (m_verbose) {
        ++m_printed;
        writeLocked(m_err, QLatin1String(prefixOf(type)) + message);
        return;
    }
    if (m_capturing)
        return;
    if (identity) {
        if (!m_identityShown)
            writeLineLocked(m_err, QStringLiteral("module: ") + identityOf(message));
        m_identityShown = true;
        return;
    }
    const bool serious = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
    if (!serious)
        return;
    ++m_printed;
    const QString line = QLatin1String(prefixOf(type)) + message;
    if (line == m_lastLine) {
        ++m_repeats;  // shown once, counted at the next other line
        return;
    }
    writeLineLocked(m_err, line);
}

void Console::flushRepeatsLocked()
{
    if (m_repeats != 0) {
        const QString count = QStringLiteral("  ... x%1").arg(m_repeats + 1);
        m_repeats = 0;
        writeLocked(m_err, count);
    }
    m_lastLine.clear();
}

void Console::flushRepeats()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    flushRepeatsLocked();
}

void Console::writeLineLocked(FILE* stream, const QString& line)
{
    flushRepeatsLocked();
    writeLocked(stream, line);
    m_lastLine = line;
}

bool Console::stderrIsTerminal() const
{
    return vxIsatty(vxFileno(m_err)) != 0;
}

void Console::writeLocked(FILE* stream, const QString& line)
{
    if (m_progressShown) {
        // Clear the progress line so the new line does not run into it.
        std::fputs("\r\033[K", m_err);
        m_progressShown = false;
    }
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void Console::progress(const QString& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!stderrIsTerminal()) {
        flushRepeatsLocked();
        writeLocked(m_err, line);
        return;
    }
    const QByteArray bytes = line.toLocal8Bit();
    std::fputs("\r\033[K", m_err);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_err);
    std::fflush(m_err);
    m_progressShown = true;
}

void Console::endProgress()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_progressShown) {
        std::fputc('\n', m_err);
        std::fflush(m_err);
        m_progressShown = false;
    }
}

void Console::out(const QString& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    flushRepeatsLocked();
    writeLocked(m_out, line);
}

void Console::error(const QString& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    flushRepeatsLocked();
    writeLocked(m_err, QStringLiteral("vxcam: ") + line);
}

uint64_t Console::count(QtMsgType type) const
{
    return m_counts[indexOf(type)];
}

QStringList Console::captured(const QString& part) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList lines;
    for (const QString& line : m_captured) {
        if (line.contains(part))
            lines.append(line);
    }
    return lines;
}

}  // namespace vxcam
