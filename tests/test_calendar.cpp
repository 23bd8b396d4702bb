#include "core/calendar_logic.h"
#include "core/models.h"
#include "records.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QProcess>

#include <ostream>
#include <utility>
#include <vector>

using namespace saku;
using namespace saku::test;

namespace {

using Holiday = std::pair<QString, QString>;  // yyyy-MM-dd, name

// Full holiday lists in the calendar's order: the sixteen national holidays
// in rule order, then citizens' holidays, then substitute holidays. The dates
// follow the published calendars of those years under today's rules (no
// one-off imperial holidays; "スポーツの日" also before it had that name).
struct YearCase {
    int year;
    std::vector<Holiday> holidays;
};

const std::vector<YearCase>& yearCases() {
    static const std::vector<YearCase> cases = {
        // Today's rules before 2000: the equinox formula cuts q = (1999 − 2000) / 4
        // towards zero (0), so spring falls on the 20th and autumn on the 22nd,
        // which leaves 21 September between two holidays.
        {1999,
         {{"1999-01-01", "元日"},
          {"1999-01-11", "成人の日"},
          {"1999-02-11", "建国記念の日"},
          {"1999-03-20", "春分の日"},
          {"1999-04-29", "昭和の日"},
          {"1999-05-03", "憲法記念日"},
          {"1999-05-04", "みどりの日"},
          {"1999-05-05", "こどもの日"},
          {"1999-07-19", "海の日"},
          {"1999-08-11", "山の日"},
          {"1999-10-11", "スポーツの日"},
          {"1999-09-20", "敬老の日"},
          {"1999-09-22", "秋分の日"},
          {"1999-11-03", "文化の日"},
          {"1999-11-23", "勤労感謝の日"},
          {"1999-09-21", "国民の休日"}}},
        // No Emperor's Birthday at all; 30 April to 2 May are ordinary days.
        {2019,
         {{"2019-01-01", "元日"},
          {"2019-01-14", "成人の日"},
          {"2019-02-11", "建国記念の日"},
          {"2019-03-21", "春分の日"},
          {"2019-04-29", "昭和の日"},
          {"2019-05-03", "憲法記念日"},
          {"2019-05-04", "みどりの日"},
          {"2019-05-05", "こどもの日"},
          {"2019-07-15", "海の日"},
          {"2019-08-11", "山の日"},
          {"2019-10-14", "スポーツの日"},
          {"2019-09-16", "敬老の日"},
          {"2019-09-23", "秋分の日"},
          {"2019-11-03", "文化の日"},
          {"2019-11-23", "勤労感謝の日"},
          {"2019-05-06", "振替休日"},
          {"2019-08-12", "振替休日"},
          {"2019-11-04", "振替休日"}}},
        // Summer holidays moved; 3 May is a Sunday and 4, 5 May are taken.
        {2020,
         {{"2020-01-01", "元日"},
          {"2020-01-13", "成人の日"},
          {"2020-02-11", "建国記念の日"},
          {"2020-02-23", "天皇誕生日"},
          {"2020-03-20", "春分の日"},
          {"2020-04-29", "昭和の日"},
          {"2020-05-03", "憲法記念日"},
          {"2020-05-04", "みどりの日"},
          {"2020-05-05", "こどもの日"},
          {"2020-07-23", "海の日"},
          {"2020-07-24", "スポーツの日"},
          {"2020-08-10", "山の日"},
          {"2020-09-21", "敬老の日"},
          {"2020-09-22", "秋分の日"},
          {"2020-11-03", "文化の日"},
          {"2020-11-23", "勤労感謝の日"},
          {"2020-02-24", "振替休日"},
          {"2020-05-06", "振替休日"}}},
        {2021,
         {{"2021-01-01", "元日"},
          {"2021-01-11", "成人の日"},
          {"2021-02-11", "建国記念の日"},
          {"2021-02-23", "天皇誕生日"},
          {"2021-03-20", "春分の日"},
          {"2021-04-29", "昭和の日"},
          {"2021-05-03", "憲法記念日"},
          {"2021-05-04", "みどりの日"},
          {"2021-05-05", "こどもの日"},
          {"2021-07-22", "海の日"},
          {"2021-07-23", "スポーツの日"},
          {"2021-08-08", "山の日"},
          {"2021-09-20", "敬老の日"},
          {"2021-09-23", "秋分の日"},
          {"2021-11-03", "文化の日"},
          {"2021-11-23", "勤労感謝の日"},
          {"2021-08-09", "振替休日"}}},
        // Five Sundays with a holiday; substitutes in the order of their holidays.
        {2024, {{"2024-01-01", "元日"},         {"2024-01-08", "成人の日"},   {"2024-02-11", "建国記念の日"},
                {"2024-02-23", "天皇誕生日"},   {"2024-03-20", "春分の日"},   {"2024-04-29", "昭和の日"},
                {"2024-05-03", "憲法記念日"},   {"2024-05-04", "みどりの日"}, {"2024-05-05", "こどもの日"},
                {"2024-07-15", "海の日"},       {"2024-08-11", "山の日"},     {"2024-10-14", "スポーツの日"},
                {"2024-09-16", "敬老の日"},     {"2024-09-22", "秋分の日"},   {"2024-11-03", "文化の日"},
                {"2024-11-23", "勤労感謝の日"}, {"2024-02-12", "振替休日"},   {"2024-05-06", "振替休日"},
                {"2024-08-12", "振替休日"},     {"2024-09-23", "振替休日"},   {"2024-11-04", "振替休日"}}},
        // A citizens' holiday between 敬老の日 and 秋分の日; the substitute of
        // 3 May skips 4 and 5 May.
        {2026,
         {{"2026-01-01", "元日"},
          {"2026-01-12", "成人の日"},
          {"2026-02-11", "建国記念の日"},
          {"2026-02-23", "天皇誕生日"},
          {"2026-03-20", "春分の日"},
          {"2026-04-29", "昭和の日"},
          {"2026-05-03", "憲法記念日"},
          {"2026-05-04", "みどりの日"},
          {"2026-05-05", "こどもの日"},
          {"2026-07-20", "海の日"},
          {"2026-08-11", "山の日"},
          {"2026-10-12", "スポーツの日"},
          {"2026-09-21", "敬老の日"},
          {"2026-09-23", "秋分の日"},
          {"2026-11-03", "文化の日"},
          {"2026-11-23", "勤労感謝の日"},
          {"2026-09-22", "国民の休日"},
          {"2026-05-06", "振替休日"}}},
    };
    return cases;
}

std::vector<Holiday> listOf(const HolidayMap& map) {
    std::vector<Holiday> list;
    for (const HolidayMap::Entry& e : map) list.emplace_back(e.date.toString(Qt::ISODate), e.name);
    return list;
}

DateTime at(int y, int m, int d, int hour = 0, int minute = 0) { return DateTime::local(y, m, d, hour, minute); }

CompanyHoliday companyHoliday(const DateTime& date, const QString& name = QStringLiteral("会社休日")) {
    CompanyHoliday h;
    h.date = date;
    h.name = name;
    return h;
}

Employee employee(const QString& id, EmployeeStatus status) {
    return EmployeeOf(id, id + QStringLiteral("さん")).status(status);
}

}  // namespace

