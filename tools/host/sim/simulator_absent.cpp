// The simulator seam where the platform is the vendor's driver: there is no
// simulator to set or ask, and no frame carries a stamp.
#include "simulator.h"

namespace vxhost::sim {

bool present()
{
    return false;
}

QString absentReason()
{
    return QStringLiteral("this build drives the vendor's frame grabber driver (VXCAM_PLATFORM=vendor), "
                          "which has no simulator to set; its own configuration sets the camera");
}

QString environmentError()
{
    return QString();
}

void setJournal(bool)
{
}

bool configure(const QString&, QString* error)
{
    if (error != nullptr)
        *error = absentReason();
    return false;
}

bool configureBoard(int, const QString&, QString* error)
{
    return configure(QString(), error);
}

int boardCount()
{
    return 0;
}

bool board(int, Board*)
{
    return false;
}

QString note(int)
{
    return QString();
}

bool counts(int, Counts*)
{
    return false;
}

uint64_t takeSerialWrites(int, const QString&)
{
    return 0;
}

}  // namespace vxhost::sim
