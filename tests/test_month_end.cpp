/*
 * Checks the month-end figures against hand-computed values: the attendance sheet, the support
 * companies' statements and the overtime watch. The calculations run first on Data built in
 * memory, then as CSV text, and last through the command line on a data directory that was saved
 * and loaded again. The attendance and statement tests share monthEndData(), the overtime tests
 * use overtimeData() or loadData(), and a test changes only its own copy. A man-day is 480 minutes
 * unless a test sets another length, and halves round up. Sizes are asserted before rows are
 * indexed, so a missing row ends the test instead of reading past the end.
 */
#include "core/month_end.h"
#include "formats/month_end_csv.h"

#include "core/support_figures.h"
#include "month_end_fixture.h"
#include "records.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>

using namespace saku;
using namespace saku::test;

// ---- months ----

TEST(MonthEndMonths, ParsesOnlyYearAndMonth) {
    // The result is an optional date on the first of the month, so this comparison fails both for
    // a rejected text and for any other day.
    EXPECT_EQ(parseMonth(u"2025-05"), kMay);
    EXPECT_EQ(parseMonth(u"0001-12"), QDate(1, 12, 1));
    // Each text breaks one rule: month above 12 or below 1, one-digit month, wrong separator, a
    // day appended, year 0, full-width digits, a leading space, nothing at all. The full-width
    // case matters because Unicode-aware number parsing can accept such digits.
    for (const char16_t* bad :
         {u"2025-13", u"2025-00", u"2025-5", u"2025/05", u"2025-05-01", u"0000-01", u"２０２５-05", u" 2025-05", u""})
        EXPECT_FALSE(parseMonth(bad).has_value()) << QString::fromUtf16(bad).toStdString();
    // The day is dropped, so a caller may pass any date of the month.
    EXPECT_EQ(monthText(QDate(2025, 5, 20)), "2025-05");
    EXPECT_EQ(monthTitle(QDate(2025, 5, 20)), "2025年5月");
}

