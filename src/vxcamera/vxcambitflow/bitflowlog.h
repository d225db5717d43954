// Log lines that concern a camera: its name, the message text, " - " and the
// operation's qualified name, streamed as separate items with Qt's spacing.
#pragma once

#include <QDebug>
#include <QLoggingCategory>
#include <QString>

inline void CameraLine(QDebug stream, const QString& name, const char* text, const char* function)
{
    stream << name << text << " - " << function;
}

// The same items with the message text before the camera name, as the copying
// back-end's open, close, start, stop and snap lines have them.
inline void TextFirstLine(QDebug stream, const char* text, const QString& name, const char* function)
{
    stream << text << name << " - " << function;
}

// Whether debug lines of the default category are shown: the per-frame path
// builds its debug line only then, since building it costs even when it is off.
inline bool DebugLinesEnabled()
{
    return QLoggingCategory::defaultCategory()->isDebugEnabled();
}
