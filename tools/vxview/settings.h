// What vxview remembers from one run to the next (an ini file through
// QSettings, in the user's configuration folder: ~/.config/vxcambitflow/
// vxview.ini): the window's size, place and docks, each board's levels, the
// folders last used for snaps and recordings. Nothing is read or written until
// setRemembering(true): a screenshot run and the tests start from the
// defaults and leave no trace.
#pragma once

#include <QByteArray>
#include <QString>

namespace vxview {

void setRemembering(bool on);
bool remembering();

enum class Folder { Snap, Record };
// The folder last used, else the current one.
QString rememberedFolder(Folder folder);
void rememberFolder(Folder folder, const QString& path);

// A board's levels as Levels::text() gives them; empty when none is kept.
QString rememberedLevels(int board);
void rememberLevels(int board, const QString& levels);

QByteArray rememberedWindow(const char* what);  // "geometry" or "state"
void rememberWindow(const char* what, const QByteArray& value);

}  // namespace vxview
