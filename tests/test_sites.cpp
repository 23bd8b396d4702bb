/*
 * Checks the figures worked out for a site and how they are printed on the command line. Most
 * tests build a Data in memory, call siteFigures for site s1 and a period, and compare the result
 * with numbers worked out by hand. missingSupportRates and unratedEmployees take the pairs that
 * siteFigures returned, so they see just the works that passed its site and period filter. The
 * SiteChanges tests change a Store in a temporary folder and read the saved file back. The last
 * test fills such a folder and runs the commands on it.
 */
#include "core/sites.h"
#include "formats/json.h"
#include "records.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

using namespace saku;
using namespace saku::test;

namespace {

// Dates lie in May 2024, in local time. Without an hour it is midnight, the very start of that
// day.
DateTime day(int d, int hour = 0) { return DateTime::local(2024, 5, d, hour); }

// There is no start bound, so everything up to and including day d is in. allUntil(31) takes in
// every report placed in May.
SitePeriod allUntil(int d) { return SitePeriod{std::nullopt, day(d)}; }

}  // namespace

// A missing address keeps its place when aliases follow: the s3 line has two separators in a row
// after the status. With neither address nor aliases the line ends right after the status, without
// a trailing separator. Aliases are joined by 、 in the order given.
TEST(Sites, SubtitleShowsStatusAddressAndAliases) {
    struct Case {
        Site site;
        const char* expected;
    } cases[] = {
        {SiteOf("s1", "A"), "進行中"},
        {SiteOf("s4", "D").address("本町1-2"), "進行中\u3000本町1-2"},
        {SiteOf("s2", "B").address("本町1-2").aliases({"A", "B"}).status(SiteStatus::completed),
         "完了\u3000本町1-2\u3000Alias: A、B"},
        {SiteOf("s3", "C").aliases({"旧名"}).status(SiteStatus::archived), "保管\u3000\u3000Alias: 旧名"},
    };
    // The expected text doubles as the failure message, since these cases have no name of their
    // own.
    for (const Case& c : cases) EXPECT_EQ(siteSubtitle(c.site), QString(c.expected)) << c.expected;
}

TEST(Sites, SiteWithoutReportsHasZeroFigures) {
    Data data;
    data.sites = {SiteOf("s1", "A")};
    // The report lies inside the period but its work belongs to another site, so the empty result
    // comes from the site filter and not from the dates.
    data.reports = {ReportOf("r1").on(day(3)).employee("e1").rate(24000).with(WorkOf().siteId("other").time(480, 960))};
    const SiteFigures f = siteFigures(data, "s1", allUntil(31));
    EXPECT_TRUE(f.pairs.empty());
    EXPECT_EQ(f.countsLine(), "日報 0件　参加社員 0人　同行者 0人");
    EXPECT_EQ(formatManDays(f.summary.totalLabor()), "0.00");
    EXPECT_EQ(f.summary.totalCost(), 0);
    // Without pairs no rate can be missing, so a cost of 0 counts as complete and there is no text
    // about missing rates.
    EXPECT_TRUE(f.costComplete());
    EXPECT_EQ(f.incompleteTotalText(), QString());
    EXPECT_EQ(firstSiteReportDate(data, "s1"), std::nullopt);
}

