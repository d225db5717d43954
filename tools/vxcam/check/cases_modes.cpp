// The switches and modes a host uses: send-frame off and on, snaps, the
// trigger modes with the frame limit, test mode and its reconnect.
#include "cases.h"
#include "frameorder.h"

namespace vxcam::check {

namespace {

constexpr int kSnaps = 10;

// The step is named before the call, so that if the process hangs or crashes in ISnapCamera the
// report can say where.
int snap(CaseContext& context, Rig& rig, const QString& label)
{
    context.step(QStringLiteral("ISnapCamera (%1)").arg(label));
    return rig->ISnapCamera(ISnapCameraDefault);
}

// `expected` is 1 for a snap the module takes and 0 for one it refuses; any other answer fails
// either way.
void requireSnap(CaseContext& context, Rig& rig, const QString& label, int expected)
{
    const int answer = snap(context, rig, label);
    require(answer == expected, QStringLiteral("ISnapCamera answered %1 %2 (expected %3)").arg(answer).arg(label).arg(expected));
}

// IStartCamera without looking at bStarted afterwards: in test mode the
// module's own thread may clear it at once, on a bad first frame.
void startInTestMode(CaseContext& context, Rig& rig)
{
    context.step(QStringLiteral("IStartCamera (test mode)"));
    const int result = rig->IStartCamera();
    // The answer is all that is judged here; whether the stream really runs is for the caller to
    // find out by waiting for frames.
    require(result == 1, QStringLiteral("IStartCamera in test mode answered %1").arg(result));
}

// "first bytes 1 2 3 4 5 6"
QString firstBytes(const SeenFrame& frame)
{
    QStringList bytes;
    for (unsigned char byte : frame.first)
        bytes << QString::number(byte);
    return QStringLiteral("first bytes ") + bytes.join(QLatin1Char(' '));
}

}  // namespace

// Runs one uninterrupted start through three quiet stretches and two flowing ones. The stream is
// not stopped in between, so only the send-frame switch can explain the silence.
Verdict caseSendFrameToggle(CaseContext& context)
{
    // The option record's bSendFrame false: no frame until the host asks.
    Rig& rig = context.camera(context.options().testMode, false);
    rig.open();
    rig.start();
    rig.expectQuiet(QStringLiteral("IStartCamera with bSendFrame false"));
    // The second round shows that IEnableSendFrame also works after an IDisableSendFrame, not only
    // after the option record's false.
    for (int round = 0; round < 2; ++round) {
        const QString label = cycleLabel(round, 2);
        context.step(QStringLiteral("IEnableSendFrame (%1)").arg(label));
        rig->IEnableSendFrame();
        // Counted after the enable: frames that slipped in before this line do not help, and two
        // more must still come.
        const int before = rig.frames().count();
        rig.awaitFrames(before, 2, QStringLiteral("after IEnableSendFrame (%1)").arg(label));
        context.step(QStringLiteral("IDisableSendFrame (%1)").arg(label));
        rig->IDisableSendFrame();
        rig.expectQuiet(QStringLiteral("IDisableSendFrame (%1)").arg(label));
    }
    // Frames held back are not counted as handed over.
    const QString counted = countBreak(rig.frames().frames());
    // Checked over the whole record, quiet stretches included: if the last frame before
    // IDisableSendFrame had nFrameCount 5, the first after the next enable must have 6.
    require(counted.isEmpty(), counted + QStringLiteral(" (across send-frame off and on)"));
    rig.stop();
    rig.close();
    rig.destroy();
    return Verdict::pass(QStringLiteral("no frame while send-frame was off (from the option record, then twice by "
                                        "IDisableSendFrame); frames again after each IEnableSendFrame"));
}

// Expects a refusal in each state where a snap has no place and an acceptance in each of the
// running cycles. The stream flows without snaps too, so the frame awaited after each one shows
// that it goes on.
Verdict caseSnapCycles(CaseContext& context)
{
    Rig& rig = context.camera();
    rig.open();
    requireSnap(context, rig, QStringLiteral("before the start"), 0);
    rig.start();
    // In test mode the first frames are the module's own (the copying
    // back-end tests three): snaps are counted once frames reach the host.
    rig.awaitFrames(0, 1, QStringLiteral("after the start"));
    for (int i = 0; i < kSnaps; ++i) {
        const QString label = cycleLabel(i, kSnaps);
        const int before = rig.frames().count();
        requireSnap(context, rig, label, 1);
        rig.awaitFrames(before, 1, QStringLiteral("after snap %1").arg(label));
    }
    rig.option().bDisableSnap = true;
    requireSnap(context, rig, QStringLiteral("with bDisableSnap set"), 0);
    // Cleared before the stop, so that the refusal expected after it comes from the stop and not
    // from this switch.
    rig.option().bDisableSnap = false;
    rig.stop();
    requireSnap(context, rig, QStringLiteral("after the stop"), 0);
    rig.close();
    rig.destroy();
    return Verdict::pass(QStringLiteral("%1 snaps, each answered 1 and followed by a frame; refused before the start, "
                                        "with bDisableSnap and after the stop").arg(kSnaps));
}

// Modes other than 3 need one start. Mode 3 is started three times, with nFrameLimit at 0, just
// above the frame count and far above it, to see a snap refused, refused again once the limit is
// reached, and taken.
Verdict caseTriggerMode(CaseContext& context, int mode)
{
    Rig& rig = context.camera();
    rig.open();
    const QString label = QStringLiteral("trigger mode %1").arg(mode);
    // Set between the open and the start: IStartCamera must take it over into nCurTriggerMode,
    // which is checked below.
    rig->nTriggerMode = mode;
    // Mode 3 snaps only below nFrameLimit: left at 0 it refuses every snap.
    QStringList seen;
    if (mode == 3) {
        rig->nFrameLimit = 0;
        rig.start(label + QStringLiteral(", nFrameLimit 0"));
        requireSnap(context, rig, QStringLiteral("in trigger mode 3 with nFrameLimit 0"), 0);
        rig.stop();
        // Set relative to the current count, because the run with limit 0 may already have
        // delivered frames: at nFrameCount 4 the limit becomes 7.
        rig->nFrameLimit = rig->nFrameCount + 3;
    }
    const int before = rig.frames().count();
    rig.start(label);
    require(rig->nCurTriggerMode == mode,
            QStringLiteral("nCurTriggerMode %1 after IStartCamera in %2").arg(rig->nCurTriggerMode).arg(label));
    // The simulated camera streams in every mode; a real one may wait for its trigger.
    const bool mustStream = context.platform().simulated();
    // A value of nFrameCount to reach, not a number of frames to receive. In mode 3 it is the
    // limit itself, so the snap that follows is made with the limit reached.
    const int wanted = mode == 3 ? static_cast<int>(rig->nFrameLimit) : 3;
    context.step(QStringLiteral("waiting for frames in %1").arg(label));
    const bool streamed = rig.frames().waitUntil(
        [&] {
            // Only frames recorded since `before` are looked at, so a frame of the earlier mode 3
            // run cannot end the wait.
            const std::vector<SeenFrame> frames = rig.frames().frames(before);
            return !frames.empty() && frames.back().frameCount >= static_cast<uint32_t>(wanted);
        },
        context.frameWait());
    if (!streamed) {
        // Silence fails the case only on a simulated platform; on a real camera it is noted in the
        // verdict and no snap is tried in this run.
        require(!mustStream, QStringLiteral("nFrameCount did not reach %1 within %2 s in %3")
                                  .arg(wanted).arg(context.frameWait().count() / 1000.0).arg(label));
        seen << QStringLiteral("no frames (the camera may wait for its trigger)");
    } else if (mode == 3) {
        requireSnap(context, rig, QStringLiteral("in trigger mode 3 at nFrameLimit %1").arg(rig->nFrameLimit), 0);
        seen << QStringLiteral("snaps refused at nFrameLimit 0 and at nFrameLimit %1").arg(wanted);
    } else {
        requireSnap(context, rig, QStringLiteral("in ") + label, 1);
        seen << QStringLiteral("frames, ISnapCamera 1");
    }
    rig.stop(label);
    if (mode == 3) {
        // So far above the count that the stream will not reach it before the snap is made: from 7
        // it becomes 100007.
        rig->nFrameLimit = rig->nFrameCount + 100000;
        rig.start(label + QStringLiteral(" below nFrameLimit"));
        requireSnap(context, rig, QStringLiteral("in trigger mode 3 below nFrameLimit"), 1);
        rig.stop();
        seen << QStringLiteral("a snap below it answered 1");
    }
    rig.close();
    rig.destroy();
    return Verdict::pass(QStringLiteral("started with nCurTriggerMode %1, %2").arg(mode).arg(seen.join(QStringLiteral(", "))));
}

// Every frame that reaches the host must have data and the size of the first one. Stamped frames
// are counted for the verdict's text, but their number is not judged.
Verdict caseTestModeOpen(CaseContext& context)
{
    Rig& rig = context.camera(true);
    rig.open(QStringLiteral("test mode"));
    startInTestMode(context, rig);
    rig.awaitFrames(0, 3, QStringLiteral("after a start in test mode"));
    rig.stop();
    rig.close();
    const std::vector<SeenFrame> frames = rig.frames().frames();
    int stamped = 0;
    for (const SeenFrame& frame : frames) {
        require(frame.imageSize == frames.front().imageSize && frame.hasData,
                QStringLiteral("a frame of %1 bytes after one of %2").arg(frame.imageSize).arg(frames.front().imageSize));
        stamped += frame.stamped ? 1 : 0;
    }
    rig.destroy();
    // Where frames carry no stamps the count would be 0 whatever the images were, so it is left
    // out.
    const QString normal = context.platform().framesCarryStamps()
                               ? QStringLiteral(" (%1 normal images)").arg(stamped) : QString();
    return Verdict::pass(QStringLiteral("opened in test mode; %1 frames after the module's test%2")
                             .arg(frames.size()).arg(normal));
}

// The first test pattern is made to arrive offset, and the module must get from there to normal
// images by itself: the case makes no second open or start.
Verdict caseTestModeReconnect(CaseContext& context)
{
    // Comes before the camera is asked for, so a platform that cannot offset the pattern skips the
    // case without one.
    if (!context.platform().offsetFirstTestPattern(context.board()))
        skipCase(QStringLiteral("needs a camera whose first test pattern is offset: the simulator makes one"));
    Rig& rig = context.camera(true);
    rig.open(QStringLiteral("test mode, first test pattern offset"));
    startInTestMode(context, rig);
    context.step(QStringLiteral("waiting for a normal image after the offset test pattern"));
    // A stamp is what marks a normal image here. The whole record is searched, as frames without
    // one may come first.
    const auto normal = [&] {
        for (const SeenFrame& frame : rig.frames().frames())
            if (frame.stamped)
                return true;
        return false;
    };
    // Three times the usual wait, since the failed test and the recovery both come before the
    // first normal image: a frame wait of 5 s would give 15 s.
    const bool recovered = rig.frames().waitUntil(normal, 3 * context.frameWait());
    const std::vector<SeenFrame> frames = rig.frames().frames();
    // The two texts keep apart a module that delivered nothing and one that delivered only
    // unstamped frames; front() is reached only in the second case.
    require(recovered, frames.empty()
                           ? QStringLiteral("no frame within %1 s after an offset first test pattern")
                                 .arg(3 * context.frameWait().count() / 1000.0)
                           : QStringLiteral("%1 frame(s), none a normal image (the first: %2)")
                                 .arg(frames.size()).arg(firstBytes(frames.front())));
    // Once the test has passed, frames stay.
    rig.awaitFrames(rig.frames().count(), 2, QStringLiteral("after the first normal image"));
    context.step(QStringLiteral("IStopCamera"));
    // Called on the camera object directly, with the step named by hand; what the stop leaves in
    // bStarted is not checked here.
    rig->IStopCamera();
    rig.close();
    rig.destroy();
    return Verdict::pass(QStringLiteral("after an offset first test pattern the module recovered: %1 frames, "
                                        "normal images among them").arg(rig.frames().count()));
}

}  // namespace vxcam::check
