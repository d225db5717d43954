// The picture the view makes of a frame: the levels for deep samples, the
// histogram with the levels' marks, the raw value under the cursor.
#include <QtTest>

#include <cmath>

#include "histogramview.h"
#include "picture.h"

using vxrecord::Frame;
using vxrecord::Levels;
using vxview::Picture;

namespace {

// A frame of `bits`-bit samples, little-endian, from `samples` (row by row).
Frame frameOf(int width, int height, int bits, const std::vector<uint32_t>& samples)
{
    Frame frame;
    frame.info.width = width;
    frame.info.height = height;
    frame.info.bitsPerPixel = bits;
    const int bytes = (bits + 7) / 8;
    for (uint32_t v : samples)
        for (int b = 0; b < bytes; ++b)
            frame.bytes.push_back(static_cast<unsigned char>(v >> (8 * b)));
    return frame;
}

Levels levelsOf(const QString& text)
{
    Levels levels;
    QString error;
    if (text != QLatin1String("default") && !Levels::parse(text, &levels, &error))
        qFatal("bad levels in the table: %s", qPrintable(error));
    return levels;
}

uint8_t greyAt(const Picture& picture, int x)
{
    return picture.image.constScanLine(0)[x];
}

}  // namespace

class VxviewPicture : public QObject
{
    Q_OBJECT
private slots:
    void deepSamplesMapThroughTheLevelsAsVxcamDocuments_data();
    void deepSamplesMapThroughTheLevelsAsVxcamDocuments();
    void testPatternHistogramHasEveryByteValueEqually();
    void deepHistogramBinsHoldTheirValueRangeAndMarksStandAtTheLevels();
    void stampBytesStayOutOfHistogramAndAutoLevels();
    void rawValueUnderCursorReadsLittleEndianSamplesAndRefusesOutside();
    void shortFrameGivesNoPictureInsteadOfReadingPastItsEnd();
    void deepHistogramSpansTheDataAndTheLevelsNotTheWholeRange_data();
    void deepHistogramSpansTheDataAndTheLevelsNotTheWholeRange();
    void histogramLabelsNeverOverlap();
    void regionStatisticsOfTheRawSamples();
};

// A row of five samples; the greys they get.
void VxviewPicture::deepSamplesMapThroughTheLevelsAsVxcamDocuments_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("levels");
    QTest::addColumn<QVector<uint>>("samples");
    QTest::addColumn<QVector<uint>>("greys");
    QTest::addColumn<QString>("applied");
    // full: 0 .. 2^bits - 1 onto 0 .. 255.
    QTest::newRow("12-bit full") << 12 << "full" << QVector<uint>{0, 100, 2048, 4000, 4095}
                                 << QVector<uint>{0, 6, 128, 249, 255} << "full";
    QTest::newRow("16-bit full") << 16 << "full" << QVector<uint>{0, 257, 32768, 65280, 65535}
                                 << QVector<uint>{0, 1, 128, 254, 255} << "full";
    // auto: the frame's own lowest to highest.
    QTest::newRow("12-bit auto") << 12 << "auto" << QVector<uint>{100, 200, 420, 600, 740}
                                 << QVector<uint>{0, 40, 128, 199, 255} << "auto 100..740";
    QTest::newRow("16-bit auto") << 16 << "auto" << QVector<uint>{1000, 1000, 33000, 65000, 65000}
                                 << QVector<uint>{0, 0, 128, 255, 255} << "auto 1000..65000";
    // default: auto for deeper samples than 8 bits.
    QTest::newRow("12-bit default is auto") << 12 << "default" << QVector<uint>{100, 200, 420, 600, 740}
                                            << QVector<uint>{0, 40, 128, 199, 255} << "auto 100..740";
    // MIN:MAX: those samples onto the range, the rest clipped.
    QTest::newRow("12-bit range clips") << 12 << "1000:2000" << QVector<uint>{0, 1000, 1500, 2000, 4095}
                                        << QVector<uint>{0, 0, 128, 255, 255} << "1000:2000";
    QTest::newRow("16-bit range clips") << 16 << "256:768" << QVector<uint>{255, 256, 512, 767, 60000}
                                        << QVector<uint>{0, 0, 128, 255, 255} << "256:768";
    // One value throughout: nothing to stretch, shown as full.
    QTest::newRow("12-bit auto one value") << 12 << "auto" << QVector<uint>{2048, 2048, 2048, 2048, 2048}
                                           << QVector<uint>{128, 128, 128, 128, 128}
                                           << "auto (one value, 2048: full)";
    // Bits above the depth are not light.
    QTest::newRow("12-bit high bits masked") << 12 << "full" << QVector<uint>{0xf000, 0xffff, 0, 0, 0}
                                             << QVector<uint>{0, 255, 0, 0, 0} << "full";
}