// A report on the first day counts; one on the day after the last does not,
// whatever the time of day of either bound.
TEST(Sites, PeriodBoundsAreLocalDays) {
    Data data;
    data.reports = {
        ReportOf("before").on(day(9, 23)).employee("e1").rate(24000).with(WorkOf().siteId("s1").time(480, 540)),
        ReportOf("first").on(day(10)).employee("e1").rate(24000).with(WorkOf().siteId("s1").time(480, 540)),
        ReportOf("last").on(day(20, 23)).employee("e1").rate(24000).with(WorkOf().siteId("s1").time(480, 540)),
        ReportOf("after").on(day(21)).employee("e1").rate(24000).with(WorkOf().siteId("s1").time(480, 540)),
    };
    // Both bounds cut into a day. The report "first" is at 00:00 on the 10th, before the start at
    // 15:00, and "last" is at 23:00 on the 20th, after the end at 08:00. Compared as instants both
    // would drop out; compared as days both stay.
    const SitePeriod period{day(10, 15), day(20, 8)};
    const SiteFigures f = siteFigures(data, "s1", period);
    std::vector<QString> ids;
    for (const LaborEntry& p : f.pairs) ids.push_back(p.report->id);
    EXPECT_EQ(ids, (std::vector<QString>{"first", "last"}));
    // With no start and a later end all four count, so it was the two bounds above that left out
    // "before" and "after".
    EXPECT_EQ(siteFigures(data, "s1", allUntil(31)).reportCount, 4);
    // This lookup takes no period. It returns the report's date with its hour, 23:00, not cut down
    // to midnight.
    EXPECT_EQ(firstSiteReportDate(data, "s1"), day(9, 23));
}

// Pairs count works, reports count once however many works they have at the site, and people count
// by identity. r1 gives two pairs and r2, r3 and r4 one each: 5 pairs from 4 reports.
TEST(Sites, CountsPairsEmployeesAndCompanions) {
    Data data;
    // The two entries for 田中 at s1 differ in type, yet they make one companion because neither has
    // an id and the name is the same.
    data.reports = {
        ReportOf("r1").on(day(3)).employee("e2").rate(24000).with(
            {WorkOf().siteId("s1").time(480, 960).with(CompanionOf(CompanionType::other, "田中").minutes(60)),
             WorkOf().siteId("s2").time(480, 540).with(CompanionOf(CompanionType::other, "他現場").minutes(60)),
             WorkOf().siteId("s1").time(480, 600).with(CompanionOf(CompanionType::employee, "田中").minutes(60))}),
        ReportOf("r2").on(day(4)).rate(24000).with(WorkOf().siteId("s1").time(480, 540).with(
            CompanionOf(CompanionType::externalSupport, "鈴木").affiliation("協力").support("x1").minutes(240))),
        ReportOf("r3").on(day(5)).employee("e1").rate(24000).with(WorkOf().siteId("s1").time(480, 540)),
        ReportOf("r4").on(day(6)).employee("e2").rate(24000).with(WorkOf().siteId("s1").time(480, 540)),
    };
    data.reports[2].works[0].companionDetails = {};
    const SiteFigures f = siteFigures(data, "s1", allUntil(31));
    EXPECT_EQ(f.pairs.size(), 5u);  // r1 has two works at the site
    EXPECT_EQ(f.reportCount, 4);
    // r2 has no employee id, so it counts as a report but adds nobody here. e2 sent both r1 and r4
    // and is listed once; the order is that of first appearance, not sorted.
    EXPECT_EQ(f.employeeIds, (QStringList{"e2", "e1"}));
    EXPECT_EQ(f.companionCount, 2);  // 田中 twice, 鈴木; the other site's companion is not counted
    EXPECT_EQ(f.countsLine(), "日報 4件　参加社員 2人　同行者 2人");
}

