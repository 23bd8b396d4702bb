/*
 * Pins the exact results of the date, time, duration, shortened text, man-day and yen formatting
 * functions. The tests put literal values in and compare the whole result, so padding, separators
 * and rounding are all part of the contract. The rows built from UTC hold only while the local
 * zone is Asia/Tokyo, nine hours ahead. No state is shared between the tests.
 */
#include "core/format.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <limits>

using namespace saku;

TEST(FormatDates, LocalPatterns) {
    const DateTime t = DateTime::local(2024, 5, 3, 7, 9, 30);
    EXPECT_EQ(formatLocal(t, u"yyyy/MM/dd HH:mm"), QStringLiteral("2024/05/03 07:09"));
    EXPECT_EQ(formatLocal(t, u"yyyyMMdd"), QStringLiteral("20240503"));
    // A single M or d drops the leading zero, and characters that are not pattern letters pass
    // through unchanged.
    EXPECT_EQ(formatLocal(t, u"yyyy年M月d日"), QStringLiteral("2024年5月3日"));
    // A UTC value is shown in local time (Asia/Tokyo in the tests).
    EXPECT_EQ(formatLocal(DateTime::utc(2024, 5, 2, 15, 30), u"yyyy/MM/dd HH:mm"), QStringLiteral("2024/05/03 00:30"));
    // The year is padded to four digits, which keeps yyyyMMdd at a fixed width of eight.
    EXPECT_EQ(formatLocal(DateTime::local(987, 12, 31), u"yyyyMMdd"), QStringLiteral("09871231"));
}

TEST(FormatDates, DayAndHistoryTextsUseTheLocalCalendar) {
    struct Case {
        DateTime value;
        const char* date;
        const char* dateTime;
    } cases[] = {
        {DateTime::local(2024, 5, 3, 7, 9, 5), "2024/05/03", "2024/05/03 07:09:05"},
        {DateTime::local(2024, 5, 3, 23, 59, 59, 999), "2024/05/03", "2024/05/03 23:59:59"},
        // 15:30 UTC is already the next day in Tokyo.
        {DateTime::utc(2024, 5, 2, 15, 30), "2024/05/03", "2024/05/03 00:30:00"},
        {DateTime::utc(2024, 5, 2, 14, 59, 59), "2024/05/02", "2024/05/02 23:59:59"},
        {DateTime::local(2024, 12, 31, 23, 0), "2024/12/31", "2024/12/31 23:00:00"},
        {DateTime::local(45, 1, 2), "0045/01/02", "0045/01/02 00:00:00"},
    };
    // Each value takes three routes: the instant as a day, the instant with seconds, and the QDate
    // from localDate. The first and last must agree. Milliseconds are cut, not rounded:
    // 23:59:59.999 stays on its day.
    for (const Case& c : cases) {
        EXPECT_EQ(formatDate(c.value), QString::fromUtf8(c.date)) << c.dateTime;
        EXPECT_EQ(formatDateTime(c.value), QString::fromUtf8(c.dateTime));
        EXPECT_EQ(formatDate(localDate(c.value)), QString::fromUtf8(c.date)) << c.dateTime;
    }
    EXPECT_EQ(formatDate(QDate(2025, 1, 9)), QStringLiteral("2025/01/09"));
}

TEST(FormatDates, LocalDateIsInvalidBeforeYearOne) {
    // 15:00 UTC is exactly midnight in Tokyo, so this instant already belongs to the day after the
    // leap day.
    EXPECT_EQ(localDate(DateTime::utc(2024, 2, 29, 15)), QDate(2024, 3, 1));
    EXPECT_EQ(localDate(DateTime::local(1, 1, 1)), QDate(1, 1, 1));
    // DateTime accepts year 0 and negative years, but localDate answers with an invalid QDate for
    // them, so callers have to check isValid().
    EXPECT_FALSE(localDate(DateTime::local(0, 12, 31)).isValid());
    EXPECT_FALSE(localDate(DateTime::local(-5, 6, 1)).isValid());
}

