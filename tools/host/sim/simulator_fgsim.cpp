// The simulator seam over fgsim's control API, where fgsim is the platform.
#include "simulator.h"

#include "fgsim/control.h"

#include <cstdio>
#include <mutex>

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
// The Windows C runtime has these calls under a leading underscore; the names let the code below
// serve both platforms.
#define vxDup _dup
#define vxDup2 _dup2
#define vxClose _close
#define vxOpen _open
#define vxNullDevice "NUL"
#else
#include <unistd.h>
#define vxDup dup
#define vxDup2 dup2
#define vxClose close
#define vxOpen open
#define vxNullDevice "/dev/null"
#endif

namespace vxhost::sim {

namespace {

// The driver's first use, with its stderr line for a refused FGSIM_CONFIG
// held back: the host reports the refusal itself, once. Nothing else runs
// yet when a host prepares the driver, so borrowing stderr here is safe.
void firstUseQuietly()
{
    // Runs once per process; a second caller waits here until stderr is back in place.
    static std::once_flag once;
    std::call_once(once, [] {
        // Text already buffered must leave before descriptor 2 is switched, or it would vanish
        // into the null device.
        std::fflush(stderr);
        const int saved = vxDup(2);
        const int null = vxOpen(vxNullDevice, O_WRONLY);
        // Diverts only when both descriptors were obtained: without the saved copy stderr could
        // not be put back. Otherwise the driver's line simply appears.
        if (saved >= 0 && null >= 0)
            vxDup2(null, 2);
        // Called for its side effect, the driver's first use; the text is dropped here and
        // environmentError() asks for it again.
        fgsim::environmentError();
        // Flushed while still diverted, so that nothing held in the buffer comes out on the
        // restored stderr.
        std::fflush(stderr);
        if (saved >= 0 && null >= 0)
            vxDup2(saved, 2);
        if (null >= 0)
            vxClose(null);
        if (saved >= 0)
            vxClose(saved);
    });
}

// `why` has to stay a reference: callers pass it beside the very call that fills it, and a copy
// could be taken before that call has run.
bool applied(bool good, const std::string& why, QString* error)
{
    if (!good && error != nullptr)
        *error = QString::fromStdString(why);
    return good;
}

}  // namespace

bool present()
{
    return true;
}

QString absentReason()
{
    return QString();
}

QString environmentError()
{
    firstUseQuietly();
    return QString::fromStdString(fgsim::environmentError());
}

void setJournal(bool on)
{
    // The journal call may be the driver's first use, so the quiet one goes ahead of it.
    firstUseQuietly();
    fgsim::setJournalEnabled(on);
}

bool configure(const QString& settings, QString* error)
{
    std::string why;
    return applied(fgsim::configure(settings.toStdString(), &why), why, error);
}

bool configureBoard(int board, const QString& settings, QString* error)
{
    std::string why;
    return applied(fgsim::configureBoard(board, settings.toStdString(), &why), why, error);
}

int boardCount()
{
    return fgsim::boardCount();
}

bool board(int board, Board* out)
{
    // Checked before the driver is asked; on false *out is left as it was.
    if (board < 0 || board >= fgsim::boardCount())
        return false;
    const fgsim::BoardConfig config = fgsim::boardConfig(board);
    out->width = config.width;
    out->height = config.height;
    out->bits = config.bits;
    out->fps = config.pacing == fgsim::Pacing::Rate ? config.fps : 0;
    return true;
}

QString note(int board)
{
    const fgsim::BoardConfig config = fgsim::boardConfig(board);
    QString text;
    switch (config.pacing) {
    case fgsim::Pacing::Rate: text = QStringLiteral("%1 frames/s").arg(config.fps); break;
    case fgsim::Pacing::Free: text = QStringLiteral("free-running"); break;
    case fgsim::Pacing::Manual: text = QStringLiteral("manual pacing"); break;
    }
    // A rate of 30 with offset 1 reads "30 frames/s, first 1 test pattern(s) offset"; offset 0
    // adds nothing.
    if (config.offset != 0)
        text += QStringLiteral(", first %1 test pattern(s) offset").arg(config.offset);
    return text;
}

bool counts(int board, Counts* out)
{
    const fgsim::Counters counters = fgsim::counters(board);
    out->produced = counters.produced;
    out->lost = counters.lost;
    out->delivered = counters.delivered;
    out->outstanding = counters.outstanding;
    return true;
}

bool reset()
{
    fgsim::reset();
    return true;
}

bool requestFrames(int board, int count)
{
    fgsim::requestFrames(board, count);
    return true;
}

bool waitFrames(int board, int timeoutMs)
{
    return fgsim::waitFrames(board, std::chrono::milliseconds(timeoutMs));
}

// Counts whole writes equal to `text`: after "S=2\r", "S=1\r", "S=2\r" a call for "S=2\r" gives 2,
// and the next gives 0 unless more were written.
uint64_t takeSerialWrites(int port, const QString& text)
{
    const std::string wanted = text.toStdString();
    uint64_t count = 0;
    for (const std::string& written : fgsim::serialWrites(port))
        if (written == wanted)
            ++count;
    // Must follow the count. It also drops other texts and other ports' writes, so polling for two
    // of them in turn would lose some.
    fgsim::clearSerialTranscript();
    return count;
}

}  // namespace vxhost::sim
