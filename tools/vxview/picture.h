// A frame as the view shows it: its samples through the levels as an 8-bit
// grey image, the histogram of its raw samples and the levels applied.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

#include "recorder.h"

namespace vxview {

struct Picture {
    QImage image;                  // Format_Grayscale8, the frame's size
    std::vector<uint64_t> bins;    // histogram of the raw samples (the stamp's left out)
    int bits = 0;                  // bits per sample
    uint32_t low = 0;              // the levels: this sample is black ...
    uint32_t high = 0;             // ... and this one white
    QString levels;                // as vxcam names them: "full", "auto 100..740", "100:740"
    bool valid() const { return !image.isNull(); }
};

// Bins of a histogram for `bits`-bit samples: one per value up to 8 bits, 256
// above (each then 2^(bits-8) values wide).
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

}  // namespace vxview
