// Circular acquisition through the buffer interface, paced by hand.
#include "bfsdk/biapi.h"
#include "fgsim/control.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Records every entry; gives each buffer straight back unless told to hold it.
struct Consumer {
    // Guards the two vectors and giveBack between the callback and the test's thread. Tests set
    // giveBack before the start command, and read the vectors after waitFrames has reported the
    // requested frames done.
    std::mutex mutex;
    std::condition_variable arrived;
    // Entry i and stamp i belong to the same frame, since both are appended under one lock.
    std::vector<BiCirHandle> entries;
    std::vector<fgsim::FrameStamp> stamps;  // what each frame's first bytes carry
    bool giveBack = true;

    // Static because the driver takes a plain function pointer; the Consumer comes back through
    // user. The stamp is decoded before the hand-back, since a returned buffer may be filled again
    // at once. giveBack is copied under the lock so that the driver is called without holding it.
    static void callback(Bd board, BIBA* array, BiCirHandle entry, void* user)
    {
        auto* self = static_cast<Consumer*>(user);
        fgsim::FrameStamp stamp;
        EXPECT_TRUE(fgsim::decodeStamp(entry.pBufData, array->BufferSize, &stamp));
        bool giveBack;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->entries.push_back(entry);
            self->stamps.push_back(stamp);
            giveBack = self->giveBack;
        }
        self->arrived.notify_all();
        if (giveBack) {
            EXPECT_EQ(BiCirStatusSet(board, array, entry, 0), BI_OK);
        }
    }
    // Returns false if fewer than n entries have arrived after ten seconds. More than n also
    // counts, which suits rate pacing, where frames keep coming.
    bool waitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return entries.size() >= n; });
    }
};

class Circle : public ::testing::Test {
protected:
    void SetUp() override
    {
        fgsim::reset();
        ASSERT_TRUE(fgsim::configure("fps=manual width=32 height=4 bits=8"));
        open();
    }
    // Tests that close the board themselves set it to null, so that it is not closed a second time
    // here.
    void TearDown() override
    {
        if (board)
            BiBrdClose(board);
    }
    // The order is fixed: the set-up needs the allocated array, and the callback is registered
    // before any start so that no frame goes unseen.
    void open()
    {
        ASSERT_EQ(BiBrdOpen(0, 0, &board), BI_OK);
        ASSERT_EQ(BiBufferAllocCam(board, &array, 16), BI_OK);
        ASSERT_EQ(BiCircAqSetup(board, &array, 3, 4), BI_OK);
        ASSERT_EQ(BiCallBackAdd(board, &array, &Consumer::callback, &consumer), BI_OK);
    }
    // Undoes open in reverse, stopping first so that no frame is being written when the callback
    // and buffers go. The array is freed explicitly because a board close alone does not count as
    // a free.
    void close()
    {
        EXPECT_EQ(BiCirControl(board, &array, BI_CIR_STOP, BI_ASYNC), BI_OK);
        EXPECT_EQ(BiCallBackRemove(board, &array), BI_OK);
        EXPECT_EQ(BiCircCleanUp(board, &array), BI_OK);
        EXPECT_EQ(BiBufferFree(board, &array), BI_OK);
        EXPECT_EQ(BiBrdClose(board), BI_OK);
        board = nullptr;
    }
    // Returns once the n requested frames have been produced, lost ones included, so the counters
    // and entries can be checked straight afterwards.
    void frames(int n)
    {
        fgsim::requestFrames(0, n);
        ASSERT_TRUE(fgsim::waitFrames(0));
    }
    struct Outputs {
        // The start value 9 is neither 0 nor 1, so an output the call failed to write shows up in
        // the checks.
        uint32_t start = 9, stop = 9, abort = 9, pause = 9, cleanup = 9;
    };
    Outputs status()
    {
        Outputs o;
        EXPECT_EQ(BiControlStatusGet(board, &array, &o.start, &o.stop, &o.abort, &o.pause, &o.cleanup), BI_OK);
        return o;
    }

