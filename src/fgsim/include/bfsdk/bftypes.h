/* Frame grabber platform: types shared by the board, buffer and serial APIs.
 * These declarations are ours, written from what the camera module needs of each
 * call; the simulated driver (fgsim) implements them. */
#ifndef BFSDK_BFTYPES_H
#define BFSDK_BFTYPES_H

#include <stdint.h>

#if defined(_WIN32)
#define BFSDK_API __declspec(dllimport)
#else
#define BFSDK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Pointer-sized board handle, filled by a board open; opaque to its users. */
typedef struct BdOpaque* Bd;

#ifdef __cplusplus
}
#endif

#endif
