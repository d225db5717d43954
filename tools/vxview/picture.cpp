// Frames to pictures: the levels (vxcam_record's), the grey table, the histogram.
#include "picture.h"

#include <algorithm>
#include <cmath>

namespace vxview {

namespace {

// Turns a frame's raw samples into an 8-bit grey image, a histogram and region statistics.
// Functions that read a frame ask whole() first, so the loops after it need no bounds checks on
// the data. makePicture() gets its levels from vxrecord, maps samples through grey() and finds the
// data's range, from which histogramRange() sets the bins that binOf() then fills. Samples lie row
// by row without padding, low byte first, in whole bytes: 12 bits take 2.
int bytesOf(int bits)
{
    return (bits + 7) / 8;
}

// 32 bits stand apart because shifting a 32-bit value by 32 is undefined; 12 bits give 0xfff.
uint32_t maskOf(int bits)
{
    return bits >= 32 ? 0xffffffffu : (uint32_t(1) << bits) - 1;
}

// Reads from the last byte down: 0x34 0x12 becomes 0x1234, and a 12-bit mask leaves 0x234.
uint32_t readSample(const unsigned char* at, int bytes, uint32_t mask)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | at[i];
    return value & mask;
}

// Sizes are multiplied as size_t, after the sign checks, so a large frame does not overflow int.
// Extra bytes at the end are accepted.
bool whole(const vxrecord::Frame& frame)
{
    const vxrecord::FrameInfo& info = frame.info;
    if (info.width <= 0 || info.height <= 0 || info.bitsPerPixel <= 0 || info.bitsPerPixel > 32)
        return false;
    return frame.bytes.size() >= size_t(info.width) * size_t(info.height) * size_t(bytesOf(info.bitsPerPixel));
}

// The span the histogram shows: the whole range up to 8 bits; above, what the
// data and the levels reach, a little wider, so neither sits on the edge.
void histogramRange(Picture* picture, uint32_t mask)
{
    if (picture->bits <= 8) {
        picture->histLow = 0;
        picture->histHigh = mask;
        picture->binWidth = 1;
        return;
    }
    const uint64_t low = std::min(picture->dataLow, picture->low);
    // The lowest value plus one keeps the span above zero for a frame of one single value.
    const uint64_t high = std::max({picture->dataHigh, picture->high, picture->dataLow + 1});
    const uint64_t margin = std::max<uint64_t>(1, (high - low) / 20);
    picture->histLow = uint32_t(low > margin ? low - margin : 0);
    picture->histHigh = uint32_t(std::min<uint64_t>(mask, high + margin));
    const uint64_t span = uint64_t(picture->histHigh) - picture->histLow + 1;
    // Rounded up, so there are at most 256 bins. 12-bit data and levels from 100 to 1100: the
    // margin is 50, the range 50 to 1150, the span 1101 and the width 5.
    picture->binWidth = uint32_t(std::max<uint64_t>(1, (span + 255) / 256));
}

}  // namespace

// Samples outside the range count in the first or last bin. bins must have its size before the
// call, as the last index comes from it.
int Picture::binOf(uint32_t sample) const
{
    if (sample <= histLow)
        return 0;
    return std::min(int((sample - histLow) / binWidth), int(bins.size()) - 1);
}

uint32_t Picture::binStart(int bin) const
{
    return histLow + uint32_t(bin) * binWidth;
}

int binCount(int bits)
{
    return bits >= 8 ? 256 : 1 << bits;
}

// Drops the low bits: 12-bit 4095 becomes bin 255. The sample must fit in bits, or the bin is out
// of range.
int binOf(uint32_t sample, int bits)
{
    return bits > 8 ? int(sample >> (bits - 8)) : int(sample);
}

uint32_t binStart(int bin, int bits)
{
    return bits > 8 ? uint32_t(bin) << (bits - 8) : uint32_t(bin);
}

