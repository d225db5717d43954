// vxview's command line: vxcam's camera options where they apply, several
// boards at once, and the screenshot run.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "cameratile.h"
#include "recorder.h"

namespace vxview {

struct ViewOptions {
    QString modulePath;
    QString simSettings;
    QList<int> boards;        // one tile each, in this order
    int boardType = 0;
    QStringList names;        // for the boards in order; the rest cam<board>
    int bytesPerPixel = 0;
    bool testModeAll = false;
    QList<int> testBoards;
    bool hasTriggerMode = false;
    int triggerMode = 1;
    vxrecord::Levels levels;
    bool hasLevels = false;   // --levels given: it holds over what a board had last time
    QString screenshot;
    double seconds = 0;       // 0: until the window is closed
    bool verbose = false;
    // Qt's own options, left for QApplication (-platform, -style, -geometry ...).
    QStringList qtOptions;
    QString qtPlatform;       // -platform's value; empty when not given
    bool qtDisplay = false;   // -display given
    bool qtGeometry = false;  // -geometry or -qwindowgeometry given
};

enum class Parsed { Run, Help, Version, Error };

// `arguments` without the program name. Error: *error says what was wrong.
// Qt's own options are set aside in qtOptions, for QApplication to take.
Parsed parseOptions(const QStringList& arguments, ViewOptions* options, QString* error);
QString usageText();

// Whether a window can be shown with the platform these options and the
// environment choose; false with *why when none can be (an X11 session
// without DISPLAY, say), before Qt would abort.
bool displayAvailable(const ViewOptions& options, QString* why);

// The tiles the options ask for; each board with the levels it had last time
// where --levels does not say (settings.h).
QList<TileConfig> tileConfigs(const ViewOptions& options);

}  // namespace vxview