    Bd board = nullptr;
    BIBA array{};
    // The driver holds this object's address as user data; TearDown closes the board before the
    // member is destroyed.
    Consumer consumer;
};

TEST_F(Circle, FramesFillBuffersInTurnWithRisingSequence)
{
    EXPECT_EQ(array.NumBuffers, 16u);
    EXPECT_EQ(array.BufferSize, 32u * 4u);
    ASSERT_EQ(BiCirControl(board, &array, BI_CIR_START, BI_ASYNC), BI_OK);
    frames(20);
    ASSERT_EQ(consumer.entries.size(), 20u);
    for (uint32_t i = 0; i < 20; ++i) {
        const BiCirHandle& e = consumer.entries[i];
        // Buffers wrap after 16: frame 15 lands in buffer 15, frame 16 in buffer 0 and frame 19 in
        // buffer 3.
        EXPECT_EQ(e.BufferNumber, i % 16);
        EXPECT_EQ(e.pBufData, array.FrameBuf[i % 16]);
        // Compared with the first entry rather than with a fixed number, because the sequence is
        // not restarted by an open.
        EXPECT_EQ(e.FrameCount, consumer.entries[0].FrameCount + i);
        EXPECT_EQ(consumer.stamps[i].sequence, e.FrameCount);
        EXPECT_EQ(consumer.stamps[i].producedNs, e.TimeStamp);
        EXPECT_EQ(e.ArrayId, array.Id);
        if (i > 0) {
            EXPECT_GE(e.TimeStamp, consumer.entries[i - 1].TimeStamp);
        }
    }
    fgsim::Counters c = fgsim::counters(0);
    EXPECT_EQ(c.produced, 20u);
    EXPECT_EQ(c.delivered, 20u);
    EXPECT_EQ(c.lost, 0u);
    EXPECT_EQ(c.outstanding, 0u);
}

TEST_F(Circle, ConsumerHoldingEveryBufferLosesTheNextFrame)
{
    consumer.giveBack = false;
    ASSERT_EQ(BiCirControl(board, &array, BI_CIR_START, BI_ASYNC), BI_OK);
    // Sixteen frames fill the buffers, none of which comes back, so the seventeenth is produced
    // but has nowhere to go.
    frames(17);
    fgsim::Counters c = fgsim::counters(0);
    EXPECT_EQ(c.produced, 17u);
    EXPECT_EQ(c.delivered, 16u);
    EXPECT_EQ(c.lost, 1u);
    EXPECT_EQ(c.outstanding, 16u);

    // One buffer back: the next frame goes into it, and its sequence shows the gap.
    ASSERT_EQ(BiCirStatusSet(board, &array, consumer.entries[5], 0), BI_OK);
    EXPECT_EQ(BiCirStatusSet(board, &array, consumer.entries[5], 0), BI_WARN_ALREADY);
    frames(1);
    ASSERT_EQ(consumer.entries.size(), 17u);
    EXPECT_EQ(consumer.entries[16].BufferNumber, 5u);
    // If entry 15 has sequence s, the lost frame took s + 1, so the next delivered one carries s +
    // 2. Buffer 5 is used because it is the only free one.
    EXPECT_EQ(consumer.entries[16].FrameCount, consumer.entries[15].FrameCount + 2);
    EXPECT_EQ(fgsim::counters(0).outstanding, 16u);
}

