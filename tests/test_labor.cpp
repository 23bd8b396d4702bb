/*
 * Checks how working time becomes minutes, man-days and cost, and how a selection of works is
 * summed up by reporter, company companion, external support and other. Most tests build a report
 * with the record helpers, store it in a Data or Store, and hand pointer pairs of report and work
 * to summarizeLabor. The pairs own nothing, so the reports have to stay in place until the call is
 * over. Expected costs follow minutes × rate ÷ minutes per day, with one rounding for each amount.
 * The later tests cover companions who also sent their own report, and the people who have no
 * rate.
 */
#include "core/labor.h"
#include "records.h"
#include "storage/store.h"

#include <gtest/gtest.h>

using namespace saku;
using namespace saku::test;

namespace {

// The entries point into r and its works, so r must outlive them and its works must not be
// replaced meanwhile. Passing a temporary report and keeping the result would leave dangling
// pointers.
std::vector<LaborEntry> allPairs(const Report& r) {
    std::vector<LaborEntry> entries;
    for (const Work& w : r.works) entries.push_back({&r, &w});
    return entries;
}

// Leaves minutesPerDay out because it is not zero in an empty summary; the caller checks it
// separately. EXPECT rather than ASSERT lets one run show each field that is wrong.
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
// Depends on no time zone, so unlike kDay() it can be a constant built before main() runs.
const QString kWorker = QStringLiteral("山田太郎");

}  // namespace

// The rows pin down the order of the steps. An end before the start gets one day added, the break
// is taken off, and only then is the result limited to 0–1440. The row 0 to 1441 with a break of 1
// shows why the order matters: 1441 − 1 = 1440, while limiting first would give 1439.
TEST(Labor, WorkMinutesClampEachEntry) {
    struct Case {
        // Times are minutes from midnight: 480 is 08:00 and 1020 is 17:00, so the first row is 540
        // − 60 = 480. The 64-bit type lets the last rows use values whose plain difference would
        // overflow.
        int64_t start, end, breakMinutes, expected;
    } cases[] = {
        {480, 1020, 60, 480},  // 08:00–17:00 with an hour's break
        {1320, 300, 0, 420},   // night shift 22:00–05:00 ends on the next day
        {1320, 300, 60, 360},  // the same with an hour's break
        {1020, 480, 0, 900},   // 17:00–翌日08:00
        {1439, 0, 0, 1},       // one minute before midnight to midnight
        {600, 600, 0, 0},      // equal start and end: no time, not a whole day
        {600, 600, 30, 0},
        {480, 540, 120, 0},      // break longer than the span
        {1320, 300, 500, 0},     // the same over midnight
        {1000, 999, 0, 1439},    // ends a minute before it started, next day
        {1000, 999, -10, 1440},  // a negative break cannot lift it above a day
        {0, 2000, 0, 1440},      // longer than a day
        {0, 1440, 0, 1440},
        {0, 1441, 1, 1440},
        {INT64_MIN, INT64_MAX, 0, 1440},  // extreme values from a hand-made file
        {INT64_MAX, INT64_MIN, 0, 0},
        {INT64_MAX, INT64_MAX - 1, INT64_MIN, 1440},
    };
    for (const Case& c : cases) {
        // All rows share one EXPECT line, so the trace is what tells which row failed.
        SCOPED_TRACE(testing::Message() << c.start << "-" << c.end << " break " << c.breakMinutes);
        EXPECT_EQ(workMinutes(WorkOf("w").time(c.start, c.end, c.breakMinutes)), c.expected);
    }
}

// The third work runs from 100 to 50, so it is taken over midnight: −50 + 1440 = 1390. The fourth
// is cut from 3000 to 1440. The sum of 4330 is more than three days and has to stay so, because
// the limit belongs to one work and not to the report.
TEST(Labor, ReportMinutesSumClampedWorksWithoutClampingTheSum) {
    const Report r = ReportOf("r").on(kDay()).by(kWorker).with(
        {WorkOf("w").time(0, 500), WorkOf("w").time(0, 1000), WorkOf("w").time(100, 50), WorkOf("w").time(0, 3000)});
    EXPECT_EQ(reportMinutes(r), 500 + 1000 + 1390 + 1440);
}