TEST(Sites, IncompleteCostNamesTheMissingRates) {
    struct Case {
        const char* name;
        std::vector<Report> reports;
        bool companyComplete, supportComplete;
        const char* total;
    };
    // suzuki is known by a support id, sato by a companion id and unlinked by neither. The text
    // counts persons, not entries: suzuki, sato, suzuki are three entries but 応援単価 2名.
    const CompanionDetail suzuki =
        CompanionOf(CompanionType::externalSupport, "鈴木").affiliation("協力").support("x1").minutes(240);
    const CompanionDetail sato =
        CompanionOf(CompanionType::externalSupport, "佐藤").affiliation("協力").id("c2").minutes(240);
    const CompanionDetail unlinked = CompanionOf(CompanionType::externalSupport, "鈴木").minutes(240);
    const Case cases[] = {
        {"reporter without rate",
         {ReportOf("r1").on(day(3)).employee("e1").with(WorkOf().siteId("s1").time(480, 960))},
         false,
         true,
         "算出未完了\n（社員単価 1名未設定）"},
        {"one employee and two support workers",
         {ReportOf("r1").on(day(3)).employee("e1").with(
             WorkOf().siteId("s1").time(480, 960).with({suzuki, sato, suzuki}))},
         false,
         false,
         "算出未完了\n（社員単価 1名未設定／応援単価 2名未設定）"},
        {"support only",
         {ReportOf("r1").on(day(3)).employee("e1").rate(24000).with(
             WorkOf().siteId("s1").time(480, 960).with(unlinked))},
         true,
         false,
         "算出未完了\n（応援単価 1名未設定）"},
    };
    for (const Case& c : cases) {
        Data data;
        data.reports = c.reports;
        const SiteFigures f = siteFigures(data, "s1", allUntil(31));
        // The two halves are judged apart: a support worker without rate leaves the company cost
        // complete, as in "support only". One missing rate in either half is enough to make the
        // total incomplete.
        EXPECT_EQ(f.companyCostComplete(), c.companyComplete) << c.name;
        EXPECT_EQ(f.supportCostComplete(), c.supportComplete) << c.name;
        EXPECT_EQ(f.incompleteTotalText(), QString(c.total)) << c.name;
    }
}

// An employee companion who also sent an own report for that day and site
// is neither unrated nor counted, and raises the warning.
TEST(Sites, DuplicateCompanionIsWarnedNotCounted) {
    Data data;
    const CompanionDetail yamada = CompanionOf(CompanionType::employee, "山田").employee("e1").minutes(480);
    // The reports are sent at 9:00 and 18:00, so the match goes by day and not by hour. The own
    // report also comes after the one that names 山田, so a single pass that looks only at earlier
    // reports would miss it.
    data.reports = {
        ReportOf("r1").on(day(3, 9)).employee("e2").rate(24000).with(WorkOf().siteId("s1").time(480, 960).with(yamada)),
        ReportOf("r2").on(day(3, 18)).employee("e1").rate(24000).with(WorkOf().siteId("s1").time(480, 960)),
    };
    const SiteFigures f = siteFigures(data, "s1", allUntil(31));
    EXPECT_TRUE(f.summary.possibleDuplicate);
    EXPECT_TRUE(f.costComplete());
    // e2 and e1 report 480 minutes each, 960 / 480 = 2.00 man-days, at 24000 a day 48000. Counting
    // the companion entry as well would give 3.00, and since that entry has no rate the cost would
    // become incomplete.
    EXPECT_EQ(formatManDays(f.summary.companyLabor()), "2.00");
    EXPECT_EQ(f.summary.companyCost(), 48000);
}

