/* Camera Link serial API: the four calls of the published standard and the
 * status codes it defines. */
#ifndef BFSDK_CLSERIAL_H
#define BFSDK_CLSERIAL_H

#include "bfsdk/bftypes.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CL_ERR_NO_ERR = 0,
    CL_ERR_BUFFER_TOO_SMALL = -10001,
    CL_ERR_MANU_DOES_NOT_EXIST = -10002,
    CL_ERR_PORT_IN_USE = -10003,
    CL_ERR_TIMEOUT = -10004,
    CL_ERR_INVALID_INDEX = -10005,
    CL_ERR_INVALID_REFERENCE = -10006,
    CL_ERR_ERROR_NOT_FOUND = -10007,
    CL_ERR_BAUD_RATE_NOT_SUPPORTED = -10008,
    CL_ERR_OUT_OF_MEMORY = -10009
};

BFSDK_API int32_t clSerialInit(uint32_t serialIndex, void** serialRefPtr);
/* Reads up to *bufferSize bytes; *bufferSize receives the count delivered. */
BFSDK_API int32_t clSerialRead(void* serialRef, char* buffer, uint32_t* bufferSize, uint32_t serialTimeout);
/* Writes *bufferSize bytes; *bufferSize receives the count written. */
BFSDK_API int32_t clSerialWrite(void* serialRef, char* buffer, uint32_t* bufferSize, uint32_t serialTimeout);
BFSDK_API void clSerialClose(void* serialRef);

#ifdef __cplusplus
}
#endif

#endif