// Cost is minutes × rate ÷ perDay, with an exact half moving away from zero in both directions: 90
// × 15000 ÷ 480 = 2812.5 gives 2813, and −0.5 gives −1. A perDay of zero or less gives 0. In the
// last row the product is 1.44 × 10^20 although the quotient fits in 64 bits, so the intermediate
// value needs a wider type.
TEST(Labor, CostRuleRoundsHalvesAwayFromZero) {
    struct Case {
        int64_t minutes, rate, perDay, expected;
    } cases[] = {
        {90, 15000, 480, 2813},                            // 2812.5
        {480, 15000, 480, 15000}, {45, 15000, 480, 1406},  // 1406.25
        {1, 240, 480, 1},                                  // 0.5
        {1, 720, 480, 2},                                  // 1.5
        {1, 239, 480, 0},                                  // 0.497…
        {1, -240, 480, -1},                                // −0.5 away from zero
        {0, 15000, 480, 0},       {480, 15000, 0, 0},
        {480, 15000, -480, 0},    {1440, 100000000000000000, 480, 300000000000000000},  // m × r beyond 64 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minutes << " min at " << c.rate << " / " << c.perDay);
        EXPECT_EQ(laborCost(c.minutes, c.rate, c.perDay), c.expected);
    }
}

// 720 ÷ 480 is exactly 1.5 in binary, so plain equality is enough. A divisor of zero or less gives
// 0.0 instead of an infinity or a negative labour figure.
TEST(Labor, ManDays) {
    EXPECT_EQ(manDays(720, 480), 1.5);
    EXPECT_EQ(manDays(720, 0), 0.0);
    EXPECT_EQ(manDays(720, -5), 0.0);
}

// The two cost paths may differ by one for the same report, and both results are intended:
// reportCost adds up the minutes first, while summarizeLabor prices each work by itself.
TEST(Labor, StoreCostRoundsOncePerReport) {
    Store store;
    Report r =
        ReportOf("r").on(kDay()).by(kWorker).rate(15000).with({WorkOf("w").time(0, 45), WorkOf("w").time(0, 45)});
    // The store receives a copy. The later changes to r do not reach it, and the calls below take
    // r itself as the report to price.
    store.data.reports.push_back(r);
    // One rounding of 90 minutes (2812.5 → 2813) against two roundings of 45
    // minutes (1406.25 → 1406 each) in the summary.
    EXPECT_EQ(reportCost(store.data, r), 2813);
    EXPECT_EQ(summarizeLabor(store.data, allPairs(r)).selfCost, 2812);

    // A report without an applied rate costs 0; it is not treated as an error.
    r.appliedRate.reset();
    EXPECT_EQ(reportCost(store.data, r), 0);
    // The rate is put back so that the next zero can come only from the minutes per day.
    r.appliedRate = 15000;
    store.data.laborMinutesPerDay = 0;
    EXPECT_EQ(reportCost(store.data, r), 0);
}

// The span over midnight is 420 minutes, less 60 for the break. The reporter then costs 360 ×
// 16000 ÷ 480 = 12000 and the companion 360 × 15000 ÷ 480 = 11250, together 23250. Each of the two
// is 0.75 of a day, which makes the total labour 1.5.
TEST(Labor, NightShiftCountsInTheSummaryAndTheDailyCost) {
    // 22:00–05:00 with an hour's break: 6 hours, as its companion reported.
    Store store;
    const Work night =
        WorkOf("w").time(1320, 300, 60).with(CompanionOf(CompanionType::employee).minutes(360).rate(15000));
    store.data.reports = {ReportOf("r").on(kDay()).by(kWorker).rate(16000).with(night)};
    const Report& r = store.data.reports[0];
    EXPECT_EQ(reportMinutes(r), 360);
    EXPECT_EQ(reportCost(store.data, r), 12000);
    const LaborSummary s = summarizeLabor(store.data, allPairs(r));
    EXPECT_EQ(s.selfMinutes, 360);
    EXPECT_EQ(s.selfCost, 12000);
    EXPECT_EQ(s.companyCompanionMinutes, 360);
    EXPECT_DOUBLE_EQ(s.totalLabor(), 1.5);
    EXPECT_EQ(s.totalCost(), 23250);
    EXPECT_EQ(manDayText(reportMinutes(r), store.data), QStringLiteral("0.75人工"));
}

