// vxcam convert: the frames of a recording (grab --record) as image files,
// written by a few threads at once.
#include <QDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "console.h"
#include "recorder.h"

namespace vxcam {

namespace {

// Turns the frames of a recording into image files. parseConvert fills a ConvertOptions, then
// runConvert opens the recording, picks every Nth row and starts workers that draw positions from
// one shared atomic counter, so no two of them convert the same row. The workers also share two
// counts and one error text, which the summary reads only after the joins. A frame that fails does
// not stop the others, but a failed frame or a row cut off the recording makes the exit code
// ExitFailed.
struct ConvertOptions {
    QString recording;
    QString outDir;
    QString format = QStringLiteral("png");
    vxrecord::Levels levels;
    int every = 1;
};

// Returns true with *options filled, or false with the code to exit with in *exitCode. Once the
// command line has parsed, *exitCode is set to ExitUsage up front, so the later early returns all
// report a usage error; only reaching the end turns it into ExitOk.
bool parseConvert(const QStringList& arguments, ConvertOptions* options, int* exitCode)
{
    CommandLine line(QStringLiteral("convert"),
                     QStringLiteral("Write the frames of a recording (grab --record DIR) as images, named "
                                    "frame_000042.png after their frame number."));
    line.parser().addOptions({
        {QStringLiteral("out"), QStringLiteral("Folder for the images (default: the recording's folder)."),
         QStringLiteral("DIR")},
        {QStringLiteral("format"), QStringLiteral("Image format by its suffix (default png): %1.")
                                       .arg(vxrecord::imageFormats().join(QStringLiteral(", "))),
         QStringLiteral("EXT")},
        {QStringLiteral("every"), QStringLiteral("Only every Nth frame of the recording (default 1)."),
         QStringLiteral("N")},
    });
    line.addLevelsOption();
    line.parser().addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("The recording's folder."));
    if (!line.parse(arguments, exitCode))
        return false;
    *exitCode = vxhost::ExitUsage;
    const QStringList positional = line.parser().positionalArguments();
    if (positional.size() != 1) {
        Console::instance().error(QStringLiteral("convert: give one recording folder (see vxcam convert --help)"));
        return false;
    }
    options->recording = positional.first();
    options->outDir = line.parser().isSet(QStringLiteral("out")) ? line.parser().value(QStringLiteral("out"))
                                                                   : options->recording;
    if (line.parser().isSet(QStringLiteral("format"))) {
        // Lower case comes first, then one leading dot goes, so ".PNG" and "png" both end up as
        // "png".
        options->format = line.parser().value(QStringLiteral("format")).toLower();
        if (options->format.startsWith(QLatin1Char('.')))
            options->format.remove(0, 1);
    }
    // The step must be at least 1: with 0 the loop in runConvert that picks the rows would not
    // advance.
    if (!line.intValue(QStringLiteral("every"), 1, 1000000000, &options->every) || !line.levelsValue(&options->levels))
        return false;
    QString error;
    // The format is tested through a made-up file name such as "frame.png", so a bad suffix is
    // refused here, before the recording is opened or a thread started.
    if (vxrecord::imageFormatOf(QStringLiteral("frame.") + options->format, &error).isEmpty()) {
        Console::instance().error(QStringLiteral("--format: %1 is not a format vxcam can write (%2)")
                                      .arg(options->format, vxrecord::imageFormats().join(QStringLiteral(", "))));
        return false;
    }
    *exitCode = vxhost::ExitOk;
    return true;
}

}  // namespace

int runConvert(const QStringList& arguments)
{
    Console& console = Console::instance();
    ConvertOptions options;
    int exitCode = vxhost::ExitOk;
    if (!parseConvert(arguments, &options, &exitCode))
        return exitCode;
    vxrecord::Recording recording;
    QString error;
    if (!recording.open(options.recording, &error)) {
        console.error(error);
        return vxhost::ExitFailed;
    }
    if (!vxrecord::checkFolder(options.outDir, &error)) {
        console.error(QStringLiteral("--out: ") + error);
        return vxhost::ExitUsage;
    }
    std::vector<size_t> chosen;
    // Steps through row positions, not frame numbers: with 10 rows and every = 3 it picks
    // positions 0, 3, 6 and 9.
    for (size_t i = 0; i < recording.frames().size(); i += size_t(options.every))
        chosen.push_back(i);
    std::atomic<size_t> next{0};
    std::atomic<size_t> written{0};
    std::atomic<size_t> failed{0};
    std::mutex errorMutex;
    QString firstError;
    auto work = [&] {
        // k = next++ claims a position in one atomic step. The workers end when their claim lies
        // past the last entry, so an empty list ends them at once.
        for (size_t k = next++; k < chosen.size(); k = next++) {
            vxrecord::Frame frame;
            QString why;
            // The name comes from the frame's recorded index, not from its place in the chosen
            // list, so --every leaves the frame numbers in the names unchanged.
            const QString path = QDir(options.outDir).filePath(
                vxrecord::imageFileName(recording.frames()[chosen[k]].index, options.format));
            if (recording.read(chosen[k], &frame, &why) && vxrecord::saveImage(frame, path, options.levels, &why)) {
                ++written;
                continue;
            }
            ++failed;
            std::lock_guard<std::mutex> lock(errorMutex);
            // The text kept is from the failure that got the lock first, which need not be the
            // lowest frame number.
            if (firstError.isEmpty())
                firstError = why;
        }
    };
    // At least one and at most eight threads, counting the calling one: 16 cores give 8, so seven
    // are started below and this thread does the eighth share.
    const int threads = std::max(1, std::min(QThread::idealThreadCount(), 8));
    std::vector<std::thread> workers;
    for (int i = 1; i < threads; ++i)
        workers.emplace_back(work);
    work();
    // The joins must come before the results are read: firstError is read below without its mutex,
    // and the workers use locals of this function by reference.
    for (std::thread& worker : workers)
        worker.join();
    if (failed != 0)
        console.error(QStringLiteral("%1 of %2 frames not converted; the first: %3")
                          .arg(failed.load()).arg(chosen.size()).arg(firstError));
    // A recording cut short keeps its whole frames; the rows past its end are said, not silently left out.
    const size_t cut = recording.cutRows();
    if (cut != 0)
        console.error(QStringLiteral("%1 of the index's %2 frames are not whole in %3 (the recording was cut short): "
                                     "not converted")
                          .arg(cut).arg(recording.frames().size() + cut)
                          .arg(QDir(options.recording).filePath(vxrecord::rawFileName())));
    // The total here is every row of the index, cut ones included, while the failure message above
    // counts against the chosen rows. Ten whole rows with --every 3 read "converted 4 of 10" and
    // still exit with ExitOk.
    console.out(QStringLiteral("converted %1 of %2 frames of %3 into %4 (%5, levels %6)")
                    .arg(written.load()).arg(recording.frames().size() + cut).arg(options.recording, options.outDir,
                                                                                 options.format, options.levels.text()));
    return failed == 0 && cut == 0 ? vxhost::ExitOk : vxhost::ExitFailed;
}

}  // namespace vxcam
