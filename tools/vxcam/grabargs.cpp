// Options of vxcam grab.
#include "grab.h"

#include <QDir>
#include <QFileInfo>

#include "console.h"
#include "numbers.h"

namespace vxcam {

namespace {

// --save-every takes two values, which QCommandLineParser cannot express, so
// they are taken out before it parses the rest.
bool takeSaveEvery(QStringList* arguments, QString* every, QString* dir, bool* found)
{
    *found = false;
    // Only the first match is taken: the loop returns right after removing it, so the index never
    // runs on over a list that has shrunk.
    for (int i = 0; i < arguments->size(); ++i) {
        QString word = arguments->at(i);
        // After a bare -- nothing is an option any more, so a --save-every behind it stays in the
        // list for the parser to treat as a plain word.
        if (word == QLatin1String("--"))
            return true;
        // Both the two-dash and the one-dash spelling count. A word cannot match both, because the
        // second character is a dash in one and an s in the other.
        const bool longForm = word.startsWith(QLatin1String("--save-every"));
        const bool shortForm = word.startsWith(QLatin1String("-save-every"));
        if (!longForm && !shortForm)
            continue;
        // 12 and 11 are the lengths of the two spellings. What remains is empty for "--save-every
        // 10 out", "=10" for "--save-every=10 out", and "-x" for an unrelated --save-every-x.
        word = word.mid(longForm ? 12 : 11);
        if (!word.isEmpty() && !word.startsWith(QLatin1Char('=')))
            continue;  // some other option that merely starts the same way
        // Each removal moves the following words down, so index i serves for the option, the count
        // and the folder in turn. From "--save-every 10 out --csv t.csv" the list becomes "10 out
        // --csv t.csv", and after both values are taken "--csv t.csv" is left for the parser.
        arguments->removeAt(i);
        int needed = word.isEmpty() ? 2 : 1;
        // With the option itself gone, size - i is the number of words behind it. "--save-every
        // 10" at the end leaves one where two are needed; "--save-every=10" leaves none where one
        // is needed.
        if (arguments->size() - i < needed) {
            Console::instance().error(QStringLiteral("--save-every needs a count and a folder: --save-every N DIR"));
            return false;
        }
        *every = word.isEmpty() ? arguments->takeAt(i) : word.mid(1);
        *dir = arguments->takeAt(i);
        *found = true;
        return true;
    }
    // An absent option is no error: the caller tells the cases apart by *found, and false is kept
    // for a malformed one.
    return true;
}

bool readSaveEvery(const QString& every, GrabOptions* options)
{
    QString expected;
    // The count starts at 1 because a saveEvery of 0 means that no images were asked for, which is
    // how makeRecorder reads it.
    if (!vxhost::parseWhole(every, 1, kMaxFrames, &options->saveEvery, &expected)) {
        Console::instance().error(badValue(QStringLiteral("save-every"), every, expected));
        return false;
    }
    return true;
}

// --save-every is declared here although takeSaveEvery has already removed it from the words to
// parse; the declaration gives it its place and its "N DIR" in the option list.
void addGrabOptions(CommandLine& line)
{
    line.parser().addOptions({
        {QStringLiteral("frames"), QStringLiteral("Stop after N frames (1 to %1).").arg(kMaxFrames),
         QStringLiteral("N")},
        {QStringLiteral("seconds"),
         QStringLiteral("Stop after S seconds (0.001 to %1; default: run until Ctrl-C).").arg(qlonglong(kMaxSeconds)),
         QStringLiteral("S")},
        {QStringLiteral("test-mode"),
         QStringLiteral("Open in test mode: check the first frame for an offset test pattern.")},
        {QStringLiteral("save"),
         QStringLiteral("Save the last frame; the format follows the name (png, tiff, jpg, bmp, pgm ...)."),
         QStringLiteral("FILE")},
        {QStringLiteral("save-every"), QStringLiteral("Save every Nth frame into DIR as frame_000042.png ..."),
         QStringLiteral("N DIR")},
        {QStringLiteral("image-format"), QStringLiteral("Format of --save-every's files (default png)."),
         QStringLiteral("EXT")},
        {QStringLiteral("record"),
         QStringLiteral("Record every frame the disk keeps up with into DIR: frames.raw and index.csv "
                        "(vxcam convert makes pictures of them). The recording, and with it the run, stops at "
                        "the first write that fails, at --max-size, or where the disk would keep less than "
                        "--reserve free."),
         QStringLiteral("DIR")},
        {QStringLiteral("max-size"), QStringLiteral("The most frames.raw may hold, e.g. 500M or 20G (default: no limit)."),
         QStringLiteral("SIZE")},
        {QStringLiteral("reserve"),
         QStringLiteral("Free space the recording leaves on its disk (default: 1 % of the disk, at most 1G; "
                        "0 fills it)."),
         QStringLiteral("SIZE")},
        {QStringLiteral("buffer-mb"),
         QStringLiteral("Memory for frames waiting to be written (default 256); when it is full, frames "
                        "are dropped and counted."),
         QStringLiteral("MB")},
        {QStringLiteral("csv"),
         QStringLiteral("One row per frame into FILE (- for standard output): sequence, production stamp, "
                        "arrival, latency, gap, frames lost so far."),
         QStringLiteral("FILE")},
        {QStringLiteral("json"),
         QStringLiteral("The summary and its ledger as JSON into FILE (- for standard output)."),
         QStringLiteral("FILE")},
        {QStringLiteral("timeout"), QStringLiteral("Fail when no frame comes for S seconds (default 10, at most 86400)."),
         QStringLiteral("S")},
        {QStringLiteral("progress"), QStringLiteral("Show the progress line even when stderr is not a terminal.")},
    });
    // These two belong to CommandLine, which declares them here and reads them back in parseGrab
    // through triggerModeValue and levelsValue.
    line.addTriggerModeOption();
    line.addLevelsOption();
}

}  // namespace

bool parseGrab(const QStringList& arguments, GrabOptions* options, int* exitCode)
{
    // Taking --save-every out changes the list, so it works on a copy and the caller's arguments
    // stay as they were.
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
    // parse sets the exit code itself when it returns false, since --help and a bad option both
    // end here. After it the code is preset to ExitUsage, so each later refusal can simply return
    // false; only the last step sets ExitOk.
    if (!line.parse(rest, exitCode))
        return false;
    *exitCode = vxhost::ExitUsage;
    QCommandLineParser& parser = line.parser();
    // grab has no positional arguments. A stray word is refused, not ignored, because it may be
    // the value of a mistyped option.
    if (!parser.positionalArguments().isEmpty()) {
        const QString first = parser.positionalArguments().first();
        Console::instance().error(QStringLiteral("grab: unexpected argument '%1'").arg(first));
        return false;
    }
    options->common = line.common();
    // bufferBytes is always overwritten from this further down, so the 256 here has to match the
    // default in GrabOptions and the one in the help text.
    int bufferMb = 256;
    uint64_t reserve = 0;
    // The chain ends at the first value refused. The lower bounds keep a typed 0 from passing for
    // "not given": 0 in frames, seconds and maxBytes means no limit, so --frames starts at 1,
    // --seconds at 0.001 and --max-size at 1000000 bytes.
    if (!line.wholeValue(QStringLiteral("frames"), 1, kMaxFrames, &options->frames) ||
        !line.doubleValue(QStringLiteral("seconds"), 0.001, kMaxSeconds, &options->seconds) ||
        !line.doubleValue(QStringLiteral("timeout"), 0.001, 86400, &options->timeout) ||
        !line.intValue(QStringLiteral("buffer-mb"), 1, kMaxBufferMb, &bufferMb) ||
        !line.sizeValue(QStringLiteral("max-size"), 1000000, kMaxSize, &options->maxBytes) ||
        !line.sizeValue(QStringLiteral("reserve"), 0, kMaxSize, &reserve) ||
        !line.triggerModeValue(&options->hasTriggerMode, &options->triggerMode) ||
        !line.levelsValue(&options->levels))
        return false;
    // Whether the option was given decides, not its value: --reserve 0 is a real request to fill
    // the disk, while leaving it out keeps the -1 that selects the recorder's default. kMaxSize is
    // far below the int64_t maximum, so the cast keeps the value.
    if (parser.isSet(QStringLiteral("reserve")))
        options->reserveBytes = int64_t(reserve);
    if (hasSaveEvery && !readSaveEvery(every, options))
        return false;
    // The cast comes before the shift because int is too narrow for the result: the largest value
    // allowed, 1048576 MB, is 2^40 bytes. The default 256 gives 268435456.
    options->bufferBytes = size_t(bufferMb) << 20;
    options->saveDir = dir;
    options->testMode = parser.isSet(QStringLiteral("test-mode"));
    // The parser returns an empty string for an option that was not given, and the rest of the run
    // reads an empty path as "not asked for".
    options->savePath = parser.value(QStringLiteral("save"));
    options->recordDir = parser.value(QStringLiteral("record"));
    options->csvPath = parser.value(QStringLiteral("csv"));
    options->jsonPath = parser.value(QStringLiteral("json"));
    // Must come after recordDir is filled in. Both options steer only the recording, so
    // "--max-size 20G" without --record is refused instead of having no effect.
    for (const char* name : {"max-size", "reserve"}) {
        if (parser.isSet(QLatin1String(name)) && options->recordDir.isEmpty()) {
            Console::instance().error(QStringLiteral("--%1 is for a recording (--record DIR)").arg(QLatin1String(name)));
            return false;
        }
    }
    options->forceProgress = parser.isSet(QStringLiteral("progress"));
    if (parser.isSet(QStringLiteral("image-format"))) {
        // Case and one leading dot do not matter: ".PNG" and "png" both become "png".
        options->imageFormat = parser.value(QStringLiteral("image-format")).toLower();
        if (options->imageFormat.startsWith(QLatin1Char('.')))
            options->imageFormat.remove(0, 1);
        QString error;
        // imageFormatOf judges a file name, so the bare extension is tried on a made-up one: "png"
        // is asked about as "frame.png". An empty answer means the format is unknown.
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

namespace {

// A path as the file system will see it, for telling whether two name one file.
QString samePathKey(const QString& path)
{
    // The output file may not exist yet, and canonicalFilePath returns an empty string for a
    // missing path. So only the folder is resolved, through links and "..", and the name is put
    // back on. A folder that is missing too falls back to its absolute path.
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    const QString key = QDir(folder.isEmpty() ? info.absolutePath() : folder).filePath(info.fileName());
#if defined(_WIN32)
    // Windows file names normally ignore case, so Out.csv and out.csv have to give one key.
    return QDir::cleanPath(key).toLower();
#else
    return QDir::cleanPath(key);
#endif
}

// Every file the run writes, by its option; a recording's two files under --record.
bool checkDistinct(const GrabOptions& options, QString* error)
{
    struct Output {
        QString option;
        QString path;
    };
    // Options that were not given are left out, so two empty paths never count as a clash.
    QList<Output> outputs;
    if (!options.savePath.isEmpty())
        outputs << Output{QStringLiteral("--save"), options.savePath};
    if (!options.csvPath.isEmpty())
        outputs << Output{QStringLiteral("--csv"), options.csvPath};
    if (!options.jsonPath.isEmpty())
        outputs << Output{QStringLiteral("--json"), options.jsonPath};
    if (!options.recordDir.isEmpty()) {
        // The recording's files go in last. In each pair below a comes before b, so a clash
        // between a recording file and another output always has the recording as b, and testing
        // b.option alone picks the right message.
        for (const QString& name : {vxrecord::rawFileName(), vxrecord::indexFileName()})
            outputs << Output{QStringLiteral("--record"), QDir(options.recordDir).filePath(name)};
    }
    for (int i = 0; i < outputs.size(); ++i) {
        for (int j = i + 1; j < outputs.size(); ++j) {
            const Output& a = outputs[i];
            const Output& b = outputs[j];
            // Two dashes are caught before any path is compared, since "-" stands for standard
            // output here and not for a file.
            if (a.path == QLatin1String("-") && b.path == QLatin1String("-")) {
                *error = QStringLiteral("%1 - and %2 -: only one output can go to standard output").arg(a.option, b.option);
                return false;
            }
            // A single "-" cannot clash with a file, so the pair passes. For two real paths,
            // different keys mean different files.
            if (a.path == QLatin1String("-") || b.path == QLatin1String("-") || samePathKey(a.path) != samePathKey(b.path))
                continue;
            *error = b.option == QLatin1String("--record")
                         ? QStringLiteral("%1 %2 is a file of the recording (--record %3); name another file")
                               .arg(a.option, a.path, options.recordDir)
                         : QStringLiteral("%1 and %2 both name %3; name two files").arg(a.option, b.option, a.path);
            return false;
        }
    }
    return true;
}

}  // namespace

bool checkGrabOutputs(const GrabOptions& options)
{
    Console& console = Console::instance();
    QString error;
    // Comes first because it only compares names: a clash is reported before the checks below go
    // to the disk.
    if (!checkDistinct(options, &error)) {
        console.error(error);
        return false;
    }
    if (!options.savePath.isEmpty() && !vxrecord::checkImagePath(options.savePath, &error)) {
        console.error(QStringLiteral("--save: ") + error);
        return false;
    }
    if (!options.saveDir.isEmpty() && !vxrecord::checkFolder(options.saveDir, &error)) {
        console.error(QStringLiteral("--save-every: ") + error);
        return false;
    }
    if (!options.csvPath.isEmpty() && !vxrecord::checkOutputFile(options.csvPath, &error)) {
        console.error(QStringLiteral("--csv: ") + error);
        return false;
    }
    if (!options.jsonPath.isEmpty() && !vxrecord::checkOutputFile(options.jsonPath, &error)) {
        console.error(QStringLiteral("--json: ") + error);
        return false;
    }
    // Last: it makes the recording's folder, which a refused run should not leave behind.
    if (!options.recordDir.isEmpty() && !vxrecord::checkRecordingFolder(options.recordDir, &error)) {
        console.error(QStringLiteral("--record: ") + error);
        return false;
    }
    return true;
}

}  // namespace vxcam
