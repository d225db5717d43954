/* Frame grabber platform: types shared by the board, buffer and serial APIs.
 * These declarations are ours, written from what the camera module needs of each
 * call; the simulated driver (fgsim) implements them. */
#ifndef BFSDK_BFTYPES_H
#define BFSDK_BFTYPES_H

#include <stdint.h>

/* fgsim_EXPORTS is defined by CMake while it builds the simulated driver's
 * shared library: there the calls are exported, for their users imported. */
#if defined(_WIN32) && defined(fgsim_EXPORTS)
#define BFSDK_API __declspec(dllexport)
#elif defined(_WIN32)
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
