// The board registry: which camera a frame callback finds for a board handle.
#include <gtest/gtest.h>

#include <cstdint>

#include "boardregistry.h"
#include "camerabitflow.h"
#include "fgsim/control.h"

namespace {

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
        BoardRegistry.clear();
    }
    void TearDown() override { BoardRegistry.clear(); }

    VX_CAMERA_OPTION option{};
    CCameraBitflow first{&option, nullptr};
    CCameraBitflow second{&option, nullptr};
};

}  // namespace

TEST_F(Registry, UnknownBoardFindsNoCamera)
{
    EXPECT_EQ(FindBoard(handle(0x1234)), nullptr);
    RegisterBoard(handle(0x1234), &first);
    EXPECT_EQ(FindBoard(handle(0x1235)), nullptr);
    EXPECT_EQ(FindBoard(nullptr), nullptr);
}

TEST_F(Registry, SecondRegistrationUnderOneBoardReplacesTheFirst)
{
    RegisterBoard(handle(0x1000), &first);
    RegisterBoard(handle(0x1000), &second);
    EXPECT_EQ(FindBoard(handle(0x1000)), &second);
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
TEST_F(Registry, HandlesThatShareTheirLow32BitsShareOneEntry)
{
    const Bd low = handle(0x00000000'80000001u);
    const Bd high = handle(0x00000007'80000001u);
    EXPECT_EQ(BoardKey(low), BoardKey(high));
    EXPECT_EQ(BoardKey(high), static_cast<int>(0x80000001u)) << "the key is the signed low half";

    RegisterBoard(low, &first);
    RegisterBoard(high, &second);
    EXPECT_EQ(FindBoard(low), &second) << "the camera that registered last wins";
    EXPECT_EQ(BoardRegistry.size(), 1);
    UnregisterBoard(low);
    EXPECT_EQ(FindBoard(high), nullptr);
}
#endif
