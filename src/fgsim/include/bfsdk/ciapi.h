/* Frame grabber platform: the camera interface (board search, inquiries and
 * single-buffer acquisition). Every call returns 0 for success. */
#ifndef BFSDK_CIAPI_H
#define BFSDK_CIAPI_H

#include <stdbool.h>

#include "bfsdk/bftypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t CIRC;

enum {
    CI_OK = 0,
    CI_ERROR_BAD_HANDLE = 0x0201,
    CI_ERROR_BAD_ARG = 0x0202,
    CI_ERROR_STATE = 0x0203,
    CI_ERROR_NOT_FOUND = 0x0204,
    CI_ERROR_BUFFER_TOO_SMALL = 0x0205,
    CI_ERROR_UNKNOWN_INQUIRY = 0x0206
};

/* Board inquiries (CiBrdInquire). */
enum {
    CI_INQ_WIDTH = 0x10001,        /* pixels per line */
    CI_INQ_HEIGHT = 0x10002,       /* lines per frame */
    CI_INQ_FRAME_SIZE = 0x10007,   /* bytes per frame */
    CI_INQ_FRAME_SIZE_BI = 0x10008,/* bytes per frame, as the buffer interface allocates it */
    CI_INQ_BITS = 0x1000B          /* bits per pixel */
};

/* Acquisition commands (CiAqCommand). */
enum { CI_AQ_STOP = 0, CI_AQ_ABORT = 1, CI_AQ_SNAP = 2, CI_AQ_GRAB = 3, CI_AQ_RESET = 5 };

/* Callback kind: once per frame written into the acquisition buffer. */
enum { CI_CALLBACK_FRAME = 4 };

/* A board found by CiSysBrdFind, to be given to CiBrdOpen. */
typedef struct _CiENTRY {
    uint32_t Type;
    uint32_t Number;
    uint64_t Key;  /* the driver's own; 0 when not found */
} CiENTRY;

typedef void (*CiCallBackProc)(Bd hBoard, uint32_t kind, void* pUserData);

BFSDK_API CIRC CiSysBrdFind(uint32_t brdType, uint32_t brdNumber, CiENTRY* pEntry);
BFSDK_API CIRC CiBrdOpen(CiENTRY* pEntry, Bd* pBoard, uint32_t mode);
BFSDK_API CIRC CiBrdClose(Bd hBoard);
BFSDK_API CIRC CiBrdInquire(Bd hBoard, uint32_t code, int32_t* pValue);
BFSDK_API CIRC CiCallBackAdd(Bd hBoard, uint32_t kind, CiCallBackProc callback, void* pUserData);
BFSDK_API CIRC CiCallBackRemove(Bd hBoard, uint32_t kind);
/* The board writes every frame into pDest, which must hold pitch * height bytes
 * and whose pitch must cover one line. The trailing values select options whose
 * meaning is the driver's. */
BFSDK_API CIRC CiAqSetup(Bd hBoard, void* pDest, uint32_t destSize, int32_t pitch, uint32_t destType,
                         uint32_t lutBank, uint32_t lutMode, bool topDown, uint32_t quadBank,
                         uint32_t frames, uint32_t reserved);
BFSDK_API CIRC CiAqCommand(Bd hBoard, uint32_t command, uint32_t waitMode, uint32_t quadBank,
                           uint32_t reserved);
BFSDK_API CIRC CiAqCleanUp(Bd hBoard, uint32_t mode);

#ifdef __cplusplus
}
#endif

#endif
