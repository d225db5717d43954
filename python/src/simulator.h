// The simulated driver's settings and pacing, for Module(sim=...) and the
// vxcamera.simulator functions (the tests' manual frames). The package's one
// door to the simulator; built only where fgsim is the platform.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vxpy::sim {

// FGSIM_CONFIG syntax. False with *error on a bad key or value (nothing applied).
bool configure(const std::string& text, std::string* error);
bool configureBoard(int board, const std::string& text, std::string* error);
// Why FGSIM_CONFIG was refused, empty when it was not.
std::string environmentError();
void reset();
int boardCount();
void setJournal(bool on);
void requestFrames(int board, int n);
bool waitFrames(int board, std::chrono::milliseconds timeout);

struct Counters {
    uint64_t produced = 0;
    uint64_t delivered = 0;
    uint64_t lost = 0;
    uint64_t outstanding = 0;
};
Counters counters(int board);

}  // namespace vxpy::sim