TEST_F(Circle, PauseHoldsFramesBackUntilResume)
{
    ASSERT_EQ(BiCirControl(board, &array, BI_CIR_START, BI_ASYNC), BI_OK);
    frames(2);
    ASSERT_EQ(BiCirControl(board, &array, BI_CIR_PAUSE, BI_ASYNC), BI_OK);
    EXPECT_EQ(status().pause, 1u);
    // The request stays pending during the pause, so the short wait must time out. After the
    // resume the same two frames arrive without a new request.
    fgsim::requestFrames(0, 2);
    EXPECT_FALSE(fgsim::waitFrames(0, std::chrono::milliseconds(50)));
    EXPECT_EQ(fgsim::counters(0).produced, 2u);

    // Commands out of turn are refused or harmless, never a hidden restart.
    EXPECT_EQ(BiCirControl(board, &array, BI_CIR_PAUSE, BI_ASYNC), BI_WARN_ALREADY);
    EXPECT_EQ(BiCirControl(board, &array, BI_CIR_START, BI_ASYNC), BI_ERROR_STATE);
    EXPECT_EQ(BiCirControl(board, &array, BI_CIR_RESUME, BI_ASYNC), BI_OK);
    EXPECT_EQ(BiCirControl(board, &array, BI_CIR_RESUME, BI_ASYNC), BI_WARN_ALREADY);
    ASSERT_TRUE(fgsim::waitFrames(0));
    ASSERT_EQ(consumer.entries.size(), 4u);
    // The pause uses up no sequence numbers: four frames in all, so the last is the first plus 3.
    EXPECT_EQ(consumer.entries[3].FrameCount, consumer.entries[0].FrameCount + 3);
    Outputs o = status();
    EXPECT_EQ(o.start, 1u);
    EXPECT_EQ(o.pause, 0u);
}

TEST_F(Circle, EndedOutsideShowsInTheThirdOutputOnly)
{
    ASSERT_EQ(BiCirControl(board, &array, BI_CIR_START, BI_ASYNC), BI_OK);
    Outputs running = status();
    EXPECT_EQ(running.start, 1u);
    EXPECT_EQ(running.abort, 0u);
    // Ends the acquisition without a command from its owner, which is why abort and not stop is
    // reported.
    fgsim::endAcquisitionOutside(0);
    Outputs ended = status();
    EXPECT_EQ(ended.start, 0u);
    EXPECT_EQ(ended.stop, 0u);
    EXPECT_EQ(ended.abort, 1u);
    EXPECT_EQ(ended.cleanup, 0u);
    fgsim::requestFrames(0, 1);
    EXPECT_FALSE(fgsim::waitFrames(0, std::chrono::milliseconds(50)));
    // The owner's own end after that has nothing left to do: a warning, not a failure.
    EXPECT_EQ(BiCirControl(board, &array, BI_CIR_STOP, BI_ASYNC), BI_WARN_ALREADY);
    ASSERT_EQ(BiCircCleanUp(board, &array), BI_OK);
    EXPECT_EQ(status().cleanup, 1u);
}

TEST_F(Circle, OwnEndSetsTheStopOutputAndASetUpClearsIt)
{
    ASSERT_EQ(BiCirControl(board, &array, BI_CIR_START, BI_ASYNC), BI_OK);
    ASSERT_EQ(BiCirControl(board, &array, BI_CIR_STOP, BI_ASYNC), BI_OK);
    Outputs o = status();
    EXPECT_EQ(o.stop, 1u);
    EXPECT_EQ(o.abort, 0u);
    ASSERT_EQ(BiCircAqSetup(board, &array, 3, 4), BI_OK);
    EXPECT_EQ(status().stop, 0u);
    // The new set-up makes a start valid again after the stop.
    EXPECT_EQ(BiCirControl(board, &array, BI_CIR_START, BI_ASYNC), BI_OK);
}

TEST_F(Circle, SequenceRisesAcrossCloseAndReopen)
{
    ASSERT_EQ(BiCirControl(board, &array, BI_CIR_START, BI_ASYNC), BI_OK);
    frames(3);
    close();
    open();
    ASSERT_EQ(BiCirControl(board, &array, BI_CIR_START, BI_ASYNC), BI_OK);
    frames(1);
    ASSERT_EQ(consumer.entries.size(), 4u);
    EXPECT_EQ(consumer.entries[3].FrameCount, consumer.entries[2].FrameCount + 1);
    // Filling begins again at buffer 0 after the reopen, although the sequence runs on from the
    // frame before the close.
    EXPECT_EQ(consumer.entries[3].BufferNumber, 0u);
}

