// vxcamsrc: a Qt application object for processes that have none.
#pragma once

namespace vxgst {

// The camera module's queued calls run on the event loop of the thread that
// created the camera, and Qt runs no event loop at all without a
// QCoreApplication. A GStreamer program seldom has one, so the first caller
// makes one on a thread of its own, which runs its event loop for the rest of
// the process (never joined: it sleeps in its loop while the process exits).
// A program that has its own application object keeps it; it must have made
// it before the first vxcamsrc starts. Call before any QObject is made.
void ensureQtApplication();

}  // namespace vxgst
