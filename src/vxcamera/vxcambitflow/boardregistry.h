// The board registry: which camera object opened which board, so that a frame
// callback, which gets only the board handle, finds its camera.
#pragma once

#include "bfsdk/bftypes.h"
#include "vxcamera/qydmutexhash.h"

class CCameraBitflow;

extern QYdMutexHash<int, CCameraBitflow*> BoardRegistry;

// The registry's key of a board handle: its low 32 bits as a signed integer.
int BoardKey(Bd hBoard);

// Each holds the registry's lock for its one container operation. Callers may
// hold their camera's lock; the order is always camera first, then registry.
void RegisterBoard(Bd hBoard, CCameraBitflow* pCamera);
CCameraBitflow* FindBoard(Bd hBoard);
void UnregisterBoard(Bd hBoard);
