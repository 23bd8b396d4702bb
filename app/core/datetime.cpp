/*
 * Converts between calendar fields, ISO text and a count of microseconds since 1970 in UTC, kept
 * with a flag that tells whether its fields are read as UTC or local time. Fields and parsed text
 * go through fieldsToMicros, which counts days arithmetically and, for local time, asks the
 * operating system for the offset. DateTime::fields goes the other way and serves the getters,
 * addDays, localDay and the ISO output. Intermediate values are 128 bits wide, so that they can be
 * clamped or rejected before they are narrowed.
 */
#include "core/datetime.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <limits>

namespace saku {

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kMicrosPerDay = kSecondsPerDay * kMicrosPerSecond;
// Instants further than this many milliseconds from the epoch are not dates.
constexpr int64_t kMaxMillis = 8640000000000000;
// The upper bound includes the last microsecond of its millisecond, so millis(), which rounds
// down, stays within kMaxMillis at both ends.
constexpr __int128 kMinMicros = __int128(-kMaxMillis) * 1000;
constexpr __int128 kMaxMicros = __int128(kMaxMillis) * 1000 + 999;

// Rounds down where C++ division rounds toward zero, so that times before 1970 land in the right
// day: floorDiv(-1, 86400) is -1, not 0.
constexpr int64_t floorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

constexpr int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }

constexpr __int128 floorDiv128(__int128 a, __int128 b) {
    const __int128 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1–12).
