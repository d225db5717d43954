// C-style escapes for the texts a user types for the camera's serial line.
#pragma once

#include <QByteArray>
#include <QString>

namespace vxhost {

// Turns \r \n \t \\ \0 and \xHH into their bytes. False (with *error set) on
// any other escape, a \x without hex digits, a lone backslash at the end, or a
// character that is not one byte.
bool unescape(const QString& text, QByteArray* out, QString* error);

// The reverse for display: CR, LF, TAB, backslash and other control or
// non-ASCII bytes as escapes, so a reply's carriage return stays visible.
QString escape(const QByteArray& bytes);

}  // namespace vxhost