TEST(Labor, EmptySelectionGivesZeros) {
    Data data;
    const LaborSummary s = summarizeLabor(data, {});
    // The divisor is filled in even when nothing is selected, so the labour figures come out as 0
    // ÷ 480 and not as 0 ÷ 0.
    EXPECT_EQ(s.minutesPerDay, 480);
    expectEmpty(s);
}

TEST(Labor, SummarySplitsTimeAndCostByCompanionClass) {
    Data data;
    data.laborMinutesPerDay = 480;
    // Each companion's minutes are limited to 0–1440 before they are added. The company gets 90 +
    // 60 = 150, support gets 1440 instead of 2000, and other gets 30 + 0 + 15 = 45, so the −10
    // takes nothing away from its neighbours.
    const std::vector<CompanionDetail> companions = {
        CompanionOf(CompanionType::employee).minutes(90).rate(15000),           // 2813
        CompanionOf(CompanionType::employee).minutes(60),                       // unrated: time only
        CompanionOf(CompanionType::externalSupport).minutes(2000).rate(12000),  // clamped to 1440 → 36000
        CompanionOf(CompanionType::other).minutes(30).rate(99999),              // never priced
        CompanionOf(CompanionType::unknown).minutes(-10),                       // clamped to 0
        CompanionOf(CompanionType::unknown).minutes(15),
    };
    data.reports = {
        ReportOf("r").on(kDay()).by(kWorker).rate(15000).with(WorkOf("w").time(480, 1020, 60).with(companions))};
    const LaborSummary s = summarizeLabor(data, allPairs(data.reports[0]));
    EXPECT_EQ(s.selfMinutes, 480);
    EXPECT_EQ(s.selfCost, 15000);
    EXPECT_EQ(s.companyCompanionMinutes, 150);
    EXPECT_EQ(s.companyCompanionCost, 2813);
    EXPECT_EQ(s.supportMinutes, 1440);
    EXPECT_EQ(s.supportCost, 36000);
    EXPECT_EQ(s.otherMinutes, 45);
    // The companions without a rate here are an employee and two of unknown type; a missing rate
    // on those does not raise the support flag.
    EXPECT_FALSE(s.supportRateMissing);
    EXPECT_FALSE(s.possibleDuplicate);
    EXPECT_DOUBLE_EQ(s.totalLabor(), (480.0 + 150 + 1440 + 45) / 480);
    EXPECT_DOUBLE_EQ(s.companyLabor(), 630.0 / 480);
    EXPECT_DOUBLE_EQ(s.supportLabor(), 3.0);
    EXPECT_DOUBLE_EQ(s.otherLabor(), 45.0 / 480);
    // The reporter's 15000 plus the rated employee's 2813. The total adds the 36000 of support,
    // and the rate of 99999 on the other companion appears in neither.
    EXPECT_EQ(s.companyCost(), 17813);
    EXPECT_EQ(s.totalCost(), 53813);

    // A pair given twice counts twice.
    const Report& stored = data.reports[0];
    const LaborSummary twice = summarizeLabor(data, {{&stored, &stored.works[0]}, {&stored, &stored.works[0]}});
    EXPECT_EQ(twice.selfMinutes, 960);
    EXPECT_EQ(twice.totalCost(), 2 * 53813);
}

// Both support workers count 240 minutes, but only the rated one has a price: 240 × 10000 ÷ 480 =
// 5000. The flag tells the reader that the cost of 20000 is incomplete although the time is whole.
TEST(Labor, UnratedSupportRaisesTheFlagButKeepsTheTime) {
    Data data;
    const Work w = WorkOf("w")
                       .time(480, 1020, 60)
                       .with({CompanionOf(CompanionType::externalSupport).minutes(240),
                              CompanionOf(CompanionType::externalSupport).minutes(240).rate(10000)});
    data.reports = {ReportOf("r").on(kDay()).by(kWorker).rate(15000).with(w)};
    const LaborSummary s = summarizeLabor(data, allPairs(data.reports[0]));
    EXPECT_TRUE(s.supportRateMissing);
    EXPECT_EQ(s.supportMinutes, 480);
    EXPECT_DOUBLE_EQ(s.totalLabor(), 2.0);
    EXPECT_EQ(s.supportCost, 5000);
    EXPECT_EQ(s.totalCost(), 20000);
}

