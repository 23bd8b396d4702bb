/*
 * Checks the plan that finds a person's past records without a saved rate, prices them and fills
 * the rate in. A plan is built from the data for one employee or one external support, answers
 * questions about count, period, minutes and cost, and then writes through to the same data when
 * applied. Because of that the data must outlive the plan. The later tests change the data between
 * building and applying, to pin that apply looks at the records as they are at that moment.
 */
#include "core/labor.h"
#include "core/rate_backfill.h"
#include "records.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace saku;
using namespace saku::test;

namespace {

DateTime day(int d) { return DateTime::local(2024, 5, d); }

// The id e1 is what links records to this employee; the tests also use the same name without the
// id to show that a name alone does not match.
Employee yamada() { return EmployeeOf(QStringLiteral("e1"), QStringLiteral("山田太郎")); }
ExternalSupport ichiro() {
    return SupportOf(QStringLiteral("x1"), QStringLiteral("応援一郎")).affiliation(QStringLiteral("協力工務店"));
}

}  // namespace

// Two own reports and a companion entry in someone else's report are
// collected; a rated report, a companion of the wrong type carrying the id,
// and an entry linked by name only are not.
TEST(RateBackfill, EmployeeCollectsOwnReportsAndCompanionEntries) {
    Data data;
    // The three entries differ only in what should matter: the first has the right type and id,
    // the second lacks the id, and the third has the id under the wrong type.
    const CompanionDetail linked = CompanionOf(CompanionType::employee, "山田太郎").employee("e1").minutes(240);
    const CompanionDetail byName = CompanionOf(CompanionType::employee, "山田太郎").minutes(240);
    const CompanionDetail wrongType = CompanionOf(CompanionType::externalSupport).employee("e1").minutes(240);
    // Times are minutes of the day, so 480 to 960 is a work of 480 minutes. The reports are not in
    // date order, which makes the period checks below meaningful.
    data.reports = {
        ReportOf("r1").on(day(5)).employee("e1").with(WorkOf().time(480, 960)),
        ReportOf("r2").on(day(7)).employee("e1").rate(20000).with(WorkOf().time(480, 960)),
        ReportOf("r3").on(day(2)).employee("e2").with(WorkOf().time(480, 960).with({linked, byName})),
        ReportOf("r4").on(day(9)).employee("e1").with(WorkOf().time(480, 720)),
        ReportOf("r5").on(day(1)).employee("e2").with(WorkOf().time(480, 960).with(wrongType)),
    };

    RateBackfillPlan plan = RateBackfillPlan::forEmployee(data, yamada());
    EXPECT_EQ(plan.personName(), QStringLiteral("山田太郎"));
    // Reports r1 and r4 plus the linked entry in r3.
    ASSERT_EQ(plan.count(), 3);
    EXPECT_FALSE(plan.isEmpty());
    const auto reports = plan.unratedReports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0]->id, QStringLiteral("r1"));
    EXPECT_EQ(reports[1]->id, QStringLiteral("r4"));
    const auto companions = plan.unratedCompanions();
    ASSERT_EQ(companions.size(), 1u);
    EXPECT_EQ(companions[0].report->id, QStringLiteral("r3"));
    EXPECT_EQ(plan.firstDate(), day(2));  // from the companion entry
    EXPECT_EQ(plan.lastDate(), day(9));
    EXPECT_EQ(plan.totalMinutes(), 480 + 240 + 240);
    // The 960 minutes make 2.0 days of labor at 480 minutes per day.
    EXPECT_DOUBLE_EQ(plan.totalLabor(), 2.0);

    EXPECT_EQ(plan.apply(18000), 3);
    EXPECT_EQ(data.reports[0].appliedRate, 18000);
    EXPECT_EQ(data.reports[1].appliedRate, 20000);  // kept
    EXPECT_EQ(data.reports[2].works[0].companionDetails[0].appliedRate, 18000);
    EXPECT_EQ(data.reports[2].works[0].companionDetails[1].appliedRate, std::nullopt);
    EXPECT_EQ(data.reports[3].appliedRate, 18000);
    EXPECT_EQ(data.reports[4].works[0].companionDetails[0].appliedRate, std::nullopt);
    // Everything in the plan has a rate by now, so a second run changes nothing and reports zero.
    EXPECT_EQ(plan.apply(18000), 0);
}

