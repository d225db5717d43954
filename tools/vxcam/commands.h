// The subcommands of vxcam; each takes the arguments after its name and
// returns the process exit code.
#pragma once

#include <QStringList>

namespace vxcam {

int runGrab(const QStringList& arguments);
int runSnap(const QStringList& arguments);
int runSerial(const QStringList& arguments);
int runInfo(const QStringList& arguments);
int runBench(const QStringList& arguments);
int runList(const QStringList& arguments);
int runConvert(const QStringList& arguments);

}  // namespace vxcam
