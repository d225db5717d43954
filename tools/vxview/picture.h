// A frame as the view shows it: its samples through the levels as an 8-bit
// grey image, the histogram of its raw samples and the levels applied.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

#include "recorder.h"

namespace vxview {

struct Picture {
    QImage image;                  // Format_Grayscale8, the frame's size
    // The histogram of the raw samples (the stamp's left out) over histLow ..
    // histHigh: the range the data and the levels span, so deep samples that
    // fill a small part of their range still spread across it. Up to 8 bits
    // it is the whole range, a bin per value.
    std::vector<uint64_t> bins;
    uint32_t histLow = 0;
    uint32_t histHigh = 0;
    uint32_t binWidth = 1;         // sample values per bin
    int bits = 0;                  // bits per sample
    uint32_t dataLow = 0;          // the lowest and highest raw sample (the stamp's left out)
    uint32_t dataHigh = 0;
    uint32_t low = 0;              // the levels: this sample is black ...
    uint32_t high = 0;             // ... and this one white
    QString levels;                // as vxcam names them: "full", "auto 100..740", "100:740"
    bool valid() const { return !image.isNull(); }
    // The bin that holds `sample`, and the lowest sample of bin `bin`.
    int binOf(uint32_t sample) const;
    uint32_t binStart(int bin) const;
};

// Bins of a full-range histogram for `bits`-bit samples: one per value up to
// 8 bits, 256 above (each then 2^(bits-8) values wide).
int binCount(int bits);
int binOf(uint32_t sample, int bits);
// The lowest sample of a bin.
uint32_t binStart(int bin, int bits);

// low..high onto 0..255 as vxcam's image files map them: low and below black,
// high and above white, rounded in between.
uint8_t grey(uint32_t sample, uint32_t low, uint32_t high);

// The frame through `levels`. An empty Picture when the frame does not hold
// its width x height samples.
Picture makePicture(const vxrecord::Frame& frame, const vxrecord::Levels& levels);

// The raw sample at (x, y); false outside the frame.
bool sampleAt(const vxrecord::Frame& frame, int x, int y, uint32_t* sample);

// The raw samples of a rectangle of the frame (cut to the frame).
struct RegionStats {
    QRect rect;          // the part inside the frame; empty: none
    uint64_t samples = 0;
    double mean = 0;
    double deviation = 0;  // standard deviation
    uint32_t lowest = 0;
    uint32_t highest = 0;
};
RegionStats regionStats(const vxrecord::Frame& frame, const QRect& rect);

}  // namespace vxview
