// Log lines that concern a camera: its name, the message text, " - " and the
// operation's qualified name, streamed as separate items with Qt's spacing;
// and the common layer's own texts, which the tests read too.
#pragma once

#include <QDebug>
#include <QLoggingCategory>
#include <QString>

namespace bitflowtext {
inline constexpr char kSetCommand[] = "CCameraBitflow::SetBitflowSerialCommand";
// name kTooLong 259 kSendingFirst 259 " - " kSetCommand
inline constexpr char kTooLong[] = "serial command longer than";
inline constexpr char kSendingFirst[] = "characters, sending the first";
// name kDidNotAccept "text" kAnswered "reply" " - " the operation's name
inline constexpr char kDidNotAccept[] = " did not accept";
inline constexpr char kAnswered[] = "answered";
// The replies the module tells apart: taken, and refused without being acted on.
inline constexpr char kAccepted[] = "OK\r";
inline constexpr char kRefused[] = "ER\r";
}  // namespace bitflowtext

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
