// vxcam snap: single frames through the copying back-end, which the module's
// exports do not offer: vxcam loads the copy plug-in (the same two exports over
// that back-end) and drives it as a host drives any module.
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <cstdint>

#include "cli.h"
#include "commands.h"
#include "console.h"
#include "session.h"
#include "snapsink.h"

namespace vxcam {

namespace {

// Takes a set number of single frames and saves each as an image. runSnap parses the arguments,
// prepares a Session with the copy plug-in and hands over to snapAll, which creates, opens and
// starts one camera, then calls snapOne for each index. snapOne arms the sink, commands the snap,
// runs an event loop until the frame or the timeout comes, then saves the image. The first failure
// ends the run with ExitFailed, and the camera is still destroyed.
struct SnapOptions {
    CommonOptions common;
    int count = 1;
    double timeout = 5;
    // While this is false, the triggerMode default below is never written to the camera.
    bool hasTriggerMode = false;
    int triggerMode = 1;
    uint64_t frameLimit = 0;  // 0: not given
    QString savePath;
    vxrecord::Levels levels;
};

// Fills the options and checks how they fit together before the driver or a camera is touched. On
// false, *exitCode is what the caller should return.
bool parseSnap(const QStringList& arguments, SnapOptions* options, int* exitCode)
{
    CommandLine line(QStringLiteral("snap"),
                     QStringLiteral("Take single frames with the copying back-end's one-frame command and save them. "
                                    "The back-end is the copy plug-in beside vxcam (--module names another file; "
                                    "VXCAM_MODULE is the module's, not read here)."));
    line.addCommonOptions();
    line.parser().addOptions({
        {QStringLiteral("count"), QStringLiteral("Number of single frames (default 1)."), QStringLiteral("N")},
        {QStringLiteral("save"),
         QStringLiteral("Where to save; the format follows the name (png, jpg, bmp, pgm ...). With --count "
                        "above 1 each name gets _001, _002 ..."),
         QStringLiteral("FILE")},
        {QStringLiteral("timeout"),
         QStringLiteral("Fail when a snap brings no frame in S seconds (default 5, at most 3600)."),
         QStringLiteral("S")},
        {QStringLiteral("frame-limit"),
         QStringLiteral("In trigger mode 3, the frames the camera hands over before its snaps are refused "
                        "(the module's nFrameLimit; 1 to 4294967295). Trigger mode 3 needs it."),
         QStringLiteral("N")},
    });
    line.addTriggerModeOption();
    line.addLevelsOption();
    if (!line.parse(arguments, exitCode))
        return false;
    *exitCode = vxhost::ExitUsage;
    // The exit code was set to the usage error just above, so each early return below needs only
    // to print its reason; success resets it at the end.
    options->common = line.common();
    options->savePath = line.parser().value(QStringLiteral("save"));
    if (!line.intValue(QStringLiteral("count"), 1, 100000, &options->count) ||
        !line.triggerModeValue(&options->hasTriggerMode, &options->triggerMode) ||
        !line.levelsValue(&options->levels) ||
        !line.doubleValue(QStringLiteral("timeout"), 0.001, 3600, &options->timeout) ||
        !line.wholeValue(QStringLiteral("frame-limit"), 1, UINT32_MAX, &options->frameLimit))
        return false;
    // Trigger mode 3 refuses every snap once the count reaches the limit, and a limit of 0 is reached at once.
    if (options->hasTriggerMode && options->triggerMode == 3 && options->frameLimit == 0) {
        Console::instance().error(QStringLiteral("snap: --trigger-mode 3 needs --frame-limit N (the frames it takes "
                                                 "before it refuses more)"));
        return false;
    }
    // The reverse of the check above: a limit without trigger mode 3 is refused instead of being
    // ignored. Zero can stand for "not given" because the accepted range starts at 1.
    if (options->frameLimit != 0 && !(options->hasTriggerMode && options->triggerMode == 3)) {
        Console::instance().error(QStringLiteral("snap: --frame-limit applies in trigger mode 3 only (--trigger-mode 3)"));
        return false;
    }
    if (options->savePath.isEmpty()) {
        Console::instance().error(QStringLiteral("snap: --save FILE is required"));
        return false;
    }
    if (!line.parser().positionalArguments().isEmpty()) {
        Console::instance().error(
            QStringLiteral("snap: unexpected argument '%1'").arg(line.parser().positionalArguments().first()));
        return false;
    }
    QString error;
    // An unusable path is reported here, before any frame is taken.
    if (!vxrecord::checkImagePath(options->savePath, &error)) {
        Console::instance().error(QStringLiteral("--save: ") + error);
        return false;
    }
    *exitCode = vxhost::ExitOk;
    return true;
}

// Gives the file name for one snap. A single snap keeps the name as typed; with more, the index
// goes before the last suffix: shot.png at index 7 of 12 becomes shot_007.png in the same folder.
QString pathFor(const QString& path, int index, int count)
{
    if (count == 1)
        return path;
    const QFileInfo info(path);
    // Three digits is a minimum width, so index 1000 gives _1000. completeBaseName keeps earlier
    // dots: a.b.png becomes a.b_001.png.
    const QString numbered = QStringLiteral("%1_%2").arg(info.completeBaseName()).arg(index, 3, 10, QLatin1Char('0'));
    const QString name = info.suffix().isEmpty() ? numbered : numbered + QLatin1Char('.') + info.suffix();
    return info.dir().filePath(name);
}

// Why the module refused a snap, read from the members its refusal looks at
// (the copying back-end runs on this thread, so they are ours to read).
QString refusalCause(const ICameraObject& camera)
{
    // The tests run in this order and the first that matches is reported, so a camera that is not
    // started hides the other causes.
    if (!camera.bStarted)
        return QStringLiteral("the camera is not started");
    if (camera.pOption != nullptr && camera.pOption->bDisableSnap)
        return QStringLiteral("snaps are disabled in the option record");
    // The limit counts as reached at equality: with a limit of 3, the snap asked for after 3
    // frames gets this message.
    if (camera.nCurTriggerMode == 3 && !(camera.nFrameCount < camera.nFrameLimit))
        return QStringLiteral("trigger mode 3's frame limit is reached (%1 of --frame-limit %2 frames handed over)")
            .arg(camera.nFrameCount).arg(camera.nFrameLimit);
    return QStringLiteral("the module gave no reason");
}

// Runs the event loop until the sink has the frame or the time is up.
bool waitForFrame(SnapSink& sink, double timeout)
{
    QEventLoop loop;
    // The quit is queued, so it is handled by the running loop and not in the middle of the sink's
    // callback.
    sink.setOnTaken([&loop] { QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection); });
    // Whole milliseconds: 0.25 s becomes 250. The parsed range of 0.001 to 3600 s keeps this
    // between 1 and 3600000. With the loop as context, a timer still pending when this function
    // returns does not fire.
    QTimer::singleShot(static_cast<int>(timeout * 1000), &loop, &QEventLoop::quit);
    // The frame may have come during the snap command, before the callback was set; without this
    // test the loop would then sit out the whole timeout.
    if (!sink.taken())
        loop.exec();
    // The callback holds a reference to the local loop, so it must be cleared before the loop goes
    // out of scope.
    sink.setOnTaken(nullptr);
    return sink.taken();
}

// Takes and saves one frame. Each way to fail prints its own line and returns false, which ends
// the series in snapAll.
bool snapOne(ICameraObject& camera, SnapSink& sink, const SnapOptions& options, int index)
{
    Console& console = Console::instance();
    // Must come before the command: the sink ignores frames while unarmed, and drops stamped ones
    // produced before the arming time.
    sink.expect(static_cast<uint64_t>(index));
    if (camera.ISnapCameraDefault() == 0) {
        console.error(QStringLiteral("snap %1 refused: %2").arg(index).arg(refusalCause(camera)));
        return false;
    }
    if (!waitForFrame(sink, options.timeout)) {
        console.error(QStringLiteral("snap %1: no frame within %2 s").arg(index).arg(options.timeout));
        return false;
    }
    // This moves the frame out of the sink, which must be armed again with expect() before the
    // next snap.
    const vxrecord::Frame frame = sink.take();
    const QString path = pathFor(options.savePath, index, options.count);
    QString error;
    QString levels;
    if (!vxrecord::saveImage(frame, path, options.levels, &error, &levels)) {
        console.error(error);
        return false;
    }
    console.out(QStringLiteral("snap %1  %2 (%3, levels %4)").arg(index).arg(path, vxrecord::describe(frame.info), levels));
    return true;
}

int snapAll(Session& session, const SnapOptions& options)
{
    Console& console = Console::instance();
    // Passed to the camera as its callback, so it must outlive the camera; as a local it lasts
    // past destroy() below.
    SnapSink sink;
    ICameraObject* camera = session.module().create(session.optionRecord(false), &sink);
    if (camera == nullptr) {
        console.error(QStringLiteral("Camera_Create returned no camera"));
        return vxhost::ExitFailed;
    }
    int exitCode = vxhost::ExitOk;
    if (camera->IOpenCamera() == 0) {
        console.error(QStringLiteral("%1 failed to open").arg(session.boardText()));
        exitCode = vxhost::ExitFailed;
    } else {
        if (options.hasTriggerMode)
            camera->nTriggerMode = options.triggerMode;
        // Cannot truncate, since parsing capped the value at UINT32_MAX. Without --frame-limit
        // this writes 0, which parsing permits only outside trigger mode 3.
        camera->nFrameLimit = uint32_t(options.frameLimit);
        if (camera->IStartCamera() == 0) {
            console.error(QStringLiteral("%1 opened but failed to start").arg(session.boardText()));
            exitCode = vxhost::ExitFailed;
        }
        // Starts at 1 to match the numbered file names, and does not run at all if the start
        // failed.
        for (int index = 1; exitCode == vxhost::ExitOk && index <= options.count; ++index) {
            if (!snapOne(*camera, sink, options, index))
                exitCode = vxhost::ExitFailed;
        }
        // Stop and close also run after a failed start or snap; only a failed open skips them.
        camera->IStopCamera();
        camera->ICloseCamera();
    }
    session.module().destroy(camera);
    return exitCode;
}

}  // namespace

int runSnap(const QStringList& arguments)
{
    SnapOptions options;
    int exitCode = vxhost::ExitOk;
    if (!parseSnap(arguments, &options, &exitCode))
        return exitCode;
    // The session owns the option record the camera points to, so it has to last until snapAll has
    // destroyed the camera.
    Session session(options.common, Session::Plugin::CopyPlugin);
    if (!session.prepare(&exitCode))
        return exitCode;
    return snapAll(session, options);
}

}  // namespace vxcam
