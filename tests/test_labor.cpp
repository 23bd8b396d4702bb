#include "labor.h"
#include "store.h"

#include <gtest/gtest.h>

using namespace saku;

namespace {

Work work(int64_t start, int64_t end, int64_t breakMinutes = 0,
          std::optional<QString> siteId = std::nullopt) {
    Work w;
    w.id = QStringLiteral("w");
    w.start = start;
    w.end = end;
    w.breakMinutes = breakMinutes;
    w.siteId = std::move(siteId);
    return w;
}

CompanionDetail companion(CompanionType type, int64_t minutes,
                          std::optional<int64_t> rate = std::nullopt) {
    CompanionDetail c;
    c.type = type;
    c.name = QStringLiteral("同行");
    c.workMinutes = minutes;
    c.appliedRate = rate;
    return c;
}

Report report(QString id, DateTime date, std::optional<int64_t> rate = std::nullopt,
              std::optional<QString> employeeId = std::nullopt) {
    Report r;
    r.id = std::move(id);
    r.worker = QStringLiteral("山田太郎");
    r.date = date;
    r.appliedRate = rate;
    r.employeeId = std::move(employeeId);
    return r;
}

std::vector<LaborEntry> allPairs(const Report& r) {
    std::vector<LaborEntry> entries;
    for (const Work& w : r.works) entries.push_back({&r, &w});
    return entries;
}

void expectEmpty(const LaborSummary& s) {
    EXPECT_EQ(s.selfMinutes, 0);
    EXPECT_EQ(s.companyCompanionMinutes, 0);
    EXPECT_EQ(s.supportMinutes, 0);
    EXPECT_EQ(s.otherMinutes, 0);
    EXPECT_EQ(s.selfCost, 0);
    EXPECT_EQ(s.companyCompanionCost, 0);
    EXPECT_EQ(s.supportCost, 0);
    EXPECT_FALSE(s.supportRateMissing);
    EXPECT_FALSE(s.possibleDuplicate);
    EXPECT_EQ(s.totalLabor(), 0.0);
    EXPECT_EQ(s.companyLabor(), 0.0);
    EXPECT_EQ(s.supportLabor(), 0.0);
    EXPECT_EQ(s.otherLabor(), 0.0);
    EXPECT_EQ(s.companyCost(), 0);
    EXPECT_EQ(s.totalCost(), 0);
}

// A function: the local time is computed after main() has set the time zone.
DateTime kDay() { return DateTime::local(2024, 5, 3, 9, 0); }

}  // namespace

TEST(Labor, WorkMinutesClampEachEntry) {
    struct Case {
        int64_t start, end, breakMinutes, expected;
    } cases[] = {
        {480, 1020, 60, 480},     // 08:00–17:00 with an hour's break
        {1020, 480, 0, 0},        // passes midnight: end before start
        {480, 540, 120, 0},       // break longer than the span
        {0, 2000, 0, 1440},       // longer than a day
        {0, 1440, 0, 1440},
        {0, 1441, 1, 1440},
        {INT64_MIN, INT64_MAX, 0, 1440},  // extreme values from a hand-made file
        {INT64_MAX, INT64_MIN, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "-" << c.end << " break " << c.breakMinutes);
        EXPECT_EQ(workMinutes(work(c.start, c.end, c.breakMinutes)), c.expected);
    }
}

TEST(Labor, ReportMinutesSumClampedWorksWithoutClampingTheSum) {
    Report r = report("r", kDay());
    r.works = {work(0, 500), work(0, 1000), work(100, 50), work(0, 3000)};
    EXPECT_EQ(reportMinutes(r), 500 + 1000 + 0 + 1440);
}

TEST(Labor, CostRuleRoundsHalvesAwayFromZero) {
    struct Case {
        int64_t minutes, rate, perDay, expected;
    } cases[] = {
        {90, 15000, 480, 2813},   // 2812.5
        {480, 15000, 480, 15000},
        {45, 15000, 480, 1406},   // 1406.25
        {1, 240, 480, 1},         // 0.5
        {1, 720, 480, 2},         // 1.5
        {1, 239, 480, 0},         // 0.497…
        {1, -240, 480, -1},       // −0.5 away from zero
        {0, 15000, 480, 0},
        {480, 15000, 0, 0},
        {480, 15000, -480, 0},
        {1440, 100000000000000000, 480, 300000000000000000},  // m × r beyond 64 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minutes << " min at " << c.rate << " / " << c.perDay);
        EXPECT_EQ(laborCost(c.minutes, c.rate, c.perDay), c.expected);
    }
}

