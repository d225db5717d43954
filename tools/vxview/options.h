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
    QString screenshot;
    double seconds = 0;       // 0: until the window is closed
    bool verbose = false;
};

enum class Parsed { Run, Help, Version, Error };

// `arguments` without the program name. Error: *error says what was wrong.
Parsed parseOptions(const QStringList& arguments, ViewOptions* options, QString* error);
QString usageText();

// The tiles the options ask for.
QList<TileConfig> tileConfigs(const ViewOptions& options);

}  // namespace vxview
