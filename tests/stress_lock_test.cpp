// The module's locker under threads: what the race-detector run relies on. In
// a TSan build a test fails with a report ("double lock", "unlock of an
// unlocked mutex") when the annotations no longer match what the QMutex does;
// in every build it checks the lock's own promises.
#include <QMutex>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "vxlock.h"
#include "watchdog.h"

namespace {

TEST(StressLock, UnlockAllLetsAnotherThreadInAndRelockRestoresEveryLevel)
{
    QMutex qmutex(QMutex::Recursive);
    VxMutex lock(qmutex);
    int shared = 0;  // guarded by lock
    vxtest::runWithWatchdog("unlock all, relock", [&] {
        lock.lock();
        lock.lock();
        lock.lock();
        shared = 1;
        {
            VxUnlocker unlocker(lock);
            EXPECT_FALSE(lock.heldByCurrentThread());
            // Would wait for ever if a level were still held.
            std::thread other([&] {
                VxLocker locker(lock);
                EXPECT_TRUE(lock.heldByCurrentThread());
                shared += 1;
            });
            other.join();
        }
        EXPECT_TRUE(lock.heldByCurrentThread());
        EXPECT_EQ(shared, 2);
        for (int i = 0; i < 3; ++i)
            lock.unlock();
        EXPECT_FALSE(lock.heldByCurrentThread());
    });
    // Taken by a third thread: the first one let go of all three levels.
    std::thread third([&] {
        VxLocker locker(lock);
        shared += 1;
    });
    third.join();
    EXPECT_EQ(shared, 3);
}

TEST(StressLock, UnlockAllOfALockHeldByAnotherThreadDropsNothing)
{
    QMutex qmutex(QMutex::Recursive);
    VxMutex lock(qmutex);
    std::atomic<bool> held{false}, release{false};
    std::thread owner([&] {
        VxLocker locker(lock);
        held.store(true);
        while (!release.load())
            std::this_thread::yield();
    });
    while (!held.load())
        std::this_thread::yield();
    EXPECT_EQ(lock.unlockAll(), 0);
    EXPECT_FALSE(lock.heldByCurrentThread());
    release.store(true);
    owner.join();
}

}  // namespace
