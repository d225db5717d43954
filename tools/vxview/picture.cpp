// Frames to pictures: the levels (vxcam_record's), the grey table, the histogram.
#include "picture.h"

namespace vxview {

namespace {

int bytesOf(int bits)
{
    return (bits + 7) / 8;
}

uint32_t maskOf(int bits)
{
    return bits >= 32 ? 0xffffffffu : (uint32_t(1) << bits) - 1;
}

uint32_t readSample(const unsigned char* at, int bytes, uint32_t mask)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | at[i];
    return value & mask;
}

bool whole(const vxrecord::Frame& frame)
{
    const vxrecord::FrameInfo& info = frame.info;
    if (info.width <= 0 || info.height <= 0 || info.bitsPerPixel <= 0 || info.bitsPerPixel > 32)
        return false;
    return frame.bytes.size() >= size_t(info.width) * size_t(info.height) * size_t(bytesOf(info.bitsPerPixel));
}

}  // namespace

int binCount(int bits)
{
    return bits >= 8 ? 256 : 1 << bits;
}

int binOf(uint32_t sample, int bits)
{
    return bits > 8 ? int(sample >> (bits - 8)) : int(sample);
}

uint32_t binStart(int bin, int bits)
{
    return bits > 8 ? uint32_t(bin) << (bits - 8) : uint32_t(bin);
}

uint8_t grey(uint32_t sample, uint32_t low, uint32_t high)
{
    if (sample <= low)
        return 0;
    if (sample >= high)
        return 255;
    return uint8_t((uint64_t(sample - low) * 255 + (high - low) / 2) / (high - low));
}

Picture makePicture(const vxrecord::Frame& frame, const vxrecord::Levels& levels)
{
    Picture picture;
    if (!whole(frame))
        return picture;
    const vxrecord::FrameInfo& info = frame.info;
    const int bits = info.bitsPerPixel;
    const int bytes = bytesOf(bits);
    const uint32_t mask = maskOf(bits);
    picture.bits = bits;
    vxrecord::levelRange(frame, levels, &picture.low, &picture.high, &picture.levels);

    // Up to 16 bits a table holds every sample's grey: one division per value, not per pixel.
    std::vector<uint8_t> table;
    if (bits <= 16) {
        table.resize(size_t(mask) + 1);
        for (uint32_t v = 0; v <= mask; ++v)
            table[v] = grey(v, picture.low, picture.high);
    }
    picture.bins.assign(size_t(binCount(bits)), 0);
    // The stamp's bytes are numbers, not light: out of the histogram as out of the auto levels.
    const size_t skip = vxrecord::stampedSamples(info);
    picture.image = QImage(info.width, info.height, QImage::Format_Grayscale8);
    const unsigned char* data = frame.bytes.data();
    size_t i = 0;
    for (int y = 0; y < info.height; ++y) {
        uchar* line = picture.image.scanLine(y);
        for (int x = 0; x < info.width; ++x, ++i) {
            const uint32_t v = bytes == 1 ? (data[i] & mask) : readSample(data + i * bytes, bytes, mask);
            line[x] = bits <= 16 ? table[v] : grey(v, picture.low, picture.high);
            if (i >= skip)
                ++picture.bins[size_t(binOf(v, bits))];
        }
    }
    return picture;
}

bool sampleAt(const vxrecord::Frame& frame, int x, int y, uint32_t* sample)
{
    const vxrecord::FrameInfo& info = frame.info;
    if (!whole(frame) || x < 0 || y < 0 || x >= info.width || y >= info.height)
        return false;
    const int bytes = bytesOf(info.bitsPerPixel);
    const size_t at = (size_t(y) * size_t(info.width) + size_t(x)) * size_t(bytes);
    *sample = readSample(frame.bytes.data() + at, bytes, maskOf(info.bitsPerPixel));
    return true;
}

}  // namespace vxview
