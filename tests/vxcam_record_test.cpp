// The recorder as a host uses it: frames handed in from the callback side,
// written by its threads, read back. The slow disk is the recorder's own
// write delay, which cut() ends; nothing here sleeps or times a run.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <vector>

#include "recorder.h"
#include "vxcam_smalldisk.h"

namespace {

using vxrecord::Frame;
using vxrecord::FrameInfo;
using vxrecord::Levels;

// A ceiling, not an expected duration: a writer that hangs fails the test after a minute, while a
// wait that succeeds returns as soon as the work is done.
constexpr std::chrono::seconds kLongWait{60};

// A frame of w x h samples of `bits`, each sample from `value(i)`, little-endian.
template <typename Value>
Frame makeFrame(uint64_t index, int w, int h, int bits, Value value)
{
    Frame frame;
    frame.info.index = index;
    frame.info.width = w;
    frame.info.height = h;
    frame.info.bitsPerPixel = bits;
    // Rounds up to whole bytes: 8 bits take 1 byte a sample, 12 and 16 bits take 2.
    const int bytes = (bits + 7) / 8;
    frame.bytes.resize(size_t(w) * size_t(h) * size_t(bytes));
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
        const uint32_t v = value(i);
        // The low byte goes first: a 12-bit sample 0x0abc is stored as bc 0a.
        for (int b = 0; b < bytes; ++b)
            frame.bytes[i * bytes + b] = static_cast<unsigned char>(v >> (8 * b));
    }
    return frame;
}

// The samples depend on the index, so frames with neighbouring indexes differ and a mixed-up read
// shows in the bytes. Frame 1 starts 1, 2, 3 and frame 2 starts 2, 3, 4. With 16 x 4 samples a
// frame is 64 bytes at 8 bits and 128 at 12; the byte counts in the tests below build on the 64.
Frame numbered(uint64_t index, int bits = 8)
{
    return makeFrame(index, 16, 4, bits, [index](size_t i) { return uint32_t(i + index) & 0xff; });
}

TEST(VxcamRecord, RecordingReadsBackEveryFrameWithItsStampAndGeometry)
{
    QTemporaryDir dir;
    vxrecord::RecorderSettings settings;
    settings.recordDir = dir.filePath(QStringLiteral("rec"));
    std::vector<Frame> sent;
    {
        // The recorder lives in an inner scope, so it is destroyed before the folder is opened for
        // reading.
        vxrecord::Recorder recorder(settings);
        QString error;
        ASSERT_TRUE(recorder.start(&error)) << error.toStdString();
        for (uint64_t i = 1; i <= 6; ++i) {
            // Frames 1 to 3 have 64 bytes and the later ones 128, so a reader cannot find a frame
            // by multiplying its position by one fixed size.
            Frame frame = numbered(i, i <= 3 ? 8 : 12);
            frame.info.stamped = i % 2 == 0;  // stamped and unstamped rows alike
            frame.info.sequence = uint32_t(100 + i);
            frame.info.producedNs = 5000 + i;
            frame.info.arrivedNs = int64_t(7000 + i);
            if (i == 4)
                continue;  // a gap in the host's count stays a gap
            // Five frames are kept for the comparison: 1, 2, 3, 5 and 6. From the gap on, a
            // frame's position in the recording and its index no longer run in step.
            sent.push_back(frame);
            ASSERT_TRUE(recorder.take(frame.bytes.data(), frame.bytes.size(), frame.info));
        }
        // finish() comes before the wait: it says that no more frames will come, and only after
        // the wait has succeeded are the counters final.
        recorder.finish();
        ASSERT_TRUE(recorder.waitFinished(kLongWait));
        const vxrecord::RecorderStats stats = recorder.stats();
        EXPECT_EQ(stats.recorded, sent.size());
        EXPECT_EQ(stats.dropped, 0u);
        EXPECT_EQ(stats.failed, 0u);
    }
    vxrecord::Recording recording;
    QString error;
    ASSERT_TRUE(recording.open(settings.recordDir, &error)) << error.toStdString();
    ASSERT_EQ(recording.frames().size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        Frame back;
        ASSERT_TRUE(recording.read(i, &back, &error)) << error.toStdString();
        const FrameInfo& want = sent[i].info;
        EXPECT_EQ(back.info.index, want.index);
        EXPECT_EQ(back.info.bitsPerPixel, want.bitsPerPixel);
        EXPECT_EQ(back.info.width, want.width);
        EXPECT_EQ(back.info.stamped, want.stamped) << "frame " << want.index;
        // Odd frames were handed in with a sequence and a produced time but not marked as stamped,
        // and both must read back as 0. Frame 2 gives 102 and 5002, frame 3 gives 0 and 0. The
        // arrival time is the host's own and is kept either way.
        EXPECT_EQ(back.info.sequence, want.stamped ? want.sequence : 0u);
        EXPECT_EQ(back.info.producedNs, want.stamped ? want.producedNs : 0u);
        EXPECT_EQ(back.info.arrivedNs, want.arrivedNs);
        EXPECT_EQ(back.bytes, sent[i].bytes) << "frame " << want.index;
    }
}