// Asked for with the 17th, the list still starts on the 1st and covers the whole month, so day n
// sits at index n - 1.
TEST(MonthEndMonths, DaysAreMarkedAsTheCalendarMarksThem) {
    const std::vector<MonthDay> days = monthDays(monthEndData(), QDate(2025, 5, 17));
    ASSERT_EQ(days.size(), 31u);
    // The rows separate the marks from each other: a Sunday is a day off by itself (11), a
    // Saturday is not (10) unless a holiday falls on it (3). The 6th is the substitute for the
    // national holiday that falls on Sunday the 4th, and the 7th is off only through the company's
    // own calendar.
    const struct {
        int day;
        const char* header;
        bool saturday, sunday, dayOff;
        const char* national;
        const char* company;
    } cases[] = {
        {1, "1(木)", false, false, false, nullptr, nullptr},    {3, "3(土)", true, false, true, "憲法記念日", nullptr},
        {4, "4(日)", false, true, true, "みどりの日", nullptr}, {6, "6(火)", false, false, true, "振替休日", nullptr},
        {7, "7(水)", false, false, true, nullptr, "会社休日"},  {10, "10(土)", true, false, false, nullptr, nullptr},
        {11, "11(日)", false, true, true, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const MonthDay& d = days[size_t(c.day - 1)];
        EXPECT_EQ(d.date, QDate(2025, 5, c.day));
        EXPECT_EQ(d.header(), QString::fromUtf8(c.header));
        EXPECT_EQ(d.saturday(), c.saturday) << c.day;
        EXPECT_EQ(d.sunday(), c.sunday) << c.day;
        EXPECT_EQ(d.dayOff(), c.dayOff) << c.day;
        // A null pointer in the table becomes an empty optional, so a holiday name where none
        // belongs fails just as a missing one does.
        EXPECT_EQ(d.nationalHoliday, c.national ? std::optional(QString::fromUtf8(c.national)) : std::nullopt) << c.day;
        EXPECT_EQ(d.companyHoliday, c.company ? std::optional(QString::fromUtf8(c.company)) : std::nullopt) << c.day;
    }
}

// ---- attendance sheet ----

TEST(AttendanceSheet, HandComputedRowsInKindAndMasterOrder) {
    const Data data = monthEndData();
    // The 20th is passed on purpose: the sheet has to go back to the first of the month and still
    // count the works of day 2.
    const AttendanceSheet sheet = attendanceSheet(data, QDate(2025, 5, 20));
    EXPECT_EQ(sheet.month, kMay);
    EXPECT_EQ(sheet.days.size(), 31u);
    using K = AttendanceKind;
    // A linked row is keyed by its master id, an unlinked one by the name as written. An empty
    // cost means that at least one entry has no rate, while 0 is the cost of the kind other, which
    // is not charged; the two must not be mixed up.
    const struct {
        K kind;
        const char* key;
        bool linked;
        const char* name;
        const char* company;
        std::vector<int64_t> minutes;
        int days;
        const char* manDays;
        std::optional<int64_t> cost;
    } expected[] = {
        // r2 480 at 20000 = 20000; r4 companion 60 at 20000 = 2500; r1's
        // companion of 300 is left out (duplicate). 540 ÷ 480 = 1.125.
        {K::employee, "e1", true, "佐藤", "", mayMinutes({{2, 480}, {12, 60}}), 2, "1.13", 22500},
        // r1 480 at 24000 = 24000; r4 120 at 24000 = 6000. First seen before
        // e1, listed after it: master order.
        {K::employee, "e2", true, "鈴木", "", mayMinutes({{2, 480}, {12, 120}}), 2, "1.25", 30000},
        // r3's two works 240 + 60, no rate.
        {K::employee, "新人", false, "新人", "", mayMinutes({{12, 300}}), 1, "0.63", std::nullopt},
        // 90 at 15000 = 2812.5 → 2813; 480 → 15000; 60 → 1875. 630 ÷ 480 = 1.3125.
        {K::support, "x1", true, "高橋", "東和建設", mayMinutes({{2, 90}, {12, 540}}), 2, "1.31", 19688},
        // No company: its affiliation. 200 at 18000 = 7500; 200 ÷ 480 = 0.4166….
        {K::support, "x2", true, "伊藤", "伊藤工務", mayMinutes({{12, 200}}), 1, "0.42", 7500},
        // First seen before x2, listed after it; one entry without a rate.
        {K::support, "x3", true, "渡辺", "東和建設", mayMinutes({{2, 120}, {12, 240}}), 2, "0.75", std::nullopt},
        {K::support, "山本", false, "山本", "所属なし", mayMinutes({{2, 480}}), 1, "1.00", std::nullopt},
        {K::other, "田中さん", false, "田中さん", "", mayMinutes({{2, 240}}), 1, "0.50", 0},
    };
    // The loop below indexes expected by the sheet's row number, so a differing count has to stop
    // the test here.
    ASSERT_EQ(sheet.rows.size(), std::size(expected));
    for (size_t i = 0; i < sheet.rows.size(); ++i) {
        const AttendanceRow& row = sheet.rows[i];
        const auto& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(row.kind, e.kind);
        EXPECT_EQ(row.key, QString::fromUtf8(e.key));
        EXPECT_EQ(row.linked, e.linked);
        EXPECT_EQ(row.name, QString::fromUtf8(e.name));
        EXPECT_EQ(row.company, QString::fromUtf8(e.company));
        EXPECT_EQ(row.minutes, e.minutes);
        EXPECT_EQ(row.days, e.days);
        // Man-days come from the row's summed minutes, not from the rounded day cells: 高橋 has 90
        // and 540, shown as 0.19 and 1.13, which would add up to 1.32, but 630 ÷ 480 gives 1.31.
        EXPECT_EQ(sheet.manDayTotalText(row.totalMinutes), QString::fromUtf8(e.manDays));
        EXPECT_EQ(row.cost, e.cost);
    }
    // Day 2: 480 + 480 + 90 + 120 + 480 + 240 = 1890; day 12: 60 + 120 +
    // 300 + 540 + 200 + 240 = 1460; 3350 ÷ 480 = 6.979….
    EXPECT_EQ(sheet.totals.minutes, mayMinutes({{2, 1890}, {12, 1460}}));
    // Person-days, the sum of the rows' days: 2 + 2 + 1 + 2 + 1 + 2 + 1 + 1. Only two different
    // dates have work.
    EXPECT_EQ(sheet.totals.days, 12);
    EXPECT_EQ(sheet.manDayTotalText(sheet.totals.totalMinutes), "6.98");
    // A day without work is blank rather than 0.00. 90 ÷ 480 = 0.1875 shows the rounding to two
    // places.
    EXPECT_EQ(sheet.dayText(0), "");
    EXPECT_EQ(sheet.dayText(90), "0.19");
    // The three forms of the cost cell: an amount, the text for a row with an unrated entry, and
    // blank for the kind other although its cost is 0.
    EXPECT_EQ(AttendanceSheet::costText(sheet.rows[0]), "¥22,500");
    EXPECT_EQ(AttendanceSheet::costText(sheet.rows[2]), "算出未完了");
    EXPECT_EQ(AttendanceSheet::costText(sheet.rows[7]), "");
}

TEST(AttendanceSheet, SiteFilterKeepsTheWorksAtThatSite) {
    // The site is given by its id. Persons whose only work lies elsewhere, here 山本 and 田中さん, get
    // no row at all rather than a row of zeros, and the remaining rows keep their order.
    const AttendanceSheet sheet = attendanceSheet(monthEndData(), kMay, QStringLiteral("s2"));
    QStringList keys;
    for (const AttendanceRow& row : sheet.rows) keys << row.key;
    // r3's work at 北工区 and everything of day 2 are elsewhere.
    EXPECT_EQ(keys, QStringList({"e1", "e2", "新人", "x1", "x2", "x3"}));
    EXPECT_EQ(sheet.rows[2].minutes, mayMinutes({{12, 240}}));
    EXPECT_EQ(sheet.rows[3].minutes, mayMinutes({{12, 480}}));
    // The cost follows the selected works only: 480 minutes at 15000. The 90 minutes of day 2 and
    // the 60 at the other site no longer count.
    EXPECT_EQ(sheet.rows[3].cost, 15000);
    EXPECT_EQ(sheet.totals.minutes, mayMinutes({{12, 60 + 120 + 240 + 480 + 200 + 240}}));
}

// The duplicate rule looks at the reports of the whole data set, not only at
// the site's: e1's own report of day 2 leaves r1's companion out even when
// only that companion's work were selected.
TEST(AttendanceSheet, DuplicateRuleAndUnlinkedKeys) {
    Data data = monthEndData();
    // Without e1's own report of day 2 the companion of r1 counts (300 min).
    data.reports.erase(data.reports.begin() + 2);
    // Counterpart to the hand-computed sheet, where the same companion entry is dropped: once the
    // person's own report of that day is gone, the 300 minutes have to appear, or the work would
    // be lost.
    const AttendanceSheet sheet = attendanceSheet(data, kMay);
    ASSERT_EQ(sheet.rows[0].key, "e1");
    EXPECT_EQ(sheet.rows[0].minutes, mayMinutes({{2, 300}, {12, 60}}));
    // 300 at 20000 = 12500; 60 → 2500.
    EXPECT_EQ(sheet.rows[0].cost, 15000);

    // Unlinked persons in the order they first occur; an other by its
    // companion id; a reporter and an employee companion of the same
    // unlinked name are one person.
    Data d;
    using T = CompanionType;
    // Each work runs from minute 480 to 540 of the day, so its reporter has 60 minutes. A is a
    // companion on the 5th and the reporter on the 6th, and o1 is written with a different name on
    // the second day.
    d.reports = {
        ReportOf("a").on(may(5)).by("B").with(WorkOf().time(480, 540).with(
            {CompanionOf(T::other, "甲").id("o1").minutes(30), CompanionOf(T::employee, "A").minutes(60).rate(24000)})),
        ReportOf("b").on(may(6)).by("A").rate(24000).with(
            WorkOf().time(480, 540).with(CompanionOf(T::other, "甲'").id("o1").minutes(30))),
    };
    const AttendanceSheet s = attendanceSheet(d, kMay);
    QStringList rows;
    for (const AttendanceRow& row : s.rows) rows << row.key + QLatin1Char(':') + row.name;
    // Kinds come before first occurrence: o1 is met before A but is listed after both employees.
    // For o1 the name of its first entry stays, so 甲' does not show up and does not make a second
    // row.
    EXPECT_EQ(rows, QStringList({"B:B", "A:A", "o1:甲"}));
    EXPECT_EQ(s.rows[1].minutes, mayMinutes({{5, 60}, {6, 60}}));
    EXPECT_EQ(s.rows[1].cost, 6000);  // 60 at 24000 = 3000, twice
    // One row over both days proves that the id, not the changed name, joins the entries.
    EXPECT_EQ(s.rows[2].days, 2);
}

TEST(AttendanceSheet, CsvLikeTheLedger) {
    const QString csv = attendanceCsv(attendanceSheet(monthEndData(), kMay));
    // The text opens with a byte order mark, which spreadsheet programs use to recognise UTF-8. It
    // is a single QChar, so mid(1) below removes exactly that.
    ASSERT_TRUE(csv.startsWith(QChar(0xFEFF)));
    const QStringList lines = csv.mid(1).split(QStringLiteral("\r\n"));
    // Lines are separated, not ended, by CR LF: a break after the totals would give an eleventh,
    // empty element.
    ASSERT_EQ(lines.size(), 10);  // header, 8 rows, totals
    EXPECT_TRUE(lines[0].startsWith("\"区分\",\"会社\",\"氏名\",\"1(木)\",\"2(金)\""));
    EXPECT_TRUE(lines[0].endsWith("\"31(土)\",\"出面日数\",\"人工計\",\"人工代\""));
    // Days 3 to 11 are nine blank cells between the two worked days. With day 1 in front and 19
    // blanks for days 13 to 31 the row has its 31 day cells.
    const QString empties9 = QStringLiteral("\"\",").repeated(9);
    // The cost is a bare number here, without the ¥ sign and the thousands separator of costText,
    // so that a spreadsheet can calculate with it.
    EXPECT_EQ(lines[1], "\"自社\",\"\",\"佐藤\",\"\",\"1.00\"," + empties9 + "\"0.13\"," +
                            QStringLiteral("\"\",").repeated(19) + "\"2\",\"1.13\",\"22500\"");
    // A row that lacks a rate carries the text in place of a number, so it cannot pass for a cost
    // of 0.
    EXPECT_TRUE(lines[3].endsWith("\"1\",\"0.63\",\"算出未完了\""));
    EXPECT_TRUE(lines[8].startsWith("\"その他\",\"\",\"田中さん\""));
    EXPECT_TRUE(lines[8].endsWith("\"1\",\"0.50\",\"\""));
    EXPECT_TRUE(lines[9].startsWith("\"合計\",\"\",\"\",\"\",\"3.94\","));  // 1890 ÷ 480 = 3.9375
    // The totals row gives days and man-days but leaves the cost cell blank.
    EXPECT_TRUE(lines[9].endsWith("\"12\",\"6.98\",\"\""));
}

// ---- support company statement ----

TEST(SupportStatement, LinesSortedWithSubtotalsAndTheUnratedLeftOut) {
    const Data data = monthEndData();
    // The last day of the month serves as well as the first; only year and month select the lines.
    const SupportStatement st = supportStatement(data, "c1", QDate(2025, 5, 31));
    EXPECT_EQ(st.companyName, "東和建設");
    // Amounts are rounded line by line: 120 minutes at 16000 give 4000, 90 at 15000 give 2812.5
    // and so 2813. The line without a rate stays in the list with its minutes, and both rate and
    // amount are empty rather than 0.
    const struct {
        QDate date;
        const char* site;
        const char* name;
        const char* reporter;
        int64_t minutes;
        std::optional<int64_t> rate, amount;
    } expected[] = {
        // By date, site name, name by character code: 渡辺 (U+6E21) before
        // 高橋 (U+9AD8), 北工区 (U+5317) before 駅前 (U+99C5).
        {QDate(2025, 5, 2), "本町ビル", "渡辺", "佐藤", 120, 16000, 4000},
        {QDate(2025, 5, 2), "本町ビル", "高橋", "鈴木", 90, 15000, 2813},
        {QDate(2025, 5, 12), "北工区", "高橋", "新人", 60, 15000, 1875},
        {QDate(2025, 5, 12), "駅前", "渡辺", "新人", 240, std::nullopt, std::nullopt},
        {QDate(2025, 5, 12), "駅前", "高橋", "新人", 480, 15000, 15000},
    };
    ASSERT_EQ(st.lines.size(), std::size(expected));
    for (size_t i = 0; i < st.lines.size(); ++i) {
        const StatementLine& l = st.lines[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(l.date, expected[i].date);
        EXPECT_EQ(l.siteName, QString::fromUtf8(expected[i].site));
        EXPECT_EQ(l.name, QString::fromUtf8(expected[i].name));
        EXPECT_EQ(l.reporter, QString::fromUtf8(expected[i].reporter));
        EXPECT_EQ(l.minutes, expected[i].minutes);
        EXPECT_EQ(l.rate, expected[i].rate);
        EXPECT_EQ(l.amount, expected[i].amount);
    }
    // Joins name, minutes, amount and unrated count into one text per subtotal, so a single
    // comparison covers the values and the order of the list.
    auto subtotals = [](const std::vector<StatementSubtotal>& list) {
        QStringList out;
        for (const StatementSubtotal& s : list)
            out << QStringLiteral("%1 %2 %3 %4").arg(s.name).arg(s.minutes).arg(s.amount).arg(s.unratedLines);
        return out;
    };
    // 高橋 90 + 60 + 480, 2813 + 1875 + 15000; 渡辺 120 + 240, 4000 and one unrated.
    EXPECT_EQ(subtotals(st.workers), QStringList({"高橋 630 19688 0", "渡辺 360 4000 1"}));
    // 本町ビル: 120 + 90 minutes, 4000 + 2813. 駅前: 240 + 480 minutes, but only the 480 have an amount.
    // The sites are in the order of their character codes, as in the lines.
    EXPECT_EQ(subtotals(st.sites), QStringList({"北工区 60 1875 0", "本町ビル 210 6813 0", "駅前 720 15000 1"}));
    // The minutes include the unrated line (630 + 360), the amount does not (19688 + 4000).
    // unratedLines is what tells a reader that the two do not cover the same work.
    EXPECT_EQ(st.minutes, 990);
    EXPECT_EQ(st.amount, 23688);
    EXPECT_EQ(st.unratedLines, 1);
}

// The statement and the company detail screen give the same figures for the
// same period, whatever rounding or stored minutes the entries hold.
TEST(SupportStatement, TotalsEqualTheCompanyDetail) {
    Data data = monthEndData();
    // Stored minutes beyond a day count as stored on both.
    data.reports[3].works[0].companionDetails[0].workMinutes = 2000;
    // A day of 450 minutes makes the divisions come out uneven, so a difference in where the two
    // calculations round would show in the amounts.
    data.laborMinutesPerDay = 450;
    for (int m : {4, 5, 6}) {
        const SupportStatement st = supportStatement(data, "c1", QDate(2025, m, 1));
        // First of the next month less one day, which gives the right end for months of 30 and of
        // 31 days alike.
        const QDate last = QDate(2025, m, 1).addMonths(1).addDays(-1);
        const SupportFigures detail =
            supportFigures(data, companyEntries(data, "c1",
                                                SupportPeriod{DateTime::local(2025, m, 1),
                                                              DateTime::local(last.year(), last.month(), last.day())}));
        SCOPED_TRACE(m);
        EXPECT_EQ(st.minutes, detail.minutes);
        EXPECT_EQ(st.amount, detail.cost);
        // One side counts the unrated lines, the other only says whether there are some, so the
        // count is reduced to a yes or no.
        EXPECT_EQ(st.unratedLines > 0, detail.incomplete);
    }
    // Fixed figures keep the comparison above from passing on two empty results. The 2000 stands
    // where the fixture has 480 minutes and is neither cut to a day nor recomputed.
    EXPECT_EQ(supportStatement(data, "c1", kMay).minutes, 120 + 90 + 60 + 2000 + 240);
    EXPECT_EQ(supportStatement(data, "c1", QDate(2025, 4, 1)).minutes, 480);
}

TEST(SupportStatement, UnknownCompanyAndAllCompanies) {
    const Data data = monthEndData();
    // An unknown id is no error at this level: it gives a statement without name or lines. The
    // command line is where it turns into a message and an exit code.
    const SupportStatement none = supportStatement(data, "nope", kMay);
    EXPECT_TRUE(none.companyName.isEmpty());
    EXPECT_TRUE(none.lines.empty());
    const std::vector<SupportStatement> all = supportStatements(data, kMay);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].companyId, "c1");
    // Companies without lines in the month are left out, so a month without support work gives an
    // empty list and not a list of empty statements.
    EXPECT_TRUE(supportStatements(data, QDate(2025, 7, 1)).empty());
}