TEST(Labor, ManDays) {
    EXPECT_EQ(manDays(720, 480), 1.5);
    EXPECT_EQ(manDays(720, 0), 0.0);
    EXPECT_EQ(manDays(720, -5), 0.0);
}

TEST(Labor, StoreCostRoundsOncePerReport) {
    Store store;
    Report r = report("r", kDay(), 15000);
    r.works = {work(0, 45), work(0, 45)};
    store.data.reports.push_back(r);
    // One rounding of 90 minutes (2812.5 → 2813) against two roundings of 45
    // minutes (1406.25 → 1406 each) in the summary.
    EXPECT_EQ(store.cost(r), 2813);
    EXPECT_EQ(summarizeLabor(store.data, allPairs(r)).selfCost, 2812);

    r.appliedRate.reset();
    EXPECT_EQ(store.cost(r), 0);
    r.appliedRate = 15000;
    store.data.laborMinutesPerDay = 0;
    EXPECT_EQ(store.cost(r), 0);
}

TEST(Labor, EmptySelectionGivesZeros) {
    Data data;
    const LaborSummary s = summarizeLabor(data, {});
    EXPECT_EQ(s.minutesPerDay, 480);
    expectEmpty(s);
}

TEST(Labor, SummarySplitsTimeAndCostByCompanionClass) {
    Data data;
    data.laborMinutesPerDay = 480;
    Report r = report("r", kDay(), 15000);
    Work w = work(480, 1020, 60);
    w.companionDetails = {
        companion(CompanionType::employee, 90, 15000),          // 2813
        companion(CompanionType::employee, 60),                 // unrated: time only
        companion(CompanionType::externalSupport, 2000, 12000),  // clamped to 1440 → 36000
        companion(CompanionType::other, 30, 99999),             // never priced
        companion(CompanionType::unknown, -10),                 // clamped to 0
        companion(CompanionType::unknown, 15),
    };
    r.works = {w};
    data.reports = {r};
    const LaborSummary s = summarizeLabor(data, allPairs(data.reports[0]));
    EXPECT_EQ(s.selfMinutes, 480);
    EXPECT_EQ(s.selfCost, 15000);
    EXPECT_EQ(s.companyCompanionMinutes, 150);
    EXPECT_EQ(s.companyCompanionCost, 2813);
    EXPECT_EQ(s.supportMinutes, 1440);
    EXPECT_EQ(s.supportCost, 36000);
    EXPECT_EQ(s.otherMinutes, 45);
    EXPECT_FALSE(s.supportRateMissing);
    EXPECT_FALSE(s.possibleDuplicate);
    EXPECT_DOUBLE_EQ(s.totalLabor(), (480.0 + 150 + 1440 + 45) / 480);
    EXPECT_DOUBLE_EQ(s.companyLabor(), 630.0 / 480);
    EXPECT_DOUBLE_EQ(s.supportLabor(), 3.0);
    EXPECT_DOUBLE_EQ(s.otherLabor(), 45.0 / 480);
    EXPECT_EQ(s.companyCost(), 17813);
    EXPECT_EQ(s.totalCost(), 53813);

    // A pair given twice counts twice.
    const Report& stored = data.reports[0];
    const LaborSummary twice =
        summarizeLabor(data, {{&stored, &stored.works[0]}, {&stored, &stored.works[0]}});
    EXPECT_EQ(twice.selfMinutes, 960);
    EXPECT_EQ(twice.totalCost(), 2 * 53813);
}

TEST(Labor, UnratedSupportRaisesTheFlagButKeepsTheTime) {
    Data data;
    Report r = report("r", kDay(), 15000);
    Work w = work(480, 1020, 60);
    w.companionDetails = {companion(CompanionType::externalSupport, 240),
                          companion(CompanionType::externalSupport, 240, 10000)};
    r.works = {w};
    data.reports = {r};
    const LaborSummary s = summarizeLabor(data, allPairs(data.reports[0]));
    EXPECT_TRUE(s.supportRateMissing);
    EXPECT_EQ(s.supportMinutes, 480);
    EXPECT_DOUBLE_EQ(s.totalLabor(), 2.0);
    EXPECT_EQ(s.supportCost, 5000);
    EXPECT_EQ(s.totalCost(), 20000);
}