// Only two entries qualify, 480 minutes in r1 and 2000 in r3. The others have the employee type, a
// rate already or another support's id, and r2 merely has an employee id that equals the support's
// id.
TEST(RateBackfill, SupportCollectsOnlyItsSupportEntries) {
    Data data;
    const CompanionDetail wrongType = CompanionOf(CompanionType::employee, "山田太郎").support("x1").minutes(120);
    data.reports = {
        ReportOf("r1").on(day(3)).employee("e1").with(
            {WorkOf().time(480, 960).with(
                 {CompanionOf(CompanionType::externalSupport).support("x1").minutes(480), wrongType}),
             WorkOf().time(960, 1020).with(
                 {CompanionOf(CompanionType::externalSupport).support("x1").minutes(60).rate(16000),
                  CompanionOf(CompanionType::externalSupport).support("x2").minutes(60)})}),
        ReportOf("r2").on(day(4)).employee("x1").with(WorkOf().time(480, 960)),
        ReportOf("r3").on(day(6)).employee("e1").with(
            WorkOf().time(480, 960).with(CompanionOf(CompanionType::externalSupport).support("x1").minutes(2000))),
    };
    RateBackfillPlan plan = RateBackfillPlan::forExternalSupport(data, ichiro());
    EXPECT_TRUE(plan.unratedReports().empty());
    ASSERT_EQ(plan.count(), 2);
    EXPECT_EQ(plan.firstDate(), day(3));
    EXPECT_EQ(plan.lastDate(), day(6));
    // Companion minutes count as stored: 2000 is not clamped to a day.
    EXPECT_EQ(plan.totalMinutes(), 2480);
    // At 4800 for 480 minutes a minute costs 10, so 480 minutes give 4800 and 2000 minutes give
    // 20000.
    EXPECT_EQ(plan.projectedCost(4800), 4800 + 20000);
    EXPECT_EQ(plan.apply(4800), 2);
    EXPECT_EQ(data.reports[0].works[0].companionDetails[1].appliedRate, std::nullopt);
    EXPECT_EQ(data.reports[0].works[1].companionDetails[0].appliedRate, 16000);
    EXPECT_EQ(data.reports[0].works[1].companionDetails[1].appliedRate, std::nullopt);
    EXPECT_EQ(data.reports[1].appliedRate, std::nullopt);
}

// Each work of a report is priced on its clamped minutes and rounded on its own.
TEST(RateBackfill, ProjectedCostRoundsPerWork) {
    // 90 minutes at 15000 are 2812.5, rounded up to 2813. The second case shows the rounding per
    // work: 180 minutes priced together would be 5625, not 5626. In the third, 2000 minutes are
    // cut to the 1440 of a day, which is three times 480 and so 45000.
    struct Case {
        const char* name;
        std::vector<Work> works;
        int64_t expected;
    } cases[] = {
        {"480 and 90 minutes", {WorkOf().time(480, 960), WorkOf().time(960, 1050)}, 15000 + 2813},
        {"two of 90 minutes", {WorkOf().time(480, 570), WorkOf().time(600, 690)}, 2813 + 2813},
        {"longer than a day", {WorkOf().time(0, 2000)}, 45000},
    };
    for (const Case& c : cases) {
        Data data;
        data.reports = {ReportOf("r1").on(day(3)).employee("e1").with(c.works)};
        RateBackfillPlan plan = RateBackfillPlan::forEmployee(data, yamada());
        EXPECT_EQ(plan.projectedCost(15000), c.expected) << c.name;
    }
}

TEST(RateBackfill, AuditNoteUsesPlainDigitsAndTheAppliedCount) {
    Data data;
    // The three records have 480, 480 and 240 minutes, together 1200 or 2.50 days, which at 18000
    // each cost 45000.
    data.reports = {
        ReportOf("r1").on(day(3)).employee("e1").with(WorkOf().time(480, 960)),
        ReportOf("r2").on(day(4)).employee("e2").with(WorkOf().time(480, 960).with(
            {CompanionOf(CompanionType::employee, "山田太郎").employee("e1").minutes(480),
             CompanionOf(CompanionType::employee, "山田太郎").employee("e1").minutes(240)})),
    };
    RateBackfillPlan plan = RateBackfillPlan::forEmployee(data, yamada());
    const QString expected = QStringLiteral(
        "適用単価 1人工 ¥18000 / 対象件数 3件 / 対象人工 2.50人工 / 変更前: 単価未設定 / 変更後金額 ¥45000");
    // The argument runs first, so the note is written when the rates are already filled in. Its
    // amount must therefore come from the planned records, not from those still lacking a rate.
    EXPECT_EQ(plan.auditNote(18000, plan.apply(18000)), expected);
    // The figures do not depend on the rates that apply filled in.
    EXPECT_EQ(plan.auditNote(18000, 3), expected);
    // Only the number of records follows the argument; labor and amount stay those of the plan.
    EXPECT_EQ(plan.auditNote(18000, 0),
              QStringLiteral("適用単価 1人工 ¥18000 / 対象件数 0件 / 対象人工 2.50人工 / 変更前: "
                             "単価未設定 / 変更後金額 ¥45000"));
}

TEST(RateBackfill, EmptyPlanAndNoMinutesPerDay) {
    Data data;
    RateBackfillPlan empty = RateBackfillPlan::forEmployee(data, yamada());
    EXPECT_TRUE(empty.isEmpty());
    // Without records there is no period, so both dates are empty instead of some default day.
    EXPECT_EQ(empty.firstDate(), std::nullopt);
    EXPECT_EQ(empty.lastDate(), std::nullopt);
    EXPECT_EQ(empty.totalLabor(), 0.0);
    EXPECT_EQ(empty.projectedCost(18000), 0);
    EXPECT_EQ(empty.apply(18000), 0);

    // With zero minutes per day, labor and cost must come out as 0 and not divide by it. The
    // minutes are still summed and the rate is still filled in.
    data.laborMinutesPerDay = 0;
    data.reports = {ReportOf("r1").on(day(3)).employee("e1").with(WorkOf().time(480, 960))};
    RateBackfillPlan plan = RateBackfillPlan::forEmployee(data, yamada());
    EXPECT_EQ(plan.totalMinutes(), 480);
    EXPECT_EQ(plan.totalLabor(), 0.0);
    EXPECT_EQ(plan.projectedCost(18000), 0);
    EXPECT_EQ(plan.apply(18000), 1);
    EXPECT_EQ(data.reports[0].appliedRate, 18000);
}