// "すべての会社": each statement after a line with its company and month.
TEST(SupportStatement, CsvOfAllCompanies) {
    Data data = monthEndData();
    data.externalSupportCompanies.push_back(CompanyOf("c2", "伊藤工務店"));
    // Moving one worker to the new company gives it lines of its own in May; without them it would
    // not be among the statements.
    data.externalSupports[1].companyId = QStringLiteral("c2");
    const std::vector<SupportStatement> all = supportStatements(data, kMay);
    ASSERT_EQ(all.size(), 2u);
    const QString csv = statementsCsv(all);
    // Cuts the byte order mark off each single statement, since the combined text may carry it
    // only once, at the very start.
    const QString first = statementCsv(all[0]).mid(1), second = statementCsv(all[1]).mid(1);
    // The double break leaves one blank line between two statements, and nothing follows the last
    // one.
    EXPECT_EQ(csv, QChar(0xFEFF) + QStringLiteral("\"東和建設\",\"2025年5月\"\r\n") + first +
                       QStringLiteral("\r\n\r\n\"伊藤工務店\",\"2025年5月\"\r\n") + second);
    EXPECT_EQ(csv.count(QChar(0xFEFF)), 1);
    // Without any statement: the heading of an empty one.
    EXPECT_EQ(statementsCsv({}), statementCsv(SupportStatement()));
    EXPECT_TRUE(statementsCsv({}).startsWith(QChar(0xFEFF) + QStringLiteral("\"日付\"")));
}

