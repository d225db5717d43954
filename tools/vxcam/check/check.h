// vxcam check: the conformance run of module, driver and camera on one board.
#pragma once

#include <QStringList>

namespace vxcam {

int runCheck(const QStringList& arguments);

}  // namespace vxcam