TEST(FormatDates, LocalDayOfAnInstant) {
    struct Case {
        DateTime value;
        DateTime day;
    };
    const Case cases[] = {
        {DateTime::local(2024, 5, 1, 23, 59, 59, 999), DateTime::local(2024, 5, 1)},
        {DateTime::local(2024, 5, 1), DateTime::local(2024, 5, 1)},
        // 15:30 UTC is already the next day in Tokyo.
        {DateTime::utc(2024, 4, 30, 15, 30), DateTime::local(2024, 5, 1)},
        {DateTime::utc(2024, 12, 31, 14, 59), DateTime::local(2024, 12, 31)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value.localDay(), c.day) << c.value.toIsoUtf8();
}

TEST(FormatTimes, ClockTimesAndDurations) {
    struct Case {
        int64_t minutes;
        const char* hm;
        const char* duration;
    };
    const Case cases[] = {
        {0, "00:00", "0時間"},         {30, "00:30", "0時間30分"},  {90, "01:30", "1時間30分"},
        {120, "02:00", "2時間"},       {480, "08:00", "8時間"},     {1530, "25:30", "25時間30分"},
        {6000, "100:00", "100時間"},   {-30, "00:30", "0時間30分"}, {5, "00:05", "0時間5分"},
        {1439, "23:59", "23時間59分"},
    };
    // Both functions drop the sign, so -30 reads like 30. Hours do not wrap at 24: 1530 is 25 * 60
    // + 30, giving 25:30. The duration leaves out zero minutes but keeps zero hours.
    for (const Case& c : cases) {
        EXPECT_EQ(formatHm(c.minutes), QString::fromUtf8(c.hm)) << c.minutes;
        EXPECT_EQ(formatDuration(c.minutes), QString::fromUtf8(c.duration)) << c.minutes;
    }
    EXPECT_EQ(formatDate(DateTime::local(2024, 5, 3, 23, 59)), QStringLiteral("2024/05/03"));
}

TEST(FormatTimes, HoursAndMinutesOfADuration) {
    const struct {
        int64_t minutes;
        const char* text;
    } cases[] = {
        {0, "0:00"},
        {5, "0:05"},
        {125, "2:05"},
        {2760, "46:00"},
        {6001, "100:01"},
        {-90, "-1:30"},
        {std::numeric_limits<int64_t>::min(), "-153722867280912930:08"},
    };
    // Unlike formatHm, this keeps the sign and does not pad the hours. The smallest int64_t has no
    // positive counterpart in that type, so plain negation would overflow; its magnitude is
    // 153722867280912930 * 60 + 8.
    for (const auto& c : cases) EXPECT_EQ(formatHoursMinutes(c.minutes), QString::fromUtf8(c.text)) << c.minutes;
}

TEST(FormatTimes, WorkEndOnTheNextDay) {
    struct Case {
        int64_t start, end;
        const char* text;
    } cases[] = {
        {480, 1020, "17:00"},   {1320, 300, "翌日05:00"},  // night shift
        {1320, 0, "翌日00:00"}, {600, 600, "10:00"},       // equal start and end stay on the day
        {0, 1440, "24:00"},
    };
    // Only an end smaller than the start counts as the next day: 1320 to 300 is 22:00 to 05:00. An
    // end of 1440 after a start of 0 is not smaller, so it prints as 24:00 without the prefix.
    for (const Case& c : cases) {
        EXPECT_EQ(formatWorkEnd(c.start, c.end), QString::fromUtf8(c.text)) << c.start << "-" << c.end;
    }
}

TEST(FormatTexts, ShortenedText) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // a surrogate pair
    struct Case {
        QString text;
        qsizetype limit;
        QString expected;
    } cases[] = {
        {QStringLiteral("現場"), 5, QStringLiteral("現場")},
        {QStringLiteral("12345"), 5, QStringLiteral("12345")},   // exactly the limit
        {QStringLiteral("123456"), 5, QStringLiteral("1234…")},  // one more
        {QString(), 5, QString()},
        {QStringLiteral("123") + emoji + QStringLiteral("x"), 5, QStringLiteral("123…")},  // no half pair
        {QStringLiteral("12") + emoji + QStringLiteral("xy"), 5, QStringLiteral("12") + emoji + QStringLiteral("…")},
        {QStringLiteral("abc"), 1, QStringLiteral("…")},
    };
    // The limit counts UTF-16 units and includes the ellipsis. With limit 5, four units remain for
    // text; after "123" the fourth would be half of the emoji, so the whole pair is dropped.
    for (const Case& c : cases)
        EXPECT_EQ(shortenedText(c.text, c.limit), c.expected) << c.text.toStdString() << " / " << c.limit;
}

TEST(FormatFigures, ManDays) {
    struct Case {
        double value;
        int decimals;
        const char* expected;
    } cases[] = {
        {1.5, 2, "1.50"},
        {270.0 / 480, 2, "0.56"},
        {0.0, 2, "0.00"},
        {1.25, 1, "1.3"},
        {-0.001, 2, "0.00"},
        {12345.678, 2, "12345.68"},
        {60.0 / 480, 2, "0.13"},  // an exact tie rounds up, as a
                                  // spreadsheet does
        {0.25, 1, "0.3"},
        {1.005, 2, "1.00"},  // 1.005 is just below the tie in binary
    };
    // Ties are judged on the binary value: 60 / 480 is exactly 0.125 and gives 0.13. A negative
    // value that rounds to zero loses its sign.
    for (const Case& c : cases) EXPECT_EQ(formatManDays(c.value, c.decimals), QString::fromUtf8(c.expected));
}

TEST(FormatFigures, Yen) {
    EXPECT_EQ(formatYen(15000), QStringLiteral("¥15,000"));
    EXPECT_EQ(formatYen(0), QStringLiteral("¥0"));
    EXPECT_EQ(formatYen(999), QStringLiteral("¥999"));
    EXPECT_EQ(formatYen(1234567890), QStringLiteral("¥1,234,567,890"));
}
