#include "core/clock.h"
#include "core/datetime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

using namespace saku;

namespace {

// Switches the process to another time zone for one test.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

// Expected texts below are for Japan (UTC+9 all year), whatever TZ the
// program was started with.
class DateTimeTest : public ::testing::Test {
    ScopedTimeZone zone_{"Asia/Tokyo"};
};
using DateTimeParse = DateTimeTest;
using DateTimeText = DateTimeTest;
using DateTimeFields = DateTimeTest;
using DateTimeCalendar = DateTimeTest;

struct ParseCase {
    const char* text;
    const char* iso;  // nullptr: rejected
};

TEST_F(DateTimeParse, Forms) {
    const ParseCase cases[] = {
        // date only: local midnight
        {"2024-01-15", "2024-01-15T00:00:00.000"},
        {"20240115", "2024-01-15T00:00:00.000"},
        {"2024-0115", "2024-01-15T00:00:00.000"},
        // times, with and without colons, blank or T
        {"2024-01-15T10:20:30", "2024-01-15T10:20:30.000"},
        {"20240115T102030", "2024-01-15T10:20:30.000"},
        {"2024-01-15 10:20", "2024-01-15T10:20:00.000"},
        {"2024-01-15T10", "2024-01-15T10:00:00.000"},
        {"2024-01-15T1020", "2024-01-15T10:20:00.000"},
        // fractions: "." or ",", up to six digits kept
        {"2024-01-15T10:20:30,5", "2024-01-15T10:20:30.500"},
        {"2024-01-15T10:20:30.000001", "2024-01-15T10:20:30.000001"},
        {"2024-01-15T10:20:30.1234567", "2024-01-15T10:20:30.123456"},
        {"2024-01-15T10:20:30.9999999999", "2024-01-15T10:20:30.999999"},
        // zones make UTC values
        {"2024-01-15T10:20:30Z", "2024-01-15T10:20:30.000Z"},
        {"2024-01-15T10:20:30z", "2024-01-15T10:20:30.000Z"},
        {"2024-01-15T10:20:30.25 Z", "2024-01-15T10:20:30.250Z"},
        {"2024-01-15T10Z", "2024-01-15T10:00:00.000Z"},
        {"2024-01-15T10:20:30+09:00", "2024-01-15T01:20:30.000Z"},
        {"2024-01-15T10:20:30 +09", "2024-01-15T01:20:30.000Z"},
        {"2024-01-15T10:20:30-0530", "2024-01-15T15:50:30.000Z"},
        {"2024-01-15T00:30+01:00", "2024-01-14T23:30:00.000Z"},
        // signed six-digit years
        {"+010000-01-01T00:00:00Z", "+010000-01-01T00:00:00.000Z"},
        {"-000001-12-31T00:00:00Z", "-000001-12-31T00:00:00.000Z"},
        {"+002024-01-15T00:00Z", "2024-01-15T00:00:00.000Z"},
        {"+0100000101", "+010000-01-01T00:00:00.000"},
        // out-of-range fields roll over
        {"2024-13-01", "2025-01-01T00:00:00.000"},
        {"2024-00-10", "2023-12-10T00:00:00.000"},
        {"2024-03-00", "2024-02-29T00:00:00.000"},
        {"2023-02-29", "2023-03-01T00:00:00.000"},
        {"2024-01-15T24:00:00", "2024-01-16T00:00:00.000"},
        {"2024-12-31T23:59:60Z", "2025-01-01T00:00:00.000Z"},
        {"2024-01-15T10:60:61Z", "2024-01-15T11:01:01.000Z"},
        // the ends of the representable range
        {"+275760-09-13T00:00:00Z", "+275760-09-13T00:00:00.000Z"},
        {"+275760-09-13T09:00:00", "+275760-09-13T09:00:00.000"},
        {"-271821-04-20T00:00:00Z", "-271821-04-20T00:00:00.000Z"},
        {"+275760-09-13T00:00:00.001Z", nullptr},
        {"+275760-09-13T09:00:00.001", nullptr},
        {"-271821-04-19T23:59:59.999Z", nullptr},
        {"+999999-01-01", nullptr},
        // malformed
        {"", nullptr},
        {"2024", nullptr},
        {"2024-1-15", nullptr},
        {"2024/01/15", nullptr},
        {"1234567-01-01", nullptr},
        {" 2024-01-15", nullptr},
        {"2024-01-15 ", nullptr},
        {"2024-01-15x", nullptr},
        {"2024-01-15Z", nullptr},
        {"2024-01-15T", nullptr},
        {"2024-01-15t10:20", nullptr},
        {"2024-01-15T1", nullptr},
        {"2024-01-15T10:2", nullptr},
        {"2024-01-15T10:20:", nullptr},
        {"2024-01-15T10:20:30.", nullptr},
        {"2024-01-15T10:20:30.5.5", nullptr},
        {"2024-01-15T10:20:30+9", nullptr},
        {"2024-01-15T10:20:30+09:0", nullptr},
        {"2024-01-15T10:20:30+09:00:00", nullptr},
        {"2024-01-15T10:20:30ZZ", nullptr},
        {"2024-01-15T10:20:30  Z", nullptr},
        {"2024-01-15T10:20:30 ", nullptr},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<DateTime> parsed = DateTime::parse(std::string_view(c.text));
        if (!c.iso) {
            EXPECT_FALSE(parsed.has_value()) << parsed->toIsoUtf8();
            continue;
        }
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->toIsoUtf8(), c.iso);
        EXPECT_EQ(parsed->isUtc(), std::string_view(c.iso).ends_with('Z'));
        // Both overloads read the same way.
        EXPECT_EQ(DateTime::parse(QString::fromUtf8(c.text)), parsed);
    }
    EXPECT_FALSE(DateTime::parse(QStringLiteral(u"２０２４-01-15")).has_value());
}

