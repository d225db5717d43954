// The frame path into the view (CameraFeed): a copy only when the display
// asked, the newest frame after the request, buffers reused, the counters
// from the stamps, and frames handed to a recorder only while one is set.
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <set>

#include "feed.h"
#include "fgsim/control.h"

using vxview::CameraFeed;

namespace {

// A frame is 32 x 4 = 128 bytes at 8 bits. A row is longer than the 12 stamp bytes, so the stamp
// stays inside the first row and the last byte of a frame is always a pixel.
constexpr int kWidth = 32;
constexpr int kHeight = 4;

// The stamps have to come from the clock the feed measures arrival with, or the latency checked
// below would mean nothing. A steady clock also cannot jump during a test.
uint64_t steadyNs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch()).count());
}

// A normal frame as the simulated camera makes it: the stamp in its first 12
// bytes, then pixels.
std::vector<unsigned char> stamped(uint32_t sequence, uint64_t producedNs, unsigned char fill = 0x80)
{
    // The fill is visible from byte 12 on; the stamp overwrites what lies before it.
    std::vector<unsigned char> frame(kWidth * kHeight, fill);
    // Lowest byte first: sequence 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        frame[size_t(i)] = static_cast<unsigned char>(sequence >> (8 * i));
    for (int i = 0; i < 8; ++i)
        frame[size_t(4 + i)] = static_cast<unsigned char>(producedNs >> (8 * i));
    return frame;
}

// The last argument is the bits per pixel. At 8 bits the byte count is width times height, which
// is the size stamped() builds.
void give(CameraFeed& feed, const std::vector<unsigned char>& frame)
{
    feed.frame(frame.data(), frame.size(), kWidth, kHeight, 8);
}

// Stamped with the present time, so such a frame arrives with almost no latency.
void giveSequence(CameraFeed& feed, uint32_t sequence)
{
    give(feed, stamped(sequence, steadyNs()));
}

}  // namespace

class VxviewFeed : public QObject
{
    Q_OBJECT
private slots:
    void frameIsCopiedOnlyWhenTheDisplayAsked();
    void copyIsTheFirstFrameAfterTheRequestNotAnOlderOne();
    void copiesReuseTwoBuffersInsteadOfAllocatingPerFrame();
    void gapsAndLateFramesComeFromTheStampsSequence_data();
    void gapsAndLateFramesComeFromTheStampsSequence();
    void sampleCountsTheSecondAndLatencyFromTheStamp();
    void aboveFiftyThousandFramesASecondLatencyIsThinnedAtOnceThenTimedOnAnOddStride();
    void recorderGetsFramesOnlyWhileSetAndCountsThemFromOne();
};

void VxviewFeed::frameIsCopiedOnlyWhenTheDisplayAsked()
{
    CameraFeed feed;
    vxrecord::Frame shown;
    for (uint32_t s = 1; s <= 10; ++s)
        giveSequence(feed, s);
    // Ten frames went by with no request, so there is nothing to take, though all ten were
    // counted.
    QVERIFY(!feed.takeFrame(&shown));
    QCOMPARE(feed.totals().copies, uint64_t(0));
    QCOMPARE(feed.totals().frames, uint64_t(10));
    feed.requestFrame();
    // Frame 11 uses up the request; frame 12 finds none pending, so the copy count stays at 1.
    giveSequence(feed, 11);
    giveSequence(feed, 12);
    QCOMPARE(feed.totals().copies, uint64_t(1));
    QVERIFY(feed.takeFrame(&shown));
    QVERIFY(!feed.takeFrame(&shown));  // one request, one frame
}

void VxviewFeed::copyIsTheFirstFrameAfterTheRequestNotAnOlderOne()
{
    CameraFeed feed;
    vxrecord::Frame shown;
    giveSequence(feed, 1);
    feed.requestFrame();
    feed.requestFrame();  // asked twice: still one copy
    // The fill 0x42 differs from the 0x80 of the frames around it, so the last byte proves that
    // the pixels come from the same frame as sequence 2.
    give(feed, stamped(2, steadyNs(), 0x42));
    giveSequence(feed, 3);
    QVERIFY(feed.takeFrame(&shown));
    QCOMPARE(shown.info.sequence, 2u);
    QVERIFY(shown.info.stamped);
    QCOMPARE(shown.info.width, kWidth);
    QCOMPARE(shown.info.height, kHeight);
    QCOMPARE(shown.info.bitsPerPixel, 8);
    QCOMPARE(shown.bytes.size(), size_t(kWidth * kHeight));
    QCOMPARE(int(shown.bytes.back()), 0x42);
}

