// The board registry: which camera opened which board.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "boardregistry.h"
#include "camerabitflow.h"
#include "fgsim/control.h"
#include "watchdog.h"

namespace {

// Registers made-up handle values for two bare cameras and checks that a lookup gives the camera
// registered last under that handle, or null. The handles are only keys here: no board is opened
// and nothing is read through them. The registry is global, so the fixture empties it before and
// after each test; an entry left behind would point at a camera that is gone and upset the size
// checks.
Bd handle(uintptr_t value)
{
    return reinterpret_cast<Bd>(value);
}

class Registry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fgsim::reset();
        clear();
    }
    void TearDown() override { clear(); }

    // Through the registry's own operations.
    static void clear()
    {
        // Walks a list of keys and not the registry itself, so removing entries does not disturb
        // the loop.
        for (quintptr key : BoardRegistry.keys())
            UnregisterBoard(reinterpret_cast<Bd>(key));
    }

    // Declared before the cameras because they take its address: members are built in this order
    // and destroyed in reverse, so the record outlives both.
    VX_CAMERA_OPTION option{};
    CCameraBitflow first{&option, nullptr};
    CCameraBitflow second{&option, nullptr};
};

}  // namespace

TEST_F(Registry, UnknownBoardFindsNoCamera)
{
    EXPECT_EQ(FindBoard(handle(0x1234)), nullptr);
    RegisterBoard(handle(0x1234), &first);
    // A neighbouring value must miss while an entry exists, so the match is on the exact handle.
    EXPECT_EQ(FindBoard(handle(0x1235)), nullptr);
    EXPECT_EQ(FindBoard(nullptr), nullptr);
}

TEST_F(Registry, SecondRegistrationUnderOneBoardReplacesTheFirst)
{
    RegisterBoard(handle(0x1000), &first);
    RegisterBoard(handle(0x1000), &second);
    EXPECT_EQ(FindBoard(handle(0x1000)), &second);
    // The second registration took over the entry and did not add one beside it.
    EXPECT_EQ(BoardRegistry.size(), 1);
}

TEST_F(Registry, RemovingAnAbsentBoardLeavesTheOthers)
{
    RegisterBoard(handle(0x1000), &first);
    UnregisterBoard(handle(0x2000));
    EXPECT_EQ(FindBoard(handle(0x1000)), &first);
    EXPECT_EQ(BoardRegistry.size(), 1);
    UnregisterBoard(handle(0x1000));
    EXPECT_EQ(FindBoard(handle(0x1000)), nullptr);
    EXPECT_TRUE(BoardRegistry.isEmpty());
}

#if UINTPTR_MAX > 0xffffffffu
TEST_F(Registry, HandlesThatShareTheirLow32BitsKeepEntriesOfTheirOwn)
{
    // Both handles end in 0x80000001 and differ only in the upper half, 0 against 7; a key cut to
    // 32 bits would make them one entry.
    const Bd low = handle(0x00000000'80000001u);
    const Bd high = handle(0x00000007'80000001u);
    EXPECT_NE(BoardKey(low), BoardKey(high));

    RegisterBoard(low, &first);
    RegisterBoard(high, &second);
    EXPECT_EQ(FindBoard(low), &first);
    EXPECT_EQ(FindBoard(high), &second);
    EXPECT_EQ(BoardRegistry.size(), 2);
    UnregisterBoard(low);
    EXPECT_EQ(FindBoard(high), &second) << "removing one board leaves the other's entry";
}
#endif

// Registrations and removals from several threads while others look boards up:
// the race detector build sees any operation that skips the registry's lock.
TEST_F(Registry, ThreadsRegisteringRemovingAndFindingBoardsAtOnceAgree)
{
    constexpr int kThreads = 4;
    const int rounds = vxtest::scaled(2000);
    // Threads count their mismatches here and the main thread checks the total after the joins,
    // keeping test assertions out of the workers.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            CCameraBitflow* mine = t % 2 == 0 ? &first : &second;
            for (int i = 0; i < rounds; ++i) {
                // Gives each thread a range of its own, so no other thread can change the result
                // of its lookups. With 2000 rounds thread 1 starts at 0x10000 + 0x10 * 2000 =
                // 0x17D00, just past thread 0's last handle.
                const Bd board = handle(0x10000u + 0x10u * (uintptr_t(t) * uintptr_t(rounds) + uintptr_t(i)));
                RegisterBoard(board, mine);
                wrong += FindBoard(board) == mine ? 0 : 1;
                UnregisterBoard(board);
                wrong += FindBoard(board) == nullptr ? 0 : 1;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(BoardRegistry.isEmpty());
}

// A hundred boards, then every other one removed: each lookup finds its own.
TEST_F(Registry, LookupsAmongManyBoardsFindEachOneItsOwnCamera)
{
    constexpr int kBoards = 100;
    for (int i = 0; i < kBoards; ++i)
        RegisterBoard(handle(0x1000u + 0x10u * uintptr_t(i)), i % 2 == 0 ? &first : &second);
    for (int i = 0; i < kBoards; ++i)
        EXPECT_EQ(FindBoard(handle(0x1000u + 0x10u * uintptr_t(i))), i % 2 == 0 ? &first : &second) << i;
    // The registered handles end at 0x1000 + 0x10 * 99 = 0x1630, so this one was never used.
    EXPECT_EQ(FindBoard(handle(0x99999)), nullptr);
    // Steps by two and so removes exactly the first camera's boards; the second camera's must
    // still be found afterwards.
    for (int i = 0; i < kBoards; i += 2)
        UnregisterBoard(handle(0x1000u + 0x10u * uintptr_t(i)));
    for (int i = 0; i < kBoards; ++i)
        EXPECT_EQ(FindBoard(handle(0x1000u + 0x10u * uintptr_t(i))), i % 2 == 0 ? nullptr : &second) << i;
}