TEST(Sites, MissingSupportRatesAreGroupedByWorker) {
    Data data;
    data.laborMinutesPerDay = 480;
    data.externalSupports = {SupportOf("x1", "鈴木一郎").affiliation("鈴木工務店"), SupportOf("x2", "佐藤")};
    // x1 has a rate in the master and x2 has none. That separates entries that can be filled at
    // once from those whose worker needs a rate first.
    data.externalSupports[0].rate = 1234567;
    // A group's key is the support id if there is one, then the companion's own id, then name and
    // affiliation together. So the r2 entry with both x1 and c1 joins x1, 伊藤 goes under c9, and
    // the 無名 of A社 and of B社 stay apart.
    const std::vector<CompanionDetail> supports = {
        CompanionOf(CompanionType::externalSupport, "無名").affiliation("A社").minutes(240),
        CompanionOf(CompanionType::externalSupport, "鈴木").support("x1").minutes(2000),
        CompanionOf(CompanionType::externalSupport, "鈴木").support("x1").minutes(240).rate(20000),
        CompanionOf(CompanionType::externalSupport, "無名").affiliation("B社").minutes(240),
        CompanionOf(CompanionType::externalSupport, "無名").affiliation("A社").minutes(120),
        CompanionOf(CompanionType::externalSupport, "佐藤").support("x2").minutes(240),
        CompanionOf(CompanionType::externalSupport, "高橋").support("gone").minutes(240),
        CompanionOf(CompanionType::externalSupport, "伊藤").id("c9").minutes(240),
    };
    data.reports = {
        ReportOf("r1").on(day(3)).employee("e1").rate(24000).with(WorkOf().siteId("s1").time(480, 960).with(supports)),
        ReportOf("r2").on(day(4)).employee("e1").rate(24000).with(WorkOf().siteId("s1").time(480, 960).with(
            CompanionOf(CompanionType::externalSupport, "鈴木").support("x1").id("c1").minutes(240))),
    };
    const SiteFigures f = siteFigures(data, "s1", allUntil(31));
    // The man-days in the expected lines are the sums of a group: A社 has 240 + 120 = 360 minutes,
    // 360 / 480 = 0.75, and x1 has 2000 + 240 = 2240 minutes, 4.67. The x1 entry that already
    // carries 20000 is left out of both the entry count and the sum.
    const std::vector<MissingSupportGroup> groups = missingSupportRates(data, f.pairs);
    ASSERT_EQ(groups.size(), 6u);
    // Groups stand in the order of their first entry. If the id is found in the master, title and
    // affiliation come from there, so 鈴木 appears as 鈴木一郎 of 鈴木工務店. The id "gone" is not found, so
    // that group is treated as unlinked and shows the name written in the entry.
    struct Expected {
        const char* key;
        size_t entries;
        const char* title;
        const char* affiliation;
        const char* detail;
        const char* action;
    } expected[] = {
        {"name:無名:A社", 2, "無名", "A社", "外部応援マスター未紐付け\u3000現在単価 未設定\u30000.75人工",
         "紐付けが必要です"},
        {"x1", 2, "鈴木一郎", "鈴木工務店", "外部応援マスター紐付け済み\u3000現在単価 ¥1,234,567\u30004.67人工", ""},
        {"name:無名:B社", 1, "無名", "B社", "外部応援マスター未紐付け\u3000現在単価 未設定\u30000.50人工",
         "紐付けが必要です"},
        {"x2", 1, "佐藤", "所属未設定", "外部応援マスター紐付け済み\u3000現在単価 未設定\u30000.50人工",
         "現在単価を設定してください"},
        {"gone", 1, "高橋", "所属未設定", "外部応援マスター未紐付け\u3000現在単価 未設定\u30000.50人工",
         "紐付けが必要です"},
        {"c9", 1, "伊藤", "所属未設定", "外部応援マスター未紐付け\u3000現在単価 未設定\u30000.50人工",
         "紐付けが必要です"},
    };
    for (size_t i = 0; i < groups.size(); ++i) {
        const Expected& e = expected[i];
        const MissingSupportGroup& g = groups[i];
        EXPECT_EQ(g.key, QString(e.key));
        EXPECT_EQ(g.entries.size(), e.entries) << e.key;
        EXPECT_EQ(g.title(), QString(e.title)) << e.key;
        EXPECT_EQ(g.affiliationLine(), QString(e.affiliation)) << e.key;
        EXPECT_EQ(g.detailLine(data.laborMinutesPerDay), QString(e.detail)) << e.key;
        EXPECT_EQ(g.actionText(), QString(e.action)) << e.key;
    }
    // x1 has an empty action text because nothing stands in the way: the worker is linked and has
    // a current rate.
    EXPECT_EQ(groups[1].action(), MissingSupportGroup::Action::canApply);
}