// ---- national holidays ----

TEST(JapaneseHolidays, FullYearsInTheirOrder) {
    for (const YearCase& c : yearCases()) {
        SCOPED_TRACE(c.year);
        std::vector<Holiday> expected;
        for (const auto& [date, name] : c.holidays) expected.emplace_back(date, name);
        EXPECT_EQ(listOf(JapaneseHolidayCalendar::forYear(c.year)), expected);
    }
}

TEST(JapaneseHolidays, EquinoxDays) {
    struct Case {
        int year, vernal, autumnal;
    };
    // 1995 and 1999 tell a division cut towards zero (q = −1 and 0) from a
    // floor division (−2 and −1), which would give the 21st and the 23rd.
    const Case cases[] = {
        {1995, 20, 22}, {1999, 20, 22}, {2000, 20, 23}, {2023, 21, 23}, {2024, 20, 22}, {2025, 20, 23},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JapaneseHolidayCalendar::vernalEquinox(c.year), c.vernal) << c.year;
        EXPECT_EQ(JapaneseHolidayCalendar::autumnalEquinox(c.year), c.autumnal) << c.year;
    }
}

TEST(JapaneseHolidays, NameOfAnyTimeOfTheLocalDay) {
    struct Case {
        DateTime when;
        std::optional<QString> name;
    };
    const Case cases[] = {
        {at(2024, 2, 12, 23, 59), QStringLiteral("振替休日")},
        {at(2024, 2, 12, 0, 0), QStringLiteral("振替休日")},
        {at(2024, 2, 13, 0, 0), std::nullopt},
        {at(2026, 9, 22, 12, 0), QStringLiteral("国民の休日")},
        // 15:30 UTC on 5 May is 00:30 on 6 May in Tokyo.
        {DateTime::utc(2024, 5, 5, 15, 30), QStringLiteral("振替休日")},
        {DateTime::utc(2024, 5, 5, 14, 59), QStringLiteral("こどもの日")},
        {at(2019, 4, 30), std::nullopt},
        {at(2019, 5, 1), std::nullopt},
        {at(2019, 5, 2), std::nullopt},
        {at(2019, 12, 23), std::nullopt},
        {at(2020, 7, 20), std::nullopt},   // third Monday of July, moved away
        {at(2020, 10, 12), std::nullopt},  // second Monday of October, moved away
        // Years long before the laws get the same set.
        {at(1960, 8, 11), QStringLiteral("山の日")},
        {at(1960, 10, 10), QStringLiteral("スポーツの日")},
    };
    for (const Case& c : cases) EXPECT_EQ(JapaneseHolidayCalendar::name(c.when), c.name) << c.when.toIsoUtf8();
}

