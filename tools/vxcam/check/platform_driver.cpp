// The platform without a simulator: what the contract and the driver give.
#include "platform.h"

namespace vxcam::check {

namespace {

// Stands in where there is just the vendor's driver: it keeps no state and calls no driver, so
// board report, pacing, lost frames and stamps come back as unknown, and an offset test pattern is
// declined.
class DriverPlatform : public Platform
{
public:
    QString name() const override { return QStringLiteral("vendor driver"); }
    bool simulated() const override { return false; }
    bool configure(const QString& settings, QString* error) override
    {
        // Empty settings succeed and leave *error alone; "offset=1" is refused rather than
        // ignored.
        if (settings.isEmpty())
            return true;
        *error = QStringLiteral("--sim: this vxcam drives the vendor's board, there is no simulator to set");
        return false;
    }
    QString environmentError() const override { return QString(); }
    std::optional<BoardReport> board(int) const override { return std::nullopt; }
    QString pacingNote(int) const override { return QString(); }
    // Not 0, which would claim that no frame was lost.
    std::optional<uint64_t> lostFrames(int) const override { return std::nullopt; }
    bool framesCarryStamps() const override { return false; }
    bool stamp(const unsigned char*, size_t, FrameStamp*) const override { return false; }
    bool offsetFirstTestPattern(int) override { return false; }
    std::optional<SerialQuery> serialQuery(int) override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<Platform> makePlatform()
{
    return std::make_unique<DriverPlatform>();
}

}  // namespace vxcam::check