void VxviewFeed::copiesReuseTwoBuffersInsteadOfAllocatingPerFrame()
{
    // The same Frame is passed in on every round, so its storage can be traded for the feed's. The
    // set collects the addresses seen: 50 frames must show exactly two.
    CameraFeed feed;
    vxrecord::Frame shown;
    std::set<const unsigned char*> buffers;
    for (uint32_t s = 1; s <= 50; ++s) {
        feed.requestFrame();
        giveSequence(feed, s);
        QVERIFY(feed.takeFrame(&shown));
        QCOMPARE(shown.info.sequence, s);
        buffers.insert(shown.bytes.data());
    }
    QCOMPARE(buffers.size(), size_t(2));
}

void VxviewFeed::gapsAndLateFramesComeFromTheStampsSequence_data()
{
    // Gaps count the missing numbers, not the holes: 1, 3, 4, 8 lacks 2, 5, 6 and 7, so 4. A late
    // frame does not take its gap back, and it does not become the new reference: after 1, 2, 4, 3
    // the 5 follows the 4 without another gap. A first number of 7 is no gap either.
    QTest::addColumn<QVector<uint>>("sequences");
    QTest::addColumn<int>("gaps");
    QTest::addColumn<int>("late");
    QTest::newRow("in order") << QVector<uint>{7, 8, 9, 10} << 0 << 0;
    QTest::newRow("two missing") << QVector<uint>{1, 2, 5, 6} << 2 << 0;
    QTest::newRow("two holes") << QVector<uint>{1, 3, 4, 8} << 4 << 0;
    QTest::newRow("one late") << QVector<uint>{1, 2, 4, 3, 5} << 1 << 1;
}

void VxviewFeed::gapsAndLateFramesComeFromTheStampsSequence()
{
    QFETCH(QVector<uint>, sequences);
    QFETCH(int, gaps);
    QFETCH(int, late);
    CameraFeed feed;
    // A test pattern carries no stamp: it neither counts nor breaks the sequence.
    std::vector<unsigned char> pattern(kWidth * kHeight);
    // The bytes count 0, 1, 2 and so on. Taken for a stamp, the first four would be sequence
    // 0x03020100 = 50462976, and the small numbers that follow would no longer be in order.
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<unsigned char>(i);
    give(feed, pattern);
    for (uint s : sequences)
        giveSequence(feed, s);
    const vxview::FeedTotals totals = feed.totals();
    QCOMPARE(totals.gaps, uint64_t(gaps));
    QCOMPARE(totals.outOfOrder, uint64_t(late));
    QCOMPARE(totals.stamped, uint64_t(sequences.size()));
    // One more than the stamped frames: the pattern is still a frame.
    QCOMPARE(totals.frames, uint64_t(sequences.size() + 1));
    // This is the first sample since the feed was made, so its interval holds the same gaps as the
    // totals.
    QCOMPARE(feed.sample().gaps, uint64_t(gaps));
}

void VxviewFeed::sampleCountsTheSecondAndLatencyFromTheStamp()
{
    CameraFeed feed;
    // Ends the interval that began with the feed, so that the next sample covers the 20 frames
    // alone.
    feed.sample();
    // Produced 5 ms before it arrives, as the stamp says.
    for (uint32_t s = 1; s <= 20; ++s)
        give(feed, stamped(s, steadyNs() - 5000000));
    const vxview::FeedSecond first = feed.sample();
    QCOMPARE(first.frames, uint64_t(20));
    QCOMPARE(first.bytes, uint64_t(20 * kWidth * kHeight));
    QCOMPARE(first.latencyCount, uint64_t(20));
    // The histogram's steps are about 6 % wide; the arrival adds a little.
    QVERIFY2(first.latencyP50Ns >= 4700000 && first.latencyP50Ns <= 5600000,
             qPrintable(QString::number(first.latencyP50Ns)));
    // The length of the interval is measured: the two samples here are much less than a second
    // apart.
    QVERIFY(first.seconds > 0);
    // The next second starts from nothing.
    giveSequence(feed, 21);
    const vxview::FeedSecond second = feed.sample();
    QCOMPARE(second.frames, uint64_t(1));
    QCOMPARE(second.latencyCount, uint64_t(1));
    // Had the 5 ms frames stayed in the histogram, the 99th percentile would still lie near 5 ms.
    QVERIFY(second.latencyP99Ns < 4000000);
}

