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

void Console::setCapturing(bool capturing)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_capturing = capturing;
}

void Console::handler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    instance().onMessage(type, message);
}

void Console::onMessage(QtMsgType type, const QString& message)
{
    ++m_counts[indexOf(type)];
    if (type == QtWarningMsg && message.contains(kReconnectText))
        ++m_reconnects;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_capturing)
        m_captured.append(message);
    const bool serious = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
    if (m_verbose || (serious && !m_capturing)) {
        ++m_printed;
        writeLocked(stderr, QLatin1String(prefixOf(type)) + message);
    }
}

bool Console::stderrIsTerminal() const
{
    return vxIsatty(vxFileno(stderr)) != 0;
}

void Console::writeLocked(FILE* stream, const QString& line)
{
    if (m_progressShown) {
        // Clear the progress line so the new line does not run into it.
        std::fputs("\r\033[K", stderr);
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
        writeLocked(stderr, line);
        return;
    }
    const QByteArray bytes = line.toLocal8Bit();
    std::fputs("\r\033[K", stderr);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
    m_progressShown = true;
}

void Console::endProgress()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_progressShown) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
        m_progressShown = false;
    }
}

void Console::out(const QString& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    writeLocked(stdout, line);
}

void Console::error(const QString& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    writeLocked(stderr, QStringLiteral("vxcam: ") + line);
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
