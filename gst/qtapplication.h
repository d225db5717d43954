// vxcamsrc: a Qt application object for processes that have none.
#pragma once

namespace vxgst {

// Qt runs no event loop at all, on any thread, without a QCoreApplication,
// and the camera module's queued calls need one on the thread that created
// the camera (ownerthread.h). A GStreamer program seldom has an application
// object, so the first caller makes one, on a thread of its own that then
// only sleeps for the rest of the process (never joined). That thread is
// given an event dispatcher that does nothing: Qt's own would take over the
// program's default GLib main context, where GStreamer programs run their
// bus watches, and dispatch them on this thread. A program that has its own
// application object keeps it; it must have made it before the first
// vxcamsrc starts. Call before any QObject of the element is made.
void ensureQtApplication();

}  // namespace vxgst
