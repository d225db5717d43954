// No frame where none may come: after a stop or a close has returned, after
// either was called from inside IOnNewFrame, after Camera_Delete from another
// thread while frames flow.
#include <atomic>
#include <functional>
#include <memory>

#include "cases.h"

namespace vxcam::check {

namespace {

// Each cycle waits out a whole quiet period, so these counts add directly to the time their cases
// take.
constexpr int kStopCycles = 5;
constexpr int kCloseCycles = 3;

// Starts the camera and makes `call` from inside its third IOnNewFrame; fails
// the case unless that call returned there and no frame came after it.
void callInsideCallback(CaseContext& context, Rig& rig, const QString& what,
                        const std::function<void(ICameraObject*)>& call)
{
    // Shared between the thread that delivers frames and the one that runs the case, hence the
    // atomics. `index` is the place of the frame whose callback made the call, -1 until then.
    struct State {
        std::atomic<int> phase{0};  // 0 waiting for the frame, 1 calling, 2 returned
        std::atomic<int> index{-1};
    };
    // The action holds its own reference: if the wait below gives up while the call still hangs,
    // the callback can go on using the state after this function has been left.
    auto state = std::make_shared<State>();
    const QString inside = what + QStringLiteral(" inside IOnNewFrame");
    rig.frames().setAction([state, &context, inside, call](ICameraObject* camera, int index) {
        int waiting = 0;
        // Frames 0 and 1 pass by; the third has index 2. The exchange from 0 to 1 succeeds once,
        // so later frames, or one delivered while the call runs, do not make the call again.
        if (index < 2 || !state->phase.compare_exchange_strong(waiting, 1))
            return;
        context.step(inside);
        call(camera);
        // Stored before the phase: whoever sees phase 2 also sees the index that belongs to it.
        state->index = index;
        state->phase = 2;
    });
    rig.start();
    const bool returned = rig.frames().waitUntil([&] { return state->phase == 2; }, 2 * context.frameWait());
    // Taken out before the result is judged, so that it is gone on either outcome and the caller's
    // next start runs without it.
    rig.frames().setAction(nullptr);
    const double seconds = 2 * context.frameWait().count() / 1000.0;
    // Phase 0 means the third frame never came, so the call was not made at all; otherwise it was
    // made and did not come back in time.
    require(returned, state->phase == 0 ? QStringLiteral("fewer than 3 frames within %1 s after the start").arg(seconds)
                                        : QStringLiteral("%1 did not return within %2 s").arg(inside).arg(seconds));
    context.step(QStringLiteral("watching for frames after %1 returned").arg(inside));
    rig.frames().watch(context.quietPeriod());
    // The calling frame is the last that may be recorded: with index 2 the count must stay at 3,
    // and a count of 4 is one late frame. Frames that came during the call are counted as late
    // too.
    const int late = rig.frames().count() - (state->index + 1);
    require(late == 0, QStringLiteral("%1 frame(s) within %2 ms after %3 returned")
                           .arg(late).arg(context.quietPeriod().count()).arg(inside));
}

}  // namespace

// Stops while frames are known to flow, since a quiet spell after stopping an idle stream would
// show nothing.
Verdict caseQuietAfterStop(CaseContext& context)
{
    Rig& rig = context.camera();
    rig.open();
    for (int i = 0; i < kStopCycles; ++i) {
        const QString label = cycleLabel(i, kStopCycles);
        const int before = rig.frames().count();
        rig.start(label);
        rig.awaitFrames(before, 2, QStringLiteral("after start %1").arg(label));
        rig.stop(label);
        // Watched within the cycle, before the next start brings frames that are allowed.
        rig.expectQuiet(QStringLiteral("IStopCamera (%1)").arg(label));
    }
    rig.close();
    rig.destroy();
    return Verdict::pass(QStringLiteral("%1 stops with frames flowing; none came in the %2 ms after each returned")
                             .arg(kStopCycles).arg(context.quietPeriod().count()));
}

// There is no stop before the close: ICloseCamera has to end a running stream by itself, and each
// cycle opens the camera anew.
Verdict caseQuietAfterClose(CaseContext& context)
{
    Rig& rig = context.camera();
    for (int i = 0; i < kCloseCycles; ++i) {
        const QString label = cycleLabel(i, kCloseCycles);
        const int before = rig.frames().count();
        rig.open(label);
        rig.start(label);
        rig.awaitFrames(before, 2, QStringLiteral("after start %1").arg(label));
        rig.close(label);
        rig.expectQuiet(QStringLiteral("ICloseCamera (%1)").arg(label));
    }
    rig.destroy();
    return Verdict::pass(QStringLiteral("%1 closes of a running camera; none came in the %2 ms after each returned")
                             .arg(kCloseCycles).arg(context.quietPeriod().count()));
}

// The stop is made on the thread that is delivering a frame, where a module that waited for its
// callback to end would wait for itself.
Verdict caseStopInsideCallback(CaseContext& context)
{
    Rig& rig = context.camera();
    rig.open();
    callInsideCallback(context, rig, QStringLiteral("IStopCamera"), [](ICameraObject* camera) { camera->IStopCamera(); });
    require(!rig->bStarted, QStringLiteral("bStarted still true after IStopCamera inside IOnNewFrame"));
    const int before = rig.frames().count();
    // A second run, stopped from outside this time, shows that the stop from the callback left the
    // camera able to start.
    rig.start(QStringLiteral("after the stop inside IOnNewFrame"));
    rig.awaitFrames(before, 2, QStringLiteral("after the start that followed"));
    rig.stop();
    rig.close();
    rig.destroy();
    return Verdict::pass(QStringLiteral("IStopCamera inside IOnNewFrame returned, no frame after it, and the "
                                        "next start delivered frames"));
}

// As with the stop, but the close also has to end the stream, because nothing stopped it before.
Verdict caseCloseInsideCallback(CaseContext& context)
{
    Rig& rig = context.camera();
    rig.open();
    callInsideCallback(context, rig, QStringLiteral("ICloseCamera"), [](ICameraObject* camera) { camera->ICloseCamera(); });
    require(!rig->bOpened, QStringLiteral("bOpened still true after ICloseCamera inside IOnNewFrame"));
    const int before = rig.frames().count();
    // The camera is closed by now, so it takes an open as well as a start to get frames again.
    rig.open(QStringLiteral("after the close inside IOnNewFrame"));
    rig.start();
    rig.awaitFrames(before, 2, QStringLiteral("after the open that followed"));
    rig.stop();
    rig.close();
    rig.destroy();
    return Verdict::pass(QStringLiteral("ICloseCamera inside IOnNewFrame returned, no frame after it, and the "
                                        "camera opened and delivered again"));
}

// Neither stop nor close comes first: Camera_Delete meets a running stream, and three frames are
// awaited to be sure that it does.
Verdict caseDeleteWhileStreaming(CaseContext& context)
{
    Rig& rig = context.camera();
    rig.open();
    rig.start();
    rig.awaitFrames(0, 3, QStringLiteral("after the start"));
    const QString what = QStringLiteral("Camera_Delete on another thread while frames flow");
    // False means that the delete had not returned in time. It runs on another thread, so this one
    // can still report the hang.
    require(rig.destroyElsewhere(what),
            QStringLiteral("%1 did not return within %2 s").arg(what).arg(context.frameWait().count() / 1000.0));
    // The camera object is gone, but the rig and its frame record remain, so late frames can still
    // be noticed and the total read below.
    rig.expectQuiet(QStringLiteral("Camera_Delete"));
    return Verdict::pass(QStringLiteral("%1 frames, then Camera_Delete from another thread returned; no frame after it")
                             .arg(rig.frames().count()));
}

}  // namespace vxcam::check
