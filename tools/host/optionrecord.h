// The option record a host fills for Camera_Create, from plain values (a
// command line's, a script's). The host owns the record and keeps it at one
// address until Camera_Delete has returned, so it is returned by value for the
// caller to keep.
#pragma once

#include <QString>

#include "vxcamera/icameraobject.h"

namespace vxhost {

struct CameraValues {
    QString cameraName = QStringLiteral("cam0");  // starts every module line about the camera
    int board = 0;                                 // also the serial port's index
    int boardType = 0;
    // Only the copying back-end reads it (its line pitch). 0: from the board's
    // depth, which the simulated board knows before the camera opens and the
    // vendor's driver answers to an inquiry; 1 when neither can say.
    int bytesPerPixel = 0;
    bool testMode = false;                         // check the first frames for an offset test pattern
    bool sendFrame = true;                         // frames reach IOnNewFrame from the start
    bool disableSnap = false;
};

VX_CAMERA_OPTION optionRecord(const CameraValues& values);

}  // namespace vxhost
