// The cases in the order they run, each with what it proves and its time limit.
#include "casetable.h"

#include "cases.h"

namespace vxcam::check {

namespace {

// Turns the count into a template argument, because CaseInfo::run is a plain function pointer that
// takes only the context and has no room for a number. Each count named in the table makes a
// function of its own: openClose<3> has the required signature and calls caseOpenClose(context,
// 3).
template <int N>
Verdict openClose(CaseContext& context)
{
    return caseOpenClose(context, N);
}

// Same adapter for the start and stop count, so that one case body serves the runs of 1, 3 and
// 100.
template <int N>
Verdict startStop(CaseContext& context)
{
    return caseStartStop(context, N);
}

// Here the argument is a mode and not a count: triggerMode<0> to triggerMode<3> hand on 0 to 3 as
// they stand.
template <int Mode>
Verdict triggerMode(CaseContext& context)
{
    return caseTriggerMode(context, Mode);
}

}  // namespace

const std::vector<CaseInfo>& caseTable()
{
    // Built on the first call and kept until the process ends, so the pointers findCase() gives
    // out stay valid. Row order is run order. A name must be unique, since the search stops at the
    // first match, and must hold no comma, since --case splits its value at commas.
    static const std::vector<CaseInfo> table = {
        {"create-delete", "Camera_Create and Camera_Delete without an open: no frame, no snap", 20, false,
         caseCreateDelete},
        {"open-close-x1", "one open and close of a camera object", 20, false, openClose<1>},
        {"open-close-x3", "three opens and closes of one camera object, the same geometry each time", 20, false,
         openClose<3>},
        {"open-close-x50", "fifty opens and closes of one camera object", 60, false, openClose<50>},
        {"start-stop-x1", "one start and stop, with frames between", 20, false, startStop<1>},
        {"start-stop-x3", "three starts and stops of one open camera, frames after each start", 30, false,
         startStop<3>},
        {"start-stop-x100", "a hundred starts and stops, frames after each start", 90, false, startStop<100>},
        {"steady-rate", "frames for --seconds without a stall, none lost (driver counter, stamp sequence)", 30, true,
         caseSteadyRate},
        {"frame-geometry", "nImageSize is nWidth x nHeight x bytes per pixel, as the board reports, in every frame; "
                           "every byte of pFrameData readable", 30, false, caseFrameGeometry},
        {"frames-unique", "no frame delivered twice: nFrameCount one up per frame, no stamp repeated", 30, false,
         caseFramesUnique},
        {"quiet-after-stop", "no IOnNewFrame once IStopCamera has returned", 30, false, caseQuietAfterStop},
        {"quiet-after-close", "no IOnNewFrame once ICloseCamera of a running camera has returned", 30, false,
         caseQuietAfterClose},
        {"stop-inside-callback", "IStopCamera from inside IOnNewFrame returns, no frame after it, a new start works",
         30, false, caseStopInsideCallback},
        {"close-inside-callback", "ICloseCamera from inside IOnNewFrame returns, no frame after it, a new open works",
         30, false, caseCloseInsideCallback},
        {"delete-while-streaming", "Camera_Delete from another thread while frames flow returns, no frame after it",
         30, false, caseDeleteWhileStreaming},
        {"send-frame-toggle", "no frame while send-frame is off (option record, IDisableSendFrame), frames when on",
         30, false, caseSendFrameToggle},
        {"snap-cycles", "ISnapCamera answers 1 and a frame follows, ten times; refused when it must be", 30, false,
         caseSnapCycles},
        {"trigger-mode-0", "a start in trigger mode 0 (no mode text)", 30, false, triggerMode<0>},
        {"trigger-mode-1", "a start in trigger mode 1 (M=1)", 30, false, triggerMode<1>},
        {"trigger-mode-2", "a start in trigger mode 2 (M=0)", 30, false, triggerMode<2>},
        {"trigger-mode-3", "a start in trigger mode 3 (M=0): snaps refused at nFrameLimit", 45, false,
         triggerMode<3>},
        {"test-mode-open", "a camera opened in test mode delivers frames after the module's test", 30, false,
         caseTestModeOpen},
        {"test-mode-reconnect", "after an offset first test pattern the module recovers and delivers normal images",
         45, false, caseTestModeReconnect},
        {"serial-round-trip", "a serial text out and the camera's reply back, before an open and while streaming",
         30, false, caseSerialRoundTrip},
    };
    return table;
}

// Gives the row whose name matches exactly, case included, or null for an unknown name. Callers
// that take a name from the command line have to test for null.
const CaseInfo* findCase(const QString& name)
{
    // The loop variable has to be a reference: the address returned is that of the table's own
    // row, which a copy would not outlive.
    for (const CaseInfo& info : caseTable())
        if (name == QLatin1String(info.name))
            return &info;
    return nullptr;
}

QStringList caseNames()
{
    QStringList names;
    for (const CaseInfo& info : caseTable())
        names << QString::fromLatin1(info.name);
    return names;
}

// With --time-scale 2 and --seconds 10, steady-rate gets 30 * 2 + 10 = 70 seconds, while
// open-close-x50, which does not use the seconds, gets 60 * 2 = 120.
double caseLimit(const CaseInfo& info, double seconds, double timeScale)
{
    // The steady run's own length is not a wait: it is not scaled.
    return info.limitSeconds * timeScale + (info.usesSeconds ? seconds : 0);
}

}  // namespace vxcam::check
