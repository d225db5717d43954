// Output and log filtering for vxcam.
#include "console.h"

#include <QByteArray>

#include "modulelog.h"

#if defined(_WIN32)
#include <io.h>
// Brings the module's log messages and vxcam's own output together under one mutex, so lines from
// different threads don't mix. After install(), Qt hands each message to onMessage(), which
// classifies and counts it, stores it while capturing, then prints, folds or drops it. Methods
// ending in Locked expect the caller to hold m_mutex. Output that may follow a folded line calls
// flushRepeatsLocked() first, so the repeat count appears before the next line.
#define vxIsatty _isatty
#define vxFileno _fileno
#else
#include <unistd.h>
#define vxIsatty isatty
#define vxFileno fileno
#endif

namespace vxcam {

namespace {

int indexOf(QtMsgType type)
{
    const int index = static_cast<int>(type);
    // Qt's types run from 0 (debug) to 4 (info); a value outside is counted with debug rather than
    // indexing past the array.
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

void Console::onMessage(QtMsgType type, const QString& message)
{
    const vxhost::ModuleLine read = vxhost::readModuleLine(type, message);
    if (!read.version)
        ++m_counts[indexOf(type)];
    if (read.reconnect)
        ++m_reconnects;
    if (read.keptFrame)
        ++m_keptFrames;
    // The mutex is not recursive: code that logs through Qt while holding it would come back here
    // and deadlock.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_capturing)
        m_captured.append(message);
    if (m_verbose) {
        ++m_printed;
        writeLocked(m_err, QLatin1String(vxhost::typePrefix(type)) + message);
        return;
    }
    // Captured messages stay off the screen unless verbose is on.
    if (m_capturing)
        return;
    if (read.version) {
        if (!m_identityShown)
            writeLineLocked(m_err, QStringLiteral("module: ") + vxhost::moduleIdentity(message));
        m_identityShown = true;
        return;
    }
    if (!read.serious)
        return;
    // Counts folded repeats too, so the total can exceed the lines seen.
    ++m_printed;
    const QString line = QLatin1String(vxhost::typePrefix(type)) + message;
    if (m_repeats.repeat(line))
        return;  // shown once, counted at the next other line
    writeLineLocked(m_err, line);
}

void Console::flushRepeatsLocked()
{
    // A line shown once needs no count.
    const uint64_t times = m_repeats.end();
    if (times > 1)
        writeLocked(m_err, vxhost::RepeatFolder::countText(times));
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
    m_repeats.begin(line);
}

bool Console::stderrIsTerminal() const
{
    // Takes no lock, because progress() calls it with m_mutex held.
    return vxIsatty(vxFileno(m_err)) != 0;
}

void Console::writeLocked(FILE* stream, const QString& line)
{
    // Cleared on m_err even when the line goes to stdout, as both may be the same terminal.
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
    // Redirected output gets ordinary lines instead of control sequences.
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
    // Ends the line, leaving the last progress text visible.
    if (m_progressShown) {
        std::fputc('\n', m_err);
        std::fflush(m_err);
        m_progressShown = false;
    }
}

void Console::setDataOnStdout(bool on)
{
    m_dataOnStdout = on;
}

void Console::data(const QByteArray& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_out);
    std::fflush(m_out);
}

void Console::out(const QString& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    flushRepeatsLocked();
    // With data on stdout, messages move to stderr so they don't end up inside it.
    writeLocked(m_dataOnStdout ? m_err : m_out, line);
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
    // Searches what was stored so far; turning capturing off does not empty the list.
    for (const QString& line : m_captured) {
        if (line.contains(part))
            lines.append(line);
    }
    return lines;
}

}  // namespace vxcam
