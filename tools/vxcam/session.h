// What every camera subcommand does first: set the driver up, load the module
// and fill the option record that the host owns.
#pragma once

#include "cli.h"
#include "moduleloading.h"
#include "vxcamera/icameraobject.h"

namespace vxcam {

// The driver set up for the run (vxhost::prepareDriver) with the common
// options' --sim and --verbose. False after printing why, with *exitCode set.
bool prepareDriver(const CommonOptions& options, int* exitCode);

class Session
{
public:
    // Which file the session loads: the camera module, or the copy plug-in
    // (the same two exports over the copying back-end, for snap).
    enum class Plugin { Module, CopyPlugin };

    explicit Session(const CommonOptions& options, Plugin plugin = Plugin::Module)
        : m_options(options), m_plugin(plugin)
    {
    }

    // Sets the driver up and loads the module. On failure prints one line and
    // returns false, with *exitCode set.
    bool prepare(int* exitCode);

    const vxhost::Module& module() const { return m_module; }
    const CommonOptions& options() const { return m_options; }
    // The record for Camera_Create. It must stay at this address until the
    // camera is deleted, so the session keeps it.
    VX_CAMERA_OPTION* optionRecord(bool testMode);
    QString boardText() const;  // "board 0 (type 0)"

private:
    CommonOptions m_options;
    Plugin m_plugin;
    vxhost::Module m_module;
    VX_CAMERA_OPTION m_record{};
};

}  // namespace vxcam