TEST(JapaneseHolidays, YearsOutsideTheCalendarHaveNone) {
    EXPECT_TRUE(JapaneseHolidayCalendar::forYear(0).empty());
    EXPECT_TRUE(JapaneseHolidayCalendar::forYear(10000).empty());
    EXPECT_EQ(JapaneseHolidayCalendar::name(at(0, 1, 1)), std::nullopt);
}

// ---- month grid ----

TEST(MonthGrid, FiveOrSixWeeksFromSunday) {
    struct Case {
        int year, month;
        int lead, days, cells;
    };
    const Case cases[] = {
        {2026, 2, 0, 28, 35},   // starts on a Sunday, the last week empty
        {2026, 8, 6, 31, 42},   // 31 days from a Saturday
        {2025, 11, 6, 30, 42},  // 30 days from a Saturday
        {2024, 11, 5, 30, 35},  // 30 days from a Friday
        {2024, 3, 5, 31, 42},   // 31 days from a Friday
        {2020, 2, 6, 29, 35},   // leap February from a Saturday
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month);
        const auto grid = monthGrid(c.year, c.month);
        ASSERT_EQ(int(grid.size()), c.cells);
        for (int i = 0; i < c.cells; ++i) {
            const int day = i - c.lead + 1;
            if (day < 1 || day > c.days) {
                EXPECT_FALSE(grid[size_t(i)].has_value()) << "cell " << i;
            } else {
                ASSERT_TRUE(grid[size_t(i)].has_value()) << "cell " << i;
                EXPECT_EQ(*grid[size_t(i)], at(c.year, c.month, day)) << "cell " << i;
            }
        }
    }
}

// ---- days off and due days ----

TEST(CalendarDays, DaysOff) {
    const std::vector<CompanyHoliday> company = {companyHoliday(at(2025, 4, 15)),
                                                 companyHoliday(at(2025, 4, 22), QStringLiteral("創立記念日"))};
    struct Case {
        DateTime day;
        bool off;
    };
    const Case cases[] = {
        {at(2025, 4, 12), false},        // a plain Saturday works
        {at(2025, 4, 13), true},         // every Sunday
        {at(2025, 5, 3), true},          // a national holiday on a Saturday
        {at(2025, 4, 29, 9, 30), true},  // a national holiday on a weekday
        {at(2025, 4, 15, 18, 0), true},  // a company holiday, any time of its day
        {at(2025, 4, 22), true},
        {at(2025, 4, 16), false},
        {DateTime::utc(2025, 4, 14, 15, 0), true},  // 00:00 on 15 April in Tokyo
    };
    for (const Case& c : cases) EXPECT_EQ(isCalendarHoliday(company, c.day), c.off) << c.day.toIsoUtf8();
}