// The duplicate warning names each left-out companion once per report: the
// day, the employee (by the master's name) and the reporter who named them.
TEST(Sites, DuplicatesNameTheDayAndPersons) {
    // The entry spells the name やまだ while the master has 山田, so the expected lines show which of
    // the two was used.
    const CompanionDetail yamada = CompanionOf(CompanionType::employee, "やまだ").employee("e1").minutes(480);
    const Report own =
        ReportOf("own").on(day(3, 18)).employee("e1").by("山田").rate(24000).with(WorkOf().siteId("s1").time(480, 960));
    struct Case {
        const char* name;
        std::vector<Report> reports;
        QStringList lines;
    } cases[] = {
        {"named by another reporter",
         {ReportOf("r1").on(day(3, 9)).employee("e2").by("佐藤").rate(24000).with(
              WorkOf().siteId("s1").time(480, 960).with(yamada)),
          own},
         {"2024/05/03\u3000山田（佐藤の日報の同行者）"}},
        {"named in two works of one report, once",
         {ReportOf("r1").on(day(3, 9)).employee("e2").by("佐藤").rate(24000).with(
              {WorkOf().siteId("s1").time(480, 600).with(yamada), WorkOf().siteId("s1").time(600, 960).with(yamada)}),
          own},
         {"2024/05/03\u3000山田（佐藤の日報の同行者）"}},
        {"two reports on two days",
         {ReportOf("r1").on(day(3, 9)).employee("e2").by("佐藤").rate(24000).with(
              WorkOf().siteId("s1").time(480, 960).with(yamada)),
          own,
          ReportOf("r2").on(day(4)).employee("e3").by("鈴木").rate(24000).with(
              WorkOf().siteId("s1").time(480, 960).with(CompanionOf(CompanionType::employee, "佐藤").employee("e2"))),
          ReportOf("r3").on(day(4)).employee("e2").by("佐藤").rate(24000).with(WorkOf().siteId("s1").time(480, 960))},
         {"2024/05/03\u3000山田（佐藤の日報の同行者）", "2024/05/04\u3000佐藤（鈴木の日報の同行者）"}},
        {"own report at another site",
         {ReportOf("r1").on(day(3, 9)).employee("e2").by("佐藤").rate(24000).with(
              WorkOf().siteId("s1").time(480, 960).with(yamada)),
          ReportOf("own").on(day(3)).employee("e1").rate(24000).with(WorkOf().siteId("s2").time(480, 960))},
         {}},
    };
    for (const Case& c : cases) {
        Data data;
        data.employees = {EmployeeOf("e1", "山田")};
        data.reports = c.reports;
        const SiteFigures f = siteFigures(data, "s1", allUntil(31));
        QStringList lines;
        for (const DuplicateCompanion& d : f.duplicates) lines.append(d.text());
        EXPECT_EQ(lines, c.lines) << c.name;
        // Flag and list must agree: the summary is flagged exactly when there is a line to show.
        // The last case has none, since an own report for s2 does not double the labor at s1.
        EXPECT_EQ(f.summary.possibleDuplicate, !c.lines.isEmpty()) << c.name;
    }
}

