// What waits for a running callback and what does not: releases wait (unless
// made from inside that callback, where they must not), commands never wait;
// and several boards at work at once, each callback calling into the others.
#include "bfsdk/biapi.h"
#include "bfsdk/ciapi.h"
#include "bfsdk/clserial.h"
#include "fgsim/control.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class Latch {
public:
    void enterAndWait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entered = true;
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return m_released; });
    }
    bool waitEntered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_entered = false;
    bool m_released = false;
};

enum class Where { Outside, Inside };
class Rig;
struct Release {
    const char* name;
    std::function<int64_t(Rig&)> call;
};

// One board with a frame callback that blocks on a latch, or that calls the
// release under test itself.
class Rig {
public:
    virtual ~Rig() = default;
    virtual void start() = 0;
    virtual int64_t command() = 0;  // an acquisition command that stops further frames

    void onFrame()
    {
        ++callbacks;
        if (where == Where::Inside && release) {
            insideStatus = release->call(*this);
            return;
        }
        latch.enterAndWait();
        returnedEarly = releaseDone.load();
    }

    Bd board = nullptr;
    Latch latch;
    Where where = Where::Outside;
    const Release* release = nullptr;
    std::atomic<bool> releaseDone{false};
    std::atomic<int> callbacks{0};
    bool returnedEarly = false;
    int64_t insideStatus = -1;
    int64_t giveBackStatus = -1;
};

class BiRig : public Rig {
public:
    BiRig()
    {
        fgsim::reset();
        EXPECT_TRUE(fgsim::configure("fps=manual width=16 height=2"));
        EXPECT_EQ(BiBrdOpen(0, 0, &board), BI_OK);
        EXPECT_EQ(BiBufferAllocCam(board, &array, 16), BI_OK);
        EXPECT_EQ(BiCircAqSetup(board, &array, 3, 4), BI_OK);
        EXPECT_EQ(BiCallBackAdd(board, &array, &BiRig::callback, this), BI_OK);
    }
    ~BiRig() override
    {
        if (fgsim::openBoardHandles() > 0)
            BiBrdClose(board);
    }
    void start() override { EXPECT_EQ(BiCirControl(board, &array, BI_CIR_START, BI_ASYNC), BI_OK); }
    int64_t command() override { return BiCirControl(board, &array, BI_CIR_PAUSE, BI_ASYNC); }

    static void callback(Bd h, BIBA* ba, BiCirHandle entry, void* user)
    {
        auto* self = static_cast<BiRig*>(user);
        self->onFrame();
        self->giveBackStatus = BiCirStatusSet(h, ba, entry, 0);
    }
    BIBA array{};
};

class CiRig : public Rig {
public:
    CiRig() : dest(16 * 2)
    {
        fgsim::reset();
        EXPECT_TRUE(fgsim::configure("fps=manual width=16 height=2"));
        CiENTRY entry{};
        EXPECT_EQ(CiSysBrdFind(0, 0, &entry), CI_OK);
        EXPECT_EQ(CiBrdOpen(&entry, &board, 1), CI_OK);
        EXPECT_EQ(CiCallBackAdd(board, CI_CALLBACK_FRAME, &CiRig::callback, this), CI_OK);
        EXPECT_EQ(CiAqSetup(board, dest.data(), 32, 16, 3, 4, 0, false, 0, 1, 0), CI_OK);
    }
    ~CiRig() override
    {
        if (fgsim::openBoardHandles() > 0)
            CiBrdClose(board);
    }
    void start() override { EXPECT_EQ(CiAqCommand(board, CI_AQ_GRAB, 2, 0, 0), CI_OK); }
    int64_t command() override { return CiAqCommand(board, CI_AQ_STOP, 2, 0, 0); }

    static void callback(Bd, uint32_t, void* user) { static_cast<CiRig*>(user)->onFrame(); }
    std::vector<uint8_t> dest;
};

