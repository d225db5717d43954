// The circular-buffer back-end's log texts and camera texts, which hosts and
// tests read as part of its interface: written once here, used by the code and
// by the tests. Lines put the camera name first, then the text, " - " and the
// operation's name, unless a text's comment says otherwise.
#pragma once

namespace bitext {

// Operation names, the last item of a line.
inline constexpr char kOpen[] = "CCameraBitflowBi::IOpenCamera";
inline constexpr char kClose[] = "CCameraBitflowBi::ICloseCamera";
inline constexpr char kStart[] = "CCameraBitflowBi::IStartCamera";
inline constexpr char kStop[] = "CCameraBitflowBi::IStopCamera";
inline constexpr char kEnableSendFrame[] = "CCameraBitflowBi::IEnableSendFrame";
inline constexpr char kDisableSendFrame[] = "CCameraBitflowBi::IDisableSendFrame";
inline constexpr char kGetFrame[] = "CCameraBitflowBi::onGetFrame";
inline constexpr char kCallback[] = "CCameraBitflowBi::BiCallBackFunc";
inline constexpr char kOffset[] = "CCameraBitflowBi::PictureIsOffSetInTestMode";
inline constexpr char kReconnect[] = "CCameraBitflowBi::ReconnectCamera";
inline constexpr char kDebugInfo[] = "CCameraBitflowBi::OutPutDebugInfo";
// The take-down's first line, alone (no camera name).
inline constexpr char kDestructor[] = "CCameraBitflowBi::~CCameraBitflowBi";

// Open. kReadyToOpen takes the name through QString::arg and has no leading name;
// the four "failed for camera " lines put the text first.
inline constexpr char kReadyToOpen[] = "Ready to open bitflow camera: %1";
inline constexpr char kBrdOpenFailed[] = "BiBrdOpen failed for camera ";
inline constexpr char kBufferAllocFailed[] = "BiBufferAllocCam failed for camera ";
inline constexpr char kCircAqSetupFailed[] = "BiCircAqSetup failed for camera ";
inline constexpr char kCallBackAddFailed[] = "BiCallBackAdd failed for camera ";
// The geometry lines, without a camera name: "height:" h "; width : " w "; bit : " b, and "imageSize: " s.
inline constexpr char kHeight[] = "height:";
inline constexpr char kWidth[] = "; width : ";
inline constexpr char kBits[] = "; bit : ";
inline constexpr char kImageSize[] = "imageSize: ";

// Close, step by step.
inline constexpr char kClosed[] = " closed successfully.";
inline constexpr char kCloseFailed[] = " closed failed.";
inline constexpr char kCallbackRemoved[] = " remove callback successfully.";
inline constexpr char kCallbackRemoveFailed[] = " remove callback failed.";
inline constexpr char kCleanedUp[] = " clean up successfully.";
inline constexpr char kCleanUpFailed[] = " clean up failed.";
inline constexpr char kBufferFreed[] = " buffer free successfully.";
inline constexpr char kBufferFreeFailed[] = " buffer free failed.";
inline constexpr char kBoardClosed[] = " board closed successfully.";
inline constexpr char kBoardCloseFailed[] = " board closed failed.";

// Start and stop.
inline constexpr char kNoBoard[] = " board has not been initialized.";
inline constexpr char kEndedOutside[] = " has been closed with unknown issue.";
inline constexpr char kStarted[] = " start successfully.";
inline constexpr char kStartFailed[] = " start failed.";
inline constexpr char kStopped[] = " stopped successfully.";
inline constexpr char kStopFailed[] = " stopped failed.";

// The frame path. kBufferBackFailed has no camera name.
inline constexpr char kNotStarted[] = " not started";
inline constexpr char kTestBusy[] = " is busying for testing IS";
inline constexpr char kGotFrame[] = " got frame.";
inline constexpr char kBufferBackFailed[] = "Failed to set buffer available.";

// The bad-frame test and the reconnect. kGiveUp is followed by the count and kGiveUpEnd;
// kReconnectAsked follows the name without a space (one string); kImageOk stands alone.
inline constexpr char kGiveUp[] = " bad image exceed ";
inline constexpr char kGiveUpEnd[] = " frame. Please calibrate camera and start app again.";
inline constexpr char kReconnectAsked[] = "  onGetFrame : emit SigReconnectCamera***********";
inline constexpr char kBadFrame[] = " has detected bad frame.";
inline constexpr char kWillReconnect[] = " Will reconnect camera and do detecting again.";
inline constexpr char kTestFinished[] = "  Frame data test finished.";
inline constexpr char kImageOk[] = "image is ok, set trig mode";
inline constexpr char kInTestMode[] = "  in test mode.";
inline constexpr char kOffsetImage[] = " image is offset.";
inline constexpr char kWentWrong[] = " went wrong. will reconnect again.";

// What goes to the camera.
inline constexpr char kTestModeM[] = "M=0\r";    // open in test mode, first
inline constexpr char kTestPattern[] = "S=2\r";  // open in test mode, second
inline constexpr char kNormalMode[] = "S=0\r";   // open, close, a passed test
inline constexpr char kModeExternal[] = "M=1\r";  // start in mode 1
inline constexpr char kModeContinuous[] = "M=0\r";  // start in mode 2 or 3

}  // namespace bitext
