#include "labor.h"
#include "rate_backfill.h"
#include "store.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace saku;
using namespace saku::test;

namespace {

DateTime day(int d) { return DateTime::local(2024, 5, d); }

Work work(int64_t start, int64_t end, std::vector<CompanionDetail> companions = {}) {
    Work w;
    w.id = QStringLiteral("w");
    w.siteId = QStringLiteral("s1");
    w.start = start;
    w.end = end;
    w.companionDetails = std::move(companions);
    return w;
}

Report report(QString id, DateTime date, std::optional<QString> employeeId,
              std::vector<Work> works, std::optional<int64_t> rate = std::nullopt) {
    Report r;
    r.id = std::move(id);
    r.worker = QStringLiteral("記入者");
    r.date = date;
    r.employeeId = std::move(employeeId);
    r.works = std::move(works);
    r.appliedRate = rate;
    return r;
}

CompanionDetail employeeCompanion(std::optional<QString> employeeId, int64_t minutes,
                                  std::optional<int64_t> rate = std::nullopt) {
    CompanionDetail c;
    c.type = CompanionType::employee;
    c.name = QStringLiteral("山田太郎");
    c.employeeId = std::move(employeeId);
    c.workMinutes = minutes;
    c.appliedRate = rate;
    return c;
}

CompanionDetail supportCompanion(std::optional<QString> supportId, int64_t minutes,
                                 std::optional<int64_t> rate = std::nullopt) {
    CompanionDetail c;
    c.type = CompanionType::externalSupport;
    c.name = QStringLiteral("応援一郎");
    c.affiliation = QStringLiteral("協力工務店");
    c.externalSupportId = std::move(supportId);
    c.workMinutes = minutes;
    c.appliedRate = rate;
    return c;
}

Employee yamada() { return Employee(QStringLiteral("e1"), QStringLiteral("山田太郎"), day(1)); }
ExternalSupport ichiro() {
    return ExternalSupport(QStringLiteral("x1"), QStringLiteral("応援一郎"), QStringLiteral("協力工務店"),
                           day(1));
}

}  // namespace

// Two own reports and a companion entry in someone else's report are
// collected; a rated report, a companion of the wrong type carrying the id,
// and an entry linked by name only are not.
TEST(RateBackfill, EmployeeCollectsOwnReportsAndCompanionEntries) {
    Data data;
    data.reports = {
        report(QStringLiteral("r1"), day(5), QStringLiteral("e1"), {work(480, 960)}),
        report(QStringLiteral("r2"), day(7), QStringLiteral("e1"), {work(480, 960)}, 20000),
        report(QStringLiteral("r3"), day(2), QStringLiteral("e2"),
               {work(480, 960,
                     {employeeCompanion(QStringLiteral("e1"), 240),
                      employeeCompanion(std::nullopt, 240)})}),
        report(QStringLiteral("r4"), day(9), QStringLiteral("e1"), {work(480, 720)}),
        report(QStringLiteral("r5"), day(1), QStringLiteral("e2"),
               {work(480, 960, {supportCompanion(std::nullopt, 240)})}),
    };
    data.reports[4].works[0].companionDetails[0].employeeId = QStringLiteral("e1");

    RateBackfillPlan plan = RateBackfillPlan::forEmployee(data, yamada());
    EXPECT_EQ(plan.personName(), QStringLiteral("山田太郎"));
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
    EXPECT_DOUBLE_EQ(plan.totalLabor(), 2.0);

    EXPECT_EQ(plan.apply(18000), 3);
    EXPECT_EQ(data.reports[0].appliedRate, 18000);
    EXPECT_EQ(data.reports[1].appliedRate, 20000);  // kept
    EXPECT_EQ(data.reports[2].works[0].companionDetails[0].appliedRate, 18000);
    EXPECT_EQ(data.reports[2].works[0].companionDetails[1].appliedRate, std::nullopt);
    EXPECT_EQ(data.reports[3].appliedRate, 18000);
    EXPECT_EQ(data.reports[4].works[0].companionDetails[0].appliedRate, std::nullopt);
    EXPECT_EQ(plan.apply(18000), 0);
}

