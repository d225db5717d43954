// The frame grabber boards as the driver's own board calls describe them
// (board search, open, inquiry, close), so a host reads them the same way on
// the simulated platform and on the vendor's driver.
#pragma once

#include <QString>

#include <cstdint>

namespace vxhost {

struct BoardInfo {
    int width = 0;
    int height = 0;
    int bits = 0;        // bits per sample
    int frameBytes = 0;  // as the copying back-end sizes its buffer
};

// The boards of `type` the driver's board search finds: numbers 0, 1, ... up
// to the first the search does not find. On the simulated platform the search
// stops at the boards it has, so that no refused search prints a driver line.
int countBoards(int type);
// Board `number` searched, opened, inquired and closed. False with *why:
// "not found (status 0x204)", "found but did not open (status 0x...; in use?)"
// or "opened but did not answer its inquiries".
bool inquireBoard(int type, int number, BoardInfo* info, QString* why);
// Bytes per sample of board `number`: the simulated board's depth, else the
// driver's answer to an inquiry; 0 when neither can say.
int boardBytesPerSample(int type, int number);
// Frames the board dropped for want of a free buffer, where the platform
// counts them (the simulated driver does; a host has no such call into the
// vendor's). False where not counted.
bool boardLostFrames(int number, uint64_t* lost);

}  // namespace vxhost
