// The platform as the host library sees it: the driver's own board calls on
// every platform, and what only the simulator can do through its seam.
#include "platform.h"

#include "boards.h"
#include "driversetup.h"
#include "exitcode.h"
#include "framestamp.h"
#include "sim/simulator.h"

namespace vxcam::check {

namespace {

class HostPlatform : public Platform
{
public:
    explicit HostPlatform(int boardType) : m_boardType(boardType) {}

    QString name() const override
    {
        return vxhost::sim::present() ? QStringLiteral("simulated board (fgsim)") : QStringLiteral("vendor driver");
    }
    bool simulated() const override { return vxhost::sim::present(); }
    bool configure(const QString& settings, QString* error) override
    {
        return vxhost::prepareDriver(settings, error) == vxhost::ExitOk;
    }
    std::optional<BoardReport> board(int board) const override
    {
        vxhost::BoardInfo info;
        QString why;
        if (!vxhost::inquireBoard(m_boardType, board, &info, &why))
            return std::nullopt;
        return BoardReport{info.width, info.height, info.bits};
    }
    QString pacingNote(int board) const override { return vxhost::sim::note(board); }
    std::optional<uint64_t> lostFrames(int board) const override
    {
        uint64_t lost = 0;
        if (!vxhost::boardLostFrames(board, &lost))
            return std::nullopt;
        return lost;
    }
    bool framesCarryStamps() const override { return vxhost::sim::present(); }
    bool stamp(const unsigned char* frame, size_t bytes, FrameStamp* stamp) const override
    {
        vxhost::FrameStamp read;
        if (!vxhost::readStamp(frame, bytes, &read))
            return false;
        *stamp = FrameStamp{read.sequence, read.producedNs};
        return true;
    }
    bool offsetFirstTestPattern(int board) override
    {
        QString error;
        return vxhost::sim::present() && vxhost::sim::configureBoard(board, QStringLiteral("offset=1"), &error);
    }
    QVector<SerialExchange> serialQuery(int) override
    {
        if (!vxhost::sim::present())
            return {};
        // The simulated camera keeps a register per letter: one the module
        // never writes, set and read back.
        return {{"V=42\r", true, "OK\r"}, {"V?\r", true, "42\r"}};
    }

private:
    int m_boardType;
};

}  // namespace

std::unique_ptr<Platform> makePlatform(int boardType)
{
    return std::make_unique<HostPlatform>(boardType);
}

}  // namespace vxcam::check
