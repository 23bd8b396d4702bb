#pragma once

#include <QString>
#include <QStringView>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace saku {

// A point in time with microsecond precision, either a local value (its
// calendar fields follow the operating system's time zone) or a UTC value.
class DateTime {
public:
    // The Unix epoch as a local value.
    DateTime() = default;

    static DateTime fromMicros(int64_t microsSinceEpoch, bool utc = false);
    static DateTime fromMillis(int64_t millisSinceEpoch, bool utc = false);
    // A local value from calendar fields; fields out of range roll over
    // (month 13 is January of the next year, day 0 the last day before).
    static DateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                          int millisecond = 0, int microsecond = 0);
    static DateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int millisecond = 0,
                        int microsecond = 0);

    // Lenient ISO-8601 reading (date with or without hyphens, optional time,
    // fraction after "." or ",", "Z" or a numeric offset making a UTC value).
    static std::optional<DateTime> parse(std::string_view text);
    static std::optional<DateTime> parse(QStringView text);

    int64_t micros() const { return micros_; }
    int64_t millis() const;  // floor division
    bool isUtc() const { return utc_; }

    DateTime toLocal() const { return fromMicros(micros_, false); }
    DateTime toUtc() const { return fromMicros(micros_, true); }
    DateTime addMicros(int64_t us) const { return fromMicros(micros_ + us, utc_); }
    DateTime addSeconds(int64_t s) const { return addMicros(s * 1000000); }
    DateTime addDays(int days) const;  // calendar days, keeping the wall time

    // Calendar fields in this value's own zone (local or UTC).
    int year() const;
    int month() const;
    int day() const;
    int hour() const;
    int minute() const;
    int second() const;
    int millisecond() const;
    int microsecond() const;
    int weekday() const;  // 1 = Monday … 7 = Sunday

    // The local calendar day of this instant, at local midnight.
    DateTime localDay() const;

    // YYYY-MM-DDTHH:MM:SS.mmm[uuu][Z]; years outside 0–9999 as ±YYYYYY.
    QString toIsoString() const;
    std::string toIsoUtf8() const;

    // Same instant and same zone kind.
    bool operator==(const DateTime& o) const { return micros_ == o.micros_ && utc_ == o.utc_; }
    // Ordering is by instant only.
    std::strong_ordering operator<=>(const DateTime& o) const { return micros_ <=> o.micros_; }
    bool isBefore(const DateTime& o) const { return micros_ < o.micros_; }
    bool isAfter(const DateTime& o) const { return micros_ > o.micros_; }

private:
    struct Fields {
        int64_t year;
        int month, day, hour, minute, second, micro, weekday;
    };
    Fields fields() const;
    int64_t micros_ = 0;
    bool utc_ = false;
};

}  // namespace saku
