// The frames themselves: a steady stream with nothing lost, each frame as
// large as its geometry and the board say, and none delivered twice.
#include <QStringList>

#include <cmath>

#include "cases.h"
#include "frameorder.h"

namespace vxcam::check {

namespace {

// Frames looked at by the geometry and uniqueness cases.
constexpr int kSampleFrames = 30;

// Opens, starts, takes `count` frames and stops; the frames seen.
std::vector<SeenFrame> sample(Rig& rig, int count)
{
    // Leaves the camera open, so the caller closes it. More than `count` frames may come back,
    // because some can arrive between the end of the wait and the stop.
    rig.open();
    rig.start();
    rig.awaitFrames(0, count, QStringLiteral("after the start"));
    rig.stop();
    return rig.frames().frames();
}

// Words for the verdict's text only; nothing is judged here. With no stamped frame it tells a
// platform whose frames should carry stamps from one whose frames have none, so that "0 missing"
// is not claimed for a sequence that was never measured.
QString sequenceNote(const SequenceFindings& found, const Platform& platform)
{
    if (found.stamped == 0)
        return platform.framesCarryStamps() ? QStringLiteral("sequence not measured (no frame carried a stamp)")
                                            : QStringLiteral("sequence not measured (the frames carry no stamp)");
    return QStringLiteral("sequence of %1 stamped frames: %2 missing").arg(found.stamped).arg(found.missing);
}

}  // namespace

// Streams for the time the options give, then judges three things apart: the driver's own loss
// counter, the stamps in the frames and the pauses between them. The summary is built before the
// first check, so that a failure carries the same figures as a pass.
Verdict caseSteadyRate(CaseContext& context)
{
    Rig& rig = context.camera();
    rig.open();
    // Read before the start and again after the stop: only the difference belongs to this run.
    // Either reading may be absent.
    const std::optional<uint64_t> lostBefore = context.platform().lostFrames(context.board());
    rig.start();
    // The first frame is awaited apart, so the time the camera takes to start is not taken out of
    // the counting period.
    rig.awaitFrames(0, 1, QStringLiteral("after the start"));
    const auto period = std::chrono::milliseconds(std::llround(context.options().seconds * 1000));
    context.step(QStringLiteral("counting frames for %1 s").arg(context.options().seconds));
    rig.frames().watch(period);
    rig.stop();
    const std::optional<uint64_t> lostAfter = context.platform().lostFrames(context.board());
    rig.close();
    const std::vector<SeenFrame> frames = rig.frames().frames();
    const PaceFindings pace = paceOf(frames);
    const SequenceFindings order = sequenceOf(frames);
    QStringList seen{QStringLiteral("%1 frames in %2 s, %3 frames/s, longest pause %4 ms")
                         .arg(pace.frames).arg(pace.seconds, 0, 'f', 1).arg(pace.rate, 0, 'f', 1)
                         .arg(pace.longestMs, 0, 'f', 0)};
    // Without both readings `lost` stays 0 and the check below passes; the text then says that
    // there was no counter. With readings of 12 and 15, 3 frames were lost.
    const bool counted = lostBefore && lostAfter;
    const uint64_t lost = counted ? *lostAfter - *lostBefore : 0;
    seen << (counted ? QStringLiteral("%1 lost (driver)").arg(lost) : QStringLiteral("lost: no driver counter"));
    seen << sequenceNote(order, context.platform());
    const QString what = seen.join(QStringLiteral(", "));
    // A pace needs two frames at least, so this comes before the checks that rest on pauses and
    // the median.
    require(pace.frames >= 2, what);
    require(lost == 0, QStringLiteral("the driver lost frames: ") + what);
    require(order.missing == 0 && order.repeats == 0 && order.backwards == 0,
            QStringLiteral("%1: %2").arg(order.first, what));
    // Steady: no pause much longer than the usual one between frames.
    const double allowedMs = std::max(1000.0, 10 * pace.medianMs);
    // The floor of 1000 ms decides up to a median of 100 ms: at 40 ms between frames a pause may
    // last 1000 ms, not 400; at 200 ms it may last 2000 ms.
    require(pace.longestMs <= allowedMs,
            QStringLiteral("a pause of %1 ms (more than %2 ms): %3").arg(pace.longestMs, 0, 'f', 0)
                .arg(allowedMs, 0, 'f', 0).arg(what));
    return Verdict::pass(what);
}

// Works outwards from the opened camera object: its fields must agree with each other, then with
// the option record and the board's report, and at last each frame must agree with them.
Verdict caseFrameGeometry(CaseContext& context)
{
    Rig& rig = context.camera();
    rig.open();
    ICameraObject* camera = rig.camera();
    // Copied right after the open; these values are the reference for every frame further down,
    // whatever the object reads later.
    const int32_t width = camera->nWidth, height = camera->nHeight, bits = camera->nBitsPerPixel;
    const int32_t size = camera->nImageSize;
    const QString opened = context.geometryOf(camera);
    // Bits are rounded up to whole bytes: 640 x 480 at 12 bits takes 2 bytes a pixel, 614400 in
    // all. The product is made in 64 bits so that a large frame cannot overflow it.
    require(int64_t(width) * height * ((bits + 7) / 8) == size,
            QStringLiteral("after the open nImageSize %1 is not nWidth x nHeight x bytes per pixel (%2)")
                .arg(size).arg(opened));
    require(camera->nPixelFormat == vxPixelFormatOfBits(bits) && rig.option().nPixelFormat == camera->nPixelFormat,
            QStringLiteral("nPixelFormat %1 (option record %2) for %3 bits")
                .arg(camera->nPixelFormat).arg(rig.option().nPixelFormat).arg(bits));
    QString board = QStringLiteral("board's report not available");
    // A platform that has no report does not fail the case; the verdict then says that the board
    // was not compared.
    if (const std::optional<BoardReport> report = context.platform().board(context.board())) {
        require(report->width == width && report->height == height && report->bits == bits,
                QStringLiteral("the camera opened %1; the board reports %2x%3, %4 bits")
                    .arg(opened).arg(report->width).arg(report->height).arg(report->bits));
        board = QStringLiteral("as the board reports");
    }
    rig.start();
    rig.awaitFrames(0, kSampleFrames, QStringLiteral("after the start"));
    rig.stop();
    rig.close();
    const std::vector<SeenFrame> frames = rig.frames().frames();
    for (size_t i = 0; i < frames.size(); ++i) {
        const SeenFrame& f = frames[i];
        const QString which = QStringLiteral("frame %1").arg(i + 1);
        // Checked before the sizes: a frame from another camera object, or one without data, gets
        // its own message rather than a geometry mismatch.
        require(f.ownCamera, which + QStringLiteral(": IOnNewFrame called with another camera object"));
        require(f.hasData, which + QStringLiteral(": pFrameData is null"));
        require(f.width == width && f.height == height && f.bits == bits && f.imageSize == size,
                QStringLiteral("%1: %2x%3, %4 bits, %5 bytes; the open found %6")
                    .arg(which).arg(f.width).arg(f.height).arg(f.bits).arg(f.imageSize).arg(opened));
    }
    return Verdict::pass(QStringLiteral("%1 frames of %2, %3; every byte read").arg(frames.size()).arg(opened, board));
}

// Looks for repeats in two ways: by the module's nFrameCount, which must go up one by one, and by
// the stamps in the images. Missing stamps do not fail this case; caseSteadyRate judges those.
Verdict caseFramesUnique(CaseContext& context)
{
    Rig& rig = context.camera();
    const std::vector<SeenFrame> frames = sample(rig, kSampleFrames);
    rig.close();
    const QString counted = countBreak(frames);
    require(counted.isEmpty(), counted);
    const SequenceFindings order = sequenceOf(frames);
    require(order.repeats == 0 && order.backwards == 0, order.first);
    // front() and back() need a list that is not empty, which rests on sample() having waited for
    // its frames.
    return Verdict::pass(QStringLiteral("%1 frames, nFrameCount %2 to %3 one by one, %4")
                             .arg(frames.size()).arg(frames.front().frameCount).arg(frames.back().frameCount)
                             .arg(order.stamped == 0 ? sequenceNote(order, context.platform())
                                                     : QStringLiteral("%1 stamped, none twice").arg(order.stamped)));
}

}  // namespace vxcam::check
