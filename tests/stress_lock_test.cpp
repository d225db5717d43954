// The module's locker under threads: what the race-detector run relies on. In
// a TSan build a test fails with a report ("double lock", "unlock of an
// unlocked mutex") when the annotations no longer match what the QMutex does;
// in every build it checks the lock's own promises. The biased lock of the
// circular back-end's frame path is proven by an overlap counter: a count
// that every holder reads, keeps a moment and writes back one higher loses an
// increment whenever two threads are inside at once. In the builds without a
// sanitizer that is the proof; the race detector sees the plain count too.
#include <QMutex>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "cameraguard.h"
#include "vxlock.h"
#include "watchdog.h"

namespace {

// Shared by the holders of one lock; only ever touched inside it.
struct OverlapCounter {
    uint64_t count = 0;
    // A read, a moment, the write: another thread inside meanwhile loses one.
    // The frames' moment is longer, as a host's IOnNewFrame is: a revoking
    // thread that did not wait for the frame to leave would meet it inside.
    void bump(int moment = 50)
    {
        const uint64_t seen = count;
        for (volatile int i = 0; i < moment; i = i + 1) {
        }
        count = seen + 1;
    }
};

constexpr int kFrameMoment = 2000;

// Spaces a host's calls out without sleeping: as a host's, they are rare
// beside the frames.
void pauseMicroseconds(int us)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    while (std::chrono::steady_clock::now() < until) {
    }
}

// One driver thread takes the lock for every frame (biased, once it has the
// bias), with a host calling back in now and then; host threads take it the
// plain way, some of them nested, some letting every level go in between as
// a wait on the driver does. Returns the frames the driver took biased.
struct LockRun {
    int hostThreads = 2;
    int hostOps = 2000;
    uint64_t frames = 0;
    uint64_t biasedFrames = 0;
};

void runBiasedLock(VxMutex& lock, OverlapCounter& counter, LockRun& run)
{
    std::atomic<int> hostsLeft{run.hostThreads};
    std::atomic<bool> driving{false};
    std::thread driver([&] {
        const Qt::HANDLE self = vxThreadId();
        while (hostsLeft.load(std::memory_order_relaxed) > 0) {
            if (lock.lockFrame(self))
                ++run.biasedFrames;
            counter.bump(kFrameMoment);
            if (run.frames % 64 == 0) {
                lock.lock();  // the host's call from inside IOnNewFrame
                counter.bump();
                lock.unlock();
            }
            lock.unlock();
            if (++run.frames == 100)
                driving.store(true);
        }
    });
    while (!driving.load())
        std::this_thread::yield();
    std::vector<std::thread> hosts;
    for (int h = 0; h < run.hostThreads; ++h)
        hosts.emplace_back([&, h] {
            for (int i = 0; i < run.hostOps; ++i) {
                {
                    VxLocker outer(lock);
                    counter.bump();
                    if (i % 3 == h % 3) {
                        VxLocker inner(lock);
                        counter.bump();
                    }
                    if (i % 7 == 0) {
                        VxUnlocker out(lock);  // the driver's wait: another thread may come in meanwhile
                    }
                    counter.bump();
                }
                pauseMicroseconds(20);
            }
            hostsLeft.fetch_sub(1);
        });
    for (std::thread& t : hosts)
        t.join();
    driver.join();
}

uint64_t expectedBumps(const LockRun& run)
{
    uint64_t hostBumps = 0;
    for (int h = 0; h < run.hostThreads; ++h)
        for (int i = 0; i < run.hostOps; ++i)
            hostBumps += 2 + (i % 3 == h % 3 ? 1 : 0);
    return run.frames + (run.frames + 63) / 64 + hostBumps;
}

TEST(StressLock, BiasedLockLetsNoTwoThreadsInAtOnceAndTheDriverRunsBiased)
{
    vxtest::runWithWatchdog("biased lock under contention", [] {
        VxMutex lock;
        const bool biasable = lock.allowBias();
        OverlapCounter counter;
        LockRun run;
        run.hostOps = vxtest::scaled(2000);
        runBiasedLock(lock, counter, run);
        EXPECT_EQ(expectedBumps(run), counter.count) << "threads were inside at once";
        EXPECT_FALSE(lock.heldByCurrentThread());
        // Where the process-wide barrier exists the driver runs biased (after
        // its first frame, which gets it the bias, and between the hosts' calls);
        // elsewhere never.
        if (biasable)
            EXPECT_GE(run.biasedFrames, 99u) << run.biasedFrames << " of " << run.frames;
        else
            EXPECT_EQ(run.biasedFrames, 0u);
#if defined(__linux__)
        EXPECT_TRUE(biasable) << "Linux has membarrier";
#endif
    }, std::chrono::seconds(60));
}

