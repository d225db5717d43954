// vxcamera contract: what a host and a camera module share.
//
// What the host may rely on:
// - Layout. The data members of ICameraObject, the fields of VX_CAMERA_OPTION and
//   SerialCommand, and the order of the fifteen virtual operations are fixed; a
//   host built separately against this header reads them directly.
// - Ownership. The host owns the option record and its IPoolCallback and keeps both
//   valid until Camera_Delete has returned. The module owns the camera object from
//   Camera_Create to Camera_Delete; destroy it only through Camera_Delete.
// - Failures. Nothing is thrown across the contract: operations answer 1 or 0 (or
//   nothing) and report what went wrong in the Qt message log.
// - Threads. What a host may call from where, and what the module guarantees
//   (each operation below says its own thread, lock and state after a failure):
//   * Any operation, from any host thread, also several at once. Those that
//     change the camera (open, close, start, stop, the send-frame switches and
//     the copying back-end's snap) run whole under the camera's lock, and one
//     that waits for the lock gets it within one frame: the frame path lets it
//     in first. ISerialCommand runs under the serial port's own lock, so texts
//     of different threads never interleave on the line, and not under the
//     camera's. The circular back-end's ISnapCamera and the defaults that both
//     back-ends inherit (IGetStringList, IGetIntValue, IGetData,
//     ISetPointerValue, IGetIntValueAt) take no lock at all.
//   * While another thread takes the board down and waits for the driver with
//     the lock let go (its close, or the module's own reconnect), nothing waits
//     for it: an open answers 0 with " is being closed.", a start and a snap 0,
//     and a stop and a close return, leaving the rest to the close under way.
//   * IOnNewFrame runs on the driver's thread (the circular back-end) or on the
//     thread that created the camera (the copying one), with the camera's lock
//     held. Read pFrameData, nImageSize, nWidth, nHeight and nBitsPerPixel
//     during the call only: the buffer goes back to the driver when it returns.
//     Any operation may be called from inside it, Camera_Delete included. Do
//     not wait there for another thread that calls into the same camera.
//   * The thread that creates a camera owns it and must run a Qt event loop:
//     the module's reconnect after a bad test frame, and the copying back-end's
//     frame hand-over, are queued calls that run there. The copying back-end
//     copies a frame only while no hand-over waits for that event loop: the
//     frames that come meanwhile are lost, each one counted (its framesLost()),
//     and the driver's thread does not wait for them; a frame that comes while
//     IOnNewFrame runs waits for it, and is handed over next. After
//     ISnapCamera the frames that come replace the copy of a hand-over still
//     waiting, so that the host is shown a frame from after the snap.
//   * Camera_Delete from any thread: it waits for what other threads have in
//     flight on that camera (a frame in IOnNewFrame, a serial command, the
//     module's own reconnect) and then stops and closes it; once it returns,
//     nothing calls the host's IPoolCallback for that camera and nothing reads
//     its option record. From inside IOnNewFrame it returns at once and the
//     camera goes once that frame has left the module; the host's objects are
//     not used after the call either way. From a thread other than the
//     creator, the memory itself may go a moment later, on the creator's event
//     loop, if a queued call was on its way there. A camera is deleted once: no
//     call on it may start after Camera_Delete, and nothing but Camera_Delete
//     may delete it.
//
// Header-only: a host that includes this and links Qt 5 Core builds.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

#include "vxcamera/cameranames.h"
#include "vxcamera/qydmutexhash.h"
#include "vxcamera/qydmutexlist.h"
#include "vxcamera/serialcommand.h"

class ICameraObject;

// Direction of a snap. The module passes and accepts only the default.
enum emVxTriggerDirection {
    ISnapCameraDefault = 0,
    ISnapCameraForward = 1,
    ISnapCameraBackward = 2
};

// The camera option record. The host fills and owns it; the module reads the
// named fields and writes only nPixelFormat. The reserved blocks are the host's.
typedef struct tagVX_CAMERA_OPTION {
    char reserved0[24];
    QString strCameraName;  // starts every log line that concerns the camera
    char reserved1[12];
    int32_t nPixelFormat;  // pixel-format code; rewritten by IOpenCamera from the board's depth
    char reserved2[32];
    int32_t nTestMode;  // 1: check the first frames for an offset test pattern
    int32_t nBoardType;
    int32_t nBoardNumber;  // also the Camera Link serial port index
    int32_t nBytesPerPixel;
    char reserved3[24];
    bool bDisableSnap;  // true: ISnapCamera refuses
    char reserved4[47];
    bool bSendFrame;  // initial state of frame delivery to the host
    char reserved5[87];
} VX_CAMERA_OPTION;

