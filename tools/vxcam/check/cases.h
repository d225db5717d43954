// The case functions, by group; casetable.cpp lists them in order.
#pragma once

#include "casecontext.h"

namespace vxcam::check {

// A camera's life: create, open, start (cases_life.cpp).
Verdict caseCreateDelete(CaseContext& context);
Verdict caseOpenClose(CaseContext& context, int cycles);
Verdict caseStartStop(CaseContext& context, int cycles);

// The frames themselves (cases_frames.cpp).
Verdict caseSteadyRate(CaseContext& context);
Verdict caseFrameGeometry(CaseContext& context);
Verdict caseFramesUnique(CaseContext& context);

// No frame where none may come (cases_quiet.cpp).
Verdict caseQuietAfterStop(CaseContext& context);
Verdict caseQuietAfterClose(CaseContext& context);
Verdict caseStopInsideCallback(CaseContext& context);
Verdict caseCloseInsideCallback(CaseContext& context);
Verdict caseDeleteWhileStreaming(CaseContext& context);

// Switches and modes (cases_modes.cpp).
Verdict caseSendFrameToggle(CaseContext& context);
Verdict caseSnapCycles(CaseContext& context);
Verdict caseTriggerMode(CaseContext& context, int mode);
Verdict caseTestModeOpen(CaseContext& context);
Verdict caseTestModeReconnect(CaseContext& context);

// The serial line (cases_serial.cpp).
Verdict caseSerialRoundTrip(CaseContext& context);

// "cycle 3 of 100"
QString cycleLabel(int index, int count);

}  // namespace vxcam::check
