// What every camera subcommand does first: apply the simulated driver's
// settings, load the module and fill the option record that the host owns.
#pragma once

#include "cli.h"
#include "module.h"
#include "vxcamera/icameraobject.h"

namespace vxcam {

// A refused FGSIM_CONFIG (the driver refuses every board open while it
// stands): false after printing why, with *exitCode set.
bool checkDriverEnvironment(int* exitCode);

// Applies --sim on top of FGSIM_CONFIG (and turns the driver's journal off).
// False after printing what was wrong, with *exitCode set.
bool applySimSettings(const CommonOptions& options, int* exitCode);

// What the simulated driver does on `board` beyond what a board inquiry
// tells: "30 frames/s", "free-running", "first 1 test pattern(s) offset".
QString simulatedNote(int board);

class Session
{
public:
    explicit Session(const CommonOptions& options) : m_options(options) {}

    // Applies --sim and loads the module. On failure prints one line and
    // returns false, with *exitCode set.
    bool prepare(int* exitCode);

    const Module& module() const { return m_module; }
    const CommonOptions& options() const { return m_options; }
    // The record for Camera_Create. It must stay at this address until the
    // camera is deleted, so the session keeps it.
    VX_CAMERA_OPTION* optionRecord(bool testMode);
    QString boardText() const;  // "board 0 (type 0)"

private:
    CommonOptions m_options;
    Module m_module;
    VX_CAMERA_OPTION m_record{};
};

}  // namespace vxcam