void VxviewPicture::deepSamplesMapThroughTheLevelsAsVxcamDocuments()
{
    QFETCH(int, bits);
    QFETCH(QString, levels);
    QFETCH(QVector<uint>, samples);
    QFETCH(QVector<uint>, greys);
    QFETCH(QString, applied);
    const Frame frame = frameOf(samples.size(), 1, bits, std::vector<uint32_t>(samples.begin(), samples.end()));
    const Picture picture = vxview::makePicture(frame, levelsOf(levels));
    QVERIFY(picture.valid());
    QCOMPARE(picture.image.format(), QImage::Format_Grayscale8);
    QCOMPARE(picture.levels, applied);
    for (int x = 0; x < samples.size(); ++x)
        QCOMPARE(uint(greyAt(picture, x)), greys[x]);
}

// The simulated camera's test pattern: byte i is i mod 256.
void VxviewPicture::testPatternHistogramHasEveryByteValueEqually()
{
    Frame frame;
    frame.info.width = 640;
    frame.info.height = 480;
    frame.info.bitsPerPixel = 8;
    frame.bytes.resize(640 * 480);
    for (size_t i = 0; i < frame.bytes.size(); ++i)
        frame.bytes[i] = static_cast<unsigned char>(i % 256);
    const Picture picture = vxview::makePicture(frame, Levels());
    QCOMPARE(picture.bins.size(), size_t(256));
    for (size_t v = 0; v < 256; ++v)
        QCOMPARE(picture.bins[v], uint64_t(640 * 480 / 256));
    // 8-bit samples are shown as they are.
    QCOMPARE(picture.levels, QStringLiteral("full"));
    QCOMPARE(uint(greyAt(picture, 200)), 200u);
}

void VxviewPicture::deepHistogramBinsHoldTheirValueRangeAndMarksStandAtTheLevels()
{
    // 12-bit: 256 bins of 16 values each.
    const Frame frame = frameOf(6, 1, 12, {0, 15, 16, 4080, 4095, 1024});
    const Picture picture = vxview::makePicture(frame, levelsOf(QStringLiteral("1024:3072")));
    QCOMPARE(picture.bins.size(), size_t(256));
    QCOMPARE(picture.bins[0], uint64_t(2));    // 0 and 15
    QCOMPARE(picture.bins[1], uint64_t(1));    // 16
    QCOMPARE(picture.bins[64], uint64_t(1));   // 1024
    QCOMPARE(picture.bins[255], uint64_t(2));  // 4080 and 4095
    QCOMPARE(vxview::binStart(64, 12), 1024u);
    vxview::HistogramView view;
    view.setPicture(picture);
    QCOMPARE(view.lowMark(), 1024.0 / 4095);
    QCOMPARE(view.highMark(), 3072.0 / 4095);
    // Below 8 bits a bin per value.
    QCOMPARE(vxview::binCount(4), 16);
    QCOMPARE(vxview::binOf(9, 4), 9);
}