// A record that got a rate after the plan was built stays in the plan but is
// neither changed nor counted by apply.
TEST(RateBackfill, ApplyRechecksEveryRecord) {
    Data data;
    data.reports = {
        ReportOf("r1").on(day(3)).employee("e1").with(
            WorkOf().time(480, 960).with(CompanionOf(CompanionType::employee, "山田太郎").employee("e1").minutes(60))),
        ReportOf("r2").on(day(4)).employee("e1").with(WorkOf().time(480, 960)),
    };
    RateBackfillPlan plan = RateBackfillPlan::forEmployee(data, yamada());
    // Report r1, the companion entry inside it and report r2 are three separate records.
    ASSERT_EQ(plan.count(), 3);
    data.reports[1].appliedRate = 12000;
    data.reports[0].works[0].companionDetails[0].appliedRate = 13000;
    EXPECT_EQ(plan.count(), 3);
    // Only r1 still lacks a rate when apply runs; the two values set in between are kept.
    EXPECT_EQ(plan.apply(18000), 1);
    EXPECT_EQ(data.reports[0].appliedRate, 18000);
    EXPECT_EQ(data.reports[1].appliedRate, 12000);
    EXPECT_EQ(data.reports[0].works[0].companionDetails[0].appliedRate, 13000);
}

// Reports arriving or leaving while the dialog is open (an import from the
// desktop) move the records in memory; the plan still fills exactly its own.
TEST(RateBackfill, ApplyFollowsRecordsThatMoved) {
    Data data;
    data.reports = {
        ReportOf("r1").on(day(3)).employee("e1").with(
            WorkOf().time(480, 960).with(CompanionOf(CompanionType::employee, "山田太郎").employee("e1").minutes(60))),
        ReportOf("r2").on(day(4)).employee("e1").with(WorkOf().time(480, 960)),
        ReportOf("r3").on(day(5)).employee("e1").with(WorkOf().time(480, 960)),
    };
    RateBackfillPlan plan = RateBackfillPlan::forEmployee(data, yamada());
    ASSERT_EQ(plan.count(), 4);
    // Every planned report moves up one place, so a plan that remembered positions would now fill
    // the wrong ones.
    data.reports.insert(data.reports.begin(), ReportOf("new").on(day(1)).employee("e9").with(WorkOf().time(480, 960)));
    // After the insertion the order is new, r1, r2, r3, which puts r3 at index 3.
    data.reports.erase(data.reports.begin() + 3);  // r3 is gone
    for (int i = 0; i < 100; ++i)                  // force the vector to reallocate
        data.reports.push_back(ReportOf(QStringLiteral("more%1").arg(i)).on(day(6)));

    // Here the count does drop, from four to three, because a planned record no longer exists. A
    // record that merely got a rate would still be counted.
    EXPECT_EQ(plan.count(), 3);
    EXPECT_EQ(plan.apply(18000), 3);
    // The inserted report sits where r1 was and has no rate either, but it was never part of the
    // plan.
    EXPECT_EQ(data.reports[0].appliedRate, std::nullopt);
    EXPECT_EQ(data.reports[1].appliedRate, 18000);
    EXPECT_EQ(data.reports[1].works[0].companionDetails[0].appliedRate, 18000);
    EXPECT_EQ(data.reports[2].appliedRate, 18000);
}

TEST(RateBackfill, ApplyRateBackfillLogsTheFill) {
    FixedNow now(DateTime::local(2024, 6, 1, 10, 0));
    Store store;
    store.data.reports = {ReportOf("r1").on(day(3)).employee("e1").with(WorkOf().time(480, 960))};
    RateBackfillPlan plan = RateBackfillPlan::forEmployee(store.data, yamada());
    // The audit target is the name passed in, not the one held by the plan; the two differ here by
    // the space.
    EXPECT_EQ(applyRateBackfill(store, plan, 18000, QStringLiteral("山田 太郎")), 1);
    ASSERT_EQ(store.data.audit.size(), 1u);
    const AuditEntry& entry = store.data.audit[0];
    EXPECT_EQ(entry.at, DateTime::local(2024, 6, 1, 10, 0));
    EXPECT_EQ(entry.action, QStringLiteral("過去未設定単価適用"));
    EXPECT_EQ(entry.target, QStringLiteral("山田 太郎"));
    EXPECT_EQ(entry.note, QStringLiteral("適用単価 1人工 ¥18000 / 対象件数 1件 / 対象人工 1.00人工 / "
                                         "変更前: 単価未設定 / 変更後金額 ¥18000"));
}