TEST(SupportStatement, Csv) {
    const QString csv = statementCsv(supportStatement(monthEndData(), "c1", kMay));
    ASSERT_TRUE(csv.startsWith(QChar(0xFEFF)));
    const QStringList lines = csv.mid(1).split(QStringLiteral("\r\n"));
    // Times are hours and minutes without a day limit (16:30 in the total). Man-days of the sums
    // come from the minutes: 990 ÷ 480 = 2.0625 gives 2.06, while the rounded cells above would
    // add up to 2.07. Subtotals put the name into the column it belongs to, site or person. The
    // closing note is a single cell with the number of lines that have no rate.
    EXPECT_EQ(lines, QStringList({
                         "\"日付\",\"現場\",\"氏名\",\"報告者\",\"作業時間\",\"人工\",\"単価\",\"金額\"",
                         "\"2025/05/02\",\"本町ビル\",\"渡辺\",\"佐藤\",\"2:00\",\"0.25\",\"16000\",\"4000\"",
                         "\"2025/05/02\",\"本町ビル\",\"高橋\",\"鈴木\",\"1:30\",\"0.19\",\"15000\",\"2813\"",
                         "\"2025/05/12\",\"北工区\",\"高橋\",\"新人\",\"1:00\",\"0.13\",\"15000\",\"1875\"",
                         "\"2025/05/12\",\"駅前\",\"渡辺\",\"新人\",\"4:00\",\"0.50\",\"未設定\",\"\"",
                         "\"2025/05/12\",\"駅前\",\"高橋\",\"新人\",\"8:00\",\"1.00\",\"15000\",\"15000\"",
                         "\"氏名別小計\",\"\",\"高橋\",\"\",\"10:30\",\"1.31\",\"\",\"19688\"",
                         "\"氏名別小計\",\"\",\"渡辺\",\"\",\"6:00\",\"0.75\",\"\",\"4000\"",
                         "\"現場別小計\",\"北工区\",\"\",\"\",\"1:00\",\"0.13\",\"\",\"1875\"",
                         "\"現場別小計\",\"本町ビル\",\"\",\"\",\"3:30\",\"0.44\",\"\",\"6813\"",
                         "\"現場別小計\",\"駅前\",\"\",\"\",\"12:00\",\"1.50\",\"\",\"15000\"",
                         "\"合計\",\"\",\"\",\"\",\"16:30\",\"2.06\",\"\",\"23688\"",
                         "\"単価未設定の1件は金額に含みません\"",
                     }));
}