constexpr int64_t daysFromCivil(int64_t y, int m, int d) {
    // Years are counted from March here, which puts the leap day at the end; January and February
    // belong to the year before.
    y -= m <= 2 ? 1 : 0;
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;                          // [0, 399]
    const int64_t mp = (m + 9) % 12;                            // March = 0
    // The first term is the number of days before the month, counted from March: 0, 31, 61, 92 for
    // March to June.
    const int64_t doy = (153 * mp + 2) / 5 + d - 1;             // [0, 365]
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;  // [0, 146096]
    // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and doe is 135080, which
    // gives 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

struct Civil {
    int64_t year;
    int month, day;
};

constexpr Civil civilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // Leap days are taken out before dividing by 365. The last term keeps the final day of an era
    // in year 399: for doe 146096 it leaves 145999 rather than 146000, which would give 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

static_assert(daysFromCivil(1970, 1, 1) == 0);
static_assert(civilFromDays(-1).year == 1969 && civilFromDays(-1).day == 31);

// Seconds of calendar fields counted as if they were UTC. Months and days
// outside their range roll over into the neighbouring years and months.
int64_t fieldSeconds(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second) {
    // Month 13 of 2023 gives January 2024 and month 0 gives December 2022. Days are simply added
    // to the first of the month, so day 0 is the last day of the month before.
    const int64_t m0 = month - 1;
    year += floorDiv(m0, 12);
    const int m = int(floorMod(m0, 12)) + 1;
    const int64_t days = daysFromCivil(year, m, 1) + (day - 1);
    return days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

// The operating system's offset from UTC (seconds) at a UTC instant.
int64_t localOffsetAt(int64_t utcSeconds) {
    const time_t t = time_t(utcSeconds);
    struct tm tm;
    // A time the system cannot convert is treated as UTC.
    if (localtime_r(&t, &tm) == nullptr) return 0;
    return tm.tm_gmtoff;
}

// The UTC instant whose local wall time is `localSeconds`. A wall time that
// occurs twice (clocks turned back) gives the earlier instant; one skipped by
// a forward change is read with the offset in force before the change.
int64_t localToUtcSeconds(int64_t localSeconds) {
    // The wall time is used as if it were UTC. Sampling a day to either side outweighs that error,
    // so the two offsets lie on both sides of a single change nearby.
    const int64_t before = localOffsetAt(localSeconds - kSecondsPerDay);
    const int64_t after = localOffsetAt(localSeconds + kSecondsPerDay);
    const int64_t t1 = localSeconds - before;
    const int64_t t2 = localSeconds - after;
    // A candidate holds only if its own instant has the offset it was computed with. If clocks go
    // from +1 to +2 hours at 01:00 UTC, 02:30 is skipped: t1 is 01:30 UTC, where +2 applies, and
    // t2 is 00:30 UTC, where +1 applies, so both fail.
    const bool ok1 = localOffsetAt(t1) == before;
    const bool ok2 = localOffsetAt(t2) == after;
    if (ok1 && ok2) return std::min(t1, t2);
    if (ok1) return t1;
    if (ok2) return t2;
    if (before != after) return t1;  // skipped wall time
    // Several changes close together: settle on an offset that agrees.
    int64_t t = localSeconds - localOffsetAt(localSeconds);
    // The rounds are limited because two offsets could keep alternating without agreeing.
    for (int i = 0; i < 4; ++i) {
        const int64_t next = localSeconds - localOffsetAt(t);
        if (next == t) break;
        t = next;
    }
    return t;
}

// Microseconds since the epoch of calendar fields, read as UTC or as local
// wall time.
__int128 fieldsToMicros(bool utc, int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                        int64_t second, int64_t micro) {
    const __int128 wall = __int128(fieldSeconds(year, month, day, hour, minute, second)) * kMicrosPerSecond + micro;
    if (utc) return wall;
    // Rounding down keeps the remainder between 0 and 999999 microseconds before 1970 too.
    const __int128 secs128 = floorDiv128(wall, kMicrosPerSecond);
    // Half the 64-bit range leaves room to add or subtract a day or an offset without overflow.
    const int64_t secs = int64_t(std::clamp<__int128>(secs128, std::numeric_limits<int64_t>::min() / 2,
                                                      std::numeric_limits<int64_t>::max() / 2));
    const __int128 sub = wall - secs128 * kMicrosPerSecond;
    return __int128(localToUtcSeconds(secs)) * kMicrosPerSecond + sub;
}

int64_t clampToRange(__int128 micros) { return int64_t(std::clamp(micros, kMinMicros, kMaxMicros)); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `count` digits at `pos`.
bool readDigits(std::string_view s, size_t& pos, size_t count, int& out) {
    // On failure neither pos nor out is changed; on success pos stands just after the digits.
    if (pos + count > s.size()) return false;
    int v = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = s[pos + i];
        if (!isDigit(c)) return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    pos += count;
    return true;
}

// [+-]?\d{4,6}-?\d\d-?\d\d filling the whole of `s`; like a backtracking
// match, the longest year that lets the rest fit wins.
bool readDate(std::string_view s, int& year, int& month, int& day) {
    bool negative = false;
    size_t start = 0;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        start = 1;
    }
    // For "20240115", a year of six digits leaves nothing for the day and one of five leaves a
    // single digit, so four digits give 2024, 01 and 15.
    for (size_t yearDigits = 6; yearDigits >= 4; --yearDigits) {
        size_t pos = start;
        int y = 0, m = 0, d = 0;
        if (!readDigits(s, pos, yearDigits, y)) continue;
        if (pos < s.size() && s[pos] == '-') ++pos;
        if (!readDigits(s, pos, 2, m)) continue;
        if (pos < s.size() && s[pos] == '-') ++pos;
        if (!readDigits(s, pos, 2, d)) continue;
        if (pos != s.size()) continue;
        year = negative ? -y : y;
        month = m;
        day = d;
        return true;
    }
    return false;
}

// The width is a minimum, and longer numbers are not cut. The value must not be negative, since
// the zeros would go before its minus sign.
void appendPadded(std::string& out, int64_t value, int width) {
    char text[24];
    const auto res = std::to_chars(text, text + sizeof text, value);
    const int len = int(res.ptr - text);
    if (len < width) out.append(size_t(width - len), '0');
    out.append(text, size_t(len));
}

}  // namespace

DateTime DateTime::fromMicros(int64_t microsSinceEpoch, bool utc) {
    DateTime dt;
    dt.micros_ = microsSinceEpoch;
    dt.utc_ = utc;
    return dt;
}

DateTime DateTime::fromMillis(int64_t millisSinceEpoch, bool utc) {
    // Multiplied in 128 bits, because a large count would overflow 64 bits before it could be
    // clamped.
    return fromMicros(clampToRange(__int128(millisSinceEpoch) * 1000), utc);
}

DateTime DateTime::local(int year, int month, int day, int hour, int minute, int second, int millisecond,
                         int microsecond) {
    const __int128 micros =
        fieldsToMicros(false, year, month, day, hour, minute, second, int64_t(millisecond) * 1000 + microsecond);
    return fromMicros(clampToRange(micros), false);
}

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second, int millisecond,
                       int microsecond) {
    const __int128 micros =
        fieldsToMicros(true, year, month, day, hour, minute, second, int64_t(millisecond) * 1000 + microsecond);
    return fromMicros(clampToRange(micros), true);
}

