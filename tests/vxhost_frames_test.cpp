// Frame counting as every host does it: rate and bytes from all frames, gaps
// and latency from the stamped ones, and "not measured" (never 0) for what a
// frame without a stamp cannot tell.
#include <gtest/gtest.h>

#include "framecount.h"

namespace {

constexpr int64_t kMs = 1000000;

TEST(VxhostFrames, StampedFramesGiveRateGapsAndLatency)
{
    vxhost::FrameCounter counter;
    // Frames 10, 11 and 14 arrive 2 ms after they were made, 100 ms apart: 12 and 13 never came.
    const uint32_t sequences[] = {10, 11, 14};
    for (int i = 0; i < 3; ++i) {
        const vxhost::FrameStamp stamp{sequences[i], uint64_t(i * 100 * kMs)};
        counter.count(1000, i * 100 * kMs + 2 * kMs, &stamp);
    }
    const vxhost::FrameTotals totals = counter.totals();
    EXPECT_EQ(totals.frames, 3u);
    EXPECT_EQ(totals.bytes, 3000u);
    EXPECT_EQ(totals.stamped, 3u);
    EXPECT_EQ(totals.missing, 2u);
    EXPECT_EQ(vxhost::rateText(totals), QStringLiteral("10.0 frames/s (first to last frame in 0.20 s)"));
    EXPECT_EQ(vxhost::throughputText(totals), QStringLiteral("0.0 MB/s"));
    EXPECT_EQ(vxhost::gapsText(totals), QStringLiteral("2 missing, 0 out of order"));
    EXPECT_NEAR(double(totals.latencyP50Ns), 2.0 * kMs, 0.07 * 2 * kMs) << "to the histogram's step";
    EXPECT_EQ(vxhost::latencyText(totals),
              QStringLiteral("p50 %1, p99 %1 (production to IOnNewFrame, 3 stamped frames)")
                  .arg(vxhost::millisecondsText(totals.latencyP50Ns)));
}

TEST(VxhostFrames, FramesWithoutAStampCountButGapsAndLatencyAreNotMeasured)
{
    vxhost::FrameCounter counter;
    for (int i = 0; i < 5; ++i)
        counter.count(2000000, i * 10 * kMs, nullptr);
    const vxhost::FrameTotals totals = counter.totals();
    EXPECT_EQ(totals.frames, 5u);
    EXPECT_EQ(totals.stamped, 0u);
    EXPECT_EQ(vxhost::rateText(totals), QStringLiteral("100.0 frames/s (first to last frame in 0.04 s)"));
    EXPECT_EQ(vxhost::throughputText(totals), QStringLiteral("200.0 MB/s"));
    EXPECT_EQ(vxhost::gapsText(totals), QStringLiteral("not measured (the frame carries no stamp)"));
    EXPECT_EQ(vxhost::latencyText(totals), QStringLiteral("not measured (the frame carries no stamp)"));

    vxhost::FrameCounter one;
    one.count(10, 0, nullptr);
    EXPECT_EQ(vxhost::rateText(one.totals()), QStringLiteral("n/a (fewer than two frames)"));
    EXPECT_EQ(vxhost::throughputText(one.totals()), QStringLiteral("n/a"));
}

}  // namespace