// A driver that calls back on a new thread (a new acquisition) has the bias
// follow it; two that call back in turn have it retired after a few moves:
// both then take the plain way, also when they come at once. Nobody is
// inside at once throughout.
TEST(StressLock, BiasFollowsANewDriverThreadAndRetiresWhenTwoCallBackInTurn)
{
    vxtest::runWithWatchdog("bias moves and retires", [] {
        VxMutex lock;
        const bool biasable = lock.allowBias();
        OverlapCounter counter;
        uint64_t bumps = 0;
        // One frame; true when it got in biased.
        auto frame = [&] {
            const bool biased = lock.lockFrame(vxThreadId());
            counter.bump();
            ++bumps;
            lock.unlock();
            return biased;
        };
        for (int acquisition = 0; acquisition < 2; ++acquisition) {
            int biased = 0;
            std::thread([&] {
                for (int i = 0; i < 1000; ++i)
                    biased += frame() ? 1 : 0;
            }).join();
            EXPECT_GE(biased, biasable ? 998 : 0) << "acquisition " << acquisition;
            EXPECT_LE(biased, biasable ? 1000 : 0) << "acquisition " << acquisition;
        }
        // Two callback threads, frame by frame in turn.
        std::atomic<int> turn{0};
        std::vector<bool> biasedTurns(40);
        auto taker = [&](int parity) {
            for (int t = parity; t < 40; t += 2) {
                while (turn.load() != t)
                    std::this_thread::yield();
                biasedTurns[t] = frame();
                turn.store(t + 1);
            }
        };
        std::thread even(taker, 0), odd(taker, 1);
        even.join();
        odd.join();
        for (int t = 20; t < 40; ++t)
            EXPECT_FALSE(biasedTurns[t]) << "turn " << t << ": the bias still moves between threads in turn";
        // And at once.
        const int n = vxtest::scaled(20000);
        int biasedAtOnce = 0;
        std::thread first([&] {
            for (int i = 0; i < n; ++i)
                biasedAtOnce += frame() ? 1 : 0;
        });
        for (int i = 0; i < n; ++i)
            EXPECT_FALSE(frame());
        first.join();
        EXPECT_EQ(0, biasedAtOnce);
        EXPECT_EQ(bumps, counter.count) << "threads were inside at once";
    }, std::chrono::seconds(60));
}

// What the module's frames and operations go through: the camera's gate.
class InertCamera : public GuardedCamera
{
public:
    const QString& guardedName() const override { return m_name; }
    void letGoOfHost() override {}
    void takeDown() override {}
    bool queuedCallsMayArrive() const override { return false; }
    void release() override {}

private:
    QString m_name = QStringLiteral("inert");
};

// The circular back-end's frames and a host's operations through one camera
// gate, the lock biased: the gate's own counts and the overlap counter stay
// exact, and each operation of the host gets in while the driver keeps coming.
TEST(StressLock, CameraGateBiasedToItsFramesExcludesOperationsOfOtherThreads)
{
    vxtest::runWithWatchdog("camera gate under contention", [] {
        InertCamera camera;
        CameraGuard guard(camera);
        guard.biasToFrameThread();
        OverlapCounter counter;
        std::atomic<bool> hostsDone{false};
        uint64_t frames = 0;
        std::thread driver([&] {
            while (!hostsDone.load(std::memory_order_relaxed)) {
                CameraGuard::Operation frame(guard, CameraGuard::Needs::Frame, nullptr);
                EXPECT_TRUE(frame.admitted());
                counter.bump(kFrameMoment);
                ++frames;
            }
        });
        const int ops = vxtest::scaled(1000);
        std::thread host([&] {
            for (int i = 0; i < ops; ++i) {
                CameraGuard::Operation operation(guard, CameraGuard::Needs::Object, "op");
                counter.bump();
                CameraGuard::Operation nested(guard, CameraGuard::Needs::Board, "nested");
                counter.bump();
                pauseMicroseconds(20);
            }
            hostsDone = true;
        });
        host.join();
        driver.join();
        EXPECT_EQ(frames + 2 * static_cast<uint64_t>(ops), counter.count) << "a frame and an operation were inside at once";
        EXPECT_EQ(CameraGuard::Life::Alive, guard.life());
    }, std::chrono::seconds(60));
}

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