TEST(VxcamRecord, FolderThatHoldsARecordingIsRefusedBeforeAnythingIsWritten)
{
    QTemporaryDir dir;
    vxrecord::RecorderSettings settings;
    settings.recordDir = dir.path();
    // An index file alone makes the folder count as a recording, whatever it contains; there is no
    // raw file here.
    QFile old(QDir(dir.path()).filePath(vxrecord::indexFileName()));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("kept\n");
    old.close();
    vxrecord::Recorder recorder(settings);
    QString error;
    EXPECT_FALSE(recorder.start(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("already holds a recording"))) << error.toStdString();
    // Opened again from disk to show that the refused start() neither truncated nor rewrote the
    // old index.
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("kept\n"));
}

// A disk that takes forever: take() still returns at once, the pool's frames
// are kept, the rest are dropped and counted, and cut() ends it all.
TEST(VxcamRecord, SlowDiskDropsFramesBeyondThePoolAndCutEndsTheWait)
{
    QTemporaryDir dir;
    vxrecord::RecorderSettings settings;
    settings.recordDir = dir.filePath(QStringLiteral("rec"));
    const Frame frame = numbered(1);
    // Room for exactly three frames: 3 x 64 = 192 bytes.
    settings.poolBytes = 3 * frame.bytes.size();
    // Far longer than the test can run, so no frame reaches the disk and the counts below do not
    // depend on timing.
    settings.writeDelay = std::chrono::hours(1);
    vxrecord::Recorder recorder(settings);
    QString error;
    ASSERT_TRUE(recorder.start(&error)) << error.toStdString();
    int taken = 0;
    for (uint64_t i = 1; i <= 10; ++i) {
        Frame f = numbered(i);
        // The result is added up instead of asserted, because refusals are expected from the
        // fourth frame on.
        taken += recorder.take(f.bytes.data(), f.bytes.size(), f.info) ? 1 : 0;
    }
    EXPECT_EQ(taken, 3) << "the pool holds three frames; a writer waiting on the disk keeps its own";
    recorder.finish();
    // A zero timeout only asks for the state: three frames are still unwritten, so the answer is
    // no.
    EXPECT_FALSE(recorder.waitFinished(std::chrono::milliseconds(0)));
    recorder.cut();
    const vxrecord::RecorderStats stats = recorder.stats();
    // The counters must add up: 10 wanted = 7 dropped + 3 cut, with none recorded and none left in
    // the queue.
    EXPECT_EQ(stats.wanted, 10u);
    EXPECT_EQ(stats.dropped, 7u);
    EXPECT_EQ(stats.recorded, 0u);
    EXPECT_EQ(stats.cutRecord, 3u) << "every kept frame was left unwritten, and counted";
    EXPECT_EQ(stats.queued, 0u);
}