TEST(RateBackfill, SupportCollectsOnlyItsSupportEntries) {
    Data data;
    CompanionDetail wrongType = employeeCompanion(std::nullopt, 120);
    wrongType.externalSupportId = QStringLiteral("x1");
    data.reports = {
        report(QStringLiteral("r1"), day(3), QStringLiteral("e1"),
               {work(480, 960, {supportCompanion(QStringLiteral("x1"), 480), wrongType}),
                work(960, 1020, {supportCompanion(QStringLiteral("x1"), 60, 16000),
                                 supportCompanion(QStringLiteral("x2"), 60)})}),
        report(QStringLiteral("r2"), day(4), QStringLiteral("x1"), {work(480, 960)}),
        report(QStringLiteral("r3"), day(6), QStringLiteral("e1"),
               {work(480, 960, {supportCompanion(QStringLiteral("x1"), 2000)})}),
    };
    RateBackfillPlan plan = RateBackfillPlan::forExternalSupport(data, ichiro());
    EXPECT_TRUE(plan.unratedReports().empty());
    ASSERT_EQ(plan.count(), 2);
    EXPECT_EQ(plan.firstDate(), day(3));
    EXPECT_EQ(plan.lastDate(), day(6));
    // Companion minutes count as stored: 2000 is not clamped to a day.
    EXPECT_EQ(plan.totalMinutes(), 2480);
    EXPECT_EQ(plan.projectedCost(4800), 4800 + 20000);
    EXPECT_EQ(plan.apply(4800), 2);
    EXPECT_EQ(data.reports[0].works[0].companionDetails[1].appliedRate, std::nullopt);
    EXPECT_EQ(data.reports[0].works[1].companionDetails[0].appliedRate, 16000);
    EXPECT_EQ(data.reports[0].works[1].companionDetails[1].appliedRate, std::nullopt);
    EXPECT_EQ(data.reports[1].appliedRate, std::nullopt);
}

// Each work of a report is priced on its clamped minutes and rounded on its own.
TEST(RateBackfill, ProjectedCostRoundsPerWork) {
    struct Case {
        const char* name;
        std::vector<Work> works;
        int64_t expected;
    } cases[] = {
        {"480 and 90 minutes", {work(480, 960), work(960, 1050)}, 15000 + 2813},
        {"two of 90 minutes", {work(480, 570), work(600, 690)}, 2813 + 2813},
        {"longer than a day", {work(0, 2000)}, 45000},
    };
    for (const Case& c : cases) {
        Data data;
        data.reports = {report(QStringLiteral("r1"), day(3), QStringLiteral("e1"), c.works)};
        RateBackfillPlan plan = RateBackfillPlan::forEmployee(data, yamada());
        EXPECT_EQ(plan.projectedCost(15000), c.expected) << c.name;
    }
}

TEST(RateBackfill, AuditNoteUsesPlainDigitsAndTheAppliedCount) {
    Data data;
    data.reports = {
        report(QStringLiteral("r1"), day(3), QStringLiteral("e1"), {work(480, 960)}),
        report(QStringLiteral("r2"), day(4), QStringLiteral("e2"),
               {work(480, 960, {employeeCompanion(QStringLiteral("e1"), 480),
                                employeeCompanion(QStringLiteral("e1"), 240)})}),
    };
    RateBackfillPlan plan = RateBackfillPlan::forEmployee(data, yamada());
    const QString expected = QStringLiteral(
        "適用単価 1人工 ¥18000 / 対象件数 3件 / 対象人工 2.50人工 / 変更前: 単価未設定 / 変更後金額 ¥45000");
    EXPECT_EQ(plan.auditNote(18000, plan.apply(18000)), expected);
    // The figures do not depend on the rates that apply filled in.
    EXPECT_EQ(plan.auditNote(18000, 3), expected);
    EXPECT_EQ(plan.auditNote(18000, 0),
              QStringLiteral("適用単価 1人工 ¥18000 / 対象件数 0件 / 対象人工 2.50人工 / 変更前: "
                             "単価未設定 / 変更後金額 ¥45000"));
}

