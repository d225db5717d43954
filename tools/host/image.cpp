// Frames as grey image files: the levels, the formats, the writing.
#include "recorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cstring>

#include "framestamp.h"

namespace vxrecord {

namespace {

// Samples fill whole bytes: 8 bits take one, 10, 12 and 16 take two, 17 to 24 take three.
int bytesPerSample(const FrameInfo& info)
{
    return (info.bitsPerPixel + 7) / 8;
}

// Puts the sample together from its last byte down, so the first byte in memory is the least
// significant. The mask drops bits above the depth: bytes 0x34 0xF2 at 12 bits give 0xF234 & 0xFFF
// = 0x234.
uint32_t sampleAt(const unsigned char* at, int bytes, uint32_t mask)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | at[i];
    return value & mask;
}

uint32_t maskOf(int bits)
{
    // Shifting a 32-bit value by 32 is undefined, so the full depth has its own case.
    return bits >= 32 ? 0xffffffffu : (uint32_t(1) << bits) - 1;
}

// saveImage runs this before the sample loops, which index the frame without checks of their own.
// Bytes beyond the needed size are accepted.
bool checkGeometry(const Frame& frame, QString* error)
{
    const FrameInfo& info = frame.info;
    if (info.width <= 0 || info.height <= 0 || info.bitsPerPixel <= 0 || info.bitsPerPixel > 32) {
        *error = QStringLiteral("frame %1 has no usable geometry (%2)").arg(info.index).arg(describe(info));
        return false;
    }
    // Multiplied in 64 bits, because large dimensions would overflow int. A 640x480 frame at 12
    // bits needs 640 * 480 * 2 = 614400 bytes.
    const uint64_t needed = uint64_t(info.width) * uint64_t(info.height) * uint64_t(bytesPerSample(info));
    if (frame.bytes.size() < needed) {
        *error = QStringLiteral("frame %1 holds %2 bytes, %3 needs %4")
                     .arg(info.index).arg(frame.bytes.size()).arg(describe(info)).arg(needed);
        return false;
    }
    return true;
}

// The sample range that becomes black to white.
void rangeOf(const Frame& frame, const Levels& levels, uint32_t* low, uint32_t* high, QString* name)
{
    const FrameInfo& info = frame.info;
    Levels::Mode mode = levels.mode;
    // Up to 8 bits the frame is shown unstretched; deeper frames often use a small part of their
    // range and would look nearly black, so they are stretched to what they hold.
    if (mode == Levels::Mode::Default)
        mode = info.bitsPerPixel <= 8 ? Levels::Mode::Full : Levels::Mode::Auto;
    // The bounds are used as given, not cut to the frame's depth: with a high above the largest
    // sample, the brightest pixel stays below white. Levels::parse lets through only a low below
    // the high.
    if (mode == Levels::Mode::Range) {
        *low = levels.low;
        *high = levels.high;
        *name = QStringLiteral("%1:%2").arg(*low).arg(*high);
        return;
    }
    const uint32_t mask = maskOf(info.bitsPerPixel);
    if (mode == Levels::Mode::Full) {
        *low = 0;
        *high = mask;
        *name = QStringLiteral("full");
        return;
    }
    const int bytes = bytesPerSample(info);
    const size_t samples = size_t(info.width) * size_t(info.height);
    // The samples under the stamp hold its numbers, not light, and would widen the range found
    // below.
    size_t first = stampedSamples(info);
    // If the stamp covers the whole frame, every sample is scanned after all; an empty scan would
    // leave lo above hi and pass for a frame of one value.
    if (first >= samples)
        first = 0;
    // Starting at the opposite extremes makes the first sample set both bounds.
    uint32_t lo = 0xffffffffu;
    uint32_t hi = 0;
    const unsigned char* data = frame.bytes.data();
    for (size_t i = first; i < samples; ++i) {
        const uint32_t v = sampleAt(data + i * bytes, bytes, mask);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // With low equal to high, mapped() would send the whole frame to black, whatever its grey.
    if (lo >= hi) {
        // One value throughout: there is no range to stretch, so show it as it is.
        *low = 0;
        *high = mask;
        *name = QStringLiteral("auto (one value, %1: full)").arg(lo);
        return;
    }
    *low = lo;
    *high = hi;
    *name = QStringLiteral("auto %1..%2").arg(lo).arg(hi);
}

// low..high (low below high) onto 0..outMax, rounded, clipped.
uint32_t mapped(uint32_t v, uint32_t low, uint32_t high, uint32_t outMax)
{
    // These two tests clip, and also ensure that high - low is above 0 when the division is
    // reached.
    if (v <= low)
        return 0;
    if (v >= high)
        return outMax;
    // Adding half the divisor rounds to nearest: 150 in 100..300 onto 0..255 is (50 * 255 + 100) /
    // 200 = 64, where plain division gives 63. The product is taken in 64 bits because a 32-bit
    // sample times 65535 does not fit in 32.
    return uint32_t((uint64_t(v - low) * outMax + (high - low) / 2) / (high - low));
}

// The grey values of every sample, in file order, at outBits (8 or 16).
std::vector<uint16_t> greyValues(const Frame& frame, uint32_t low, uint32_t high, int outBits)
{
    const FrameInfo& info = frame.info;
    const int bytes = bytesPerSample(info);
    const uint32_t mask = maskOf(info.bitsPerPixel);
    // savePgm passes the frame's own depth up to 16, so other widths occur too: 12 bits give 4095.
    const uint32_t outMax = (uint32_t(1) << outBits) - 1;
    const size_t samples = size_t(info.width) * size_t(info.height);
    std::vector<uint16_t> out(samples);
    const unsigned char* data = frame.bytes.data();
    // The table has at most 65536 entries here. For deeper samples it would grow to as many as
    // 2^32, and the loop over v would never end at a 32-bit mask.
    if (info.bitsPerPixel <= 16) {
        // One table for every possible sample: a division per value, not per pixel.
        std::vector<uint16_t> table(size_t(mask) + 1);
        for (uint32_t v = 0; v <= mask; ++v)
            table[v] = uint16_t(mapped(v, low, high, outMax));
        for (size_t i = 0; i < samples; ++i)
            out[i] = table[sampleAt(data + i * bytes, bytes, mask)];
    } else {
        for (size_t i = 0; i < samples; ++i)
            out[i] = uint16_t(mapped(sampleAt(data + i * bytes, bytes, mask), low, high, outMax));
    }
    return out;
}

// Under a temporary name beside `path`, renamed to it once whole: a write
// that fails (a full disk) leaves no cut or empty file behind.
bool commitFile(QSaveFile& file, const QString& path, QString* error)
{
    // Qt 5's commit() does not see a failure of its own last flush (a full
    // disk), and would name a cut file: flush first, and give up on failure.
    if (!file.flush()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        // Drops the temporary file, so a file already at `path` stays as it was.
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// The early return leaves the QSaveFile uncommitted, and its destructor then removes the temporary
// file, so a short write never reaches `path`.
bool writeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return commitFile(file, path, error);
}

bool savePgm(const Frame& frame, const QString& path, uint32_t low, uint32_t high, QString* error)
{
    const FrameInfo& info = frame.info;
    // The file keeps the frame's depth, up to the 16 bits a PGM can hold. A 12-bit frame gets 4095
    // as its header maximum, and greyValues must scale to that same maximum.
    const int outBits = std::min(info.bitsPerPixel, 16);
    const std::vector<uint16_t> values = greyValues(frame, low, high, outBits);
    QByteArray out = QStringLiteral("P5\n%1 %2\n%3\n")
                         .arg(info.width).arg(info.height).arg((uint32_t(1) << outBits) - 1).toLatin1();
    // The pixel data starts right after the header text, so every index below is offset by its
    // length.
    const int header = out.size();
    if (outBits <= 8) {
        out.resize(header + int(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            out[header + int(i)] = char(values[i]);
    } else {
        // Samples above 255 take two bytes, most significant first.
        out.resize(header + int(values.size() * 2));
        for (size_t i = 0; i < values.size(); ++i) {
            // For 0x0ABC this writes 0x0A, then 0xBC, whatever the machine's own byte order.
            out[header + int(2 * i)] = char(values[i] >> 8);
            out[header + int(2 * i + 1)] = char(values[i] & 0xff);
        }
    }
    return writeFile(path, out, error);
}

// The formats that get 16-bit greys from a frame deeper than 8 bits; the others are written at 8.
// Expects the lower-case suffix that imageFormatOf returns.
bool deepFormat(const QString& format)
{
    return format == QLatin1String("png") || format == QLatin1String("tif") || format == QLatin1String("tiff");
}

QImage toImage(const Frame& frame, uint32_t low, uint32_t high, bool deep)
{
    const FrameInfo& info = frame.info;
    const std::vector<uint16_t> values = greyValues(frame, low, high, deep ? 16 : 8);
    QImage image(info.width, info.height, deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8);
    // Copied row by row because QImage pads each scan line to a multiple of 4 bytes: 5 pixels at 8
    // bits take 8. One copy of the whole block would skew such widths.
    for (int y = 0; y < info.height; ++y) {
        const uint16_t* row = values.data() + size_t(y) * size_t(info.width);
        if (deep) {
            std::memcpy(image.scanLine(y), row, size_t(info.width) * sizeof(uint16_t));
        } else {
            uchar* line = image.scanLine(y);
            for (int x = 0; x < info.width; ++x)
                line[x] = uchar(row[x]);
        }
    }
    return image;
}

// Where a missing format comes from, for the formats users ask for most.
QString formatHint(const QString& suffix)
{
    // An empty result adds nothing to imageFormatOf's message; the others begin with "; " because
    // they are appended to it.
    if (suffix != QLatin1String("tif") && suffix != QLatin1String("tiff"))
        return QString();
#if defined(_WIN32)
    return QStringLiteral("; TIFF comes with Qt's image-format plug-ins, which this Windows build does not carry: "
                          "use png, which keeps 16 bits too");
#else
    return QStringLiteral("; TIFF comes with Qt's image-format plug-ins (qt5-image-formats-plugins on Debian): "
                          "install them, or use png, which keeps 16 bits too");
#endif
}

}  // namespace

// Lets callers outside this file get the range without saving. The frame's geometry is not checked
// here, and auto levels read every sample, so the buffer must hold width * height of them.
void levelRange(const Frame& frame, const Levels& levels, uint32_t* low, uint32_t* high, QString* name)
{
    rangeOf(frame, levels, low, high, name);
}

QString describe(const FrameInfo& info)
{
    return QStringLiteral("%1x%2, %3-bit grey").arg(info.width).arg(info.height).arg(info.bitsPerPixel);
}

size_t stampedSamples(const FrameInfo& info)
{
    const size_t bytes = size_t(bytesPerSample(info));
    // Rounded up, so a sample the stamp covers only in part counts as stamped: 13 bytes over
    // 2-byte samples would be (13 + 1) / 2 = 7. The test on bytes avoids dividing by 0 when the
    // depth is 0.
    return info.stamped && bytes > 0 ? (vxhost::stampBytes() + bytes - 1) / bytes : 0;
}

bool Levels::parse(const QString& text, Levels* out, QString* error)
{
    // Filled in a local copy, so a refused text leaves *out unchanged.
    Levels levels;
    if (text == QLatin1String("auto")) {
        levels.mode = Mode::Auto;
    } else if (text == QLatin1String("full")) {
        levels.mode = Mode::Full;
    } else {
        const QStringList parts = text.split(QLatin1Char(':'));
        bool lowOk = false;
        bool highOk = false;
        // Any other number of parts leaves both flags false and is refused below, as with
        // 10:20:30. toUInt also fails on a sign of minus, on an empty part and on values beyond 32
        // bits.
        if (parts.size() == 2) {
            levels.low = parts[0].toUInt(&lowOk);
            levels.high = parts[1].toUInt(&highOk);
        }
        if (!lowOk || !highOk || levels.low >= levels.high) {
            *error = QStringLiteral("'%1' is not auto, full or MIN:MAX (whole numbers, MIN below MAX)").arg(text);
            return false;
        }
        levels.mode = Mode::Range;
    }
    *out = levels;
    return true;
}

// Auto, full and range come out as parse() reads them; "default" is for display only, since
// parse() refuses it.
QString Levels::text() const
{
    switch (mode) {
    case Mode::Default: return QStringLiteral("default");
    case Mode::Auto: return QStringLiteral("auto");
    case Mode::Full: return QStringLiteral("full");
    case Mode::Range: return QStringLiteral("%1:%2").arg(low).arg(high);
    }
    return QString();
}

QStringList imageFormats()
{
    // pgm is listed whatever Qt offers, because savePgm writes it. Qt may report it as well, hence
    // the removal of duplicates.
    QStringList formats{QStringLiteral("pgm")};
    for (const QByteArray& format : QImageWriter::supportedImageFormats())
        formats << QString::fromLatin1(format).toLower();
    formats.removeDuplicates();
    formats.sort();
    return formats;
}

// Returns the suffix in lower case, so SHOT.PNG gives png; an empty result means refused, with
// *error set.
QString imageFormatOf(const QString& path, QString* error)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QStringList formats = imageFormats();
    if (!suffix.isEmpty() && formats.contains(suffix))
        return suffix;
    const QString known = formats.join(QStringLiteral(", "));
    if (suffix.isEmpty())
        *error = QStringLiteral("%1 has no file suffix to choose the image format by (one of %2)").arg(path, known);
    else
        *error = QStringLiteral("%1: no image writer for .%2 (can write %3)%4").arg(path, suffix, known, formatHint(suffix));
    return QString();
}

bool checkImagePath(const QString& path, QString* error)
{
    // The format is tested first because checkOutputFile creates missing folders, and a bad suffix
    // should leave none behind. "-" has no suffix and so is refused here, though checkOutputFile
    // accepts it.
    return !imageFormatOf(path, error).isEmpty() && checkOutputFile(path, error);
}

bool checkFolder(const QString& dir, QString* error)
{
    if (QFileInfo(dir).exists() && !QFileInfo(dir).isDir()) {
        *error = QStringLiteral("%1 is a file, not a folder").arg(dir);
        return false;
    }
    // Creates missing parents too and succeeds when the folder is already there. Folders made here
    // remain even if nothing is written later.
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot create folder %1").arg(dir);
        return false;
    }
    // Creating a real file shows whether the folder can be written to. Qt replaces the X's with a
    // unique ending and deletes the file when `probe` goes out of scope.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".vxcam-probe-XXXXXX")));
    if (!probe.open()) {
        *error = QStringLiteral("cannot write in %1: %2").arg(dir, probe.errorString());
        return false;
    }
    return true;
}

bool checkOutputFile(const QString& path, QString* error)
{
    // "-" names no file, so there is no folder to create or probe.
    if (path == QLatin1String("-"))
        return true;
    const QFileInfo info(path);
    if (info.isDir()) {
        *error = QStringLiteral("cannot write %1: it is a folder").arg(path);
        return false;
    }
    QString why;
    // Tests the parent folder only; a file already at `path` is neither opened nor changed.
    if (!checkFolder(info.absolutePath(), &why)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, why);
        return false;
    }
    return true;
}

bool saveImage(const Frame& frame, const QString& path, const Levels& levels, QString* error, QString* applied)
{
    const QString format = imageFormatOf(path, error);
    // Both checks come before any file is opened, so a refused format or frame touches nothing on
    // disk.
    if (format.isEmpty() || !checkGeometry(frame, error))
        return false;
    uint32_t low = 0;
    uint32_t high = 0;
    QString name;
    rangeOf(frame, levels, &low, &high, &name);
    // Set before the writing, so the caller has the range's name even when the write then fails.
    if (applied != nullptr)
        *applied = name;
    // Taken before Qt's writers, even if Qt lists pgm too, so that the file keeps up to 16 bits.
    if (format == QLatin1String("pgm"))
        return savePgm(frame, path, low, high, error);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    QImageWriter writer(&file, format.toLatin1());
    // 16-bit greys need both a frame deeper than 8 bits and a format that holds them. On failure
    // the file is not committed, and nothing appears at `path`.
    if (!writer.write(toImage(frame, low, high, frame.info.bitsPerPixel > 8 && deepFormat(format)))) {
        // A device error (the disk full) says more than the writer's own text.
        const QString why = file.error() != QFileDevice::NoError ? file.errorString() : writer.errorString();
        *error = QStringLiteral("cannot write %1: %2").arg(path, why);
        return false;
    }
    return commitFile(file, path, error);
}

}  // namespace vxrecord
