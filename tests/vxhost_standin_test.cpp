// The host library on the vendor's platform, where the simulator seam is its
// stand-in: simulator settings are refused with the reason, no frame carries a
// stamp (gaps and latency "not measured", never 0), and no lost frame is
// counted. Built only there (vendor_suites.cmake).
#include <gtest/gtest.h>

#include <vector>

#include "boards.h"
#include "driversetup.h"
#include "exitcode.h"
#include "framecount.h"
#include "sim/simulator.h"

namespace {

TEST(VxhostStandIn, SimulatorSettingsAreRefusedWithTheReasonAndNothingElseIs)
{
    EXPECT_FALSE(vxhost::sim::present());
    QString error;
    EXPECT_EQ(vxhost::prepareDriver(QString(), &error), vxhost::ExitOk) << "no settings, nothing to refuse";
    EXPECT_EQ(vxhost::prepareDriver(QStringLiteral("fps=10"), &error), vxhost::ExitUsage);
    EXPECT_TRUE(error.startsWith(QStringLiteral("--sim: this build drives the vendor's frame grabber driver")))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("VXCAM_PLATFORM=vendor"))) << error.toStdString();
}

TEST(VxhostStandIn, NoStampIsReadAndNoLostFrameCountedSoNeitherIsShownAsZero)
{
    // What the simulated camera would have stamped: sequence 7, made at 1 s.
    std::vector<unsigned char> frame(64, 0x80);
    frame[0] = 7;
    frame[8] = 0x3b;
    vxhost::FrameStamp stamp;
    EXPECT_FALSE(vxhost::readStamp(frame.data(), frame.size(), &stamp));
    uint64_t lost = 0;
    EXPECT_FALSE(vxhost::boardLostFrames(0, &lost));

    vxhost::FrameCounter counter;
    counter.count(frame.size(), 0, nullptr);
    counter.count(frame.size(), 1000000, nullptr);
    EXPECT_EQ(vxhost::latencyText(counter.totals()), QStringLiteral("not measured (the frame carries no stamp)"));
    EXPECT_EQ(vxhost::gapsText(counter.totals()), QStringLiteral("not measured (the frame carries no stamp)"));
}

}  // namespace
