// Reading bounded numbers and writing them back.
#include "numbers.h"

#include <QRegularExpression>

#include <cmath>

namespace vxhost {

namespace {

// The bound as a user reads it: 1000000000000, not 1e+12.
QString plain(double value)
{
    // Below 1e15 a double holds each whole number exactly and it fits a qlonglong, so the cast
    // loses nothing.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qlonglong(value));
    return QString::number(value, 'g', 6);
}

// The factor of a size's unit; 0 for none known.
double unitFactor(const QString& unit)
{
    struct Unit {
        const char* name;
        double factor;
    };
    static const Unit units[] = {{"", 1}, {"k", 1e3}, {"K", 1e3}, {"M", 1e6}, {"G", 1e9}, {"T", 1e12},
                                 {"KiB", 1024.0}, {"MiB", 1048576.0}, {"GiB", 1073741824.0},
                                 {"TiB", 1099511627776.0}};
    // The match is case-sensitive: k and K both mean 1000, but a small m is unknown. The empty
    // name stands for plain bytes.
    for (const Unit& u : units) {
        if (unit == QLatin1String(u.name))
            return u.factor;
    }
    return 0;
}

}  // namespace


bool parseWhole(const QString& text, uint64_t minimum, uint64_t maximum, uint64_t* out, QString* expected)
{
    bool ok = false;
    // A leading minus skips the parse and leaves ok false, so "-5" is refused, and so is "-0" even
    // where the minimum is 0. A number too large for 64 bits also fails here, before the bounds
    // are looked at.
    const qulonglong value = text.trimmed().startsWith(QLatin1Char('-')) ? 0 : text.toULongLong(&ok);
    if (!ok || value < minimum || value > maximum) {
        *expected = QStringLiteral("a whole number from %1 to %2").arg(minimum).arg(maximum);
        return false;
    }
    *out = value;
    return true;
}

bool parseNumber(const QString& text, double minimum, double maximum, double* out, QString* expected)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < minimum || value > maximum) {
        *expected = QStringLiteral("a number from %1 to %2").arg(plain(minimum), plain(maximum));
        return false;
    }
    *out = value;
    return true;
}

bool parseSize(const QString& text, uint64_t minimum, uint64_t maximum, uint64_t* out, QString* expected)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]+(?:\\.[0-9]+)?) ?(k|K|M|G|T|KiB|MiB|GiB|TiB|)B?$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    // Text that does not match becomes -1, which is below every unsigned minimum, so one test
    // refuses both bad form and bad range. "1.5GB" gives 1.5 and G, hence 1500000000; a fraction
    // of a byte is cut off later, so "1.2345k" is 1234.
    const double value = match.hasMatch() ? match.captured(1).toDouble() * unitFactor(match.captured(2)) : -1;
    if (!(value >= double(minimum)) || value > double(maximum)) {
        *expected = QStringLiteral("a size from %1 to %2 (a number, then k, M, G or T: 500M, 2G)")
                        .arg(bytesText(minimum), bytesText(maximum));
        return false;
    }
    *out = uint64_t(value);
    return true;
}

QString bytesText(uint64_t bytes)
{
    if (bytes < 1000)
        return QStringLiteral("%1 bytes").arg(bytes);
    const char* const units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = double(bytes);
    // Starts one before kB because the first division brings it to 0; at least one takes place, as
    // smaller counts have returned already. 81200000000 is divided three times, giving 81.2 and
    // GB.
    int unit = -1;
    while (value >= 1000 && unit < 5) {
        value /= 1000;
        ++unit;
    }
    // Three figures: 1.23, 12.3, 123.
    const int decimals = value < 10 ? 2 : value < 100 ? 1 : 0;
    return QStringLiteral("%1 %2").arg(value, 0, 'f', decimals).arg(QLatin1String(units[unit]));
}

QString durationText(uint64_t ns)
{
    if (ns < 1000)
        return QStringLiteral("%1 ns").arg(ns);
    // Two decimals below 10 µs and one from there on: 1500 ns reads 1.50 µs and 12300 ns reads
    // 12.3 µs.
    if (ns < 1000000)
        return QStringLiteral("%1 \u00b5s").arg(ns / 1e3, 0, 'f', ns < 10000 ? 2 : 1);
    if (ns < 1000000000)
        return QStringLiteral("%1 ms").arg(ns / 1e6, 0, 'f', 3);
    return QStringLiteral("%1 s").arg(ns / 1e9, 0, 'f', 2);
}

}  // namespace vxhost
