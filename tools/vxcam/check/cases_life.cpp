// A camera's life: created and deleted, opened and closed, started and stopped.
#include "cases.h"

namespace vxcam::check {

// `index` counts from 0, so loops pass their variable as it is.
QString cycleLabel(int index, int count)
{
    return QStringLiteral("cycle %1 of %2").arg(index + 1).arg(count);
}

// The camera is never opened here: both flags must read false, a snap must be refused with 0, and
// no frame may come before the delete.
Verdict caseCreateDelete(CaseContext& context)
{
    Rig& rig = context.camera();
    require(!rig->bOpened && !rig->bStarted, QStringLiteral("a new camera reads open or started"));
    context.step(QStringLiteral("ISnapCamera on a new camera"));
    const int snap = rig->ISnapCamera(ISnapCameraDefault);
    require(snap == 0, QStringLiteral("ISnapCamera answered %1 on a camera never started").arg(snap));
    rig.expectQuiet(QStringLiteral("Camera_Create"));
    rig.destroy();
    return Verdict::pass(QStringLiteral("created and deleted without an open; no frame, ISnapCamera 0"));
}

// One camera object goes through all the cycles, so whatever a close leaves behind meets the next
// open.
Verdict caseOpenClose(CaseContext& context, int cycles)
{
    Rig& rig = context.camera();
    QString first;
    for (int i = 0; i < cycles; ++i) {
        const QString label = cycleLabel(i, cycles);
        rig.open(label);
        // Every open of the same board finds the same frames.
        const QString geometry = context.geometryOf(rig.camera());
        // The first open sets the reference and is then compared with itself; the check tells
        // something from the second cycle on.
        if (i == 0)
            first = geometry;
        require(geometry == first, QStringLiteral("open %1 found %2, the first %3").arg(label, geometry, first));
        rig.close(label);
    }
    rig.destroy();
    return Verdict::pass(QStringLiteral("%1 open(s) and close(s) of one camera, %2").arg(cycles).arg(first));
}

Verdict caseStartStop(CaseContext& context, int cycles)
{
    Rig& rig = context.camera();
    rig.open();
    for (int i = 0; i < cycles; ++i) {
        const QString label = cycleLabel(i, cycles);
        // The frame record goes on growing over the cycles. Waiting from `before` keeps earlier
        // frames from answering for this start: with 7 recorded, the wait is for two beyond those
        // 7.
        const int before = rig.frames().count();
        rig.start(label);
        rig.awaitFrames(before, 2, QStringLiteral("after start %1").arg(label));
        rig.stop(label);
    }
    rig.close();
    // The total of all cycles, including frames that came after the two awaited in each.
    const int frames = rig.frames().count();
    rig.destroy();
    return Verdict::pass(QStringLiteral("%1 start(s) and stop(s), %2 frames between").arg(cycles).arg(frames));
}

}  // namespace vxcam::check