// Past both returns high is above low, so the division is never by zero; equal levels give plain
// black and white. Half the divisor is added to round: 150 between 100 and 200 gives 128.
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
    // An incomplete frame gives a picture with a null image and no bins.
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
    // The stamp's bytes are numbers, not light: out of the histogram as out of the auto levels.
    const size_t skip = vxrecord::stampedSamples(info);
    picture.image = QImage(info.width, info.height, QImage::Format_Grayscale8);
    const unsigned char* data = frame.bytes.data();
    const size_t count = size_t(info.width) * size_t(info.height);
    // The samples once, for the image and the data's range; then the histogram over that range.
    std::vector<uint32_t> samples(bits > 8 ? count : 0);
    // Starts reversed, so the first counted sample sets both ends; if every sample is stamp they
    // stay reversed and the range becomes 0 to 0.
    uint32_t lowest = mask;
    uint32_t highest = 0;
    std::vector<uint64_t> byValue(bits <= 8 ? size_t(mask) + 1 : 0);
    size_t i = 0;
    for (int y = 0; y < info.height; ++y) {
        // QImage pads its lines to 4 bytes and the frame does not, so each line's start is asked
        // for.
        uchar* line = picture.image.scanLine(y);
        for (int x = 0; x < info.width; ++x, ++i) {
            const uint32_t v = bytes == 1 ? (data[i] & mask) : readSample(data + i * bytes, bytes, mask);
            line[x] = bits <= 16 ? table[v] : grey(v, picture.low, picture.high);
            if (bits > 8)
                samples[i] = v;
            else if (i >= skip)
                ++byValue[v];
            if (i >= skip) {
                lowest = std::min(lowest, v);
                highest = std::max(highest, v);
            }
        }
    }
    picture.dataLow = lowest <= highest ? lowest : 0;
    picture.dataHigh = lowest <= highest ? highest : 0;
    histogramRange(&picture, mask);
    if (bits <= 8) {
        picture.bins = std::move(byValue);
        return picture;
    }
    const uint64_t span = uint64_t(picture.histHigh) - picture.histLow + 1;
    picture.bins.assign(size_t((span + picture.binWidth - 1) / picture.binWidth), 0);
    // A second pass, because the bin width depends on the range found in the first.
    for (size_t k = skip; k < samples.size(); ++k)
        ++picture.bins[size_t(picture.binOf(samples[k]))];
    return picture;
}

// *sample is written only when the result is true.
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

RegionStats regionStats(const vxrecord::Frame& frame, const QRect& rect)
{
    RegionStats stats;
    const vxrecord::FrameInfo& info = frame.info;
    if (!whole(frame))
        return stats;
    // A region dragged up or left is turned the right way round, then cut to the image.
    stats.rect = rect.normalized() & QRect(0, 0, info.width, info.height);
    if (stats.rect.isEmpty())
        return stats;
    const int bytes = bytesOf(info.bitsPerPixel);
    const uint32_t mask = maskOf(info.bitsPerPixel);
    // The stamp is numbers, not light, here as in the histogram.
    const size_t skip = vxrecord::stampedSamples(info);
    double sum = 0;
    double squares = 0;
    stats.lowest = mask;
    for (int y = stats.rect.top(); y <= stats.rect.bottom(); ++y) {
        const unsigned char* row = frame.bytes.data() + size_t(y) * size_t(info.width) * size_t(bytes);
        for (int x = stats.rect.left(); x <= stats.rect.right(); ++x) {
            if (size_t(y) * size_t(info.width) + size_t(x) < skip)
                continue;
            const uint32_t v = readSample(row + size_t(x) * size_t(bytes), bytes, mask);
            ++stats.samples;
            sum += v;
            squares += double(v) * v;
            stats.lowest = std::min(stats.lowest, v);
            stats.highest = std::max(stats.highest, v);
        }
    }
    if (stats.samples == 0) {
        // Only stamp in the region: the starting value must not show as a measured one.
        stats.lowest = 0;
        return stats;
    }
    stats.mean = sum / double(stats.samples);
    // Rounding can push the variance of an even region just below zero, where the root would be
    // NaN. Samples 10 and 14: 148 - 144 = 4, so the deviation is 2.
    stats.deviation = std::sqrt(std::max(0.0, squares / double(stats.samples) - stats.mean * stats.mean));
    return stats;
}

}  // namespace vxview
