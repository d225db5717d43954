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

namespace {

using vxrecord::Frame;
using vxrecord::FrameInfo;
using vxrecord::Levels;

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
    const int bytes = (bits + 7) / 8;
    frame.bytes.resize(size_t(w) * size_t(h) * size_t(bytes));
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
        const uint32_t v = value(i);
        for (int b = 0; b < bytes; ++b)
            frame.bytes[i * bytes + b] = static_cast<unsigned char>(v >> (8 * b));
    }
    return frame;
}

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
        vxrecord::Recorder recorder(settings);
        QString error;
        ASSERT_TRUE(recorder.start(&error)) << error.toStdString();
        for (uint64_t i = 1; i <= 6; ++i) {
            Frame frame = numbered(i, i <= 3 ? 8 : 12);
            frame.info.stamped = i % 2 == 0;  // stamped and unstamped rows alike
            frame.info.sequence = uint32_t(100 + i);
            frame.info.producedNs = 5000 + i;
            frame.info.arrivedNs = int64_t(7000 + i);
            if (i == 4)
                continue;  // a gap in the host's count stays a gap
            sent.push_back(frame);
            ASSERT_TRUE(recorder.take(frame.bytes.data(), frame.bytes.size(), frame.info));
        }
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
    QFile old(QDir(dir.path()).filePath(vxrecord::indexFileName()));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("kept\n");
    old.close();
    vxrecord::Recorder recorder(settings);
    QString error;
    EXPECT_FALSE(recorder.start(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("already holds a recording"))) << error.toStdString();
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
    settings.poolBytes = 3 * frame.bytes.size();
    settings.writeDelay = std::chrono::hours(1);
    vxrecord::Recorder recorder(settings);
    QString error;
    ASSERT_TRUE(recorder.start(&error)) << error.toStdString();
    int taken = 0;
    for (uint64_t i = 1; i <= 10; ++i) {
        Frame f = numbered(i);
        taken += recorder.take(f.bytes.data(), f.bytes.size(), f.info) ? 1 : 0;
    }
    EXPECT_EQ(taken, 3) << "the pool holds three frames; a writer waiting on the disk keeps its own";
    recorder.finish();
    EXPECT_FALSE(recorder.waitFinished(std::chrono::milliseconds(0)));
    recorder.cut();
    const vxrecord::RecorderStats stats = recorder.stats();
    EXPECT_EQ(stats.wanted, 10u);
    EXPECT_EQ(stats.dropped, 7u);
    EXPECT_EQ(stats.recorded, 0u);
    EXPECT_EQ(stats.cutRecord, 3u) << "every kept frame was left unwritten, and counted";
    EXPECT_EQ(stats.queued, 0u);
}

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
    const QStringList files = QDir(settings.imageDir).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, QStringList({QStringLiteral("frame_000003.jpg"), QStringLiteral("frame_000006.jpg")}));
    QFile jpeg(QDir(settings.imageDir).filePath(QStringLiteral("frame_000003.jpg")));
    ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(jpeg.read(3) == QByteArray("\xff\xd8\xff")) << "a JPEG, not another format under a .jpg name";
}

#if defined(__linux__)
// /dev/full takes nothing: every frame's write fails, is counted, the first
// one's reason is kept, and no index row claims a frame that is not there.
TEST(VxcamRecord, FailedWritesAreCountedAndGetNoIndexRow)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    QTemporaryDir dir;
    vxrecord::RecorderSettings settings;
    settings.recordDir = dir.path();
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), QDir(dir.path()).filePath(vxrecord::rawFileName())));
    vxrecord::Recorder recorder(settings);
    QString error;
    ASSERT_TRUE(recorder.start(&error)) << error.toStdString();
    for (uint64_t i = 1; i <= 3; ++i) {
        Frame f = numbered(i);
        ASSERT_TRUE(recorder.take(f.bytes.data(), f.bytes.size(), f.info));
    }
    recorder.finish();
    ASSERT_TRUE(recorder.waitFinished(kLongWait));
    const vxrecord::RecorderStats stats = recorder.stats();
    EXPECT_EQ(stats.recorded, 0u);
    EXPECT_EQ(stats.failed, 3u);
    EXPECT_TRUE(stats.firstError.contains(vxrecord::rawFileName())) << stats.firstError.toStdString();
    QFile index(QDir(dir.path()).filePath(vxrecord::indexFileName()));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    EXPECT_EQ(index.readAll(), (vxrecord::indexHeader() + QLatin1Char('\n')).toLatin1()) << "no row for a frame not written";
}
#endif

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
        QString applied;
    };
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
            const QByteArray data = bytes.mid(bytes.size() - 8);
            for (int i = 0; i < 4; ++i)
                grey.push_back((uint8_t(data[2 * i]) << 8) | uint8_t(data[2 * i + 1]));
        } else {
            const QImage image(path);
            ASSERT_FALSE(image.isNull()) << c.name;
            for (int x = 0; x < 4; ++x) {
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
    for (const char* bad : {"", "Auto", "5", "9:3", "3:3", "-1:5", "a:b", "1:2:3"}) {
        error.clear();
        EXPECT_FALSE(Levels::parse(QString::fromLatin1(bad), &levels, &error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
    for (const char* name : {"out.xyz", "out"}) {
        error.clear();
        EXPECT_TRUE(vxrecord::imageFormatOf(QString::fromLatin1(name), &error).isEmpty()) << name;
        EXPECT_TRUE(error.contains(QStringLiteral("png")) && error.contains(QStringLiteral("pgm"))) << error.toStdString();
    }
    EXPECT_EQ(vxrecord::imageFormatOf(QStringLiteral("dir/out.JPG"), &error), QStringLiteral("jpg"));
    EXPECT_FALSE(vxrecord::checkImagePath(QStringLiteral("/nonexistent/x.png"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("does not exist"))) << error.toStdString();
}

}  // namespace