// ---- overtime watch ----

// Default rules (legal holiday and week start Sunday): the week 04-27 to
// 05-03 adds up to 480 a day: 04-28..04-30 give 1440, 05-01 gives 480 of its
// 600 (120 daily overtime), 05-02 480 (2400; its companion entry is a
// duplicate), 05-03 180 + 120 = 300 beyond 2400: weekly overtime. 05-04 is
// the legal holiday: 420 of 休日労働. May: 120 + 300 = 420 overtime.
// With Saturday as the legal holiday and weeks from Monday: 05-03 is 300 of
// 休日労働 and 05-04 (Sunday) takes the week from 2400 to 2820: May has
// 120 + 420 = 540 overtime; 04-27 is then a working day of the week before.
TEST(OvertimeWatch, HandComputedWeekAcrossTheMonthStart) {
    const Data data = overtimeData();
    // The rules are given as legal holiday, first day of the week and first month of the agreement
    // year; empty braces take the defaults. maxAverage is the highest of the averages over 2 to 6
    // months. As nothing was worked before April, the 2-month span wins in each case.
    const struct {
        const char* what;
        OvertimeRules rules;
        int64_t overtime, holiday, maxAverage, year;
    } cases[] = {
        // April 0 + 480, May 420 + 420: (480 + 840) ÷ 2 = 660.
        {"defaults", {}, 420, 420, 660, 420},
        // April 0, May 540 + 300: 840 ÷ 2 = 420.
        {"Saturday, Monday", {Qt::Saturday, Qt::Monday, 4}, 540, 300, 420, 540},
        // The agreement year from May: the same month figures.
        {"year from May", {Qt::Sunday, Qt::Sunday, 5}, 420, 420, 660, 420},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const OvertimeWatch watch = overtimeWatch(data, kMay, c.rules);
        ASSERT_EQ(watch.rows.size(), 2u);
        EXPECT_EQ(watch.rows[0].employeeId, "e2");  // the employee list's order
        // A person without overtime still gets a row, so the list shows who was looked at and not
        // only who is over.
        EXPECT_EQ(watch.rows[0].overtimeMinutes, 0);
        const OvertimeRow& r = watch.rows[1];
        EXPECT_EQ(r.employeeId, "e1");
        EXPECT_EQ(r.name, "佐藤");
        EXPECT_EQ(r.overtimeMinutes, c.overtime);
        EXPECT_EQ(r.holidayMinutes, c.holiday);
        EXPECT_EQ(r.maxAverageMinutes, c.maxAverage);
        EXPECT_EQ(r.yearOvertimeMinutes, c.year);
        EXPECT_EQ(r.monthsOver45, 0);
        // All figures stay below 45 hours (2700 minutes), the lowest of the thresholds, so no flag
        // may be set.
        EXPECT_TRUE(r.flags.empty());
    }
    // April alone: the days of the week that lie in May are not April's.
    const OvertimeWatch april = overtimeWatch(data, QDate(2025, 4, 1));
    ASSERT_EQ(april.rows.size(), 1u);
    // The three working days 04-28 to 04-30 stay within 8 hours each. The week passes 40 hours
    // only on 05-03, and that excess belongs to May.
    EXPECT_EQ(april.rows[0].overtimeMinutes, 0);
    // The Sunday 04-27, a legal holiday under the default rules.
    EXPECT_EQ(april.rows[0].holidayMinutes, 480);
    // With a year that begins in May, April 2025 is its last month, so the start lies in the
    // calendar year before.
    EXPECT_EQ(overtimeWatch(data, QDate(2025, 4, 1), {Qt::Sunday, Qt::Sunday, 5}).yearStart, QDate(2024, 5, 1));
}

namespace {

// Overtime and holiday work of e1 in one month: the overtime as a long first
// Monday, the holiday work on the first Sunday.
struct MonthLoad {
    int year, month;
    // In minutes. Overtime is what goes beyond the first 480 of its day; holiday work counts from
    // its first minute.
    int64_t overtime, holiday;
};

// Built for the default rules, where Sunday is the legal holiday. The Monday stands alone in its
// week as a working day, so everything beyond 480 is daily overtime and no weekly overtime is
// added. That makes the watch's month figures equal to the load: 2701 gives a day of 3181 minutes
// and 2701 of overtime. Such days are longer than 24 hours, which works because the stored minutes
// are taken as they are.
Data loadData(const std::vector<MonthLoad>& loads) {
    Data d;
    d.employees = {EmployeeOf("e1", "佐藤")};
    // Counts on over all months, so no two reports share an id.
    int n = 0;
    for (const MonthLoad& l : loads) {
        // Both searches start on the 1st and end within seven days, so the reports cannot slip
        // into the next month.
        QDate monday(l.year, l.month, 1), sunday(l.year, l.month, 1);
        while (monday.dayOfWeek() != Qt::Monday) monday = monday.addDays(1);
        while (sunday.dayOfWeek() != Qt::Sunday) sunday = sunday.addDays(1);
        // A load of 0 makes no report at all, which leaves the month without that kind of work.
        if (l.overtime > 0) d.reports.push_back(dayReport(QString::number(++n), "e1", monday, 480 + l.overtime));
        if (l.holiday > 0) d.reports.push_back(dayReport(QString::number(++n), "e1", sunday, l.holiday));
    }
    return d;
}

}  // namespace

