// Setting the driver up for a host's run.
#include "driversetup.h"

#include "exitcode.h"
#include "sim/simulator.h"

namespace vxhost {

int prepareDriver(const QString& simSettings, QString* error)
{
    if (!sim::present()) {
        if (simSettings.isEmpty())
            return ExitOk;
        *error = QStringLiteral("--sim: %1").arg(sim::absentReason());
        return ExitUsage;
    }
    sim::setJournal(false);
    // The driver has said why on its own line; the run stops here, before a
    // camera is made, rather than fail at the board open.
    const QString refused = sim::environmentError();
    if (!refused.isEmpty()) {
        *error = QStringLiteral("FGSIM_CONFIG: %1 (the simulated driver opens no board until it is fixed)").arg(refused);
        return ExitUsage;
    }
    QString why;
    if (!simSettings.isEmpty() && !sim::configure(simSettings, &why)) {
        *error = QStringLiteral("--sim: %1").arg(why);
        return ExitUsage;
    }
    return ExitOk;
}

}  // namespace vxhost
