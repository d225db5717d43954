// The board registry and its three guarded operations.
#include "boardregistry.h"

#include "vxlock.h"

QYdMutexHash<quintptr, CCameraBitflow*> BoardRegistry;

namespace {

VxMutex& registryLock()
{
    // Built on the first call, over the registry's own mutex, so all three operations below take
    // the same lock.
    static VxMutex lock(BoardRegistry.m_mutex);
    return lock;
}

}  // namespace

quintptr BoardKey(Bd hBoard)
{
    return reinterpret_cast<quintptr>(hBoard);
}

void RegisterBoard(Bd hBoard, CCameraBitflow* pCamera)
{
    VxLocker locker(registryLock());
    // A handle that is already registered gets the new camera in place of the old one.
    BoardRegistry.insert(BoardKey(hBoard), pCamera);
}

CCameraBitflow* FindBoard(Bd hBoard)
{
    VxLocker locker(registryLock());
    // Null when no camera is registered for the handle.
    return BoardRegistry.value(BoardKey(hBoard), nullptr);
}

void UnregisterBoard(Bd hBoard)
{
    VxLocker locker(registryLock());
    BoardRegistry.remove(BoardKey(hBoard));
}