TEST(Labor, UnratedReporterCountsTimeWithoutCostOrFlag) {
    Data data;
    Report r = report("r", kDay());
    r.works = {work(480, 1020, 60)};
    data.reports = {r};
    const LaborSummary s = summarizeLabor(data, allPairs(data.reports[0]));
    EXPECT_EQ(s.selfMinutes, 480);
    EXPECT_EQ(s.selfCost, 0);
    EXPECT_FALSE(s.supportRateMissing);
    EXPECT_FALSE(s.possibleDuplicate);
}

TEST(Labor, NonPositiveMinutesPerDayZeroesEveryFigure) {
    for (int64_t perDay : {int64_t{0}, int64_t{-480}}) {
        SCOPED_TRACE(perDay);
        Data data;
        data.laborMinutesPerDay = perDay;
        Report r = report("r", kDay(), 15000);
        Work w = work(480, 1020, 60);
        w.companionDetails = {companion(CompanionType::employee, 90, 15000),
                              companion(CompanionType::externalSupport, 90, 15000)};
        r.works = {w};
        data.reports = {r};
        const LaborSummary s = summarizeLabor(data, allPairs(data.reports[0]));
        EXPECT_EQ(s.selfMinutes, 480);  // minutes are still collected
        EXPECT_EQ(s.totalLabor(), 0.0);
        EXPECT_EQ(s.companyLabor(), 0.0);
        EXPECT_EQ(s.totalCost(), 0);
        EXPECT_EQ(s.supportCost, 0);
    }
}