// Only an image folder is set, no recording folder. The frame's index picks the images: of 1 to 7
// with a step of 3 these are 3 and 6, and the index padded to six digits becomes the file name.
TEST(VxcamRecord, ImagesAreEveryNthFrameInTheFormatAsked)
{
    QTemporaryDir dir;
    vxrecord::RecorderSettings settings;
    settings.imageDir = dir.filePath(QStringLiteral("img"));
    settings.imageEvery = 3;
    settings.imageFormat = QStringLiteral("jpg");
    settings.imageThreads = 2;
    vxrecord::Recorder recorder(settings);
    QString error;
    ASSERT_TRUE(recorder.start(&error)) << error.toStdString();
    for (uint64_t i = 1; i <= 7; ++i) {
        Frame f = numbered(i);
        ASSERT_TRUE(recorder.take(f.bytes.data(), f.bytes.size(), f.info));
    }
    recorder.finish();
    ASSERT_TRUE(recorder.waitFinished(kLongWait));
    EXPECT_EQ(recorder.stats().images, 2u);
    // Two threads write the images and may finish in either order, so the listing is sorted by
    // name before it is compared.
    const QStringList files = QDir(settings.imageDir).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, QStringList({QStringLiteral("frame_000003.jpg"), QStringLiteral("frame_000006.jpg")}));
    QFile jpeg(QDir(settings.imageDir).filePath(QStringLiteral("frame_000003.jpg")));
    ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(jpeg.read(3) == QByteArray("\xff\xd8\xff")) << "a JPEG, not another format under a .jpg name";
}

// Hands `count` numbered frames to the recorder and waits for the writers.
vxrecord::RecorderStats recordFrames(vxrecord::Recorder& recorder, uint64_t count)
{
    for (uint64_t i = 1; i <= count; ++i) {
        Frame f = numbered(i);
        // The result is ignored on purpose: a frame that is not recorded shows up in the counters
        // the callers check.
        recorder.take(f.bytes.data(), f.bytes.size(), f.info);
    }
    recorder.finish();
    // EXPECT and not ASSERT, because gtest's fatal assertions only work in functions that return
    // void.
    EXPECT_TRUE(recorder.waitFinished(kLongWait));
    // Matters when the wait above ran out: whatever is still pending is ended here, so the
    // counters returned are settled.
    recorder.cut();
    return recorder.stats();
}

// Counts line ends and takes one off for the header line, so five line ends mean four frames. A
// row without its line end is not counted, and an index that cannot be opened gives 0. The header
// must be there for the subtraction to hold.
uint64_t indexRows(const QString& dir)
{
    QFile index(QDir(dir).filePath(vxrecord::indexFileName()));
    return index.open(QIODevice::ReadOnly) ? uint64_t(index.readAll().count('\n')) - 1 : 0;
}

// The disk fills after 4.5 frames (the writer's fault hook, as a full disk
// fails: ENOSPC): the recording stops at the first failed write with the
// system's reason, the half frame is cut back off, the index holds the four
// written and reads back whole, and every later frame is counted, not tried.
TEST(VxcamRecord, FullDiskStopsTheRecordingAtTheFirstFailedWriteAndLeavesItWhole)
{
    QTemporaryDir dir;
    vxrecord::RecorderSettings settings;
    settings.recordDir = dir.filePath(QStringLiteral("rec"));
    const size_t frameBytes = numbered(1).bytes.size();
    // 4 x 64 + 32 = 288 bytes. The fifth frame would end at byte 320, so its write runs out
    // halfway.
    settings.testCapacity = 4 * frameBytes + frameBytes / 2;
    vxrecord::Recorder recorder(settings);
    QString error;
    ASSERT_TRUE(recorder.start(&error)) << error.toStdString();
    // Of nine frames, 1 to 4 are written, 5 fails, and 6 to 9 are counted as not recorded.
    const vxrecord::RecorderStats stats = recordFrames(recorder, 9);
    EXPECT_EQ(stats.stopCause, vxrecord::StopCause::WriteFailed);
    EXPECT_EQ(stats.recorded, 4u);
    EXPECT_EQ(stats.failedRecord, 1u) << "only the first failed write is tried";
    EXPECT_EQ(stats.notRecorded, 4u);
    // Each frame handed in lands in exactly one of these counters, so none is lost without a
    // trace.
    EXPECT_EQ(stats.recorded + stats.failedRecord + stats.notRecorded + stats.dropped, 9u);
    EXPECT_TRUE(stats.stopReason.endsWith(QStringLiteral("frames.raw: No space left on device")))
        << stats.stopReason.toStdString();
    EXPECT_GT(stats.stoppedAtNs, 0);
    // The file must be back at 256 bytes, a whole number of frames, and not at the 288 the disk
    // would hold.
    EXPECT_EQ(QFileInfo(QDir(settings.recordDir).filePath(vxrecord::rawFileName())).size(), qint64(4 * frameBytes))
        << "the cut frame was not taken back";
    EXPECT_EQ(indexRows(settings.recordDir), 4u);
    vxrecord::Recording recording;
    ASSERT_TRUE(recording.open(settings.recordDir, &error)) << error.toStdString();
    EXPECT_EQ(recording.frames().size(), 4u);
    // Zero cut rows means the index names no frame that the raw file lacks.
    EXPECT_EQ(recording.cutRows(), 0u);
}

