#include "format.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace saku;

TEST(FormatDates, LocalPatterns) {
    const DateTime t = DateTime::local(2024, 5, 3, 7, 9, 30);
    EXPECT_EQ(formatLocal(t, u"yyyy/MM/dd HH:mm"), QStringLiteral("2024/05/03 07:09"));
    EXPECT_EQ(formatLocal(t, u"yyyyMMdd"), QStringLiteral("20240503"));
    EXPECT_EQ(formatLocal(t, u"yyyy年M月d日"), QStringLiteral("2024年5月3日"));
    // A UTC value is shown in local time (Asia/Tokyo in the tests).
    EXPECT_EQ(formatLocal(DateTime::utc(2024, 5, 2, 15, 30), u"yyyy/MM/dd HH:mm"),
              QStringLiteral("2024/05/03 00:30"));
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
    for (const Case& c : cases) {
        EXPECT_EQ(formatDate(c.value), QString::fromUtf8(c.date)) << c.dateTime;
        EXPECT_EQ(formatDateTime(c.value), QString::fromUtf8(c.dateTime));
        EXPECT_EQ(formatDate(localDate(c.value)), QString::fromUtf8(c.date)) << c.dateTime;
    }
    EXPECT_EQ(formatDate(QDate(2025, 1, 9)), QStringLiteral("2025/01/09"));
}

TEST(FormatDates, LocalDateIsInvalidBeforeYearOne) {
    EXPECT_EQ(localDate(DateTime::utc(2024, 2, 29, 15)), QDate(2024, 3, 1));
    EXPECT_EQ(localDate(DateTime::local(1, 1, 1)), QDate(1, 1, 1));
    EXPECT_FALSE(localDate(DateTime::local(0, 12, 31)).isValid());
    EXPECT_FALSE(localDate(DateTime::local(-5, 6, 1)).isValid());
}