BIBA& arrayOf(Rig& rig)
{
    return static_cast<BiRig&>(rig).array;
}

const Release kBiReleases[] = {
    {"BiCallBackRemove", [](Rig& r) { return int64_t(BiCallBackRemove(r.board, &arrayOf(r))); }},
    {"BiCircCleanUp", [](Rig& r) { return int64_t(BiCircCleanUp(r.board, &arrayOf(r))); }},
    {"BiBufferFree", [](Rig& r) { return int64_t(BiBufferFree(r.board, &arrayOf(r))); }},
    {"BiBrdClose", [](Rig& r) { return int64_t(BiBrdClose(r.board)); }},
};
const Release kCiReleases[] = {
    {"CiCallBackRemove", [](Rig& r) { return int64_t(CiCallBackRemove(r.board, CI_CALLBACK_FRAME)); }},
    {"CiAqCleanUp", [](Rig& r) { return int64_t(CiAqCleanUp(r.board, 0)); }},
    {"CiBrdClose", [](Rig& r) { return int64_t(CiBrdClose(r.board)); }},
};

// The release is started while a callback is blocked; it must still be inside
// the driver when the callback ends, and no callback may follow it.
void expectReleaseWaits(Rig& rig, const Release& release)
{
    rig.start();
    fgsim::requestFrames(0, 1);
    ASSERT_TRUE(rig.latch.waitEntered());
    int64_t status = -1;
    std::thread releaser([&] {
        status = release.call(rig);
        rig.releaseDone = true;
    });
    const bool blocked = fgsim::waitBlockedCalls(1);
    EXPECT_TRUE(blocked) << release.name << " did not wait for the running callback";
    EXPECT_FALSE(rig.releaseDone.load());
    rig.latch.release();
    vxtest::runWithWatchdog(release.name, [&] { releaser.join(); });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(rig.returnedEarly);
    fgsim::requestFrames(0, 1);
    fgsim::waitFrames(0, std::chrono::milliseconds(20));
    EXPECT_EQ(rig.callbacks.load(), 1);
}

// The release made by the callback itself returns at once and the callback's
// own hand-back still succeeds.
void expectReleaseInsideReturns(Rig& rig, const Release& release, bool closes)
{
    rig.where = Where::Inside;
    rig.release = &release;
    rig.start();
    vxtest::runWithWatchdog(release.name, [&] {
        fgsim::requestFrames(0, 1);
        EXPECT_TRUE(fgsim::waitFrames(0));
    });
    EXPECT_EQ(rig.insideStatus, 0);
    if (closes) {
        EXPECT_TRUE(fgsim::waitAcquisitionThreadsEnded());
        EXPECT_EQ(fgsim::openBoardHandles(), 0);
    }
    EXPECT_EQ(fgsim::counters(0).outstanding, 0u);
}

TEST(Waiting, BiReleaseFromOutsideWaitsForTheRunningCallback)
{
    for (const Release& release : kBiReleases) {
        SCOPED_TRACE(release.name);
        BiRig rig;
        expectReleaseWaits(rig, release);
        EXPECT_EQ(rig.giveBackStatus, BI_OK);
    }
}

TEST(Waiting, CiReleaseFromOutsideWaitsForTheRunningCallback)
{
    for (const Release& release : kCiReleases) {
        SCOPED_TRACE(release.name);
        CiRig rig;
        expectReleaseWaits(rig, release);
    }
}

TEST(Waiting, BiReleaseFromInsideItsCallbackDoesNotDeadlock)
{
    for (const Release& release : kBiReleases) {
        SCOPED_TRACE(release.name);
        BiRig rig;
        expectReleaseInsideReturns(rig, release, release.name == std::string("BiBrdClose"));
        EXPECT_EQ(rig.giveBackStatus, BI_OK);
        // Freed from inside: the array goes once the callback returns, and counts as freed.
        EXPECT_EQ(fgsim::counters(0).arraysFreed, release.name == std::string("BiBufferFree") ? 1u : 0u);
    }
}