// The size limit and the reserve stop a recording the same way, each with its reason.
TEST(VxcamRecord, SizeLimitAndReserveStopTheRecordingWithTheirReason)
{
    const size_t frameBytes = numbered(1).bytes.size();
    // Zero in maxBytes or reserveBytes sets no limit, as the last case shows by recording all six
    // frames. The size limit of 3 x 64 + 1 = 193 bytes takes three frames, since a fourth would
    // need 256; one spare byte does not let a part of a frame in.
    struct Case {
        const char* name;
        uint64_t maxBytes;
        int64_t reserveBytes;
        vxrecord::StopCause cause;
        uint64_t recorded;
        const char* reason;
    };
    const Case cases[] = {
        {"size limit", 3 * frameBytes + 1, 0, vxrecord::StopCause::SizeLimit, 3, "reached its size limit"},
        // A reserve no disk can keep: the first frame already would not leave it.
        {"reserve", 0, int64_t(1) << 62, vxrecord::StopCause::Reserve, 0, "would leave less than the reserve"},
        {"neither", 0, 0, vxrecord::StopCause::None, 6, ""},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        vxrecord::RecorderSettings settings;
        settings.recordDir = dir.filePath(QStringLiteral("rec"));
        settings.maxBytes = c.maxBytes;
        settings.reserveBytes = c.reserveBytes;
        vxrecord::Recorder recorder(settings);
        QString error;
        ASSERT_TRUE(recorder.start(&error)) << error.toStdString();
        const vxrecord::RecorderStats stats = recordFrames(recorder, 6);
        EXPECT_EQ(stats.stopCause, c.cause) << c.name;
        EXPECT_EQ(stats.recorded, c.recorded) << c.name;
        // Frames after the stop are still accounted for: the size limit gives 3 + 3, the reserve 0
        // + 6.
        EXPECT_EQ(stats.recorded + stats.notRecorded, 6u) << c.name;
        EXPECT_EQ(stats.failed, 0u) << c.name << ": a limit is not a failed write";
        EXPECT_TRUE(stats.stopReason.contains(QLatin1String(c.reason))) << c.name << ": " << stats.stopReason.toStdString();
        EXPECT_EQ(indexRows(settings.recordDir), c.recorded) << c.name;
    }
    EXPECT_EQ(vxrecord::defaultReserve(20000000), 200000u) << "1 % of a small disk";
    // One percent of 4 TiB is about 44 GB, well above the cap, so the cap is what comes back.
    EXPECT_EQ(vxrecord::defaultReserve(uint64_t(4) << 40), vxrecord::kDefaultReserveCap) << "at most 1 GB";
}

// A recording cut short by something other than the recorder (a crash, a copy
// that stopped): its whole frames read back, the rest are counted.
TEST(VxcamRecord, CutRecordingOpensWithItsWholeFramesAndCountsTheRest)
{
    QTemporaryDir dir;
    vxrecord::RecorderSettings settings;
    settings.recordDir = dir.filePath(QStringLiteral("rec"));
    {
        vxrecord::Recorder recorder(settings);
        QString error;
        ASSERT_TRUE(recorder.start(&error)) << error.toStdString();
        EXPECT_EQ(recordFrames(recorder, 6).recorded, 6u);
    }
    const size_t frameBytes = numbered(1).bytes.size();
    const QString raw = QDir(settings.recordDir).filePath(vxrecord::rawFileName());
    // Cuts the raw file from 384 bytes to 288: frames 1 to 4 stay whole, 5 keeps half its bytes
    // and 6 loses all of them. The index still lists all six.
    ASSERT_TRUE(QFile::resize(raw, qint64(4 * frameBytes + frameBytes / 2)));
    QFile index(QDir(settings.recordDir).filePath(vxrecord::indexFileName()));
    ASSERT_TRUE(index.open(QIODevice::Append));
    // Appended without a line end and with fields missing, so it has to be recognised as
    // incomplete, not read as frame 7.
    index.write("7,,,1,16,4,8,");  // a row cut off by the end of the file
    index.close();
    vxrecord::Recording recording;
    QString error;
    ASSERT_TRUE(recording.open(settings.recordDir, &error)) << error.toStdString();
    EXPECT_EQ(recording.frames().size(), 4u);
    EXPECT_EQ(recording.cutRows(), 3u) << "frames 5 and 6 past the end of frames.raw, and the cut row";
    Frame back;
    // Positions count from zero, so 3 is frame 4, the last whole one and the one right before the
    // cut.
    EXPECT_TRUE(recording.read(3, &back, &error)) << error.toStdString();
    EXPECT_EQ(back.bytes, numbered(4).bytes);
}

