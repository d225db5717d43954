// The driver's board calls, for a host.
#include "boards.h"

#include "bfsdk/ciapi.h"
#include "sim/simulator.h"

namespace vxhost {

namespace {

// A search stops here on a platform that says nothing of its board count.
constexpr int kMostBoards = 256;

// The cast to unsigned makes a negative status print as its 64-bit two's complement, so -1 gives
// 0xffffffffffffffff.
QString hex(int64_t status)
{
    return QStringLiteral("0x%1").arg(qulonglong(status), 0, 16);
}

bool found(int type, int number, CiENTRY* entry)
{
    return CiSysBrdFind(uint32_t(type), uint32_t(number), entry) == CI_OK;
}

}  // namespace

// Probes numbers upward from 0 and stops at the first one not found, so a gap in the numbering
// hides the boards after it.
int countBoards(int type)
{
    const int most = sim::present() ? sim::boardCount() : kMostBoards;
    int count = 0;
    CiENTRY entry{};
    while (count < most && found(type, count, &entry))
        ++count;
    return count;
}

// Fills info only on success and why only on failure; the other is left as it was.
bool inquireBoard(int type, int number, BoardInfo* info, QString* why)
{
    CiENTRY entry{};
    const CIRC search = CiSysBrdFind(uint32_t(type), uint32_t(number), &entry);
    if (search != CI_OK) {
        *why = QStringLiteral("not found (status %1)").arg(hex(search));
        return false;
    }
    Bd board = nullptr;
    const CIRC opened = CiBrdOpen(&entry, &board, 0);
    if (opened != CI_OK) {
        *why = QStringLiteral("found but did not open (status %1; in use?)").arg(hex(opened));
        return false;
    }
    int32_t width = 0, height = 0, bits = 0, size = 0;
    // The && chain stops at the first inquiry that fails, so the values are usable only when
    // answered is true.
    const bool answered = CiBrdInquire(board, CI_INQ_WIDTH, &width) == CI_OK &&
                          CiBrdInquire(board, CI_INQ_HEIGHT, &height) == CI_OK &&
                          CiBrdInquire(board, CI_INQ_BITS, &bits) == CI_OK &&
                          CiBrdInquire(board, CI_INQ_FRAME_SIZE, &size) == CI_OK;
    // Closed before the result is tested, so the failure return below does not leave the board
    // open.
    CiBrdClose(board);
    if (!answered) {
        *why = QStringLiteral("opened but did not answer its inquiries");
        return false;
    }
    *info = BoardInfo{width, height, bits, size};
    return true;
}

// Rounds bits up to whole bytes: 8 gives 15 / 8 = 1, 10 gives 17 / 8 = 2. Zero means the depth
// could not be learned.
int boardBytesPerSample(int type, int number)
{
    sim::Board simulated;
    if (sim::present())
        return sim::board(number, &simulated) ? (simulated.bits + 7) / 8 : 0;
    BoardInfo info;
    QString why;
    return inquireBoard(type, number, &info, &why) && info.bits > 0 ? (info.bits + 7) / 8 : 0;
}

// When this returns false, lost is not written.
bool boardLostFrames(int number, uint64_t* lost)
{
    sim::Counts counts;
    if (!sim::counts(number, &counts))
        return false;
    *lost = counts.lost;
    return true;
}

}  // namespace vxhost
