// Filling the option record.
#include "optionrecord.h"

#include "boards.h"

namespace vxhost {

VX_CAMERA_OPTION optionRecord(const CameraValues& values)
{
    VX_CAMERA_OPTION record{};
    record.strCameraName = values.cameraName;
    record.nPixelFormat = 1;  // GRAY8 until the open reads the board's depth
    record.nTestMode = values.testMode ? 1 : 0;
    record.nBoardType = values.boardType;
    record.nBoardNumber = values.board;
    int bytes = values.bytesPerPixel;
    if (bytes == 0)
        bytes = boardBytesPerSample(values.boardType, values.board);
    record.nBytesPerPixel = bytes > 0 ? bytes : 1;
    record.bDisableSnap = values.disableSnap;
    record.bSendFrame = values.sendFrame;
    return record;
}

}  // namespace vxhost