// Each flag just over and just at its threshold.
TEST(OvertimeWatch, FlagsOnAndJustOffTheirThresholds) {
    using F = OvertimeFlag;
    // Pairs one minute apart fix the comparisons. The 100-hour flag is set at 6000 minutes
    // already; the others need more than their limit. over45 and the yearly flags look at overtime
    // alone, over100 and avg80 add holiday work. In "2 months at 80 h" May alone is over 4800
    // minutes, but a single month is not a span. For the seventh month over 45 hours, March falls
    // in the year before and April is exactly at 2700, which leaves six.
    const struct {
        const char* what;
        QDate month;
        std::vector<MonthLoad> loads;
        F flag;
        bool on;
    } cases[] = {
        {"45 h + 1 min", kMay, {{2025, 5, 2701, 0}}, F::over45, true},
        {"45 h", kMay, {{2025, 5, 2700, 0}}, F::over45, false},
        {"100 h with holiday work", kMay, {{2025, 5, 2700, 3300}}, F::over100, true},
        {"100 h less 1 min", kMay, {{2025, 5, 2700, 3299}}, F::over100, false},
        {"2 months over 80 h", kMay, {{2025, 4, 0, 4800}, {2025, 5, 0, 4801}}, F::avg80, true},
        {"2 months at 80 h", kMay, {{2025, 4, 0, 4799}, {2025, 5, 0, 4801}}, F::avg80, false},
        // Only the 6-month span: 5000 + 5 × 4770 = 28850 > 6 × 4800.
        {"6 months over 80 h",
         kMay,
         {{2024, 12, 0, 5000},
          {2025, 1, 0, 4770},
          {2025, 2, 0, 4770},
          {2025, 3, 0, 4770},
          {2025, 4, 0, 4770},
          {2025, 5, 0, 4770}},
         F::avg80,
         true},
        // 4950 + 5 × 4770 = 28800; November is 7 months back.
        {"6 months at 80 h",
         kMay,
         {{2024, 11, 0, 90000},
          {2024, 12, 0, 4950},
          {2025, 1, 0, 4770},
          {2025, 2, 0, 4770},
          {2025, 3, 0, 4770},
          {2025, 4, 0, 4770},
          {2025, 5, 0, 4770}},
         F::avg80,
         false},
        // The months before the first report count as 0: 9600 ÷ 2 is not over 80 h.
        {"first month only, 160 h", kMay, {{2025, 5, 0, 9600}}, F::avg80, false},
        {"first month only, 160 h + 1 min", kMay, {{2025, 5, 0, 9601}}, F::avg80, true},
        {"year over 360 h", kMay, {{2025, 4, 10800, 0}, {2025, 5, 10801, 0}}, F::year360, true},
        // March is in the agreement year before.
        {"year at 360 h", kMay, {{2025, 3, 50000, 0}, {2025, 4, 10800, 0}, {2025, 5, 10800, 0}}, F::year360, false},
        {"year over 720 h", kMay, {{2025, 4, 21600, 0}, {2025, 5, 21601, 0}}, F::year720, true},
        {"year at 720 h", kMay, {{2025, 4, 21600, 0}, {2025, 5, 21600, 0}}, F::year720, false},
        {"7 months over 45 h",
         QDate(2025, 10, 1),
         {{2025, 4, 2701, 0},
          {2025, 5, 2701, 0},
          {2025, 6, 2701, 0},
          {2025, 7, 2701, 0},
          {2025, 8, 2701, 0},
          {2025, 9, 2701, 0},
          {2025, 10, 2701, 0}},
         F::sevenTimes,
         true},
        {"6 months over 45 h",
         QDate(2025, 10, 1),
         {{2025, 3, 2701, 0},
          {2025, 4, 2700, 0},
          {2025, 5, 2701, 0},
          {2025, 6, 2701, 0},
          {2025, 7, 2701, 0},
          {2025, 8, 2701, 0},
          {2025, 9, 2701, 0},
          {2025, 10, 2701, 0}},
         F::sevenTimes,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const OvertimeWatch watch = overtimeWatch(loadData(c.loads), c.month);
        ASSERT_EQ(watch.rows.size(), 1u);
        const std::vector<F>& flags = watch.rows[0].flags;
        // Looks for the one flag only, because a load can set others as well: the yearly cases are
        // also far over 45 hours in their months.
        EXPECT_EQ(std::find(flags.begin(), flags.end(), c.flag) != flags.end(), c.on);
    }
}

TEST(OvertimeWatch, FiguresAndFlagTexts) {
    // April 0 + 4800, May 2760 + 3240: month total 6000, 2 months 10800 ÷ 2 =
    // 5400; 3 months 10800 ÷ 3 = 3600.
    const OvertimeWatch watch = overtimeWatch(loadData({{2025, 4, 0, 4800}, {2025, 5, 2760, 3240}}), kMay);
    ASSERT_EQ(watch.rows.size(), 1u);
    const OvertimeRow& r = watch.rows[0];
    EXPECT_EQ(r.totalMinutes(), 6000);
    EXPECT_EQ(r.maxAverageMinutes, 5400);
    // April's 4800 minutes are holiday work and do not enter the year's overtime. For the same
    // reason April is not counted among the months over 45 hours below.
    EXPECT_EQ(r.yearOvertimeMinutes, 2760);
    EXPECT_EQ(r.monthsOver45, 1);
    // The texts hold the measured value as hours and minutes, 2760 being 46:00, 6000 being 100:00
    // and 5400 being 90:00. No yearly text appears, since 2760 is far below 360 hours.
    EXPECT_EQ(r.flagTexts(), QStringList({"月45時間超（時間外 46:00）", "月100時間以上（時間外＋休日労働 100:00）",
                                          "2〜6か月平均80時間超（最大 90:00）"}));
    // An average of 4800.5 rounds up.
    EXPECT_EQ(overtimeWatch(loadData({{2025, 4, 0, 4800}, {2025, 5, 0, 4801}}), kMay).rows[0].maxAverageMinutes, 4801);
}

TEST(OvertimeWatch, TableAndCsvListTheFlaggedFirst) {
    Data d = loadData({{2025, 5, 2701, 0}});
    // Put before the flagged e1 in the employee list, so the plain list order and the table order
    // have to differ.
    d.employees.insert(d.employees.begin(), EmployeeOf("e0", "青木"));
    // 500 minutes are 20 over the 8 hours: some overtime, but no flag.
    d.reports.push_back(dayReport("q", "e0", QDate(2025, 5, 20), 500));
    const OvertimeWatch watch = overtimeWatch(d, kMay);
    ASSERT_EQ(watch.rows.size(), 2u);
    EXPECT_EQ(watch.rows[0].employeeId, "e0");
    // Holds pointers to rows and leaves watch.rows in the employee list's order, so keep the watch
    // alive as long as the order is used.
    const std::vector<const OvertimeRow*> order = watch.tableOrder();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0]->employeeId, "e1");
    EXPECT_EQ(order[1]->employeeId, "e0");
    // The CSV follows the table order, flagged first. The averages are over two months of which
    // one is empty: 2701 ÷ 2 = 1350.5, rounded up to 1351 or 22:31, and 20 ÷ 2 = 10.
    EXPECT_EQ(
        overtimeCsv(watch),
        QChar(0xFEFF) + QStringLiteral("\"氏名\",\"時間外\",\"休日労働\",\"合計\",\"2〜6か月平均の最大\",\"年累計\","
                                       "\"45時間超の回数\",\"注意\"\r\n"
                                       "\"佐藤\",\"45:01\",\"0:00\",\"45:01\",\"22:31\",\"45:01\",\"1\","
                                       "\"月45時間超（時間外 45:01）\"\r\n"
                                       "\"青木\",\"0:20\",\"0:00\",\"0:20\",\"0:10\",\"0:20\",\"0\",\"\""));
}

