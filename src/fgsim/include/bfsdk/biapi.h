/* Frame grabber platform: the buffer interface (circular acquisition).
 * Every call returns a 32-bit status: 0 is success, 1 to 0xFFFF is a failure and
 * 0x10000 and above is a warning (the call did its work). */
#ifndef BFSDK_BIAPI_H
#define BFSDK_BIAPI_H

#include "bfsdk/bftypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t BIRC;

enum {
    BI_OK = 0,
    BI_ERROR_BAD_HANDLE = 0x0101,   /* unknown or closed board handle */
    BI_ERROR_BAD_ARG = 0x0102,      /* null pointer or value out of range */
    BI_ERROR_STATE = 0x0103,        /* call not valid in the board's state */
    BI_ERROR_NOT_FOUND = 0x0104,    /* no such board */
    BI_ERROR_NO_MEMORY = 0x0105,
    BI_ERROR_NOT_SET_UP = 0x0106,   /* buffer array never allocated or set up */
    BI_WARN_ALREADY = 0x10001       /* command had nothing to do */
};

/* Circular acquisition commands (BiCirControl). */
enum { BI_CIR_START = 0, BI_CIR_STOP = 1, BI_CIR_PAUSE = 2, BI_CIR_RESUME = 3 };
/* Fourth argument of BiCirControl: return without waiting for the command. */
enum { BI_ASYNC = 512 };

/* The buffer array of one board, filled by BiBufferAllocCam. */
typedef struct _BFBUFARY {
    uint64_t Id;          /* the driver's own key; 0 while not allocated */
    uint32_t NumBuffers;
    uint32_t BufferSize;  /* bytes per buffer: one frame */
    void** FrameBuf;      /* NumBuffers pixel addresses */
} BIBA;

/* One filled buffer of the circle, handed to the frame callback by value. */
typedef struct _BiCirHandle {
    void* pBufData;         /* the frame's pixels; always the first field */
    uint32_t BufferNumber;  /* index in the buffer array */
    uint32_t FrameCount;    /* frame sequence number on this board */
    uint64_t TimeStamp;     /* production time, steady clock nanoseconds */
    uint64_t ArrayId;       /* BIBA::Id of the array it belongs to */
} BiCirHandle;

typedef void (*BiCallBackProc)(Bd hBoard, BIBA* pBufArray, BiCirHandle cirHandle, void* pUserData);

BFSDK_API BIRC BiBrdOpen(uint32_t brdType, uint32_t brdNumber, Bd* pBoard);
BFSDK_API BIRC BiBrdClose(Bd hBoard);
BFSDK_API BIRC BiBufferAllocCam(Bd hBoard, BIBA* pBufArray, uint32_t numBuffers);
BFSDK_API BIRC BiBufferFree(Bd hBoard, BIBA* pBufArray);
BFSDK_API BIRC BiCircAqSetup(Bd hBoard, BIBA* pBufArray, uint32_t errorMode, uint32_t options);
BFSDK_API BIRC BiCircCleanUp(Bd hBoard, BIBA* pBufArray);
BFSDK_API BIRC BiCallBackAdd(Bd hBoard, BIBA* pBufArray, BiCallBackProc callback, void* pUserData);
BFSDK_API BIRC BiCallBackRemove(Bd hBoard, BIBA* pBufArray);
BFSDK_API BIRC BiCirControl(Bd hBoard, BIBA* pBufArray, uint32_t command, uint32_t waitMode);
/* The five outputs: started, stopped, aborted, paused, cleaned up. A nonzero
 * third or fifth output means the acquisition was ended outside its owner. */
BFSDK_API BIRC BiControlStatusGet(Bd hBoard, BIBA* pBufArray, uint32_t* pStart, uint32_t* pStop,
                                  uint32_t* pAbort, uint32_t* pPause, uint32_t* pCleanup);
/* Status 0 hands the buffer back for refilling. */
BFSDK_API BIRC BiCirStatusSet(Bd hBoard, BIBA* pBufArray, BiCirHandle cirHandle, uint32_t status);

#ifdef __cplusplus
}
#endif

#endif
