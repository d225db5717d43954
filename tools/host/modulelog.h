// Reading the module's Qt log lines as a host: what kind of line each one is,
// the module's version line (its identity, logged as a warning each time a
// camera is created, not a fault), its reconnect after a bad test frame, and
// the camera a line names.
#pragma once

#include <QLatin1String>
#include <QString>
#include <QtGlobal>

namespace vxhost {

// In the module's version line ("CAM110_VERSION:v2.0.1, ...").
extern const QLatin1String kVersionText;
// In the module's warning when a bad test frame makes it reopen the camera.
extern const QLatin1String kReconnectText;

// One module line, read.
struct ModuleLine {
    QtMsgType type = QtDebugMsg;
    bool version = false;    // the module naming itself
    bool reconnect = false;  // a reconnect of the camera it names
    bool serious = false;    // a warning, critical or fatal line, the version line aside
    // The module's word that it kept a frame from the host: a test frame it
    // checked (offset or whole), or a frame that came while it was not started
    // or was busy with a test. One such line per frame kept.
    bool keptFrame = false;
};
ModuleLine readModuleLine(QtMsgType type, const QString& text);

// Warning, critical and fatal: the lines a host shows by default.
bool seriousType(QtMsgType type);
// "debug: ", "info: ", "warning: ", "critical: ", "fatal: ": how a host shows a line's type.
const char* typePrefix(QtMsgType type);
// What a line is about: its first quoted word (Qt's message stream quotes a
// QString item, and the module puts the camera's name or its version line
// there); empty when it has none.
QString quotedName(const QString& text);
// The version line without its quotes and the "Camera_Create" after it; the
// whole text when it has no quoted part.
QString moduleIdentity(const QString& versionLine);

}  // namespace vxhost