// ---- CSV files and the command line ----

namespace {

// A data directory holding the month-end fixture, as a start leaves it (the
// reports' empty originals are written anew by the first load).
QString savedFixture(const QTemporaryDir& tmp) {
    const QString dir = tmp.filePath("data");
    {
        Store store;
        store.load(dir);
        // Not const, so that its lists can be moved. They go in one by one instead of replacing
        // store.data as a whole, which keeps the other values as load() set them.
        Data fixture = monthEndData();
        store.data.employees = std::move(fixture.employees);
        store.data.externalSupports = std::move(fixture.externalSupports);
        store.data.externalSupportCompanies = std::move(fixture.externalSupportCompanies);
        store.data.sites = std::move(fixture.sites);
        store.data.companyHolidays = std::move(fixture.companyHolidays);
        store.data.reports = std::move(fixture.reports);
        store.save();
    }
    // This extra load brings the directory into its settled state. Without it the first command
    // would write the originals, and the test that compares the directory before and after its
    // commands would see a change.
    Store().load(dir);
    return dir;
}

}  // namespace

TEST(MonthEndCsv, WrittenSafelyAndNeverOverTheData) {
    QTemporaryDir tmp;
    const QString dir = savedFixture(tmp);
    Store store;
    store.load(dir);
    const QString text = attendanceCsv(attendanceSheet(store.data, kMay));
    writeMonthEndCsv(tmp.filePath("out.csv"), store, text);
    // The file holds the text's UTF-8 bytes unchanged, with line breaks left as CR LF and the byte
    // order mark as its first three bytes.
    EXPECT_EQ(readFile(tmp.filePath("out.csv")), text.toUtf8());
    EXPECT_TRUE(readFile(tmp.filePath("out.csv")).startsWith("\xEF\xBB\xBF\"区分\""));
    // Read before the refused write. The refusal has to come before the target is opened for
    // writing, or the data would be emptied even though an Error is thrown.
    const QByteArray before = readFile(dir + "/data.json");
    EXPECT_THROW(writeMonthEndCsv(dir + "/data.json", store, text), Error);
    EXPECT_EQ(readFile(dir + "/data.json"), before);
}

TEST(MonthEndCli, JsonKeysExactly) {
    QTemporaryDir tmp;
    const QString dir = savedFixture(tmp);

    const CliRun demen = runCli({"demen", "2025-05", "--json", "--data-dir", dir});
    ASSERT_EQ(demen.exitCode, 0) << demen.err.toStdString();
    // One JSON object per line, each ended by a line break; the empty part after the last break is
    // skipped.
    const QStringList rows = demen.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 8);
    // Writes the minutes as a JSON array with a number for each of the 31 days, zeros included.
    auto days = [](std::initializer_list<std::pair<int, int64_t>> set) {
        QStringList m;
        for (int64_t v : mayMinutes(set)) m << QString::number(v);
        return QLatin1Char('[') + m.join(',') + QLatin1Char(']');
    };
    // Comparing the whole line also fixes the order of the keys and the types: manDays is a text
    // that keeps its two places, cost is a number, and a cost that cannot be worked out is null
    // while an other's is 0.
    EXPECT_EQ(rows[0], "{\"kind\":\"employee\",\"key\":\"e1\",\"name\":\"佐藤\",\"company\":\"\",\"minutes\":" +
                           days({{2, 480}, {12, 60}}) + ",\"days\":2,\"manDays\":\"1.13\",\"cost\":22500}");
    EXPECT_EQ(rows[6],
              "{\"kind\":\"support\",\"key\":\"山本\",\"name\":\"山本\",\"company\":\"所属なし\",\"minutes\":" +
                  days({{2, 480}}) + ",\"days\":1,\"manDays\":\"1.00\",\"cost\":null}");
    EXPECT_EQ(rows[7], "{\"kind\":\"other\",\"key\":\"田中さん\",\"name\":\"田中さん\",\"company\":\"\",\"minutes\":" +
                           days({{2, 240}}) + ",\"days\":1,\"manDays\":\"0.50\",\"cost\":0}");
    const CliRun site = runCli({"demen", "2025-05", "--site", "s2", "--json", "--data-dir", dir});
    // Counts line breaks, one for each of the six persons with work at that site.
    EXPECT_EQ(site.out.count('\n'), 6) << site.out.toStdString();

    const CliRun st = runCli({"statement", "c1", "2025-05", "--json", "--data-dir", dir});
    ASSERT_EQ(st.exitCode, 0) << st.err.toStdString();
    const QStringList lines = st.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0],
              "{\"date\":\"2025-05-02\",\"siteName\":\"本町ビル\",\"name\":\"渡辺\",\"reporter\":\"佐藤\","
              "\"minutes\":120,\"manDays\":\"0.25\",\"rate\":16000,\"amount\":4000}");
    // An unrated line gives null for rate and amount but keeps its minutes and man-days.
    EXPECT_EQ(lines[3],
              "{\"date\":\"2025-05-12\",\"siteName\":\"駅前\",\"name\":\"渡辺\",\"reporter\":\"新人\","
              "\"minutes\":240,\"manDays\":\"0.50\",\"rate\":null,\"amount\":null}");

    // e1: 05-02 480 and 05-12 60 (its companion entry of 05-02 is a duplicate);
    // e2: 05-02 480, 05-12 120, 06-01 is later. Nobody works over 8 hours.
    const CliRun ot = runCli({"overtime", "2025-05", "--json", "--data-dir", dir});
    ASSERT_EQ(ot.exitCode, 0) << ot.err.toStdString();
    EXPECT_EQ(ot.out,
              "{\"employeeId\":\"e1\",\"name\":\"佐藤\",\"overtimeMinutes\":0,\"holidayMinutes\":0,"
              "\"maxAverageMinutes\":0,\"yearOvertimeMinutes\":0,\"monthsOver45\":0,\"flags\":[]}\n"
              "{\"employeeId\":\"e2\",\"name\":\"鈴木\",\"overtimeMinutes\":0,\"holidayMinutes\":0,"
              "\"maxAverageMinutes\":0,\"yearOvertimeMinutes\":0,\"monthsOver45\":0,\"flags\":[]}\n");
}

