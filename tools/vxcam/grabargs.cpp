// Options of vxcam grab.
#include "grab.h"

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

void addGrabOptions(QCommandLineParser& parser)
{
    parser.addOptions({
        {QStringLiteral("frames"), QStringLiteral("Stop after N frames."), QStringLiteral("N")},
        {QStringLiteral("seconds"), QStringLiteral("Stop after S seconds (default: run until Ctrl-C)."),
         QStringLiteral("S")},
        {QStringLiteral("test-mode"),
         QStringLiteral("Open in test mode: check the first frame for an offset test pattern.")},
        {QStringLiteral("trigger-mode"), QStringLiteral("Trigger mode the start applies (default 1)."),
         QStringLiteral("M")},
        {QStringLiteral("save"), QStringLiteral("Save the last frame (.png through Qt, else PGM)."),
         QStringLiteral("FILE")},
        {QStringLiteral("save-every"), QStringLiteral("Save every Nth frame as PNG into DIR."),
         QStringLiteral("N DIR")},
        {QStringLiteral("timeout"), QStringLiteral("Fail when no frame comes for S seconds (default 10)."),
         QStringLiteral("S")},
        {QStringLiteral("progress"), QStringLiteral("Show the progress line even when stderr is not a terminal.")},
    });
}

}  // namespace

bool parseGrab(const QStringList& arguments, GrabOptions* options, int* exitCode)
{
    QStringList rest = arguments;
    QString every, dir;
    bool hasSaveEvery = false;
    if (!takeSaveEvery(&rest, &every, &dir, &hasSaveEvery)) {
        *exitCode = ExitUsage;
        return false;
    }
    CommandLine line(QStringLiteral("grab"),
                     QStringLiteral("Open the camera, receive frames, then stop, close and print a summary."));
    line.addCommonOptions();
    addGrabOptions(line.parser());
    if (!line.parse(rest, exitCode))
        return false;
    *exitCode = ExitUsage;
    QCommandLineParser& parser = line.parser();
    if (!parser.positionalArguments().isEmpty()) {
        const QString first = parser.positionalArguments().first();
        Console::instance().error(QStringLiteral("grab: unexpected argument '%1'").arg(first));
        return false;
    }
    options->common = line.common();
    int frames = 0;
    if (!line.intValue(QStringLiteral("frames"), 1, &frames) ||
        !line.doubleValue(QStringLiteral("seconds"), 0.001, &options->seconds) ||
        !line.doubleValue(QStringLiteral("timeout"), 0.001, &options->timeout) ||
        !line.intValue(QStringLiteral("trigger-mode"), 0, &options->triggerMode))
        return false;
    if (hasSaveEvery && !readSaveEvery(every, options))
        return false;
    options->frames = static_cast<uint64_t>(frames);
    options->saveDir = dir;
    options->hasTriggerMode = parser.isSet(QStringLiteral("trigger-mode"));
    options->testMode = parser.isSet(QStringLiteral("test-mode"));
    options->savePath = parser.value(QStringLiteral("save"));
    options->forceProgress = parser.isSet(QStringLiteral("progress"));
    *exitCode = ExitOk;
    return true;
}

}  // namespace vxcam
