// What a host does to the driver before it makes a camera: on the simulated
// platform the call journal goes off (a long run would only grow it; the
// settings' "journal=on" brings it back), a refused FGSIM_CONFIG stops the run
// with the driver's reason, and the host's simulator settings (--sim) are
// applied on top of FGSIM_CONFIG. Elsewhere simulator settings are refused
// with the reason.
#pragma once

#include <QString>

namespace vxhost {

// ExitOk, or ExitUsage with *error saying why in one line:
// "FGSIM_CONFIG: <why> (the simulated driver opens no board until it is fixed)",
// "--sim: <what was wrong>" or "--sim: <why there is no simulator here>".
int prepareDriver(const QString& simSettings, QString* error);

}  // namespace vxhost