std::optional<DateTime> DateTime::parse(std::string_view s) {
    // The date runs up to the blank or "T" that starts the time.
    const size_t dateEnd = s.find_first_of(" T");
    int year = 0, month = 0, day = 0;
    if (!readDate(s.substr(0, dateEnd), year, month, day)) return std::nullopt;

    int hour = 0, minute = 0, second = 0;
    int64_t micro = 0;
    bool hasZone = false;
    int64_t offsetMinutes = 0;
    if (dateEnd != std::string_view::npos) {
        size_t pos = dateEnd + 1;
        if (!readDigits(s, pos, 2, hour)) return std::nullopt;
        // Minutes, seconds and the colons are all optional: "09", "0930" and "09:30:15" are
        // accepted.
        auto startsField = [&] { return pos < s.size() && (s[pos] == ':' || isDigit(s[pos])); };
        if (startsField()) {
            if (s[pos] == ':') ++pos;
            if (!readDigits(s, pos, 2, minute)) return std::nullopt;
            if (startsField()) {
                if (s[pos] == ':') ++pos;
                if (!readDigits(s, pos, 2, second)) return std::nullopt;
                if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
                    ++pos;
                    const size_t first = pos;
                    while (pos < s.size() && isDigit(s[pos])) {
                        // Digits after the sixth are read but dropped, so the fraction is cut, not
                        // rounded. Shorter ones are filled up below: ".5" becomes 500000.
                        if (pos - first < 6) micro = micro * 10 + (s[pos] - '0');
                        ++pos;
                    }
                    const size_t count = pos - first;
                    if (count == 0) return std::nullopt;
                    for (size_t i = count; i < 6; ++i) micro *= 10;
                }
            }
        }
        // Anything left after the time must be a zone. With one the result is a UTC value, without
        // one a local value.
        if (pos < s.size()) {
            if (s[pos] == ' ') ++pos;
            if (pos >= s.size()) return std::nullopt;
            const char c = s[pos++];
            hasZone = true;
            if (c == '+' || c == '-') {
                int oh = 0, om = 0;
                if (!readDigits(s, pos, 2, oh)) return std::nullopt;
                if (pos < s.size()) {
                    if (s[pos] == ':') ++pos;
                    if (!readDigits(s, pos, 2, om)) return std::nullopt;
                }
                // The sign covers the minutes as well: "-03:30" gives -210.
                offsetMinutes = (c == '-' ? -1 : 1) * (int64_t(oh) * 60 + om);
            } else if (c != 'z' && c != 'Z') {
                return std::nullopt;
            }
            if (pos != s.size()) return std::nullopt;
        }
    }

    // Fields are not checked against the calendar, so they roll over here: 2023-02-30 becomes
    // March 2.
    __int128 micros = fieldsToMicros(hasZone, year, month, day, hour, minute, second, micro);
    // The offset says how far the wall time is ahead of UTC, so it is subtracted: 09:00+09:00 is
    // 00:00 UTC.
    if (hasZone) micros -= __int128(offsetMinutes) * 60 * kMicrosPerSecond;
    // Text outside the range is refused, whereas local, utc and fromMillis clamp to it.
    if (micros < kMinMicros || micros > kMaxMicros) return std::nullopt;
    return fromMicros(int64_t(micros), hasZone);
}

