// The terminal side of vxcam: one place that writes to stdout and stderr, keeps
// the progress line intact, and filters the module's Qt log lines.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <mutex>

#include "repeatfold.h"

namespace vxcam {

class Console
{
public:
    static Console& instance();

    // Routes Qt's message log here. By default warnings and critical lines go
    // to stderr and the rest is only counted; a line that repeats the one
    // before it is shown once, then "  ... x9" with how often it came; the
    // module's version line is shown once as "module: <identity>". Verbose
    // prints every line as it comes.
    void install();
    void setVerbose(bool verbose) { m_verbose = verbose; }
    // Where lines go instead of stdout and stderr (tests read them back).
    void setStreams(FILE* out, FILE* err);
    // While capturing, module lines are counted and kept instead of printed
    // (verbose still prints them); for short runs such as info.
    void setCapturing(bool capturing);

    // The progress line: redrawn in place on a terminal, one line per call
    // otherwise. Other output clears it first so the two never mix.
    void progress(const QString& line);
    void endProgress();
    bool stderrIsTerminal() const;

    // Standard output carries data (--csv -, --json -): from then on every
    // line out() writes goes to stderr, and stdout holds the data alone.
    void setDataOnStdout(bool on);
    bool dataOnStdout() const { return m_dataOnStdout; }
    // Bytes of that data on stdout, as they are.
    void data(const QByteArray& bytes);

    void out(const QString& line);    // a line on stdout (stderr while stdout carries data)
    void error(const QString& line);  // "vxcam: <line>" on stderr
    // Shows the count of a folded repeat now (before a summary).
    void flushRepeats();

    uint64_t count(QtMsgType type) const;
    // Module lines shown (a folded repeat counts each time it came).
    uint64_t printed() const { return m_printed; }
    uint64_t reconnects() const { return m_reconnects; }
    // Frames the module said it kept from the host (test frames, frames while
    // not started): one line each (vxhost::ModuleLine::keptFrame).
    uint64_t keptFrames() const { return m_keptFrames; }
    // The kept lines that contain `part`, oldest first.
    QStringList captured(const QString& part) const;

private:
    Console() = default;
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    void onMessage(QtMsgType type, const QString& message);
    void writeLocked(FILE* stream, const QString& line);
    void writeLineLocked(FILE* stream, const QString& line);  // a module line: may fold later ones
    void flushRepeatsLocked();

    mutable std::mutex m_mutex;
    FILE* m_out = stdout;
    FILE* m_err = stderr;
    bool m_verbose = false;
    bool m_capturing = false;
    bool m_progressShown = false;
    bool m_identityShown = false;
    vxhost::RepeatFolder m_repeats;  // the module line shown last, until another line comes
    std::atomic<uint64_t> m_counts[5] = {};
    std::atomic<uint64_t> m_printed{0};
    std::atomic<uint64_t> m_reconnects{0};
    std::atomic<uint64_t> m_keptFrames{0};
    std::atomic<bool> m_dataOnStdout{false};
    QStringList m_captured;
};

}  // namespace vxcam