TEST(Waiting, CiReleaseFromInsideItsCallbackDoesNotDeadlock)
{
    for (const Release& release : kCiReleases) {
        SCOPED_TRACE(release.name);
        CiRig rig;
        expectReleaseInsideReturns(rig, release, release.name == std::string("CiBrdClose"));
    }
}

// A held call waits as if a callback ran, and is counted, until the test lets
// it go; the next call of that name does not wait.
TEST(Waiting, HeldCallWaitsUntilReleasedEvenWithNoCallbackRunning)
{
    for (const Release& release : kBiReleases) {
        if (release.name == std::string("BiBrdClose"))
            continue;  // a board close waits for its thread, not for a callback
        SCOPED_TRACE(release.name);
        BiRig rig;
        rig.start();
        fgsim::holdCalls(release.name);
        std::atomic<bool> returned{false};
        std::thread caller([&] {
            EXPECT_EQ(release.call(rig), 0);
            returned = true;
        });
        ASSERT_TRUE(fgsim::waitBlockedCalls(1));
        EXPECT_FALSE(returned.load());
        fgsim::releaseHeldCalls();
        vxtest::runWithWatchdog(release.name, [&] { caller.join(); });
        EXPECT_TRUE(returned.load());
        EXPECT_EQ(fgsim::blockedCalls(), 0);
    }
    BiRig rig;
    fgsim::holdCalls("BiCallBackRemove");
    std::thread held([&] { BiCallBackRemove(rig.board, &rig.array); });
    ASSERT_TRUE(fgsim::waitBlockedCalls(1));
    fgsim::releaseHeldCalls();
    held.join();
    vxtest::runWithWatchdog("the next call", [&] { EXPECT_EQ(BiCallBackRemove(rig.board, &rig.array), 0); });
}

// The command is made while a callback is blocked: it must return, and the
// frame after it must not come.
void expectCommandDoesNotWait(Rig& rig)
{
    rig.start();
    fgsim::requestFrames(0, 1);
    ASSERT_TRUE(rig.latch.waitEntered());
    vxtest::runWithWatchdog("command", [&] { EXPECT_EQ(rig.command(), 0); });
    rig.latch.release();
    ASSERT_TRUE(fgsim::waitFrames(0));
    fgsim::requestFrames(0, 1);
    EXPECT_FALSE(fgsim::waitFrames(0, std::chrono::milliseconds(20)));
    EXPECT_EQ(rig.callbacks.load(), 1);
}

TEST(Waiting, CommandDuringARunningCallbackReturnsAndRulesFromTheNextFrame)
{
    {
        SCOPED_TRACE("BiCirControl pause");
        BiRig rig;
        expectCommandDoesNotWait(rig);
    }
    {
        SCOPED_TRACE("CiAqCommand stop");
        CiRig rig;
        expectCommandDoesNotWait(rig);
    }
}