// Checks how many frames get their latency timed as the load grows. The first 200000 frames give
// 50000 + 150000 / 3 = 100000 timings; the 1000 after the sample give 1000 / 5 = 200.
void VxviewFeed::aboveFiftyThousandFramesASecondLatencyIsThinnedAtOnceThenTimedOnAnOddStride()
{
    CameraFeed feed;
    feed.sample();
    // 200000 frames in well under a second: a rate of at least 200000 a second.
    std::vector<unsigned char> frame = stamped(0, steadyNs());
    // One buffer is patched instead of building a frame each time, which keeps the loop fast.
    // Three bytes are enough, as 200000 is below 2^24. The production time stays the old one; only
    // the number of timings is checked, not their values.
    for (uint32_t s = 1; s <= 200000; ++s) {
        frame[0] = static_cast<unsigned char>(s);
        frame[1] = static_cast<unsigned char>(s >> 8);
        frame[2] = static_cast<unsigned char>(s >> 16);
        give(feed, frame);
    }
    // The first 50000 frames each, then every third: a burst thins itself
    // before the display has seen its rate.
    QCOMPARE(feed.sample().latencyCount, uint64_t(100000));
    // Every fifth now (200000 / 50000 = 4, made odd): it walks the ring of 16 buffers.
    for (uint32_t s = 200001; s <= 201000; ++s) {
        frame[0] = static_cast<unsigned char>(s);
        frame[1] = static_cast<unsigned char>(s >> 8);
        frame[2] = static_cast<unsigned char>(s >> 16);
        give(feed, frame);
    }
    const vxview::FeedSecond second = feed.sample();
    // An odd stride shares no factor with 16, so it reaches each buffer of the ring in turn; a
    // stride of 4 would only ever time the same four.
    QCOMPARE(second.latencyCount, uint64_t(200));
    // Leaving out the timing must not leave out the sequence: every frame's stamp is still read.
    QCOMPARE(feed.totals().gaps, uint64_t(0));
    QCOMPARE(feed.totals().stamped, uint64_t(201000));
}

void VxviewFeed::recorderGetsFramesOnlyWhileSetAndCountsThemFromOne()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    vxrecord::RecorderSettings settings;
    settings.recordDir = dir.filePath(QStringLiteral("rec"));
    vxrecord::Recorder recorder(settings);
    QString error;
    QVERIFY2(recorder.start(&error), qPrintable(error));
    // Declared after the recorder and so destroyed before it: the feed is given a plain pointer to
    // the recorder.
    CameraFeed feed;
    for (uint32_t s = 1; s <= 5; ++s)
        giveSequence(feed, s);
    feed.setRecorder(&recorder);
    for (uint32_t s = 6; s <= 9; ++s)
        giveSequence(feed, s);
    // The feed lets go of the recorder before the recorder is finished, so frames 10 to 12 go to
    // the feed alone.
    feed.setRecorder(nullptr);
    for (uint32_t s = 10; s <= 12; ++s)
        giveSequence(feed, s);
    // The order matters: first no more frames, then the wait for the writer, and only then the
    // counts and the files are read.
    recorder.finish();
    QVERIFY(recorder.waitFinished(std::chrono::seconds(10)));
    recorder.cut();
    QCOMPARE(recorder.stats().recorded, uint64_t(4));
    vxrecord::Recording recording;
    QVERIFY2(recording.open(settings.recordDir, &error), qPrintable(error));
    QCOMPARE(recording.frames().size(), size_t(4));
    // Two numberings meet here: the index counts the recorded frames, 1 to 4, while the sequence
    // stays the camera's own, 6 to 9.
    QCOMPARE(recording.frames().front().index, uint64_t(1));
    QCOMPARE(recording.frames().front().sequence, 6u);
    QCOMPARE(recording.frames().back().index, uint64_t(4));
    QCOMPARE(recording.frames().back().sequence, 9u);
}

QTEST_GUILESS_MAIN(VxviewFeed)
#include "vxview_feed_test.moc"