TEST_F(Circle, CloseWithBuffersHeldLeavesNoThreadAndNothingOutstanding)
{
    consumer.giveBack = false;
    ASSERT_EQ(BiCirControl(board, &array, BI_CIR_START, BI_ASYNC), BI_OK);
    frames(3);
    EXPECT_EQ(fgsim::acquisitionThreads(), 1);
    EXPECT_EQ(fgsim::counters(0).outstanding, 3u);
    // Closes without stop, clean-up or free, while three buffers are still held; the close itself
    // must end the thread and drop the outstanding count to 0.
    ASSERT_EQ(BiBrdClose(board), BI_OK);
    EXPECT_EQ(fgsim::acquisitionThreads(), 0);
    EXPECT_EQ(fgsim::openBoardHandles(), 0);
    EXPECT_EQ(fgsim::counters(0).outstanding, 0u);
    // A late hand-back meets a closed board and is refused by its handle.
    EXPECT_EQ(BiCirStatusSet(board, &array, consumer.entries[0], 0), BI_ERROR_BAD_HANDLE);
    board = nullptr;
}

TEST_F(Circle, BufferArraysAreCountedSoAFreeSkippedBeforeTheCloseShows)
{
    auto arrays = [](int number) {
        const fgsim::Counters c = fgsim::counters(number);
        return std::make_pair(c.arraysAllocated, c.arraysFreed);
    };
    using Pair = std::pair<uint64_t, uint64_t>;
    EXPECT_EQ(arrays(0), Pair(1, 0));
    // Calls that fail neither allocate nor free.
    BIBA second{};
    // The refused allocation prints a line to stderr; capturing it keeps it out of the test
    // output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(BiBufferAllocCam(board, &second, 4), BI_ERROR_STATE);
    testing::internal::GetCapturedStderr();
    // The fault replaces the free, so the array is still allocated and close can free it properly
    // afterwards, giving one allocation and one free.
    fgsim::injectFault("BiBufferFree", BI_ERROR_STATE);
    EXPECT_EQ(BiBufferFree(board, &array), BI_ERROR_STATE);
    EXPECT_EQ(arrays(0), Pair(1, 0));
    close();
    EXPECT_EQ(arrays(0), Pair(1, 1));

    // A close that takes the array with the board is no free.
    open();
    ASSERT_EQ(BiBrdClose(board), BI_OK);
    board = nullptr;
    // The second open raises the allocations to 2, while the frees stay at 1.
    EXPECT_EQ(arrays(0), Pair(2, 1));

    // Per board number.
    Bd other = nullptr;
    BIBA otherArray{};
    ASSERT_EQ(BiBrdOpen(0, 1, &other), BI_OK);
    ASSERT_EQ(BiBufferAllocCam(other, &otherArray, 2), BI_OK);
    ASSERT_EQ(BiBufferFree(other, &otherArray), BI_OK);
    ASSERT_EQ(BiBrdClose(other), BI_OK);
    EXPECT_EQ(arrays(1), Pair(1, 1));
    EXPECT_EQ(arrays(0), Pair(2, 1));
    fgsim::reset();
    EXPECT_EQ(arrays(0), Pair(0, 0));
}

TEST_F(Circle, RatePacingDeliversWithoutARequest)
{
    // Replaces manual pacing on the open board, so the test waits on the consumer's entries
    // instead of on requested frames.
    ASSERT_TRUE(fgsim::configure("fps=1000"));
    ASSERT_EQ(BiCirControl(board, &array, BI_CIR_START, BI_ASYNC), BI_OK);
    EXPECT_TRUE(consumer.waitFor(5));
    EXPECT_EQ(BiCirControl(board, &array, BI_CIR_PAUSE, BI_ASYNC), BI_OK);
}

}  // namespace
