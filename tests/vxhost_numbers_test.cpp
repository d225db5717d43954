// The numbers a user types, read with their bounds, and said back in units
// that fit; the shortening of long texts in messages; the serial escapes'
// refusal of a NUL byte.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <cstdint>

#include "escapes.h"
#include "numbers.h"

namespace {

// Passes typed texts to the parsers and raw figures to the formatters, and compares values and
// wording exactly where a user would read them. The parsers share one shape: the bounds go in with
// the text, and a refusal fills a phrase saying what was expected instead of a value. The serial
// escapes are checked here for how they refuse: a short message for a long text, and no NUL byte.
TEST(VxhostNumbers, WholeNumbersAndNumbersAreTakenWithinTheirBoundsOnly)
{
    struct Case {
        const char* text;
        bool taken;
        uint64_t value;
    };
    // Both bounds belong to the range, so 1 and 1000 pass while 0 and 1001 fail. The last text is
    // larger than 64 bits can hold (about 1.8e19) and must be refused, not wrapped into the range.
    const Case wholes[] = {{"1", true, 1},     {"1000", true, 1000}, {"1001", false, 0}, {"0", false, 0},
                           {"-1", false, 0},   {"1.5", false, 0},    {"ten", false, 0},  {"", false, 0},
                           {"99999999999999999999", false, 0}};
    for (const Case& c : wholes) {
        uint64_t out = 0;
        QString expected;
        EXPECT_EQ(vxhost::parseWhole(QLatin1String(c.text), 1, 1000, &out, &expected), c.taken) << c.text;
        if (c.taken)
            EXPECT_EQ(out, c.value) << c.text;
        else
            EXPECT_EQ(expected, QStringLiteral("a whole number from 1 to 1000")) << c.text;
    }
    // nan needs its own row because it compares false with both bounds, so a plain below-or-above
    // test would let it through. 1e9 lies above the upper bound whether or not exponents are read.
    const char* refusedNumbers[] = {"inf", "-inf", "nan", "1e9", "0", "2000001", "x"};
    for (const char* text : refusedNumbers) {
        double out = 0;
        QString expected;
        EXPECT_FALSE(vxhost::parseNumber(QLatin1String(text), 0.001, 2000000, &out, &expected)) << text;
        EXPECT_EQ(expected, QStringLiteral("a number from 0.001 to 2000000")) << text;
    }
    double out = 0;
    QString expected;
    EXPECT_TRUE(vxhost::parseNumber(QStringLiteral("2.5"), 0.001, 2000000, &out, &expected));
    // 2.5 is exact in binary, so plain equality holds.
    EXPECT_EQ(out, 2.5);
}

TEST(VxhostNumbers, SizesTakeTheirUnitAndAreSaidBackInThree)
{
    struct Case {
        const char* text;
        bool taken;
        uint64_t bytes;
    };
    // M, G and k are powers of 1000, and only MiB counts in 1024s: 1024 * 1024 = 1048576. 5T is a
    // well-formed size but exceeds the limit of 4000000000000 passed below; 1X has no known unit.
    const Case cases[] = {{"500M", true, 500000000},         {"2G", true, 2000000000},       {"1.5GB", true, 1500000000},
                          {"64k", true, 64000},              {"1MiB", true, 1048576},        {"4096", true, 4096},
                          {"2 G", true, 2000000000},         {"5T", false, 0},               {"-1M", false, 0},
                          {"lots", false, 0},                {"1X", false, 0}};
    for (const Case& c : cases) {
        uint64_t out = 0;
        QString expected;
        EXPECT_EQ(vxhost::parseSize(QLatin1String(c.text), 0, 4000000000000ull, &out, &expected), c.taken) << c.text;
        if (c.taken)
            EXPECT_EQ(out, c.bytes) << c.text;
        else
            EXPECT_TRUE(expected.startsWith(QStringLiteral("a size from 0 bytes to 4.00 TB"))) << expected.toStdString();
    }
    EXPECT_EQ(vxhost::bytesText(512), QStringLiteral("512 bytes"));
    // Three figures are kept whatever the size: 20.8896 becomes 20.9, and a round million keeps
    // its zeros as 1.00.
    EXPECT_EQ(vxhost::bytesText(20889600), QStringLiteral("20.9 MB"));
    EXPECT_EQ(vxhost::bytesText(81200000000ull), QStringLiteral("81.2 GB"));
    EXPECT_EQ(vxhost::bytesText(1000000), QStringLiteral("1.00 MB"));
}

// A fast path never reads "0.000 ms": the unit follows the figure.
TEST(VxhostNumbers, DurationsTakeTheUnitThatFits)
{
    // Microseconds and seconds keep three figures (12345 ns is 12.3), but milliseconds keep three
    // decimals, hence 1.343.
    EXPECT_EQ(vxhost::durationText(850), QStringLiteral("850 ns"));
    EXPECT_EQ(vxhost::durationText(1843), QStringLiteral("1.84 \u00b5s"));
    EXPECT_EQ(vxhost::durationText(12345), QStringLiteral("12.3 \u00b5s"));
    EXPECT_EQ(vxhost::durationText(1343000), QStringLiteral("1.343 ms"));
    EXPECT_EQ(vxhost::durationText(2500000000ull), QStringLiteral("2.50 s"));
}

TEST(VxhostNumbers, LongTextsAreShortenedWithTheirLength)
{
    EXPECT_EQ(vxhost::shortened(QStringLiteral("S=1")), QStringLiteral("S=1"));
    const QString longText(5000, QLatin1Char('x'));
    // The first 60 characters stay, and the length given is that of the whole text.
    EXPECT_EQ(vxhost::shortened(longText), QString(60, QLatin1Char('x')) + QStringLiteral("... (5000 characters)"));
    QByteArray bytes;
    QString error;
    // The bad escape sits at the very end, after 5000 good characters, so the message must not
    // quote the text in full.
    EXPECT_FALSE(vxhost::unescape(longText + QStringLiteral("\\q"), &bytes, &error));
    EXPECT_LT(error.size(), 160) << error.toStdString();
}

// The serial text ends at its first NUL, so a NUL byte is refused, whichever way it is typed.
TEST(VxhostNumbers, NulBytesAreRefusedByTheEscapes)
{
    // In the text itself these are \0, \x00 and the one-digit \x0; all must give the same reason.
    for (const char* text : {"S\\0", "S\\x00", "\\x0"}) {
        QByteArray bytes;
        QString error;
        EXPECT_FALSE(vxhost::unescape(QLatin1String(text), &bytes, &error)) << text;
        EXPECT_TRUE(error.contains(QStringLiteral("NUL byte"))) << error.toStdString();
    }
    QByteArray bytes;
    QString error;
    // A hex escape with a value other than zero still passes, so it is the byte that is refused
    // and not the notation.
    EXPECT_TRUE(vxhost::unescape(QStringLiteral("S=1\\r\\x41"), &bytes, &error)) << error.toStdString();
    EXPECT_EQ(bytes, QByteArray("S=1\rA"));
}

}  // namespace
