// The board registry, its three guarded operations and the copy that lookups
// read without a lock.
#include "boardregistry.h"

#include <atomic>
#include <cstdint>

#include "vxlock.h"

QYdMutexHash<quintptr, CCameraBitflow*> BoardRegistry;

namespace {

VxMutex& registryLock()
{
    static VxMutex lock(BoardRegistry.m_mutex);
    return lock;
}

// A copy of the registry for lookups from any number of threads at once: the
// writers, which hold the registry's lock, make the sequence odd while they
// change it, and a reader that saw it odd or changed looks again. Readers only
// read, so they do not take a cache line from each other. Past its capacity
// the copy is given up and lookups take the lock.
class LookupCopy
{
public:
    static constexpr int kCapacity = 64;

    void rebuild()
    {
        m_sequence.fetch_add(1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        int n = 0;
        for (auto it = BoardRegistry.cbegin(); it != BoardRegistry.cend() && n < kCapacity; ++it, ++n) {
            m_slots[n].key.store(it.key(), std::memory_order_relaxed);
            m_slots[n].camera.store(it.value(), std::memory_order_relaxed);
        }
        m_count.store(n, std::memory_order_relaxed);
        m_complete.store(BoardRegistry.size() <= kCapacity, std::memory_order_relaxed);
        m_sequence.fetch_add(1, std::memory_order_release);
    }

    // False when the copy cannot answer (it is full); *camera is then unset.
    bool find(quintptr key, CCameraBitflow** camera) const
    {
        for (;;) {
            const uint64_t before = m_sequence.load(std::memory_order_acquire);
            if (before % 2 != 0)
                continue;
            CCameraBitflow* found = nullptr;
            const int n = m_count.load(std::memory_order_relaxed);
            for (int i = 0; i < n && i < kCapacity; ++i) {
                if (m_slots[i].key.load(std::memory_order_relaxed) == key) {
                    found = m_slots[i].camera.load(std::memory_order_relaxed);
                    break;
                }
            }
            const bool complete = m_complete.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (m_sequence.load(std::memory_order_relaxed) != before)
                continue;
            if (!complete && found == nullptr)
                return false;
            *camera = found;
            return true;
        }
    }

private:
    struct Slot {
        std::atomic<quintptr> key{0};
        std::atomic<CCameraBitflow*> camera{nullptr};
    };
    std::atomic<uint64_t> m_sequence{0};
    std::atomic<int> m_count{0};
    std::atomic<bool> m_complete{true};
    Slot m_slots[kCapacity];
};

LookupCopy& lookupCopy()
{
    static LookupCopy copy;
    return copy;
}

}  // namespace

quintptr BoardKey(Bd hBoard)
{
    return reinterpret_cast<quintptr>(hBoard);
}

void RegisterBoard(Bd hBoard, CCameraBitflow* pCamera)
{
    VxLocker locker(registryLock());
    BoardRegistry.insert(BoardKey(hBoard), pCamera);
    lookupCopy().rebuild();
}

CCameraBitflow* FindBoard(Bd hBoard)
{
    CCameraBitflow* camera = nullptr;
    if (lookupCopy().find(BoardKey(hBoard), &camera))
        return camera;
    VxLocker locker(registryLock());
    return BoardRegistry.value(BoardKey(hBoard), nullptr);
}

void UnregisterBoard(Bd hBoard)
{
    VxLocker locker(registryLock());
    BoardRegistry.remove(BoardKey(hBoard));
    lookupCopy().rebuild();
}