// The host's frame-pool callback. The module calls only IOnNewFrame, once per
// frame handed over, and never deletes the callback.
class IPoolCallback
{
public:
    virtual ~IPoolCallback() {}
    virtual void IOnNewFrame(ICameraObject* pCamera) = 0;
};

// Bits per pixel of a pixel-format code: GRAY8 8, RGB24 24, RGB32 32, GRAY16 16,
// anything else 0.
inline int32_t vxBitsPerPixelOfFormat(int32_t nPixelFormat)
{
    switch (nPixelFormat) {
    case 1: return 8;
    case 2: return 24;
    case 3: return 32;
    case 4: return 16;
    default: return 0;
    }
}

// Pixel-format code of a bit depth (signed): up to 8 GRAY8, 9..16 GRAY16,
// 17..24 RGB24, above RGB32.
inline int32_t vxPixelFormatOfBits(int32_t nBitsPerPixel)
{
    if (nBitsPerPixel <= 8)
        return 1;
    if (nBitsPerPixel <= 16)
        return 4;
    if (nBitsPerPixel <= 24)
        return 2;
    return 3;
}

class ICameraObject
{
public:
    ICameraObject(VX_CAMERA_OPTION* pOption_, IPoolCallback* pCallback_)
        : pOption(pOption_), pPoolCallback(pCallback_), listValues(true)
    {
        nBitsPerPixel = vxBitsPerPixelOfFormat(pOption->nPixelFormat);
        nImageSize = nWidth * nHeight * ((nBitsPerPixel + 7) / 8);
    }

    // Not for the host: a camera ends through Camera_Delete.
    virtual ~ICameraObject() {}

    // Any thread, under the camera's lock. 1 when the camera is open afterwards
    // (also when it already was); 0 leaves it closed, with a line in the log.
    virtual int IOpenCamera() = 0;
    // Any thread, also from inside IOnNewFrame; under the lock, let go while it
    // waits for the driver. Ends closed; a failed step is a line in the log.
    virtual void ICloseCamera() = 0;
    // Any thread, under the lock. 1 when acquisition runs in nTriggerMode
    // afterwards; 0 leaves it not started (closed after a board failure).
    virtual int IStartCamera() = 0;
    // Any thread, under the lock. Not started afterwards, closed after a board failure.
    virtual void IStopCamera() = 0;
    // Any thread, under the lock; from the next frame on. Cannot fail.
    virtual void IEnableSendFrame() = 0;
    virtual void IDisableSendFrame() = 0;

    // Any thread, no lock: the empty list.
    virtual QList<QString> IGetStringList() { return QList<QString>(); }

    // Any thread. Whether a frame may be taken now: 1, or 0 with nothing changed.
    // The default and the circular back-end take no lock and trigger nothing;
    // the copying back-end also commands one frame, under the lock.
    virtual int ISnapCamera(emVxTriggerDirection /*direction*/)
    {
        if (!bStarted)
            return 0;
        if (pOption == nullptr)
            return 0;
        if (pOption->bDisableSnap)
            return 0;
        if (nCurTriggerMode == 3 && !(nFrameCount < nFrameLimit))
            return 0;
        return 1;
    }
    // ISnapCamera with the default direction.
    virtual int ISnapCameraDefault() { return ISnapCamera(::ISnapCameraDefault); }

    // Any thread, no lock: 0.
    virtual int IGetIntValue() { return 0; }
    // Any thread, under the serial port's lock, not the camera's: sends one
    // command record over the camera's serial line. The outcome, failures
    // included, is written back into the record (nResult, and szText for a reply).
    virtual void ISerialCommand(SerialCommand* /*pCommand*/) {}
    // Any thread, no lock: baData's bytes (a zero byte when it is empty).
    virtual char* IGetData() { return baData.data(); }
    // Any thread, no lock: does nothing.
    virtual void ISetPointerValue(void* /*pValue*/) {}
    // Any thread, no lock: 0.
    virtual int IGetIntValueAt(int /*nValue*/) { return 0; }

    void SetInCallback(bool bValue) { bInCallback = bValue; }

