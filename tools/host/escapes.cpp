// Escape handling for serial texts typed on the command line.
#include "escapes.h"

namespace vxhost {

namespace {

// Gives -1 for a character that is no hex digit, which unescape's digit loop uses as its stop
// test. Both cases count, so 'b' and 'B' both give 11.
int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

QString nulRefused(const QString& quoted)
{
    return QStringLiteral("'%1' holds a NUL byte, which cannot be sent: the serial text ends at its first NUL").arg(quoted);
}

}  // namespace

// The limit applies to the quoted start only; the "..." and the length come on top, so a cut text
// is longer than `limit`.
QString shortened(const QString& text, int limit)
{
    if (text.size() <= limit)
        return text;
    return QStringLiteral("%1... (%2 characters)").arg(text.left(limit)).arg(text.size());
}

// On failure *out keeps the bytes converted so far, so callers must go by the return value.
bool unescape(const QString& text, QByteArray* out, QString* error)
{
    out->clear();
    const QString quoted = shortened(text);
    // One byte per QChar, so latin[i] belongs to text[i]. Characters above 0xff have no Latin-1
    // byte and are refused in the loop before their place is read.
    const QByteArray latin = text.toLatin1();
    for (int i = 0; i < text.size(); ++i) {
        if (text[i].unicode() > 0xff) {
            *error = QStringLiteral("'%1' is not a character the serial line carries (in '%2'; use \\xHH)")
                         .arg(text[i]).arg(quoted);
            return false;
        }
        if (text[i] != QLatin1Char('\\')) {
            out->append(latin[i]);
            continue;
        }
        if (i + 1 == text.size()) {
            *error = QStringLiteral("'%1' ends in a lone backslash (\\\\ sends one)").arg(quoted);
            return false;
        }
        // Steps onto the escape letter; the loop's own ++i then moves past it. The lone-backslash
        // test above keeps this index inside the text.
        const QChar next = text[++i];
        switch (next.unicode()) {
        case 'r': out->append('\r'); break;
        case 'n': out->append('\n'); break;
        case 't': out->append('\t'); break;
        case '\\': out->append('\\'); break;
        case 'x': {
            int value = 0;
            int digits = 0;
            // Takes at most two digits, so \x414 is the byte 0x41 followed by a plain '4', and \xA
            // before a non-digit is 0x0A.
            while (digits < 2 && i + 1 < text.size() && hexValue(text[i + 1]) >= 0) {
                value = value * 16 + hexValue(text[++i]);
                ++digits;
            }
            if (digits == 0) {
                *error = QStringLiteral("\\x without hex digits in '%1'").arg(quoted);
                return false;
            }
            if (value == 0) {
                *error = nulRefused(quoted);
                return false;
            }
            out->append(static_cast<char>(value));
            break;
        }
        // Refused whatever follows: \012 is not read as an octal number.
        case '0':
            *error = nulRefused(quoted);
            return false;
        default:
            *error = QStringLiteral("unknown escape \\%1 in '%2' (known: \\r \\n \\t \\\\ \\xHH)")
                         .arg(next).arg(quoted);
            return false;
        }
    }
    return true;
}

QString escape(const QByteArray& bytes)
{
    QString text;
    for (const char ch : bytes) {
        // Plain char may be signed, and a byte such as 0xE9 would then be negative and miss the
        // range tests and the hex form below.
        const auto byte = static_cast<unsigned char>(ch);
        switch (byte) {
        case '\r': text += QLatin1String("\\r"); break;
        case '\n': text += QLatin1String("\\n"); break;
        case '\t': text += QLatin1String("\\t"); break;
        case '\\': text += QLatin1String("\\\\"); break;
        default:
            // Two digits with a leading zero, so that a hex digit after the byte is not taken into
            // it: 0x01 then 'A' shows as \x01A, which unescape reads back as the same two bytes.
            if (byte < 0x20 || byte >= 0x7f)
                text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
            else
                text += QLatin1Char(ch);
        }
    }
    return text;
}

}  // namespace vxhost