TEST(RateBackfill, EmptyPlanAndNoMinutesPerDay) {
    Data data;
    RateBackfillPlan empty = RateBackfillPlan::forEmployee(data, yamada());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.firstDate(), std::nullopt);
    EXPECT_EQ(empty.lastDate(), std::nullopt);
    EXPECT_EQ(empty.totalLabor(), 0.0);
    EXPECT_EQ(empty.projectedCost(18000), 0);
    EXPECT_EQ(empty.apply(18000), 0);

    data.laborMinutesPerDay = 0;
    data.reports = {report(QStringLiteral("r1"), day(3), QStringLiteral("e1"), {work(480, 960)})};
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
        report(QStringLiteral("r1"), day(3), QStringLiteral("e1"),
               {work(480, 960, {employeeCompanion(QStringLiteral("e1"), 60)})}),
        report(QStringLiteral("r2"), day(4), QStringLiteral("e1"), {work(480, 960)}),
    };
    RateBackfillPlan plan = RateBackfillPlan::forEmployee(data, yamada());
    ASSERT_EQ(plan.count(), 3);
    data.reports[1].appliedRate = 12000;
    data.reports[0].works[0].companionDetails[0].appliedRate = 13000;
    EXPECT_EQ(plan.count(), 3);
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
        report(QStringLiteral("r1"), day(3), QStringLiteral("e1"),
               {work(480, 960, {employeeCompanion(QStringLiteral("e1"), 60)})}),
        report(QStringLiteral("r2"), day(4), QStringLiteral("e1"), {work(480, 960)}),
        report(QStringLiteral("r3"), day(5), QStringLiteral("e1"), {work(480, 960)}),
    };
    RateBackfillPlan plan = RateBackfillPlan::forEmployee(data, yamada());
    ASSERT_EQ(plan.count(), 4);
    data.reports.insert(data.reports.begin(),
                        report(QStringLiteral("new"), day(1), QStringLiteral("e9"), {work(480, 960)}));
    data.reports.erase(data.reports.begin() + 3);  // r3 is gone
    for (int i = 0; i < 100; ++i)  // force the vector to reallocate
        data.reports.push_back(report(QStringLiteral("more%1").arg(i), day(6), std::nullopt, {}));

    EXPECT_EQ(plan.count(), 3);
    EXPECT_EQ(plan.apply(18000), 3);
    EXPECT_EQ(data.reports[0].appliedRate, std::nullopt);
    EXPECT_EQ(data.reports[1].appliedRate, 18000);
    EXPECT_EQ(data.reports[1].works[0].companionDetails[0].appliedRate, 18000);
    EXPECT_EQ(data.reports[2].appliedRate, 18000);
}

TEST(RateBackfill, ApplyRateBackfillLogsTheFill) {
    FixedNow now(DateTime::local(2024, 6, 1, 10, 0));
    Store store;
    store.data.reports = {report(QStringLiteral("r1"), day(3), QStringLiteral("e1"), {work(480, 960)})};
    RateBackfillPlan plan = RateBackfillPlan::forEmployee(store.data, yamada());
    EXPECT_EQ(applyRateBackfill(store, plan, 18000, QStringLiteral("山田 太郎")), 1);
    ASSERT_EQ(store.data.audit.size(), 1u);
    const AuditEntry& entry = store.data.audit[0];
    EXPECT_EQ(entry.at, DateTime::local(2024, 6, 1, 10, 0));
    EXPECT_EQ(entry.action, QStringLiteral("過去未設定単価適用"));
    EXPECT_EQ(entry.target, QStringLiteral("山田 太郎"));
    EXPECT_EQ(entry.note, QStringLiteral("適用単価 1人工 ¥18000 / 対象件数 1件 / 対象人工 1.00人工 / "
                                         "変更前: 単価未設定 / 変更後金額 ¥18000"));
}