TEST(CalendarDays, ReportsAreDueOnWorkingDaysFromIntroductionUntilToday) {
    const std::vector<CompanyHoliday> company = {companyHoliday(at(2025, 4, 15))};
    const DateTime introduced = at(2025, 3, 3, 15, 30);
    const DateTime today = at(2025, 4, 30, 10, 0);
    struct Case {
        DateTime day;
        std::optional<DateTime> introducedAt;
        bool due;
    };
    const Case cases[] = {
        {at(2025, 3, 3), introduced, true},           // the day of introduction, before its hour
        {at(2025, 3, 1), introduced, false},          // before introduction
        {at(2025, 3, 1), std::nullopt, true},         // without an introduction date
        {at(2025, 3, 20), introduced, false},         // 春分の日
        {at(2025, 3, 22), introduced, true},          // Saturday
        {at(2025, 3, 23), introduced, false},         // Sunday
        {at(2025, 4, 15, 18, 0), introduced, false},  // company holiday
        {at(2025, 4, 29), introduced, false},         // 昭和の日
        {at(2025, 4, 30, 0, 0), introduced, true},    // today, before the current hour
        {at(2025, 4, 30, 23, 59), introduced, true}, {at(2025, 5, 1), introduced, false},  // tomorrow
        {at(2025, 5, 1), std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSubmissionRequired(company, c.day, c.introducedAt, today), c.due) << c.day.toIsoUtf8();
}

// ---- counting ----

TEST(SubmissionCounting, CountsActiveEmployeesWithReportsOfTheDay) {
    Data data;
    data.introducedAt = at(2025, 4, 7, 11, 0);
    data.employees = {employee("a", EmployeeStatus::active), employee("b", EmployeeStatus::active),
                      employee("p", EmployeeStatus::paused), employee("x", EmployeeStatus::excluded),
                      employee("c", EmployeeStatus::active)};
    data.reports = {
        ReportOf("r1").on(at(2025, 4, 8, 8, 0)).employee(QStringLiteral("a")),
        ReportOf("r2").on(at(2025, 4, 8, 17, 0)).employee(QStringLiteral("a")),  // a second report of a
        ReportOf("r3").on(at(2025, 4, 8, 23, 59)).employee(QStringLiteral("b")),
        ReportOf("r4").on(at(2025, 4, 8, 9, 0)).employee(QStringLiteral("p")),
        ReportOf("r5").on(at(2025, 4, 8, 9, 0)),
        ReportOf("r6").on(at(2025, 4, 9, 0, 0)).employee(QStringLiteral("c")),
        ReportOf("r7").on(at(2025, 4, 8, 9, 0)).employee(QStringLiteral("gone")),
        ReportOf("r8").on(at(2025, 4, 6, 9, 0)).employee(QStringLiteral("a")),    // a Sunday
        ReportOf("r9").on(at(2025, 4, 4, 9, 0)).employee(QStringLiteral("a")),    // before introduction
        ReportOf("r10").on(at(2025, 4, 12, 9, 0)).employee(QStringLiteral("a")),  // after today
    };
    const DateTime today = at(2025, 4, 10, 12, 0);
    struct Case {
        DateTime day;
        std::optional<QString> employeeId;
        SubmissionCounts expected;
    };
    const Case cases[] = {
        {at(2025, 4, 8), std::nullopt, {3, 2, 1}},
        {at(2025, 4, 8), QStringLiteral("a"), {1, 1, 0}},
        {at(2025, 4, 8), QStringLiteral("c"), {1, 0, 1}},
        {at(2025, 4, 8), QStringLiteral("p"), {0, 0, 0}},  // paused: no target
        {at(2025, 4, 8), QStringLiteral("gone"), {0, 0, 0}},
        {at(2025, 4, 9), std::nullopt, {3, 1, 2}},
        {at(2025, 4, 6), std::nullopt, {3, 1, 0}},   // Sunday: counted, nothing missing
        {at(2025, 4, 4), std::nullopt, {3, 1, 0}},   // before introduction
        {at(2025, 4, 12), std::nullopt, {3, 1, 0}},  // future
        {at(2025, 4, 10), std::nullopt, {3, 0, 3}},  // today is due
    };
    for (const Case& c : cases) {
        const SubmissionCounts got = submissionCounts(data, c.day, c.employeeId, today);
        EXPECT_EQ(got, c.expected) << c.day.toIsoUtf8() << " " << c.employeeId.value_or("全体").toStdString() << " → "
                                   << got.targetCount << "/" << got.submittedCount << "/" << got.missingCount;
    }
}

TEST(SubmissionCounting, CompanyHolidaysLeaveNothingMissing) {
    Data data;
    data.employees = {employee("a", EmployeeStatus::active), employee("b", EmployeeStatus::active)};
    data.reports = {ReportOf("r1").on(at(2025, 4, 15, 9, 0)).employee(QStringLiteral("a"))};
    const DateTime today = at(2025, 4, 30);
    EXPECT_EQ(submissionCounts(data, at(2025, 4, 15), std::nullopt, today), (SubmissionCounts{2, 1, 1}));
    data.companyHolidays = {companyHoliday(at(2025, 4, 15))};
    EXPECT_EQ(submissionCounts(data, at(2025, 4, 15), std::nullopt, today), (SubmissionCounts{2, 1, 0}));
}

// ---- command line ----

TEST(HolidaysCommand, PrintsTheYearInTheCalendarsOrder) {
    for (const YearCase& c : yearCases()) {
        QProcess p;
        p.start(QStringLiteral(SAKU_BIN_DIR "/saku-cli"), {QStringLiteral("holidays"), QString::number(c.year)});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        QString expected;
        for (const auto& [date, name] : c.holidays) expected += date + QLatin1Char(' ') + name + QLatin1Char('\n');
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), expected) << c.year;
    }
}

TEST(HolidaysCommand, RejectsAnythingButOneYear) {
    const QStringList bad[] = {{}, {"abc"}, {"0"}, {"10000"}, {"2024", "2025"}, {"2024.5"}};
    for (const QStringList& args : bad) {
        QProcess p;
        p.start(QStringLiteral(SAKU_BIN_DIR "/saku-cli"), QStringList{"holidays"} + args);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty()) << args.join(' ').toStdString();
        EXPECT_FALSE(p.readAllStandardError().isEmpty()) << args.join(' ').toStdString();
    }
}
