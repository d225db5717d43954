// The numbers a user types on a command line (counts, times, sizes) read with
// their bounds, and said back in units that fit. A refusal names the bound,
// so "99999999999999999999" and "1e9" get the same kind of answer as "ten".
#pragma once

#include <QString>

#include <cstdint>

namespace vxhost {

// A whole number from `minimum` to `maximum`. False with *expected, the text
// of what would have been taken ("a whole number from 1 to 1000000000000").
bool parseWhole(const QString& text, uint64_t minimum, uint64_t maximum, uint64_t* out, QString* expected);
// A number from `minimum` to `maximum` (decimals allowed, no inf or nan).
bool parseNumber(const QString& text, double minimum, double maximum, double* out, QString* expected);
// A size in bytes: a whole or decimal number with an optional unit, k, M, G or
// T (powers of 1000; KiB, MiB, GiB, TiB for 1024), B optional: "500M", "2G",
// "1.5GB", "4096". From `minimum` to `maximum` bytes.
bool parseSize(const QString& text, uint64_t minimum, uint64_t maximum, uint64_t* out, QString* expected);

// "17 MB", "81.2 GB", "512 bytes": decimal units, three figures at most.
QString bytesText(uint64_t bytes);
// "850 ns", "12.3 µs", "1.343 ms", "2.50 s": the unit that keeps the figure
// between 1 and 1000, so a fast path never reads "0.000 ms".
QString durationText(uint64_t ns);

}  // namespace vxhost