TEST(MonthEndCli, FlagsInTheOvertimeJson) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("data");
    {
        Store store;
        store.load(dir);
        // The two months add up to 43201 minutes, one over 720 hours, so the year360 and year720
        // flags appear together. sevenTimes is absent because only two months are over 45 hours.
        const Data loads = loadData({{2025, 4, 21600, 0}, {2025, 5, 21601, 0}});
        store.data.employees = loads.employees;
        store.data.reports = loads.reports;
        store.save();
    }
    const CliRun ot = runCli({"overtime", "2025-05", "--json", "--data-dir", dir});
    ASSERT_EQ(ot.exitCode, 0) << ot.err.toStdString();
    // (21600 + 21601) ÷ 2 = 21600.5 → 21601.
    EXPECT_EQ(ot.out,
              "{\"employeeId\":\"e1\",\"name\":\"佐藤\",\"overtimeMinutes\":21601,\"holidayMinutes\":0,"
              "\"maxAverageMinutes\":21601,\"yearOvertimeMinutes\":43201,\"monthsOver45\":2,"
              "\"flags\":[\"over45\",\"over100\",\"avg80\",\"year360\",\"year720\"]}\n");
}

// The command computes with the rules stored in the data file.
TEST(MonthEndCli, OvertimeFollowsTheStoredSettings) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("data");
    // The stored weekdays are numbers in Qt's counting, 6 for Saturday and 1 for Monday, and lead
    // to the same figures as those rules did when passed directly. Without stored values the
    // defaults apply, Sunday for both.
    const struct {
        std::optional<int64_t> legalHoliday, weekStart;
        const char* figures;
    } cases[] = {
        {std::nullopt, std::nullopt, "\"overtimeMinutes\":420,\"holidayMinutes\":420,"},
        {6, 1, "\"overtimeMinutes\":540,\"holidayMinutes\":300,"},
    };
    for (const auto& c : cases) {
        {
            // The store is saved and destroyed before the command opens the same directory. Both
            // cases use that directory, so each one sets both weekdays, also when they are empty.
            Store store;
            store.load(dir);
            const Data fixture = overtimeData();
            store.data.employees = fixture.employees;
            store.data.reports = fixture.reports;
            store.data.legalHolidayWeekday = c.legalHoliday;
            store.data.weekStartWeekday = c.weekStart;
            store.save();
        }
        const CliRun ot = runCli({"overtime", "2025-05", "--json", "--data-dir", dir});
        ASSERT_EQ(ot.exitCode, 0) << ot.err.toStdString();
        // One line per person in the employee list's order: e2 comes first without overtime, so
        // the figures to check are in the second line.
        const QStringList lines = ot.out.trimmed().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines[1].contains(QString::fromUtf8(c.figures))) << lines[1].toStdString();
    }
}

TEST(MonthEndCli, CsvFilesAndBadInput) {
    QTemporaryDir tmp;
    const QString dir = savedFixture(tmp);
    // Taken before the successful exports too: neither writing a CSV elsewhere nor a failing
    // command may change the data directory.
    const auto before = snapshotTree(dir);

    const CliRun csv = runCli({"statement", "c1", "2025-05", "--csv", tmp.filePath("明細.csv"), "--data-dir", dir});
    ASSERT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    // On success the command prints the path it wrote, here with a file name outside ASCII that
    // has to survive both the argument and the output.
    EXPECT_EQ(csv.out.trimmed(), tmp.filePath("明細.csv"));
    // The expected text comes from the fixture in memory, so this also shows that saving and
    // loading lose nothing the statement needs.
    EXPECT_EQ(readFile(tmp.filePath("明細.csv")), statementCsv(supportStatement(monthEndData(), "c1", kMay)).toUtf8());

    const CliRun sheet =
        runCli({"demen", "2025-05", "--site=s2", "--csv", tmp.filePath("出面.csv"), "--data-dir", dir});
    ASSERT_EQ(sheet.exitCode, 0) << sheet.err.toStdString();
    // The header, six persons and the totals are eight lines with seven breaks between them, as
    // the last line has none.
    EXPECT_EQ(readFile(tmp.filePath("出面.csv")).count("\r\n"), 6 + 1);

    // Exit code 2 stands for arguments that are malformed, missing or unknown; 1 stands for
    // well-formed commands that fail, on an id that does not exist or a target that is refused.
    // The message is only a part of the expected error text.
    const struct {
        QStringList args;
        int exitCode;
        const char* message;
    } bad[] = {
        {{"demen", "2025-13"}, 2, "月は YYYY-MM で指定してください: 2025-13"},
        {{"demen", "2025/05"}, 2, "YYYY-MM"},
        {{"demen"}, 2, "demen"},
        {{"demen", "2025-05", "--site", "nope"}, 1, "現場が見つかりません: nope"},
        {{"statement", "nope", "2025-05"}, 1, "応援会社が見つかりません: nope"},
        {{"statement", "c1", "5"}, 2, "YYYY-MM"},
        {{"statement", "c1"}, 2, "statement"},
        {{"overtime", "2025-5"}, 2, "YYYY-MM"},
        {{"overtime", "2025-05", "--pdf", "x.pdf"}, 2, "不明なオプションです"},
        {{"demen", "2025-05", "--csv", dir + "/data.json"}, 1, "には出力できません"},
    };
    for (const auto& c : bad) {
        const CliRun r = runCli(c.args + QStringList{"--data-dir", dir});
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(r.exitCode, c.exitCode);
        // A failed command leaves the standard output empty, so a script that reads it never gets
        // a partial result.
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
    }
    EXPECT_EQ(snapshotTree(dir), before);
}