TEST(Labor, UnratedReporterCountsTimeWithoutCostOrFlag) {
    Data data;
    data.reports = {ReportOf("r").on(kDay()).by(kWorker).with(WorkOf("w").time(480, 1020, 60))};
    const LaborSummary s = summarizeLabor(data, allPairs(data.reports[0]));
    EXPECT_EQ(s.selfMinutes, 480);
    EXPECT_EQ(s.selfCost, 0);
    // The flag concerns external support alone, so a reporter without a rate shows up only as a
    // cost of 0.
    EXPECT_FALSE(s.supportRateMissing);
    EXPECT_FALSE(s.possibleDuplicate);
}

TEST(Labor, NonPositiveMinutesPerDayZeroesEveryFigure) {
    // Zero would divide by zero and −480 would turn the signs round; both have to end in the same
    // zero figures.
    for (int64_t perDay : {int64_t{0}, int64_t{-480}}) {
        SCOPED_TRACE(perDay);
        Data data;
        data.laborMinutesPerDay = perDay;
        const Work w = WorkOf("w")
                           .time(480, 1020, 60)
                           .with({CompanionOf(CompanionType::employee).minutes(90).rate(15000),
                                  CompanionOf(CompanionType::externalSupport).minutes(90).rate(15000)});
        data.reports = {ReportOf("r").on(kDay()).by(kWorker).rate(15000).with(w)};
        const LaborSummary s = summarizeLabor(data, allPairs(data.reports[0]));
        EXPECT_EQ(s.selfMinutes, 480);  // minutes are still collected
        EXPECT_EQ(s.totalLabor(), 0.0);
        EXPECT_EQ(s.companyLabor(), 0.0);
        EXPECT_EQ(s.totalCost(), 0);
        EXPECT_EQ(s.supportCost, 0);
    }
}

// A companion counts as a duplicate when another report, with a different id, belongs to the same
// employee, falls on the same local day and has a work at the same site. Two works without a site
// link count as the same site, but one linked and one unlinked do not. The times 23:59 on the 3rd
// and 00:00 on the 4th lie one minute apart on either side of the day's edge.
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
        const Work w =
            WorkOf("w")
                .time(480, 1020, 60)
                .siteId(c.companionSite)
                .with(CompanionOf(CompanionType::employee).minutes(480).rate(15000).employee(c.companionEmployee));
        const Report main = ReportOf("main").on(kDay()).by(kWorker).rate(15000).employee(QStringLiteral("e1")).with(w);
        // The first work is at a site that matches nothing, so the rule has to look through all
        // works of the own report and not just the first.
        const std::vector<Work> ownWorks = {WorkOf("w").time(0, 10).siteId(QStringLiteral("elsewhere")),
                                            WorkOf("w").time(480, 1020, 60).siteId(c.ownReportSite)};
        // With the id "main" this report counts as the same report as the other one, although it
        // is a separate object; the comparison goes by id.
        const Report own = ReportOf(c.ownReportIsSameId ? "main" : "own")
                               .on(c.ownReportDate)
                               .by(kWorker)
                               .rate(15000)
                               .employee(c.ownReportEmployee)
                               .with(ownWorks);
        // The order matters for the next line: index 1 has to be the report that lists the
        // companion.
        data.reports = {own, main};
        const Report& stored = data.reports[1];
        const LaborSummary s = summarizeLabor(data, allPairs(stored));
        EXPECT_EQ(s.possibleDuplicate, c.duplicate);
        // A duplicate loses both time and cost, since the employee's own report already carries
        // them.
        EXPECT_EQ(s.companyCompanionMinutes, c.duplicate ? 0 : 480);
        EXPECT_EQ(s.companyCompanionCost, c.duplicate ? 0 : 15000);
        const CompanionDetail& listed = stored.works[0].companionDetails[0];
        EXPECT_EQ(isDuplicateCompanion(data, stored, stored.works[0], listed), c.duplicate);
        // Built only after data.reports is filled. The direct function, the index and the summary
        // given an index must all reach the same answer, or figures would depend on which path a
        // caller took.
        const DuplicateIndex index(data);
        EXPECT_EQ(index.isDuplicate(stored, stored.works[0], listed), c.duplicate);
        EXPECT_EQ(summarizeLabor(data, allPairs(stored), index).companyCompanionMinutes, s.companyCompanionMinutes);
    }
}