TEST_F(DateTimeParse, LocalAndUtcInstants) {
    const auto local = DateTime::parse(std::string_view("2024-01-15T09:00:00"));
    const auto utc = DateTime::parse(std::string_view("2024-01-15T00:00:00Z"));
    ASSERT_TRUE(local && utc);
    EXPECT_EQ(local->micros(), utc->micros());
    EXPECT_NE(*local, *utc);  // same instant, different kind of value
    EXPECT_EQ(local->toUtc(), *utc);
    EXPECT_EQ(utc->micros(), int64_t(1705276800) * 1000000);
}

TEST_F(DateTimeText, Forms) {
    const struct {
        DateTime value;
        const char* iso;
    } cases[] = {
        {DateTime::fromMicros(0, true), "1970-01-01T00:00:00.000Z"},
        {DateTime(), "1970-01-01T09:00:00.000"},
        {DateTime::fromMicros(1, true), "1970-01-01T00:00:00.000001Z"},
        {DateTime::fromMicros(-1, true), "1969-12-31T23:59:59.999999Z"},
        {DateTime::fromMillis(-1, true), "1969-12-31T23:59:59.999Z"},
        {DateTime::fromMicros(1500, true), "1970-01-01T00:00:00.001500Z"},
        {DateTime::utc(-1, 1, 1), "-000001-01-01T00:00:00.000Z"},
        {DateTime::utc(0, 1, 1), "0000-01-01T00:00:00.000Z"},
        {DateTime::utc(9999, 12, 31, 23, 59, 59, 999), "9999-12-31T23:59:59.999Z"},
        {DateTime::utc(10000, 1, 1), "+010000-01-01T00:00:00.000Z"},
        {DateTime::local(2024, 2, 29, 12, 0, 0, 123, 456), "2024-02-29T12:00:00.123456"},
        {DateTime::local(2024, 1, 1, 0, 0, 0, 0, -1), "2023-12-31T23:59:59.999999"},
        {DateTime::local(2024, 1, 15).toUtc(), "2024-01-14T15:00:00.000Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.toIsoUtf8(), c.iso);
        EXPECT_EQ(c.value.toIsoString(), QString::fromLatin1(c.iso));
    }
}

TEST_F(DateTimeText, RoundTrips) {
    const DateTime values[] = {
        DateTime::local(2024, 2, 29, 23, 59, 59, 999, 999),
        DateTime::utc(2024, 2, 29, 23, 59, 59, 0, 1),
        DateTime::utc(-1, 12, 31),
        DateTime::local(-5000, 6, 15, 12),
        DateTime::utc(123456, 7, 8, 9, 10, 11, 12),
        DateTime::fromMicros(-1, false),
        DateTime::fromMillis(8640000000000000, true),
        DateTime::fromMillis(-8640000000000000, true),
    };
    for (const DateTime& v : values) {
        SCOPED_TRACE(v.toIsoUtf8());
        EXPECT_EQ(DateTime::parse(v.toIsoString()), v);
    }
}

TEST_F(DateTimeFields, ReadInOwnZone) {
    const DateTime local = DateTime::local(2024, 2, 29, 12, 34, 56, 789, 12);
    EXPECT_EQ(local.year(), 2024);
    EXPECT_EQ(local.month(), 2);
    EXPECT_EQ(local.day(), 29);
    EXPECT_EQ(local.hour(), 12);
    EXPECT_EQ(local.minute(), 34);
    EXPECT_EQ(local.second(), 56);
    EXPECT_EQ(local.millisecond(), 789);
    EXPECT_EQ(local.microsecond(), 12);
    EXPECT_EQ(local.toUtc().hour(), 3);
    EXPECT_EQ(local.millis(), local.micros() / 1000);
    EXPECT_EQ(DateTime::fromMicros(-1).millis(), -1);  // floor, not truncation
}

TEST_F(DateTimeFields, Weekday) {
    const struct {
        DateTime value;
        int weekday;
    } cases[] = {
        {DateTime::utc(1970, 1, 1), 4},
        {DateTime::utc(1969, 12, 31), 3},
        {DateTime::utc(2024, 1, 15), 1},
        {DateTime::utc(2024, 1, 14), 7},
        {DateTime::utc(2000, 2, 29), 2},
        {DateTime::utc(0, 1, 1), 6},
        {DateTime::utc(-1, 12, 31), 5},
        // 20:00 UTC on Sunday is already Monday in Tokyo.
        {DateTime::utc(2024, 1, 14, 20), 7},
        {DateTime::utc(2024, 1, 14, 20).toLocal(), 1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.weekday(), c.weekday) << c.value.toIsoUtf8();
}

TEST_F(DateTimeCalendar, LocalDayAroundMidnight) {
    const struct {
        DateTime value;
        const char* day;
    } cases[] = {
        {DateTime::utc(2024, 1, 14, 14, 59, 59, 999, 999), "2024-01-14T00:00:00.000"},
        {DateTime::utc(2024, 1, 14, 15), "2024-01-15T00:00:00.000"},
        {DateTime::local(2024, 3, 1), "2024-03-01T00:00:00.000"},
        {DateTime::local(2024, 2, 29, 23, 59, 59, 999, 999), "2024-02-29T00:00:00.000"},
        {DateTime::local(-1, 1, 1, 8), "-000001-01-01T00:00:00.000"},
    };
    for (const auto& c : cases) {
        const DateTime day = c.value.localDay();
        EXPECT_FALSE(day.isUtc());
        EXPECT_EQ(day.toIsoUtf8(), c.day) << c.value.toIsoUtf8();
    }
}

TEST_F(DateTimeCalendar, AddDaysKeepsWallTime) {
    EXPECT_EQ(DateTime::local(2024, 1, 31, 10).addDays(1).toIsoUtf8(), "2024-02-01T10:00:00.000");
    EXPECT_EQ(DateTime::local(2024, 3, 1, 10, 0, 0, 5).addDays(-1).toIsoUtf8(), "2024-02-29T10:00:00.005");
    EXPECT_EQ(DateTime::utc(2024, 12, 31, 23).addDays(1).toIsoUtf8(), "2025-01-01T23:00:00.000Z");
    EXPECT_EQ(DateTime::local(2024, 1, 1, 0, 0, 0, 0, 1).addDays(-366).toIsoUtf8(), "2022-12-31T00:00:00.000001");
}

TEST(DateTimeZone, LocalFieldsFollowDaylightSaving) {
    const ScopedTimeZone zone("America/New_York");
    const struct {
        DateTime value;
        const char* iso;
    } cases[] = {
        {DateTime::utc(2024, 1, 1, 12).toLocal(), "2024-01-01T07:00:00.000"},
        {DateTime::utc(2024, 7, 1, 12).toLocal(), "2024-07-01T08:00:00.000"},
        // 02:30 does not exist on 10 March 2024: read with the winter offset.
        {DateTime::local(2024, 3, 10, 2, 30).toUtc(), "2024-03-10T07:30:00.000Z"},
        // 01:30 happens twice on 3 November 2024: the earlier one is taken.
        {DateTime::local(2024, 11, 3, 1, 30).toUtc(), "2024-11-03T05:30:00.000Z"},
        {DateTime::local(2024, 3, 9, 12).addDays(1), "2024-03-10T12:00:00.000"},
        {DateTime::utc(2024, 3, 10, 4, 30).localDay().toUtc(), "2024-03-09T05:00:00.000Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.toIsoUtf8(), c.iso);

    // A calendar day across the change is 23 hours long.
    const DateTime before = DateTime::local(2024, 3, 9, 12);
    EXPECT_EQ(before.addDays(1).micros() - before.micros(), int64_t(23) * 3600 * 1000000);
    const auto parsed = DateTime::parse(std::string_view("2024-07-01T08:00:00"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->toUtc().toIsoUtf8(), "2024-07-01T12:00:00.000Z");
}

TEST(Clock, FixedAndSystemTime) {
    const DateTime fixed = DateTime::local(2024, 5, 1, 9, 30);
    clock::setFixed(fixed);
    EXPECT_EQ(clock::now(), fixed);

    int calls = 0;
    clock::set([&] { return fixed.addSeconds(++calls); });
    EXPECT_EQ(clock::now(), fixed.addSeconds(1));
    EXPECT_EQ(clock::now(), fixed.addSeconds(2));

    clock::set({});
    const auto system = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const int64_t lo = system();
    const DateTime now = clock::now();
    const int64_t hi = system();
    EXPECT_FALSE(now.isUtc());
    EXPECT_GE(now.micros(), lo);
    EXPECT_LE(now.micros(), hi);
}

}  // namespace
