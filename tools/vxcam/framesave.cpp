// Saving a copied frame as a grey picture.
#include "framecopy.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

#include <cstring>

namespace vxcam {

namespace {

// Checks a copied frame and writes it as a grey picture. saveFrame runs checkGeometry first,
// because toImage and savePgm index the bytes without further tests, then chooses PNG or PGM by
// the file name. Both paths take the rows as packed without padding and use sample16 for samples
// of more than one byte. Bits are rounded up to whole bytes here: 8 gives 1, 12 gives 2 and 20
// gives 3.
int bytesPerSample(const FrameCopy& frame)
{
    return (frame.bitsPerPixel + 7) / 8;
}

// One sample as the little-endian value the board wrote, reduced to 16 bits.
uint16_t sample16(const unsigned char* at, int bytes, int bits)
{
    // Starts at the last byte, the most significant: 0x34 0x12 becomes 0x1234. A 24-bit 0x123456
    // is then shifted right by 8 and also gives 0x1234.
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | at[i];
    if (bits > 16)
        value >>= bits - 16;
    return static_cast<uint16_t>(value);
}

// Accepts 1 to 32 bits and sizes above zero. The buffer may hold more than the picture needs, but
// not less.
bool checkGeometry(const FrameCopy& frame, QString* error)
{
    // The factors are widened before multiplying, so a large frame does not overflow int. A
    // negative size gives a meaningless product here, but the next test rejects it before the
    // product is used.
    const uint64_t needed = uint64_t(frame.width) * uint64_t(frame.height) * uint64_t(bytesPerSample(frame));
    if (frame.width <= 0 || frame.height <= 0 || frame.bitsPerPixel <= 0 || frame.bitsPerPixel > 32) {
        *error = QStringLiteral("frame has no usable geometry (%1)").arg(describeFrame(frame));
        return false;
    }
    if (frame.bytes.size() < needed) {
        *error = QStringLiteral("frame holds %1 bytes, %2 needs %3")
                     .arg(frame.bytes.size()).arg(describeFrame(frame)).arg(needed);
        return false;
    }
    return true;
}

QImage toImage(const FrameCopy& frame)
{
    const int bytes = bytesPerSample(frame);
    const unsigned char* data = frame.bytes.data();
    if (bytes == 1) {
        QImage image(frame.width, frame.height, QImage::Format_Grayscale8);
        // Copied row by row because QImage pads its lines to a multiple of four bytes: a frame 5
        // pixels wide has 8-byte lines there, but 5-byte rows in the source.
        for (int y = 0; y < frame.height; ++y)
            std::memcpy(image.scanLine(y), data + size_t(y) * frame.width, size_t(frame.width));
        return image;
    }
    QImage image(frame.width, frame.height, QImage::Format_Grayscale16);
    for (int y = 0; y < frame.height; ++y) {
        auto* line = reinterpret_cast<uint16_t*>(image.scanLine(y));
        const unsigned char* row = data + size_t(y) * frame.width * bytes;
        for (int x = 0; x < frame.width; ++x)
            line[x] = sample16(row + size_t(x) * bytes, bytes, frame.bitsPerPixel);
    }
    return image;
}

bool savePgm(const FrameCopy& frame, const QString& path, QString* error)
{
    const int bytes = bytesPerSample(frame);
    const int bits = frame.bitsPerPixel > 16 ? 16 : frame.bitsPerPixel;
    // The largest value the header declares: 255 for 8 bits, 4095 for 12, 65535 from 16 up.
    // Samples above 8 bits thus declare more than 255, which is what makes PGM readers expect two
    // bytes each.
    const uint32_t maxValue = (uint32_t(1) << bits) - 1;
    QByteArray out = QStringLiteral("P5\n%1 %2\n%3\n").arg(frame.width).arg(frame.height).arg(maxValue).toLatin1();
    const size_t pixels = size_t(frame.width) * size_t(frame.height);
    if (bytes == 1) {
        out.append(reinterpret_cast<const char*>(frame.bytes.data()), static_cast<int>(pixels));
    } else {
        // PGM keeps samples above 255 in two bytes, most significant first.
        for (size_t i = 0; i < pixels; ++i) {
            const uint16_t value = sample16(frame.bytes.data() + i * bytes, bytes, frame.bitsPerPixel);
            out.append(static_cast<char>(value >> 8));
            out.append(static_cast<char>(value & 0xff));
        }
    }
    QFile file(path);
    // A short write counts as a failure too, not only a file that cannot be opened.
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace

QString describeFrame(const FrameCopy& frame)
{
    return QStringLiteral("%1x%2, %3-bit grey").arg(frame.width).arg(frame.height).arg(frame.bitsPerPixel);
}

bool saveFrame(const FrameCopy& frame, const QString& path, QString* error)
{
    if (!checkGeometry(frame, error))
        return false;
    // The case of the suffix does not matter, and a name without one is written as PGM.
    if (QFileInfo(path).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) != 0)
        return savePgm(frame, path, error);
    QImageWriter writer(path, "png");
    if (!writer.write(toImage(frame))) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, writer.errorString());
        return false;
    }
    return true;
}

}  // namespace vxcam