#if defined(__linux__)
// /dev/full takes nothing: the first write fails with the system's reason,
// stops the recording, and no index row claims a frame that is not there.
TEST(VxcamRecord, FailedWritesStopTheRecordingAndGetNoIndexRow)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    QTemporaryDir dir;
    vxrecord::RecorderSettings settings;
    settings.recordDir = dir.path();
    // The link carries the raw file's name, so the recorder's writes go to the device. start()
    // still accepts the folder, because it is the index file that marks a recording and there is
    // none yet.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), QDir(dir.path()).filePath(vxrecord::rawFileName())));
    vxrecord::Recorder recorder(settings);
    QString error;
    ASSERT_TRUE(recorder.start(&error)) << error.toStdString();
    // Of three frames the first is tried and fails; the other two are counted without another
    // attempt.
    const vxrecord::RecorderStats stats = recordFrames(recorder, 3);
    EXPECT_EQ(stats.recorded, 0u);
    EXPECT_EQ(stats.failed, 1u);
    EXPECT_EQ(stats.notRecorded, 2u);
    EXPECT_TRUE(stats.firstError.contains(vxrecord::rawFileName() + QStringLiteral(": No space left on device")))
        << stats.firstError.toStdString();
    EXPECT_EQ(indexRows(dir.path()), 0u) << "no row for a frame not written";
}
#endif

// An image whose write fails (the disk is full) leaves nothing behind: no
// empty file, no cut one, no temporary one.
TEST(VxcamRecord, ImageThatCannotBeWrittenLeavesNoFile)
{
    SmallDisk disk(1);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    {
        // Filled up to the last byte (bounded by the disk's own size).
        QFile filler(disk.path(QStringLiteral("filler")));
        // Unbuffered, so each write reports what the disk took and not what fitted into Qt's
        // buffer.
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(64 * 1024, 'x');
        // Whole blocks go in until one is refused or only partly taken; the loop after it then
        // fills what is left one byte at a time. With any space left, a small image might still
        // fit.
        while (filler.write(block) == block.size()) {
        }
        while (filler.write(block.constData(), 1) == 1) {
        }
    }
    const Frame frame = makeFrame(1, 256, 256, 12, [](size_t i) { return uint32_t(i * 7) & 0xfff; });
    // One name for each of three formats, as each has to fail cleanly on its own.
    for (const char* name : {"a.png", "b.pgm", "c.jpg"}) {
        QString error;
        EXPECT_FALSE(vxrecord::saveImage(frame, disk.path(QLatin1String(name)), Levels(), &error)) << name;
        EXPECT_TRUE(error.contains(QStringLiteral("cannot write"))) << error.toStdString();
    }
    // Hidden files are listed as well, so a leftover temporary file with a leading dot would be
    // seen too.
    EXPECT_EQ(QDir(disk.path(QString())).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("filler")});
}