// The list behind "社員単価 n名未設定" holds exactly the persons counted, each
// with the action that settles it and its first unrated entry.
TEST(Sites, UnratedEmployeesAreTheCountedPersons) {
    Data data;
    data.laborMinutesPerDay = 480;
    data.employees = {EmployeeOf("e1", "山田"), EmployeeOf("e2", "佐藤"), EmployeeOf("e3", "鈴木")};
    // A rate in the master does not settle a past entry; what counts is the rate stored with the
    // report. 佐藤 is therefore still listed, but with fillPast where 山田, who has no rate at all,
    // gets setRate.
    data.employees[1].rate = 20000;
    // Man-days at 480 minutes a day: e1 has 480 + 120 = 600, which is 1.25, and c9 has 240 + 480 =
    // 720, which is 1.50. The 2000 minutes of 伊藤 come out as 3.00, that is 1440 minutes or 24
    // hours, and not as 4.17. The support groups in the test above add their 2000 minutes in full.
    data.reports = {
        ReportOf("r1").on(day(3)).employee("e1").by("やまだ").with(WorkOf().siteId("s1").time(480, 960)),
        ReportOf("r2").on(day(4)).employee("e2").by("佐藤").with(
            {WorkOf().siteId("other").time(480, 540),
             WorkOf().siteId("s1").time(480, 720).with(
                 {CompanionOf(CompanionType::employee, "田中").id("c9").minutes(240),
                  CompanionOf(CompanionType::employee, "山田").employee("e1").minutes(120),
                  CompanionOf(CompanionType::employee, "伊藤").minutes(2000),
                  CompanionOf(CompanionType::employee, "渡辺").minutes(240).rate(18000),
                  CompanionOf(CompanionType::externalSupport, "応援").minutes(240),
                  CompanionOf(CompanionType::employee, "鈴木").employee("e3").minutes(480)})}),
        ReportOf("r3").on(day(4)).employee("e3").rate(20000).with(WorkOf().siteId("s1").time(480, 960)),
        ReportOf("r4").on(day(5)).by("高橋").with(WorkOf().siteId("s1").time(480, 960).with(
            CompanionOf(CompanionType::employee, "田中").id("c9").minutes(480))),
        ReportOf("r5").on(day(6)).employee("gone").by("元社員").with(WorkOf().siteId("s1").time(480, 960)),
    };
    using A = UnratedEmployee::Action;
    // reportId, work and detail point at the first unrated entry. work is the index among all
    // works of the report, whatever their site: for 佐藤 it is 1 because work 0 is at another site.
    // detail is the index of the companion, or -1 when the entry is the reporter's own.
    struct Expected {
        const char* key;
        const char* name;
        A action;
        const char* reportId;
        int work, detail, entries;
        const char* detailLine;
        const char* button;
    } expected[] = {
        {"e1", "山田", A::setRate, "r1", 0, -1, 2,
         "社員マスター紐付け済み\u3000現在単価 未設定\u3000単価未設定 2件\u30001.25人工", "単価を設定する"},
        {"e2", "佐藤", A::fillPast, "r2", 1, -1, 1,
         "社員マスター紐付け済み\u3000現在単価 ¥20,000\u3000単価未設定 1件\u30000.50人工", "未設定分に適用"},
        {"c9", "田中", A::linkCompanion, "r2", 1, 0, 2,
         "社員マスター未紐付け（同行者）\u3000単価未設定 2件\u30001.50人工", "社員に紐付ける"},
        {"伊藤", "伊藤", A::linkCompanion, "r2", 1, 2, 1,
         "社員マスター未紐付け（同行者）\u3000単価未設定 1件\u30003.00人工", "社員に紐付ける"},
        {"高橋", "高橋", A::linkWorker, "r4", 0, -1, 1,
         "社員マスター未紐付け（日報の作成者）\u3000単価未設定 1件\u30001.00人工", "社員に紐付ける"},
        {"gone", "元社員", A::none, "r5", 0, -1, 1, "社員マスターが見つかりません\u3000単価未設定 1件\u30001.00人工",
         ""},
    };
    const SiteFigures f = siteFigures(data, "s1", allUntil(31));
    const std::vector<UnratedEmployee> persons = unratedEmployees(data, f.pairs);
    // The duplicate 鈴木, the rated 渡辺 and the support worker are not counted.
    ASSERT_EQ(persons.size(), std::size(expected));
    // The same size together with every key being contained means that the list and the counted
    // set hold the same persons.
    EXPECT_EQ(qsizetype(persons.size()), f.unrated.employees.size());
    for (size_t i = 0; i < persons.size(); ++i) {
        const Expected& e = expected[i];
        const UnratedEmployee& p = persons[i];
        EXPECT_EQ(p.key, QString(e.key));
        EXPECT_TRUE(f.unrated.employees.contains(p.key)) << e.key;
        EXPECT_EQ(p.name, QString(e.name)) << e.key;
        EXPECT_EQ(p.action, e.action) << e.key;
        EXPECT_EQ(p.reportId, QString(e.reportId)) << e.key;
        EXPECT_EQ(p.work, e.work) << e.key;
        EXPECT_EQ(p.detail, e.detail) << e.key;
        EXPECT_EQ(p.entries, e.entries) << e.key;
        EXPECT_EQ(p.detailLine(data.laborMinutesPerDay), QString(e.detailLine)) << e.key;
        EXPECT_EQ(p.actionLabel(), QString(e.button)) << e.key;
        // The note stands in for the button: it is filled just where there is no action to offer,
        // as for "gone".
        EXPECT_EQ(p.actionNote().isEmpty(), e.action != A::none) << e.key;
    }
    // An id that the master does not have is not passed on. r5 names "gone", but employeeId stays
    // empty, so a caller cannot take it for an existing employee.
    EXPECT_EQ(persons[0].employeeId, std::optional<QString>("e1"));
    EXPECT_EQ(persons[5].employeeId, std::nullopt);
}

