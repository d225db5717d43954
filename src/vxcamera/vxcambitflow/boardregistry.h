// The board registry: which camera object opened which board. The frame
// callbacks reach their camera through the driver's user data instead, so no
// frame takes the registry's lock.
#pragma once

#include "bfsdk/bftypes.h"
#include "vxcamera/qydmutexhash.h"

class CCameraBitflow;

extern QYdMutexHash<quintptr, CCameraBitflow*> BoardRegistry;

// The registry's key of a board handle: the whole handle, so two boards never
// share an entry.
quintptr BoardKey(Bd hBoard);

// Each holds the registry's lock for its one container operation. Callers may
// hold their camera's lock; the order is always camera first, then registry.
void RegisterBoard(Bd hBoard, CCameraBitflow* pCamera);
CCameraBitflow* FindBoard(Bd hBoard);
void UnregisterBoard(Bd hBoard);
