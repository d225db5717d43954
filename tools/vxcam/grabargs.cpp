// Options of vxcam grab.
#include "grab.h"

#include <QFileInfo>

#include "console.h"

namespace vxcam {

namespace {

// --save-every takes two values, which QCommandLineParser cannot express, so
// they are taken out before it parses the rest.
bool takeSaveEvery(QStringList* arguments, QString* every, QString* dir, bool* found)
{
    *found = false;
    for (int i = 0; i < arguments->size(); ++i) {
        QString word = arguments->at(i);
        if (word == QLatin1String("--"))
            return true;
        const bool longForm = word.startsWith(QLatin1String("--save-every"));
        const bool shortForm = word.startsWith(QLatin1String("-save-every"));
        if (!longForm && !shortForm)
            continue;
        word = word.mid(longForm ? 12 : 11);
        if (!word.isEmpty() && !word.startsWith(QLatin1Char('=')))
            continue;  // some other option that merely starts the same way
        arguments->removeAt(i);
        int needed = word.isEmpty() ? 2 : 1;
        if (arguments->size() - i < needed) {
            Console::instance().error(QStringLiteral("--save-every needs a count and a folder: --save-every N DIR"));
            return false;
        }
        *every = word.isEmpty() ? arguments->takeAt(i) : word.mid(1);
        *dir = arguments->takeAt(i);
        *found = true;
        return true;
    }
    return true;
}

bool readSaveEvery(const QString& every, GrabOptions* options)
{
    bool ok = false;
    const qulonglong value = every.toULongLong(&ok);
    if (!ok || value == 0) {
        Console::instance().error(
            badValue(QStringLiteral("save-every"), every, QStringLiteral("a whole number of at least 1")));
        return false;
    }
    options->saveEvery = value;
    return true;
}

void addGrabOptions(CommandLine& line)
{
    line.parser().addOptions({
        {QStringLiteral("frames"), QStringLiteral("Stop after N frames."), QStringLiteral("N")},
        {QStringLiteral("seconds"), QStringLiteral("Stop after S seconds (default: run until Ctrl-C)."),
         QStringLiteral("S")},
        {QStringLiteral("test-mode"),
         QStringLiteral("Open in test mode: check the first frame for an offset test pattern.")},
        {QStringLiteral("save"),
         QStringLiteral("Save the last frame; the format follows the name (png, jpg, bmp, pgm ...)."),
         QStringLiteral("FILE")},
        {QStringLiteral("save-every"), QStringLiteral("Save every Nth frame into DIR as frame_000042.png ..."),
         QStringLiteral("N DIR")},
        {QStringLiteral("image-format"), QStringLiteral("Format of --save-every's files (default png)."),
         QStringLiteral("EXT")},
        {QStringLiteral("record"),
         QStringLiteral("Record every frame the disk keeps up with into DIR: frames.raw and index.csv "
                        "(vxcam convert makes pictures of them)."),
         QStringLiteral("DIR")},
        {QStringLiteral("buffer-mb"),
         QStringLiteral("Memory for frames waiting to be written (default 256); when it is full, frames "
                        "are dropped and counted."),
         QStringLiteral("MB")},
        {QStringLiteral("csv"),
         QStringLiteral("One row per frame into FILE: sequence, production stamp, arrival, latency, gap, "
                        "frames lost so far."),
         QStringLiteral("FILE")},
        {QStringLiteral("timeout"), QStringLiteral("Fail when no frame comes for S seconds (default 10)."),
         QStringLiteral("S")},
        {QStringLiteral("progress"), QStringLiteral("Show the progress line even when stderr is not a terminal.")},
    });
    line.addTriggerModeOption();
    line.addLevelsOption();
}

}  // namespace

bool parseGrab(const QStringList& arguments, GrabOptions* options, int* exitCode)
{
    QStringList rest = arguments;
    QString every, dir;
    bool hasSaveEvery = false;
    if (!takeSaveEvery(&rest, &every, &dir, &hasSaveEvery)) {
        *exitCode = vxhost::ExitUsage;
        return false;
    }
    CommandLine line(QStringLiteral("grab"),
                     QStringLiteral("Open the camera, receive frames, then stop, close and print a summary. "
                                    "Ctrl-C ends the run; while queued frames are written, a second Ctrl-C "
                                    "cuts that short."));
    line.addCommonOptions();
    addGrabOptions(line);
    if (!line.parse(rest, exitCode))
        return false;
    *exitCode = vxhost::ExitUsage;
    QCommandLineParser& parser = line.parser();
    if (!parser.positionalArguments().isEmpty()) {
        const QString first = parser.positionalArguments().first();
        Console::instance().error(QStringLiteral("grab: unexpected argument '%1'").arg(first));
        return false;
    }
    options->common = line.common();
    int frames = 0;
    int bufferMb = 256;
    if (!line.intValue(QStringLiteral("frames"), 1, &frames) ||
        !line.doubleValue(QStringLiteral("seconds"), 0.001, &options->seconds) ||
        !line.doubleValue(QStringLiteral("timeout"), 0.001, &options->timeout) ||
        !line.intValue(QStringLiteral("buffer-mb"), 1, &bufferMb) ||
        !line.triggerModeValue(&options->hasTriggerMode, &options->triggerMode) ||
        !line.levelsValue(&options->levels))
        return false;
    if (hasSaveEvery && !readSaveEvery(every, options))
        return false;
    options->frames = static_cast<uint64_t>(frames);
    options->bufferBytes = size_t(bufferMb) << 20;
    options->saveDir = dir;
    options->testMode = parser.isSet(QStringLiteral("test-mode"));
    options->savePath = parser.value(QStringLiteral("save"));
    options->recordDir = parser.value(QStringLiteral("record"));
    options->csvPath = parser.value(QStringLiteral("csv"));
    options->forceProgress = parser.isSet(QStringLiteral("progress"));
    if (parser.isSet(QStringLiteral("image-format"))) {
        options->imageFormat = parser.value(QStringLiteral("image-format")).toLower();
        if (options->imageFormat.startsWith(QLatin1Char('.')))
            options->imageFormat.remove(0, 1);
        QString error;
        if (vxrecord::imageFormatOf(QStringLiteral("frame.") + options->imageFormat, &error).isEmpty()) {
            Console::instance().error(QStringLiteral("--image-format: %1 is not a format vxcam can write (%2)")
                                          .arg(options->imageFormat, vxrecord::imageFormats().join(QStringLiteral(", "))));
            return false;
        }
        if (!hasSaveEvery) {
            Console::instance().error(QStringLiteral("--image-format is for the files of --save-every N DIR"));
            return false;
        }
    }
    *exitCode = vxhost::ExitOk;
    return true;
}

bool checkGrabOutputs(const GrabOptions& options)
{
    Console& console = Console::instance();
    QString error;
    if (!options.savePath.isEmpty() && !vxrecord::checkImagePath(options.savePath, &error)) {
        console.error(QStringLiteral("--save: ") + error);
        return false;
    }
    if (!options.saveDir.isEmpty() && !vxrecord::checkFolder(options.saveDir, &error)) {
        console.error(QStringLiteral("--save-every: ") + error);
        return false;
    }
    if (!options.recordDir.isEmpty() && !vxrecord::checkFolder(options.recordDir, &error)) {
        console.error(QStringLiteral("--record: ") + error);
        return false;
    }
    if (!options.csvPath.isEmpty()) {
        const QFileInfo csv(options.csvPath);
        if (csv.isDir() || !QFileInfo(csv.absolutePath()).isDir()) {
            console.error(QStringLiteral("--csv: cannot write %1: %2").arg(options.csvPath,
                csv.isDir() ? QStringLiteral("it is a folder") : QStringLiteral("its folder does not exist")));
            return false;
        }
    }
    return true;
}

}  // namespace vxcam