// TIFF through Qt's image-format plug-ins: 8-bit samples as 8 bits, deeper
// ones as 16, values kept.
TEST(VxcamRecord, TiffKeepsEightAndSixteenBitSamples)
{
    QString error;
    // An empty result means no writer for this suffix. On Windows that is an accepted state with
    // its own message and the test is skipped; elsewhere the plug-in is expected to be installed,
    // so its absence fails the test.
    if (vxrecord::imageFormatOf(QStringLiteral("x.tiff"), &error).isEmpty()) {
#if defined(_WIN32)
        EXPECT_TRUE(error.contains(QStringLiteral("Windows build does not carry"))) << error.toStdString();
        GTEST_SKIP() << "no TIFF writer in this build: " << error.toStdString();
#else
        FAIL() << "no TIFF writer: scripts/bootstrap installs qt5-image-formats-plugins; " << error.toStdString();
#endif
    }
    QTemporaryDir dir;
    struct Case {
        int bits;
        const char* levels;
        QImage::Format format;
        std::vector<uint32_t> samples;
        std::vector<int> stored;
    };
    // 8-bit and 16-bit samples come back unchanged. 12-bit samples are spread over 16 bits by
    // 65535 / 4095: 100 becomes 1600.4, stored as 1600, and 2048 becomes 32775.5, stored as 32776.
    const Case cases[] = {{8, "full", QImage::Format_Grayscale8, {0, 10, 200, 255}, {0, 10, 200, 255}},
                          {16, "0:65535", QImage::Format_Grayscale16, {0, 1000, 40000, 65535}, {0, 1000, 40000, 65535}},
                          {12, "full", QImage::Format_Grayscale16, {0, 100, 4095, 2048}, {0, 1600, 65535, 32776}}};
    for (const Case& c : cases) {
        const Frame frame = makeFrame(1, 4, 1, c.bits, [&c](size_t i) { return c.samples[i]; });
        Levels levels;
        ASSERT_TRUE(Levels::parse(QLatin1String(c.levels), &levels, &error));
        for (const char* suffix : {"tif", "tiff"}) {
            const QString path = dir.filePath(QStringLiteral("f%1.%2").arg(c.bits).arg(QLatin1String(suffix)));
            ASSERT_TRUE(vxrecord::saveImage(frame, path, levels, &error)) << error.toStdString();
            const QImage image(path);
            ASSERT_EQ(image.format(), c.format) << c.bits << " bits, ." << suffix;
            std::vector<int> stored;
            // The scan line is read directly as 8-bit or 16-bit values, because QImage::pixel()
            // would reduce a 16-bit sample to 8 bits.
            for (int x = 0; x < 4; ++x)
                stored.push_back(c.format == QImage::Format_Grayscale16
                                     ? reinterpret_cast<const uint16_t*>(image.constScanLine(0))[x]
                                     : image.constScanLine(0)[x]);
            EXPECT_EQ(stored, c.stored) << c.bits << " bits";
        }
    }
}

