// The host library's arithmetic: what it reads from frame stamps (through the simulator seam, fgsim's
// decoder), how it counts gaps, its latency percentiles and the escapes of serial texts.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

#include "escapes.h"
#include "framestamp.h"
#include "framestats.h"

namespace {

std::vector<unsigned char> stamped(uint32_t sequence, uint64_t ns)
{
    std::vector<unsigned char> bytes(32, 0x80);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(sequence >> (8 * i));
    for (int i = 0; i < 8; ++i)
        bytes[4 + i] = static_cast<unsigned char>(ns >> (8 * i));
    return bytes;
}

// The one decoder of the driver's stamp, as every host here reads it.
TEST(VxcamStats, StampIsReadLittleEndianAndNeverFromTestPatterns)
{
    const auto frame = stamped(0x01020304u, 0x1122334455667788ull);
    vxhost::FrameStamp stamp;
    ASSERT_TRUE(vxhost::readStamp(frame.data(), frame.size(), &stamp));
    EXPECT_EQ(stamp.sequence, 0x01020304u);
    EXPECT_EQ(stamp.producedNs, 0x1122334455667788ull);

    for (unsigned char first : {0, 1}) {
        std::vector<unsigned char> pattern(64);
        for (size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = static_cast<unsigned char>(first + i);
        EXPECT_FALSE(vxhost::readStamp(pattern.data(), pattern.size(), &stamp)) << "pattern from " << int(first);
    }
    EXPECT_FALSE(vxhost::readStamp(frame.data(), 11, &stamp)) << "too short for a stamp";
}

TEST(VxcamStats, SequenceTrackerCountsMissingAndLateFrames)
{
    struct Case {
        std::vector<uint32_t> sequence;
        uint64_t missing;
        uint64_t outOfOrder;
    };
    const Case cases[] = {
        {{7, 8, 9, 10}, 0, 0},       // starts anywhere
        {{1, 2, 5, 6}, 2, 0},        // 3 and 4 never came
        {{1, 3, 2, 4}, 1, 1},        // 2 came late: counted missing, then late
        {{5, 5, 6}, 0, 1},           // a repeat is late too
    };
    for (const Case& c : cases) {
        vxhost::SequenceTracker tracker;
        for (uint32_t s : c.sequence)
            tracker.add(s);
        EXPECT_EQ(tracker.missing(), c.missing) << "case starting " << c.sequence.front();
        EXPECT_EQ(tracker.outOfOrder(), c.outOfOrder) << "case starting " << c.sequence.front();
    }
}

TEST(VxcamStats, LatencyPercentilesStayWithinOneStep)
{
    vxhost::LatencyHistogram histogram;
    EXPECT_EQ(histogram.percentile(0.5), 0u);
    for (uint64_t us = 1; us <= 1000; ++us)
        histogram.add(us * 1000);
    histogram.add(5);  // tiny values are kept exactly
    EXPECT_NEAR(double(histogram.percentile(0.50)), 500e3, 500e3 / 16);
    EXPECT_NEAR(double(histogram.percentile(0.99)), 990e3, 990e3 / 16);
    EXPECT_EQ(histogram.percentile(0.0001), 5u);
}

TEST(VxcamStats, SerialEscapesTurnIntoBytesAndBack)
{
    struct Case {
        const char* typed;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"S=2\\r", QByteArray("S=2\r")},
        {"a\\x41\\x7e\\\\b", QByteArray("aA~\\b")},
        {"M=1\\n\\t", QByteArray("M=1\n\t")},
    };
    for (const Case& c : cases) {
        QByteArray bytes;
        QString error;
        ASSERT_TRUE(vxhost::unescape(QString::fromLatin1(c.typed), &bytes, &error)) << c.typed;
        EXPECT_EQ(bytes, c.bytes) << c.typed;
    }
    QByteArray bytes;
    QString error;
    // A typo is an error, not a backslash sent to the camera.
    for (const char* bad : {"bad \\xZZ", "keep \\q", "trailing \\"}) {
        error.clear();
        EXPECT_FALSE(vxhost::unescape(QString::fromLatin1(bad), &bytes, &error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
    EXPECT_EQ(vxhost::escape(QByteArray("OK\r\x01")), QStringLiteral("OK\\r\\x01"));
}

}  // namespace