// An unknown type falls in with other, so its minutes still reach the summary's total.
TEST(Labor, CompanionClasses) {
    EXPECT_EQ(companionClass(CompanionType::employee), CompanionClass::company);
    EXPECT_EQ(companionClass(CompanionType::externalSupport), CompanionClass::support);
    EXPECT_EQ(companionClass(CompanionType::other), CompanionClass::other);
    EXPECT_EQ(companionClass(CompanionType::unknown), CompanionClass::other);
}

// A person's key is the linked record's id if there is one, else the companion's own id, else the
// name. So the companion with both e2 and c2 is listed as e2, the one with only c3 as c3, and 四郎
// by name. Reporters without an employee link also go by name, like 名無し.
TEST(Labor, UnratedPersonsCollectDistinctKeys) {
    Data data;
    // All three reports use this one work, so they share the site as well as the day, which the
    // duplicate rule needs to match e1.
    const Work w = WorkOf("w").time(480, 1020, 60).siteId("s");
    Work withCompanions = w;
    withCompanions.companionDetails = {
        CompanionOf(CompanionType::employee, "二郎").minutes(60).employee("e2").id("c2"),
        CompanionOf(CompanionType::employee, "三郎").minutes(60).id("c3"),
        CompanionOf(CompanionType::employee, "四郎").minutes(60),
        CompanionOf(CompanionType::employee, "五郎").minutes(60).employee("e5").rate(12000),  // rated
        CompanionOf(CompanionType::employee, "一郎").minutes(60).employee("e1"),  // counted through r1 (duplicate)
        CompanionOf(CompanionType::externalSupport, "応援一").minutes(60).support("x1").id("cx"),
        CompanionOf(CompanionType::externalSupport, "応援二").minutes(60).id("cy"),
        CompanionOf(CompanionType::externalSupport, "応援三").minutes(60),
        CompanionOf(CompanionType::externalSupport, "応援三").minutes(60),                            // same key once
        CompanionOf(CompanionType::externalSupport, "応援四").minutes(60).support("x4").rate(10000),  // rated
        CompanionOf(CompanionType::other).minutes(60),
    };
    data.reports = {
        ReportOf("r1").on(kDay()).by(kWorker).employee(QStringLiteral("e1")).with(w),
        ReportOf("r2").on(kDay()).by(QStringLiteral("名無し")).with(w),
        ReportOf("r3").on(kDay()).by(kWorker).rate(15000).employee(QStringLiteral("e9")).with(withCompanions),
    };
    // Selects only r3, whose reporter has a rate, so each key found comes from a companion. The
    // duplicate check still sees r1, because it searches all of data.reports and not just the
    // selection.
    const std::vector<LaborEntry> onlyRated = {{&data.reports[2], &data.reports[2].works[0]}};
    const UnratedPersons companionsOnly = unratedPersons(data, onlyRated);
    // "一郎" (e1) sent an own report for that day and site: not unrated here.
    EXPECT_EQ(companionsOnly.employees, (QSet<QString>{"e2", "c3", "四郎"}));
    EXPECT_EQ(companionsOnly.supports, (QSet<QString>{"x1", "cy", "応援三"}));

    std::vector<LaborEntry> entries;
    for (const Report& r : data.reports)
        for (const Work& x : r.works) entries.push_back({&r, &x});
    const UnratedPersons all = unratedPersons(data, entries);
    // e1 now appears through the unrated report r1 itself, and 名無し through r2.
    EXPECT_EQ(all.employees, (QSet<QString>{"e1", "名無し", "e2", "c3", "四郎"}));
    EXPECT_EQ(all.supports, companionsOnly.supports);

    // Without the employee's own report that day the companion is unrated too.
    data.reports[0].date = kDay().addDays(1);
    // The date was changed in place, so the pointers in onlyRated still hold.
    EXPECT_TRUE(unratedPersons(data, onlyRated).employees.contains(QStringLiteral("e1")));
    EXPECT_TRUE(unratedPersons({}, {}).employees.isEmpty());
}