void VxviewPicture::stampBytesStayOutOfHistogramAndAutoLevels()
{
    // 16-bit: the stamp's 12 bytes are the first six samples.
    std::vector<uint32_t> samples(16, 500);
    for (int i = 0; i < 6; ++i)
        samples[size_t(i)] = 60000;
    samples[10] = 700;
    Frame frame = frameOf(16, 1, 16, samples);
    frame.info.stamped = true;
    const Picture picture = vxview::makePicture(frame, Levels());
    QCOMPARE(picture.levels, QStringLiteral("auto 500..700"));
    uint64_t counted = 0;
    for (uint64_t n : picture.bins)
        counted += n;
    QCOMPARE(counted, uint64_t(10));
    QCOMPARE(picture.dataHigh, 700u);
    QVERIFY(picture.histHigh < 60000);
}

void VxviewPicture::rawValueUnderCursorReadsLittleEndianSamplesAndRefusesOutside()
{
    const Frame frame = frameOf(3, 2, 16, {1, 2, 3, 4, 0x1234, 6});
    uint32_t sample = 0;
    QVERIFY(vxview::sampleAt(frame, 1, 1, &sample));
    QCOMPARE(sample, 0x1234u);
    QVERIFY(vxview::sampleAt(frame, 2, 0, &sample));
    QCOMPARE(sample, 3u);
    QVERIFY(!vxview::sampleAt(frame, 3, 0, &sample));
    QVERIFY(!vxview::sampleAt(frame, 0, 2, &sample));
    QVERIFY(!vxview::sampleAt(frame, -1, 0, &sample));
}

void VxviewPicture::shortFrameGivesNoPictureInsteadOfReadingPastItsEnd()
{
    Frame frame = frameOf(4, 4, 16, std::vector<uint32_t>(15, 7));  // one sample short
    QVERIFY(!vxview::makePicture(frame, Levels()).valid());
    uint32_t sample = 0;
    QVERIFY(!vxview::sampleAt(frame, 0, 0, &sample));
    frame.info.bitsPerPixel = 0;
    QVERIFY(!vxview::makePicture(frame, Levels()).valid());
}

// 12-bit samples that fill a small part of their range (100..740, 16 % of it)
// spread over the histogram; levels beyond the data widen it to them.
void VxviewPicture::deepHistogramSpansTheDataAndTheLevelsNotTheWholeRange_data()
{
    QTest::addColumn<QString>("levels");
    QTest::addColumn<uint>("low");   // the range shown includes this ...
    QTest::addColumn<uint>("high");  // ... and this
    QTest::newRow("auto follows the data") << "default" << 100u << 740u;
    QTest::newRow("levels below the data") << "0:740" << 0u << 740u;
    QTest::newRow("levels above the data") << "100:4095" << 100u << 4095u;
}

void VxviewPicture::deepHistogramSpansTheDataAndTheLevelsNotTheWholeRange()
{
    QFETCH(QString, levels);
    QFETCH(uint, low);
    QFETCH(uint, high);
    std::vector<uint32_t> samples;
    for (uint32_t v = 100; v <= 740; v += 5)
        samples.push_back(v);
    const Picture picture = vxview::makePicture(frameOf(int(samples.size()), 1, 12, samples), levelsOf(levels));
    QVERIFY(picture.histLow <= low && picture.histHigh >= high);
    // A little room beyond the data and the levels, not the whole 0..4095.
    QVERIFY2(picture.histHigh - picture.histLow <= (high - low) * 12 / 10 + 2,
             qPrintable(QStringLiteral("%1..%2").arg(picture.histLow).arg(picture.histHigh)));
    // Every sample lands in a bin, and the data covers most of the bins.
    uint64_t counted = 0;
    int used = 0;
    for (uint64_t n : picture.bins) {
        counted += n;
        used += n != 0 ? 1 : 0;
    }
    QCOMPARE(counted, uint64_t(samples.size()));
    QCOMPARE(picture.bins[size_t(picture.binOf(100))] > 0, true);
    QCOMPARE(picture.bins[size_t(picture.binOf(740))] > 0, true);
    const double span = (740.0 - 100.0) / (picture.histHigh - picture.histLow);
    QVERIFY2(span > 0.8 || levels != QLatin1String("default"), qPrintable(QString::number(span)));
    vxview::HistogramView view;
    view.setPicture(picture);
    QVERIFY(view.lowMark() >= 0 && view.highMark() <= 1 && view.lowMark() < view.highMark());
}

