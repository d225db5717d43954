// C-style escapes for the texts a user types for the camera's serial line.
#pragma once

#include <QByteArray>
#include <QString>

namespace vxhost {

// Turns \r \n \t \\ and \xHH into their bytes. False (with *error set) on
// any other escape, a \x without hex digits, a lone backslash at the end, a
// character that is not one byte, or a NUL byte (\0, \x00): the module's
// serial text ends at its first NUL, so what follows would never be sent.
// Error texts quote `text` shortened (shortened()).
bool unescape(const QString& text, QByteArray* out, QString* error);

// The reverse for display: CR, LF, TAB, backslash and other control or
// non-ASCII bytes as escapes, so a reply's carriage return stays visible.
QString escape(const QByteArray& bytes);

// `text` as a message quotes what a user typed: whole up to `limit`
// characters, else its start, "..." and how long it was ("S=1S=1S=1... (5000
// characters)"), so a refusal stays one readable line.
QString shortened(const QString& text, int limit = 60);

}  // namespace vxhost