// tmp is declared before store, so the folder outlives the Store that writes into it. The clock is
// a member too and is fixed before SetUp loads the store; times recorded by a test are May 20,
// 10:00.
class SiteChanges : public ::testing::Test {
protected:
    void SetUp() override {
        store.load(tmp.filePath("data"));
        store.data.audit.clear();  // the first start's own entries
    }
    // Reads the file again instead of looking at store.data, so a change made in memory but not
    // saved fails the test.
    Data saved() const { return Data::fromJson(parseJsonFile(store.file())); }

    QTemporaryDir tmp;
    FixedNow now{day(20, 10)};
    Store store;
};

// Names are taken as typed; the same name twice gives two sites.
TEST_F(SiteChanges, RegisteringAppendsLogsAndSaves) {
    const QString a = registerSite(store, "本町ビル");
    const QString b = registerSite(store, "本町ビル");
    const QString blank = registerSite(store, "  ");
    EXPECT_NE(a, b);
    const Data d = saved();
    ASSERT_EQ(d.sites.size(), 3u);
    EXPECT_EQ(d.sites[0].id, a);
    EXPECT_EQ(d.sites[1].id, b);
    EXPECT_EQ(d.sites[2].name, "  ");
    EXPECT_EQ(d.sites[0].status, SiteStatus::active);
    EXPECT_EQ(d.sites[0].address, "");
    EXPECT_TRUE(d.sites[0].aliases.isEmpty());
    EXPECT_EQ(d.sites[0].createdAt, day(20, 10));
    // One entry for each call, the blank name included. The target is the name of the site, not
    // its id.
    ASSERT_EQ(d.audit.size(), 3u);
    EXPECT_EQ(d.audit[0].action, "現場新規登録");
    EXPECT_EQ(d.audit[0].target, "本町ビル");
    EXPECT_EQ(d.audit[0].note, "");
}

TEST_F(SiteChanges, StatusChangeIsLoggedWithItsLabel) {
    // Put straight into the data, so the audit holds nothing but the status changes. setSiteStatus
    // then saves the whole store, this site included.
    store.data.sites = {SiteOf("s1", "本町ビル")};
    setSiteStatus(store, "s1", SiteStatus::archived);
    setSiteStatus(store, "s1", SiteStatus::archived);  // the current one too
    const Data d = saved();
    EXPECT_EQ(d.sites[0].status, SiteStatus::archived);
    ASSERT_EQ(d.audit.size(), 2u);
    EXPECT_EQ(d.audit[1].action, "現場状態変更");
    EXPECT_EQ(d.audit[1].target, "本町ビル");
    EXPECT_EQ(d.audit[1].note, "保管");
    // An unknown id is an error and not a silent no-op, so a caller must pass the id of an
    // existing site.
    EXPECT_THROW(setSiteStatus(store, "missing", SiteStatus::active), Error);
}