// The two marks' values and the range's ends, at every width and for marks
// close together: no label lies on another, and each stays inside.
void VxviewPicture::histogramLabelsNeverOverlap()
{
    const std::pair<uint32_t, uint32_t> marks[] = {{100, 740}, {500, 505}, {4090, 4095}, {0, 1}, {65000, 65535}};
    for (const auto& mark : marks) {
        const Frame frame = frameOf(2, 1, 16, {mark.first, mark.second});
        const Picture picture = vxview::makePicture(frame, levelsOf(QStringLiteral("%1:%2").arg(mark.first).arg(mark.second)));
        for (int width : {48, 90, 160, 400, 1200}) {
            vxview::HistogramView view;
            view.resize(width, view.height());
            view.setPicture(picture);
            const QVector<vxview::HistogramView::Label> labels = view.labels();
            QVERIFY(labels.size() >= 2);
            QCOMPARE(labels[0].text, QString::number(mark.first));
            QCOMPARE(labels[1].text, QString::number(mark.second));
            for (int i = 0; i < labels.size(); ++i) {
                const QRectF& a = labels[i].rect;
                QVERIFY2(a.top() >= 0 && a.bottom() <= view.height() + 0.5,
                         qPrintable(QStringLiteral("%1 at %2 outside").arg(labels[i].text).arg(a.top())));
                for (int j = i + 1; j < labels.size(); ++j)
                    QVERIFY2(!a.intersects(labels[j].rect),
                             qPrintable(QStringLiteral("%1 and %2 overlap at width %3").arg(labels[i].text, labels[j].text).arg(width)));
            }
        }
    }
}

// The marked region's mean, standard deviation, lowest and highest raw
// sample, cut to the frame; the stamp stays out as it does of the histogram.
void VxviewPicture::regionStatisticsOfTheRawSamples()
{
    // 4x3 samples: 0 1 2 3 / 10 11 12 13 / 20 21 22 23.
    std::vector<uint32_t> samples;
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            samples.push_back(y * 10 + x);
    const Frame frame = frameOf(4, 3, 12, samples);
    vxview::RegionStats stats = vxview::regionStats(frame, QRect(1, 1, 2, 2));  // 11 12 / 21 22
    QCOMPARE(stats.samples, uint64_t(4));
    QCOMPARE(stats.mean, 16.5);
    QCOMPARE(stats.deviation, std::sqrt(25.25));
    QCOMPARE(stats.lowest, 11u);
    QCOMPARE(stats.highest, 22u);
    stats = vxview::regionStats(frame, QRect(2, 1, 10, 10));  // cut to 12 13 / 22 23
    QCOMPARE(stats.rect, QRect(2, 1, 2, 2));
    QCOMPARE(stats.mean, 17.5);
    QCOMPARE(vxview::regionStats(frame, QRect(5, 5, 2, 2)).samples, uint64_t(0));
    Frame stamped = frameOf(8, 1, 16, {60000, 60000, 60000, 60000, 60000, 60000, 7, 9});
    stamped.info.stamped = true;
    stats = vxview::regionStats(stamped, QRect(0, 0, 8, 1));
    QCOMPARE(stats.samples, uint64_t(2));
    QCOMPARE(stats.highest, 9u);
}

QTEST_MAIN(VxviewPicture)
#include "vxview_picture_test.moc"