    VX_CAMERA_OPTION* pOption;
    bool bOpened = false;
    bool bStarted = false;
    bool bHostFlag = true;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nImageSize = 0;
    int32_t nBitsPerPixel = 0;
    int32_t nPixelFormat = 0;
    uint32_t nFrameLimit = 0;  // written by the host
    uint32_t nFrameCount = 0;  // frames handed to the host since the last open
    int32_t nStartCount = 0;
    int32_t nCurTriggerMode = 0;  // mode in force, 0 while stopped
    int32_t nTriggerMode = 1;     // mode the next start applies; written by the host
    unsigned char* pFrameData = nullptr;
    QByteArray baData;
    IPoolCallback* pPoolCallback;
    qint64 nHostValue1 = 0;
    qint64 nHostValue2 = 0;
    QYdMutexList<quintptr> listValues;
    bool bInCallback = false;

private:
    ICameraObject(const ICameraObject&) = delete;
    ICameraObject& operator=(const ICameraObject&) = delete;
};

// The module's two exports, as a host resolves them by name ("Camera_Create",
// "Camera_Delete"). Camera_Delete(nullptr) does nothing.
extern "C" {
typedef ICameraObject* (*VxCameraCreateFn)(VX_CAMERA_OPTION* pOption, IPoolCallback* pCallback);
typedef void (*VxCameraDeleteFn)(ICameraObject* pCamera);
}

#if defined(__x86_64__) || defined(_M_X64)
// offsetof on a class with virtual functions is conditionally supported; both
// GCC and Clang give the real offset, which is what the host depends on.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(offsetof(VX_CAMERA_OPTION, strCameraName) == 24, "strCameraName at 24");
static_assert(offsetof(VX_CAMERA_OPTION, nPixelFormat) == 44, "nPixelFormat at 44");
static_assert(offsetof(VX_CAMERA_OPTION, nTestMode) == 80, "nTestMode at 80");
static_assert(offsetof(VX_CAMERA_OPTION, nBoardType) == 84, "nBoardType at 84");
static_assert(offsetof(VX_CAMERA_OPTION, nBoardNumber) == 88, "nBoardNumber at 88");
static_assert(offsetof(VX_CAMERA_OPTION, nBytesPerPixel) == 92, "nBytesPerPixel at 92");
static_assert(offsetof(VX_CAMERA_OPTION, bDisableSnap) == 120, "bDisableSnap at 120");
static_assert(offsetof(VX_CAMERA_OPTION, bSendFrame) == 168, "bSendFrame at 168");
static_assert(sizeof(VX_CAMERA_OPTION) == 256, "VX_CAMERA_OPTION is 256 bytes");

static_assert(sizeof(QYdMutexList<quintptr>) == 24, "QYdMutexList is 24 bytes");
static_assert(offsetof(ICameraObject, pOption) == 8, "pOption at 8");
static_assert(offsetof(ICameraObject, bOpened) == 16, "bOpened at 16");
static_assert(offsetof(ICameraObject, bStarted) == 17, "bStarted at 17");
static_assert(offsetof(ICameraObject, bHostFlag) == 18, "bHostFlag at 18");
static_assert(offsetof(ICameraObject, nWidth) == 20, "nWidth at 20");
static_assert(offsetof(ICameraObject, nHeight) == 24, "nHeight at 24");
static_assert(offsetof(ICameraObject, nImageSize) == 28, "nImageSize at 28");
static_assert(offsetof(ICameraObject, nBitsPerPixel) == 32, "nBitsPerPixel at 32");
static_assert(offsetof(ICameraObject, nPixelFormat) == 36, "nPixelFormat at 36");
static_assert(offsetof(ICameraObject, nFrameLimit) == 40, "nFrameLimit at 40");
static_assert(offsetof(ICameraObject, nFrameCount) == 44, "nFrameCount at 44");
static_assert(offsetof(ICameraObject, nStartCount) == 48, "nStartCount at 48");
static_assert(offsetof(ICameraObject, nCurTriggerMode) == 52, "nCurTriggerMode at 52");
static_assert(offsetof(ICameraObject, nTriggerMode) == 56, "nTriggerMode at 56");
static_assert(offsetof(ICameraObject, pFrameData) == 64, "pFrameData at 64");
static_assert(offsetof(ICameraObject, baData) == 72, "baData at 72");
static_assert(offsetof(ICameraObject, pPoolCallback) == 80, "pPoolCallback at 80");
static_assert(offsetof(ICameraObject, nHostValue1) == 88, "nHostValue1 at 88");
static_assert(offsetof(ICameraObject, nHostValue2) == 96, "nHostValue2 at 96");
static_assert(offsetof(ICameraObject, listValues) == 104, "listValues at 104");
static_assert(offsetof(ICameraObject, bInCallback) == 128, "bInCallback at 128");
static_assert(sizeof(ICameraObject) == 136, "ICameraObject is 136 bytes");
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
#endif