TEST(SitesCli, PrintsSitesAndFigures) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("data");
    {
        // The block ends the Store's life before the commands open the same folder.
        Store store;
        store.load(dir);
        store.data.sites = {
            SiteOf("s1", "本町\"ビル\"").address("A町").aliases({"X", "Y"}).status(SiteStatus::completed),
            SiteOf("s2", "空")};
        store.data.reports = {
            ReportOf("r1").on(day(3)).employee("e1").with(WorkOf().siteId("s1").time(480, 960).with(
                CompanionOf(CompanionType::externalSupport, "鈴木").minutes(240))),
            ReportOf("r2").on(day(25)).employee("e2").rate(24000).with(WorkOf().siteId("s1").time(480, 960)),
        };
        store.save();
    }

    // The output is one JSON object per line, not an array. The quotes in the name of s1 are
    // escaped here and printed as they are in the text form below.
    const CliRun list = runCli({"sites", "--json", "--data-dir", dir});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    EXPECT_EQ(list.out,
              "{\"id\":\"s1\",\"name\":\"本町\\\"ビル\\\"\",\"status\":\"completed\",\"address\":\"A町\","
              "\"aliases\":[\"X\",\"Y\"]}\n"
              "{\"id\":\"s2\",\"name\":\"空\",\"status\":\"active\",\"address\":\"\",\"aliases\":[]}\n");
    const CliRun text = runCli({"sites", "--data-dir", dir});
    // Five columns separated by tabs. Empty columns keep their tab, so the line of s2 ends in two
    // of them and columns can still be told apart by position.
    EXPECT_EQ(text.out, "s1\t本町\"ビル\"\t完了\tA町\tX、Y\ns2\t空\t進行中\t\t\n");

    // r1 is on the 3rd without rate, r2 on the 25th with 24000, so each period picks one of them.
    // Up to the 20th, r1 gives 1.00 + 0.50 (240 / 480) man-days, and the costs are null because a
    // 0 would read as a real amount. From the 4th on, r2 alone gives 24000, and its support cost
    // is a true 0.
    struct Case {
        QStringList args;
        const char* expected;
    } cases[] = {
        {{"--to", "2024-05-20"},
         "{\"reports\":1,\"employees\":1,\"companions\":1,\"companyLabor\":\"1.00\",\"supportLabor\":\"0.50\","
         "\"otherLabor\":\"0.00\",\"totalLabor\":\"1.50\",\"companyCost\":null,\"supportCost\":null,"
         "\"totalCost\":null,\"unratedEmployees\":1,\"unratedSupports\":1,\"possibleDuplicate\":false}\n"},
        {{"--from", "2024-05-04", "--to", "2024-05-31"},
         "{\"reports\":1,\"employees\":1,\"companions\":0,\"companyLabor\":\"1.00\",\"supportLabor\":\"0.00\","
         "\"otherLabor\":\"0.00\",\"totalLabor\":\"1.00\",\"companyCost\":24000,\"supportCost\":0,"
         "\"totalCost\":24000,\"unratedEmployees\":0,\"unratedSupports\":0,\"possibleDuplicate\":false}\n"},
    };
    for (const Case& c : cases) {
        const CliRun run = runCli(QStringList{"site", "s1", "--json", "--data-dir", dir} + c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, c.expected) << c.args.join(' ').toStdString();
    }
    const CliRun human = runCli({"site", "s1", "--to", "2024-05-20", "--data-dir", dir});
    EXPECT_EQ(human.out,
              "本町\"ビル\"\n集計期間：未設定〜2024/05/20\n日報 1件　参加社員 1人　同行者 1人\n"
              "自社人工 1.00　応援人工 0.50　その他 0.00　総人工 1.50\n"
              "自社人工代 算出未完了　応援人工代 算出未完了　合計人工代 算出未完了（社員単価 1名未設定／応援単価 "
              "1名未設定）\n");

    // Failures leave the standard output empty and name the cause on the error output, so a reader
    // of the output does not take a message for data. A date written with slashes ends with code
    // 2.
    const CliRun unknown = runCli({"site", "nope", "--data-dir", dir});
    EXPECT_NE(unknown.exitCode, 0);
    EXPECT_TRUE(unknown.out.isEmpty());
    EXPECT_TRUE(unknown.err.contains("nope"));
    const CliRun badDate = runCli({"site", "s1", "--from", "2024/05/01", "--data-dir", dir});
    EXPECT_EQ(badDate.exitCode, 2);
    EXPECT_TRUE(badDate.err.contains("yyyy-MM-dd"));
}
