// One frame copied out of the driver's buffer, with the geometry it had.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace vxcam {

struct FrameCopy {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    uint64_t index = 0;  // 1 for the first frame delivered
    std::vector<unsigned char> bytes;

    bool empty() const { return bytes.empty(); }
};

// Writes the frame as grey: PNG through Qt's image writer when the file name
// ends in .png (8-bit, or 16-bit for deeper samples), PGM otherwise. Samples
// wider than 16 bits keep their top 16. False with *error on failure.
bool saveFrame(const FrameCopy& frame, const QString& path, QString* error);

// "1280x1024, 8-bit grey" for messages.
QString describeFrame(const FrameCopy& frame);

}  // namespace vxcam
