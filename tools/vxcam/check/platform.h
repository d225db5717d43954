// What a case needs to know of the board beyond the contract: what the driver
// reports, the stamp a frame may carry, and what only the simulator can do (an
// offset test pattern, a register to query). Each answer says when it is not
// known, so a case on a real board skips that part with the reason.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace vxcam::check {

// The board's own report of the frames it delivers.
struct BoardReport {
    int width = 0;
    int height = 0;
    int bits = 0;
};

struct FrameStamp {
    uint32_t sequence = 0;
    uint64_t producedNs = 0;
};

// A serial text for the camera, and the reply it must get.
struct SerialExchange {
    QByteArray text;
    bool expectGiven = false;  // false: any reply will do
    QByteArray expect;
};

class Platform
{
public:
    virtual ~Platform() = default;

    // "simulated board (fgsim)" or "vendor driver".
    virtual QString name() const = 0;
    virtual bool simulated() const = 0;
    // Readies the driver for this process, with vxcam's --sim settings; false
    // with *error saying what was wrong (a refused FGSIM_CONFIG, bad settings,
    // or settings where there is no simulator).
    virtual bool configure(const QString& settings, QString* error) = 0;
    // The board as the driver's inquiry describes it (the board is opened and
    // closed for it: not while a camera has it); none when it does not answer.
    virtual std::optional<BoardReport> board(int board) const = 0;
    // How the board paces its frames ("30 frames/s"), empty when unknown.
    virtual QString pacingNote(int board) const = 0;
    // Frames the driver lost on `board` for want of a free buffer, so far.
    virtual std::optional<uint64_t> lostFrames(int board) const = 0;
    // Whether a normal frame carries the driver's stamp at all.
    virtual bool framesCarryStamps() const = 0;
    // The frame's stamp; false for a frame without one (a test pattern).
    virtual bool stamp(const unsigned char* frame, size_t bytes, FrameStamp* stamp) const = 0;
    // Makes the camera's first test pattern offset from now on; false when
    // the platform cannot.
    virtual bool offsetFirstTestPattern(int board) = 0;
    // Texts the camera on `board` answers, and its replies; none where the
    // camera's command set is not known.
    virtual QVector<SerialExchange> serialQuery(int board) = 0;
};

// The platform this vxcam was built for, for boards of `boardType`.
std::unique_ptr<Platform> makePlatform(int boardType);

}  // namespace vxcam::check