TEST(VxcamRecord, LevelsMapSamplesOntoTheFilesRange)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        int bits;
        const char* levels;          // nullptr: the default
        const char* file;
        std::vector<uint32_t> samples;  // four samples
        std::vector<int> grey;          // what the file holds
        // The levels as saveImage() reports them back; for auto this includes the smallest and
        // largest sample it found.
        QString applied;
    };
    // A sample maps to (sample - low) * top / (high - low), rounded to nearest and clipped at both
    // ends. Auto 10..110 onto 255: 20 gives 25.5, stored as 26. Range 1000:2000 onto 65535: 1500
    // gives 32767.5, stored as 32768, while 500 becomes 0 and 9000 becomes 65535. BMP has only 8
    // bits: 1024 of 4095 gives 63.8, stored as 64. PGM declares 4095 as its own maximum, so
    // nothing is scaled.
    const Case cases[] = {
        {"8-bit default keeps the bytes", 8, nullptr, "a.png", {0, 10, 200, 255}, {0, 10, 200, 255}, "full"},
        {"8-bit auto stretches", 8, "auto", "b.png", {10, 20, 30, 110}, {0, 26, 51, 255}, "auto 10..110"},
        {"12-bit full onto 16 bits", 12, "full", "c.png", {0, 100, 4095, 2048}, {0, 1600, 65535, 32776}, "full"},
        {"12-bit default is auto", 12, nullptr, "d.png", {100, 740, 420, 100}, {0, 65535, 32768, 0}, "auto 100..740"},
        {"16-bit range clips", 16, "1000:2000", "e.png", {500, 1000, 1500, 9000}, {0, 0, 32768, 65535}, "1000:2000"},
        {"12-bit bmp is 8 bits", 12, "full", "f.bmp", {0, 4095, 2048, 1024}, {0, 255, 128, 64}, "full"},
        {"12-bit pgm full is exact", 12, "full", "g.pgm", {0, 4095, 2048, 7}, {0, 4095, 2048, 7}, "full"},
    };
    for (const Case& c : cases) {
        Frame frame = makeFrame(1, 4, 1, c.bits, [&c](size_t i) { return c.samples[i]; });
        Levels levels;
        QString error;
        // Without a text the Levels object stays as constructed, and the choice then depends on
        // the depth: full for 8 bits, auto for 12.
        if (c.levels != nullptr) {
            ASSERT_TRUE(Levels::parse(QString::fromLatin1(c.levels), &levels, &error)) << c.name;
        }
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        QString applied;
        ASSERT_TRUE(vxrecord::saveImage(frame, path, levels, &error, &applied)) << c.name << ": " << error.toStdString();
        EXPECT_EQ(applied, c.applied) << c.name;
        std::vector<int> grey;
        if (QFileInfo(path).suffix() == QLatin1String("pgm")) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            ASSERT_TRUE(bytes.startsWith("P5\n4 1\n4095\n")) << c.name;
            // The four samples are the last 8 bytes, two each, so the header's length need not be
            // known.
            const QByteArray data = bytes.mid(bytes.size() - 8);
            // PGM stores the high byte first, the reverse of the frame's own order: 0f ff is 4095.
            // The casts to uint8_t keep a byte above 0x7f from turning negative where char is
            // signed.
            for (int i = 0; i < 4; ++i)
                grey.push_back((uint8_t(data[2 * i]) << 8) | uint8_t(data[2 * i + 1]));
        } else {
            const QImage image(path);
            ASSERT_FALSE(image.isNull()) << c.name;
            for (int x = 0; x < 4; ++x) {
                // 16-bit images are read from the scan line to keep their full depth. The others
                // go through pixel() and qGray(), which also works if the file was loaded as a
                // palette or colour image.
                if (image.format() == QImage::Format_Grayscale16)
                    grey.push_back(reinterpret_cast<const uint16_t*>(image.constScanLine(0))[x]);
                else
                    grey.push_back(qGray(image.pixel(x, 0)));
            }
        }
        EXPECT_EQ(grey, c.grey) << c.name;
    }
}

TEST(VxcamRecord, LevelsAndFormatsThatCannotBeUsedAreRefusedWithTheList)
{
    Levels levels;
    QString error;
    // Among these are a word in the wrong case, a single number, a reversed range, a range of no
    // width, a negative bound, letters and a third part. The low end must lie strictly below the
    // high end.
    for (const char* bad : {"", "Auto", "5", "9:3", "3:3", "-1:5", "a:b", "1:2:3"}) {
        // Cleared on each round, so a message left from the previous text cannot pass for this
        // one's.
        error.clear();
        EXPECT_FALSE(Levels::parse(QString::fromLatin1(bad), &levels, &error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
    // An unknown suffix and a missing one are treated alike: both are refused, and the message
    // names formats that can be used.
    for (const char* name : {"out.xyz", "out"}) {
        error.clear();
        EXPECT_TRUE(vxrecord::imageFormatOf(QString::fromLatin1(name), &error).isEmpty()) << name;
        EXPECT_TRUE(error.contains(QStringLiteral("png")) && error.contains(QStringLiteral("pgm"))) << error.toStdString();
    }
    // The suffix is matched without regard to case and returned in lower case; the folder part
    // plays no role.
    EXPECT_EQ(vxrecord::imageFormatOf(QStringLiteral("dir/out.JPG"), &error), QStringLiteral("jpg"));
    // A missing folder is made; one that cannot be (under a plain file) is refused.
    QTemporaryDir dir;
    // The check has a side effect: it creates the missing folders, here two levels deep.
    EXPECT_TRUE(vxrecord::checkImagePath(dir.filePath(QStringLiteral("new/deeper/x.png")), &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("new/deeper"))).isDir());
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // The parent of x.png is a plain file, so no folder can be made there, and the message has to
    // say why.
    EXPECT_FALSE(vxrecord::checkImagePath(dir.filePath(QStringLiteral("plain/x.png")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("is a file, not a folder"))) << error.toStdString();
}

}  // namespace
