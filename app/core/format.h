#pragma once

// Display formats shared by the screens, the outputs and the command-line
// tool. Every text here uses ASCII digits whatever the locale.

#include "core/datetime.h"

#include <QDate>
#include <QString>
#include <QStringView>
#include <cstdint>

namespace saku {

// ---- dates ----

// A date-time as local calendar text. Patterns: "yyyy" (four digits), "MM",
// "dd", "HH", "mm", "ss" (two digits), "M", "d" (no leading zero); every
// other character is copied.
QString formatLocal(const DateTime& value, QStringView pattern);

// "yyyy/MM/dd" of the local calendar day of an instant.
QString formatDate(const DateTime& value);
// "yyyy/MM/dd" of a calendar date.
QString formatDate(const QDate& date);
// "yyyy/MM/dd HH:mm:ss" in local time.
QString formatDateTime(const DateTime& value);
// "yyyyMMdd" of the local calendar day, as output file names carry it.
QString formatFileDate(const DateTime& value);

// The local calendar day of an instant as a date; invalid for years before 1,
// which are no calendar days of this program. Same-day comparisons of the
// screens go through here or through DateTime::localDay().
QDate localDate(const DateTime& value);

// ---- times ----

// Minutes after midnight as "HH:mm" (480 → "08:00", 1530 → "25:30"); the
// minutes of a negative value count from the hour below.
QString formatHm(int64_t minutes);
// Minutes as hours and minutes ("1時間30分", "2時間").
QString formatDuration(int64_t minutes);
// A number of minutes as "h:mm" (0 → "0:00", 125 → "2:05", 2760 → "46:00");
// a negative number with "-" before it.
QString formatHoursMinutes(int64_t minutes);
// Whether a work from `start` to `end` (minutes after midnight) ends on the
// next day: its end is before its start, as in a night shift 22:00–05:00.
constexpr bool endsNextDay(int64_t start, int64_t end) { return end < start; }
// The end of a work as "HH:mm", or "翌日HH:mm" when it ends on the next day.
QString formatWorkEnd(int64_t start, int64_t end);

// ---- texts ----

// `text` when it has at most `limit` characters (UTF-16 code units); else its
// first limit − 1 of them, never half of a surrogate pair, and "…". For
// outputs that cannot show more of one field than a page or a name holds.
QString shortenedText(const QString& text, qsizetype limit);

// ---- figures ----

// A whole number with thousands separators ("1,234,567").
QString formatGrouped(int64_t value);
// "¥" and the amount with thousands separators ("¥15,000").
QString formatYen(int64_t yen);
// Man-days in fixed-point notation with `decimals` decimals (exact ties round
// up, as a spreadsheet does); a tiny negative value shows as zero.
QString formatManDays(double manDays, int decimals = 2);
// The same followed by "人工" ("1.50人工").
QString formatManDayText(double manDays, int decimals = 2);

}  // namespace saku
