// The copy-and-signal back-end's log texts and camera texts, which hosts and
// tests read as part of its interface: written once here, used by the code and
// by the tests. Open, close, start, stop and snap lines put the text first,
// then the camera name, " - " and the operation's name; the frame path's lines
// put the camera name first.
#pragma once

namespace citext {

// Operation names, the last item of a line.
inline constexpr char kOpen[] = "CCameraBitflowCi::IOpenCamera";
inline constexpr char kClose[] = "CCameraBitflowCi::ICloseCamera";
inline constexpr char kStart[] = "CCameraBitflowCi::IStartCamera";
inline constexpr char kStop[] = "CCameraBitflowCi::IStopCamera";
inline constexpr char kSnap[] = "CCameraBitflowCi::ISnapCamera";
inline constexpr char kEnableSendFrame[] = "CCameraBitflowCi::IEnableSendFrame";
inline constexpr char kDisableSendFrame[] = "CCameraBitflowCi::IDisableSendFrame";
inline constexpr char kGetFrame[] = "CCameraBitflowCi::onGetFrame";
inline constexpr char kSlotGetFrame[] = "CCameraBitflowCi::slotGetFrame";
inline constexpr char kCallback[] = "CCameraBitflowCi::NewFrameCallBack";
inline constexpr char kOffset[] = "CCameraBitflowCi::PictureIsOffSetInTestMode";
inline constexpr char kDestructor[] = "CCameraBitflowCi::~CCameraBitflowCi";

// Open.
inline constexpr char kNotFound[] = "Could not find camera: ";
inline constexpr char kNotOpened[] = "Could not open camera: ";
inline constexpr char kOpened[] = "Successfully open camera: ";
inline constexpr char kCallBackAddFailed[] = "Error registering Callback(NewFrameCallBack) for camera: ";
inline constexpr char kSetUpFailed[] = "Could not Setting up for acquisition failed for camera: ";
// The geometry line, without a camera name.
inline constexpr char kHeight[] = "height:";
inline constexpr char kWidth[] = "; width : ";
inline constexpr char kBits[] = "; bit : ";
inline constexpr char kImageSize[] = "; imageSize : ";

// Close.
inline constexpr char kCallbackRemoveFailed[] = "Error remove Callback for camera: ";
inline constexpr char kAbortFailed[] = "Error stopping acquisition for camera: ";
inline constexpr char kCleanUpFailed[] = "Error clean up resources for camera: ";
inline constexpr char kBoardCloseFailed[] = "Error close camera: ";

// Start, stop, snap.
inline constexpr char kResetFailed[] = "Error reset camera: ";
inline constexpr char kGrabFailed[] = "Error start acquisition for camera: ";
inline constexpr char kStopFailed[] = "Error stop acquisition for camera: ";
inline constexpr char kSnapFailed[] = "Error snap frame. camera: ";

// The frame path and the bad-frame test.
inline constexpr char kNotStarted[] = " not started";
inline constexpr char kGotFrame[] = " got frame.";
inline constexpr char kBadFrame[] = " has detected bad frame.";
inline constexpr char kOffsetImage[] = " image is offset.";

// What goes to the camera.
inline constexpr char kTestModeM[] = "M=0\r";       // open in test mode, first
inline constexpr char kTestPattern[] = "S=2\r";     // open in test mode, second
inline constexpr char kModeExternal[] = "M=1\r";    // start in mode 1, every snap, the test's end
inline constexpr char kModeContinuous[] = "M=0\r";  // start in mode 2 or 3
inline constexpr char kNormalMode[] = "S=0\r";      // the test's end

}  // namespace citext