// Boards at work at once, each with its own lock: every callback hands its
// buffer back and reads another board's state, the counters and the journal;
// a second thread meanwhile pauses and resumes the boards, changes their
// settings and moves their cameras' S register. The race detector build sees
// every pair of these; what must come out is every frame asked for, none
// lost, and the boards closed at once from their own threads leave nothing.
TEST(Parallel, BoardsAtWorkAtOnceCallingIntoEachOtherNeitherRaceNorDeadlock)
{
    constexpr int kBoards = 4;
    const int frames = vxtest::scaled(4000);
    fgsim::reset();
    ASSERT_TRUE(fgsim::configure("fps=manual width=64 height=4 boards=4"));
    struct Rig {
        int number = 0;
        Bd board = nullptr;
        BIBA array{};
        Rig* next = nullptr;
        std::atomic<int> seen{0};
        std::atomic<int> nextRunning{0};
        static void callback(Bd h, BIBA* ba, BiCirHandle entry, void* user)
        {
            auto* self = static_cast<Rig*>(user);
            EXPECT_EQ(BiCirStatusSet(h, ba, entry, 0), BI_OK);
            uint32_t start = 0, stop, abort, pause, cleanup;
            EXPECT_EQ(BiControlStatusGet(self->next->board, &self->next->array, &start, &stop, &abort, &pause,
                                         &cleanup),
                      BI_OK);
            self->nextRunning += int(start);
            EXPECT_GT(fgsim::counters(self->number).produced, uint64_t(self->seen.load()));
            EXPECT_GE(fgsim::callCount("BiCirStatusSet"), 1);
            ++self->seen;
        }
    };
    Rig rigs[kBoards];
    for (int b = 0; b < kBoards; ++b) {
        Rig& r = rigs[b];
        r.number = b;
        r.next = &rigs[(b + 1) % kBoards];
        ASSERT_EQ(BiBrdOpen(0, uint32_t(b), &r.board), BI_OK);
        ASSERT_EQ(BiBufferAllocCam(r.board, &r.array, 4), BI_OK);
        ASSERT_EQ(BiCircAqSetup(r.board, &r.array, 3, 4), BI_OK);
        ASSERT_EQ(BiCallBackAdd(r.board, &r.array, &Rig::callback, &r), BI_OK);
        ASSERT_EQ(BiCirControl(r.board, &r.array, BI_CIR_START, BI_ASYNC), BI_OK);
    }
    vxtest::runWithWatchdog("boards at once", [&] {
        std::atomic<bool> done{false};
        std::thread meddler([&] {
            std::vector<void*> refs(kBoards, nullptr);
            for (int b = 0; b < kBoards; ++b)
                EXPECT_EQ(clSerialInit(uint32_t(b), &refs[b]), CL_ERR_NO_ERR);
            for (int k = 0; !done; ++k) {
                Rig& r = rigs[k % kBoards];
                EXPECT_EQ(BiCirControl(r.board, &r.array, BI_CIR_PAUSE, BI_ASYNC), BI_OK);
                EXPECT_TRUE(fgsim::configureBoard(k % kBoards, k % 2 ? "fill=once" : "fill=every"));
                std::string text = k % 3 ? "S=0\r" : "S=2\r";
                uint32_t count = uint32_t(text.size());
                EXPECT_EQ(clSerialWrite(refs[k % kBoards], &text[0], &count, 1000), CL_ERR_NO_ERR);
                EXPECT_EQ(BiCirControl(r.board, &r.array, BI_CIR_RESUME, BI_ASYNC), BI_OK);
                fgsim::counters(k % kBoards);
            }
            for (void* r : refs)
                clSerialClose(r);
        });
        for (int b = 0; b < kBoards; ++b)
            fgsim::requestFrames(b, frames);
        for (int b = 0; b < kBoards; ++b)
            EXPECT_TRUE(fgsim::waitFrames(b, std::chrono::seconds(60))) << "board " << b;
        done = true;
        meddler.join();
        std::vector<std::thread> closers;
        for (Rig& r : rigs)
            closers.emplace_back([&r] { EXPECT_EQ(BiBrdClose(r.board), BI_OK); });
        for (std::thread& t : closers)
            t.join();
    });
    for (int b = 0; b < kBoards; ++b) {
        const fgsim::Counters c = fgsim::counters(b);
        EXPECT_EQ(rigs[b].seen.load(), frames) << "board " << b;
        EXPECT_EQ(c.delivered, uint64_t(frames)) << "board " << b;
        EXPECT_EQ(c.lost, 0u) << "board " << b;
        EXPECT_EQ(c.outstanding, 0u) << "board " << b;
    }
    EXPECT_EQ(fgsim::openBoardHandles(), 0);
    EXPECT_TRUE(fgsim::waitAcquisitionThreadsEnded());
    EXPECT_EQ(fgsim::openSerialRefs(), 0);
}

}  // namespace