TEST(Labor, DuplicateRuleLeavesOutCompanionsWithTheirOwnReport) {
    const QString site = QStringLiteral("site-A");
    struct Case {
        const char* name;
        std::optional<QString> companionEmployee;
        std::optional<QString> ownReportEmployee;
        DateTime ownReportDate;
        std::optional<QString> ownReportSite;
        std::optional<QString> companionSite;
        bool ownReportIsSameId;
        bool duplicate;
    } cases[] = {
        {"same day and site", "e2", "e2", DateTime::local(2024, 5, 3, 23, 59), site, site, false, true},
        {"same day, other site", "e2", "e2", kDay(), QStringLiteral("site-B"), site, false, false},
        {"other day, same site", "e2", "e2", DateTime::local(2024, 5, 4, 0, 0), site, site, false, false},
        {"both works unlinked", "e2", "e2", kDay(), std::nullopt, std::nullopt, false, true},
        {"own report unlinked site", "e2", "e2", kDay(), std::nullopt, site, false, false},
        {"companion without employee", std::nullopt, "e2", kDay(), site, site, false, false},
        {"other employee's report", "e2", "e3", kDay(), site, site, false, false},
        {"same report id", "e2", "e2", kDay(), site, site, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Data data;
        Report main = report("main", kDay(), 15000, QStringLiteral("e1"));
        Work w = work(480, 1020, 60, c.companionSite);
        CompanionDetail comp = companion(CompanionType::employee, 480, 15000);
        comp.employeeId = c.companionEmployee;
        w.companionDetails = {comp};
        main.works = {w};
        Report own = report(c.ownReportIsSameId ? "main" : "own", c.ownReportDate, 15000,
                            c.ownReportEmployee);
        own.works = {work(0, 10, 0, QStringLiteral("elsewhere")),
                     work(480, 1020, 60, c.ownReportSite)};
        data.reports = {own, main};
        const Report& stored = data.reports[1];
        const LaborSummary s = summarizeLabor(data, allPairs(stored));
        EXPECT_EQ(s.possibleDuplicate, c.duplicate);
        EXPECT_EQ(s.companyCompanionMinutes, c.duplicate ? 0 : 480);
        EXPECT_EQ(s.companyCompanionCost, c.duplicate ? 0 : 15000);
        const CompanionDetail& listed = stored.works[0].companionDetails[0];
        EXPECT_EQ(isDuplicateCompanion(data, stored, stored.works[0], listed), c.duplicate);
        const DuplicateIndex index(data);
        EXPECT_EQ(index.isDuplicate(stored, stored.works[0], listed), c.duplicate);
        EXPECT_EQ(summarizeLabor(data, allPairs(stored), index).companyCompanionMinutes,
                  s.companyCompanionMinutes);
    }
}

TEST(Labor, CompanionClasses) {
    EXPECT_EQ(companionClass(CompanionType::employee), CompanionClass::company);
    EXPECT_EQ(companionClass(CompanionType::externalSupport), CompanionClass::support);
    EXPECT_EQ(companionClass(CompanionType::other), CompanionClass::other);
    EXPECT_EQ(companionClass(CompanionType::unknown), CompanionClass::other);
}

TEST(Labor, UnratedPersonsCollectDistinctKeys) {
    Data data;
    Report unratedLinked = report("r1", kDay(), std::nullopt, QStringLiteral("e1"));
    Report unratedFree = report("r2", kDay());
    unratedFree.worker = QStringLiteral("名無し");
    Report rated = report("r3", kDay(), 15000, QStringLiteral("e9"));
    Work w = work(480, 1020, 60, QStringLiteral("s"));
    auto emp = [](std::optional<QString> employeeId, std::optional<QString> companionId,
                  const char* name, std::optional<int64_t> rate = std::nullopt) {
        CompanionDetail c = companion(CompanionType::employee, 60, rate);
        c.employeeId = std::move(employeeId);
        c.companionId = std::move(companionId);
        c.name = QString::fromUtf8(name);
        return c;
    };
    auto sup = [](std::optional<QString> supportId, std::optional<QString> companionId,
                  const char* name, std::optional<int64_t> rate = std::nullopt) {
        CompanionDetail c = companion(CompanionType::externalSupport, 60, rate);
        c.externalSupportId = std::move(supportId);
        c.companionId = std::move(companionId);
        c.name = QString::fromUtf8(name);
        return c;
    };
    Work withCompanions = w;
    withCompanions.companionDetails = {
        emp(QStringLiteral("e2"), QStringLiteral("c2"), "二郎"),
        emp(std::nullopt, QStringLiteral("c3"), "三郎"),
        emp(std::nullopt, std::nullopt, "四郎"),
        emp(QStringLiteral("e5"), std::nullopt, "五郎", 12000),  // rated
        emp(QStringLiteral("e1"), std::nullopt, "一郎"),  // counted through r1 (duplicate)
        sup(QStringLiteral("x1"), QStringLiteral("cx"), "応援一"),
        sup(std::nullopt, QStringLiteral("cy"), "応援二"),
        sup(std::nullopt, std::nullopt, "応援三"),
        sup(std::nullopt, std::nullopt, "応援三"),  // same key once
        sup(QStringLiteral("x4"), std::nullopt, "応援四", 10000),  // rated
        companion(CompanionType::other, 60),
    };
    unratedLinked.works = {w};
    unratedFree.works = {w};
    rated.works = {withCompanions};
    data.reports = {unratedLinked, unratedFree, rated};
    const std::vector<LaborEntry> onlyRated = {{&data.reports[2], &data.reports[2].works[0]}};
    const UnratedPersons companionsOnly = unratedPersons(data, onlyRated);
    // "一郎" (e1) sent an own report for that day and site: not unrated here.
    EXPECT_EQ(companionsOnly.employees, (QSet<QString>{"e2", "c3", "四郎"}));
    EXPECT_EQ(companionsOnly.supports, (QSet<QString>{"x1", "cy", "応援三"}));

    std::vector<LaborEntry> entries;
    for (const Report& r : data.reports)
        for (const Work& x : r.works) entries.push_back({&r, &x});
    const UnratedPersons all = unratedPersons(data, entries);
    EXPECT_EQ(all.employees, (QSet<QString>{"e1", "名無し", "e2", "c3", "四郎"}));
    EXPECT_EQ(all.supports, companionsOnly.supports);

    // Without the employee's own report that day the companion is unrated too.
    data.reports[0].date = kDay().addDays(1);
    EXPECT_TRUE(unratedPersons(data, onlyRated).employees.contains(QStringLiteral("e1")));
    EXPECT_TRUE(unratedPersons({}, {}).employees.isEmpty());
}