std::optional<DateTime> DateTime::parse(QStringView text) {
    std::string ascii;
    ascii.reserve(size_t(text.size()));
    for (QChar c : text) {
        // The accepted format is pure ASCII, and the cast to char below would alter other
        // characters.
        if (c.unicode() > 0x7f) return std::nullopt;
        ascii.push_back(char(c.unicode()));
    }
    return parse(std::string_view(ascii));
}

int64_t DateTime::millis() const { return floorDiv(micros_, 1000); }

DateTime::Fields DateTime::fields() const {
    int64_t secs = floorDiv(micros_, kMicrosPerSecond);
    const int64_t sub = micros_ - secs * kMicrosPerSecond;
    // Shifted to local wall time first, so the split into day and time below is the same for both
    // kinds.
    if (!utc_) secs += localOffsetAt(secs);
    const int64_t days = floorDiv(secs, kSecondsPerDay);
    const int64_t secOfDay = secs - days * kSecondsPerDay;
    const Civil c = civilFromDays(days);
    Fields f;
    f.year = c.year;
    f.month = c.month;
    f.day = c.day;
    f.hour = int(secOfDay / 3600);
    f.minute = int(secOfDay / 60 % 60);
    f.second = int(secOfDay % 60);
    f.micro = int(sub);
    // 1970-01-01 was a Thursday.
    f.weekday = int(floorMod(days + 3, 7)) + 1;
    return f;
}

DateTime DateTime::addDays(int days) const {
    // A UTC value moves by exact 24-hour days. A local value keeps its wall time and changes only
    // the day field, so the real distance can differ across a clock change.
    if (utc_) return fromMicros(clampToRange(__int128(micros_) + __int128(days) * kMicrosPerDay), true);
    const Fields f = fields();
    return fromMicros(clampToRange(fieldsToMicros(false, f.year, f.month, int64_t(f.day) + days, f.hour, f.minute,
                                                  f.second, f.micro)),
                      false);
}

// Each getter splits the instant anew, with an offset lookup for local values; code needing
// several fields calls fields() once.
int DateTime::year() const { return int(fields().year); }
int DateTime::month() const { return fields().month; }
int DateTime::day() const { return fields().day; }
int DateTime::hour() const { return fields().hour; }
int DateTime::minute() const { return fields().minute; }
int DateTime::second() const { return fields().second; }
int DateTime::millisecond() const { return fields().micro / 1000; }
int DateTime::microsecond() const { return fields().micro % 1000; }
int DateTime::weekday() const { return fields().weekday; }

DateTime DateTime::localDay() const {
    // Converted to local first, since the calendar day can differ: 20:00 UTC on May 1 is already
    // May 2 at +9 hours.
    const Fields f = toLocal().fields();
    return fromMicros(clampToRange(fieldsToMicros(false, f.year, f.month, f.day, 0, 0, 0, 0)), false);
}

std::string DateTime::toIsoUtf8() const {
    const Fields f = fields();
    std::string out;
    out.reserve(32);
    if (f.year >= 0 && f.year <= 9999) {
        appendPadded(out, f.year, 4);
    } else {
        // Years outside 0 to 9999 get a sign and at least six digits, a form readDate accepts.
        out.push_back(f.year < 0 ? '-' : '+');
        appendPadded(out, f.year < 0 ? -f.year : f.year, 6);
    }
    out.push_back('-');
    appendPadded(out, f.month, 2);
    out.push_back('-');
    appendPadded(out, f.day, 2);
    out.push_back('T');
    appendPadded(out, f.hour, 2);
    out.push_back(':');
    appendPadded(out, f.minute, 2);
    out.push_back(':');
    appendPadded(out, f.second, 2);
    out.push_back('.');
    appendPadded(out, f.micro / 1000, 3);
    // Microseconds appear only when they are not zero, so the fraction has three or six digits.
    if (f.micro % 1000 != 0) appendPadded(out, f.micro % 1000, 3);
    // A local value is written without a zone, so parse reads it back with the offset rules of the
    // computer it runs on.
    if (utc_) out.push_back('Z');
    return out;
}

QString DateTime::toIsoString() const { return QString::fromLatin1(toIsoUtf8()); }

}  // namespace saku
