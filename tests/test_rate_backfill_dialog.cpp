/*
 * Checks the question shown when a person gets a rate while past records have none, and what each
 * answer does to the store. The first tests compare the text lines and press the buttons of the
 * real dialog. The fixture tests replace the dialog with scripted prompts and run the edit through
 * editWithRateBackfill or the fill alone through backfillCurrentRate. They follow three things:
 * the rates, the order of the audit entries and how often the store reports a change.
 */
#include "formats/json.h"
#include "records.h"
#include "screens/people/rate_backfill_dialog.h"
#include "scripted_dialogs.h"
#include "storage/store.h"
#include "test_support.h"
#include "widget_support.h"

#include <gtest/gtest.h>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <tuple>

using namespace saku;
using namespace saku::test;

namespace {

DateTime day(int d) { return DateTime::local(2024, 5, d); }

// The later report comes first, so the period 05/03 to 05/12 is right only if the dates are
// compared. Together the two have 720 minutes, which is 1.50 days of labor and 27000 at a rate of
// 18000.
Data twoReports() {
    Data data;
    data.employees = {EmployeeOf(QStringLiteral("e1"), QStringLiteral("山田太郎"))};
    // Two reports of the employee's own work on the site, 8:00 for 8 and 4 hours.
    for (const auto& [id, date, minutes] : {std::tuple{"r1", day(12), 480}, std::tuple{"r2", day(3), 240}}) {
        data.reports.push_back(ReportOf(id)
                                   .on(date)
                                   .by("山田太郎")
                                   .employee("e1")
                                   .with(WorkOf("w1").siteId(QStringLiteral("s1")).time(480, 480 + minutes)));
    }
    return data;
}

QStringList visibleLines(QDialog* dialog) {
    QStringList texts;
    // Found by object name, so other labels in the dialog do not get in; the dialog must give each
    // line this name.
    for (QLabel* label : dialog->findChildren<QLabel*>(QStringLiteral("rateBackfillLine"))) texts.append(label->text());
    return texts;
}

}  // namespace

TEST(RateBackfillDialog, LinesShowGroupedAmountsAndThePeriod) {
    Data data = twoReports();
    RateBackfillPlan plan = RateBackfillPlan::forEmployee(data, data.employees[0]);
    // Amounts are grouped here, as in ¥18,000, while the audit note writes plain digits.
    EXPECT_EQ(rateBackfillLines(plan, 18000),
              (QStringList{QStringLiteral("山田太郎さんには単価未設定の過去実績があります。"),
                           QStringLiteral("対象件数　2件"), QStringLiteral("対象期間　2024/05/03〜2024/05/12"),
                           QStringLiteral("対象人工　1.50人工"), QStringLiteral("適用単価　1人工 ¥18,000"),
                           QStringLiteral("適用後人工代　¥27,000"),
                           QStringLiteral("既に単価が保存されている過去実績は変更しません。")}));

    // The data has no reports, so the plan is empty. Missing dates must show as unknown and the
    // amounts as zero, while the rate itself is still shown.
    Data none;
    RateBackfillPlan empty = RateBackfillPlan::forEmployee(none, data.employees[0]);
    const QStringList lines = rateBackfillLines(empty, 1234567);
    EXPECT_EQ(lines[1], QStringLiteral("対象件数　0件"));
    EXPECT_EQ(lines[2], QStringLiteral("対象期間　不明〜不明"));
    EXPECT_EQ(lines[3], QStringLiteral("対象人工　0.00人工"));
    EXPECT_EQ(lines[4], QStringLiteral("適用単価　1人工 ¥1,234,567"));
    EXPECT_EQ(lines[5], QStringLiteral("適用後人工代　¥0"));
}

// The real dialog: its title and lines, and the answer of each way out.
TEST(RateBackfillDialog, EachButtonGivesItsDecision) {
    Data data = twoReports();
    RateBackfillPlan plan = RateBackfillPlan::forEmployee(data, data.employees[0]);
    QWidget window;
    window.resize(900, 700);
    window.show();
    WidgetRateBackfillPrompts prompts(&window);
    struct Case {
        const char* button;  // nullptr: Escape
        RateBackfillDecision expected;
    } cases[] = {
        {"cancelButton", RateBackfillDecision::cancel},
        {"futureOnlyButton", RateBackfillDecision::futureOnly},
        {"applyButton", RateBackfillDecision::apply},
        {nullptr, RateBackfillDecision::cancel},
    };
    for (const Case& c : cases) {
        QString title;
        QStringList lines, buttons;
        // Set up before the question is asked, because chooseRateBackfill returns only after the
        // dialog has been answered.
        whenDialogOpens([&](QDialog* dialog) {
            // The texts are read before the click, since the click ends the dialog.
            title = dialog->windowTitle();
            lines = visibleLines(dialog);
            for (QPushButton* b : dialog->findChildren<QPushButton*>()) buttons.append(b->text());
            if (c.button)
                QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromLatin1(c.button)), Qt::LeftButton);
            else
                QTest::keyClick(dialog, Qt::Key_Escape);
        });
        EXPECT_EQ(prompts.chooseRateBackfill(plan, 18000), c.expected) << (c.button ? c.button : "Escape");
        EXPECT_EQ(title, QStringLiteral("過去の単価未設定実績"));
        EXPECT_EQ(lines, rateBackfillLines(plan, 18000));
        EXPECT_EQ(buttons, (QStringList{QStringLiteral("キャンセル"), QStringLiteral("今後だけ適用する"),
                                        QStringLiteral("未設定分に適用する")}));
    }
    EXPECT_EQ(data.reports[0].appliedRate, std::nullopt);  // the dialog only asks
}

// Runs the edit and fill steps against a loaded store, with a scripted answer in place of the
// dialog and a counter for the store's change signal.
class RateBackfillProtocol : public ::testing::Test {
protected:
    void SetUp() override {
        // Loading comes first because it gives the store its file, which a later test reads back.
        // The signal is connected last, so neither the load nor the test data counts as a save.
        store.load(tmp.filePath(QStringLiteral("data")));
        store.data = twoReports();
        QObject::connect(&store, &Store::changed, [this] { ++saves; });
    }

    // The person edit as the edit dialogs run it: name and rate change, with
    // the edit's own history entry.
    RateBackfillDecision edit(std::optional<int64_t> rate, RateBackfillDecision answer) {
        // The scripted answer is used only if the code under test really asks; otherwise it has no
        // effect, which the test without a question relies on.
        prompts.onChoose = [answer](const RateBackfillPlan&, int64_t) { return answer; };
        // The plan is built before the edit, while the employee still has the old name.
        RateBackfillPlan plan = RateBackfillPlan::forEmployee(store.data, store.data.employees[0]);
        // The callback makes the change and logs it, then returns the new name, which becomes the
        // target of the fill's own audit entry.
        return editWithRateBackfill(store, prompts, plan, rate, [&] {
            Employee& e = store.data.employees[0];
            e.name = QStringLiteral("山田 太郎");
            e.rate = rate;
            store.log(QStringLiteral("社員編集"), e.name);
            return e.name;
        });
    }

    // Joins action and target of each entry in log order, so one comparison checks both content
    // and sequence.
    QStringList actions() const {
        QStringList list;
        for (const AuditEntry& a : store.data.audit) list.append(a.action + QLatin1Char(':') + a.target);
        return list;
    }

    QTemporaryDir tmp;
    FixedNow now{DateTime::local(2024, 6, 1, 9, 0)};
    Store store;
    ScriptedRateBackfillPrompts prompts;
    int saves = 0;
};

// On cancel the edit callback must not run at all: name, rate and history stay as they were, and
// no change is signalled.
TEST_F(RateBackfillProtocol, CancelDropsTheWholeEdit) {
    EXPECT_EQ(edit(18000, RateBackfillDecision::cancel), RateBackfillDecision::cancel);
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(prompts.questions[0].rate, 18000);
    EXPECT_EQ(store.data.employees[0].name, QStringLiteral("山田太郎"));
    EXPECT_EQ(store.data.employees[0].rate, std::nullopt);
    EXPECT_TRUE(store.data.audit.empty());
    EXPECT_EQ(saves, 0);
}

// The edit goes through with its own history entry, but the past reports stay without a rate and
// no fill is logged.
TEST_F(RateBackfillProtocol, FutureOnlySetsTheRateAlone) {
    EXPECT_EQ(edit(18000, RateBackfillDecision::futureOnly), RateBackfillDecision::futureOnly);
    EXPECT_EQ(store.data.employees[0].rate, 18000);
    EXPECT_EQ(store.data.reports[0].appliedRate, std::nullopt);
    EXPECT_EQ(store.data.reports[1].appliedRate, std::nullopt);
    EXPECT_EQ(actions(), QStringList{QStringLiteral("社員編集:山田 太郎")});
    EXPECT_EQ(saves, 1);
}

TEST_F(RateBackfillProtocol, ApplyLogsTheEditThenTheFillAndSavesOnce) {
    EXPECT_EQ(edit(18000, RateBackfillDecision::apply), RateBackfillDecision::apply);
    EXPECT_EQ(store.data.reports[0].appliedRate, 18000);
    EXPECT_EQ(store.data.reports[1].appliedRate, 18000);
    EXPECT_EQ(actions(),
              (QStringList{QStringLiteral("社員編集:山田 太郎"), QStringLiteral("過去未設定単価適用:山田 太郎")}));
    // The second entry belongs to the fill: 720 minutes are 1.50 days, and at 18000 that is 27000.
    EXPECT_EQ(store.data.audit[1].note,
              QStringLiteral("適用単価 1人工 ¥18000 / 対象件数 2件 / 対象人工 1.50人工 / 変更前: "
                             "単価未設定 / 変更後金額 ¥27000"));
    // Edit and fill are signalled together as one change.
    EXPECT_EQ(saves, 1);
    // What was saved is what is in memory.
    const Data saved = Data::fromJson(parseJsonFile(store.file()));
    EXPECT_EQ(saved.reports[1].appliedRate, 18000);
    EXPECT_EQ(saved.audit.size(), 2u);
}

// Without a new rate, or with nothing to fill, nobody is asked.
TEST_F(RateBackfillProtocol, NoQuestionWithoutRateOrRecords) {
    // The scripted answer is cancel, yet the result is futureOnly: without a question the edit
    // simply goes ahead.
    EXPECT_EQ(edit(std::nullopt, RateBackfillDecision::cancel), RateBackfillDecision::futureOnly);
    // Once all reports have a rate the plan is empty, so the new rate raises no question either.
    for (Report& r : store.data.reports) r.appliedRate = 15000;
    EXPECT_EQ(edit(18000, RateBackfillDecision::cancel), RateBackfillDecision::futureOnly);
    EXPECT_TRUE(prompts.questions.empty());
    EXPECT_EQ(store.data.reports[0].appliedRate, 15000);
    // Both edits were saved although nobody was asked.
    EXPECT_EQ(saves, 2);
}

TEST_F(RateBackfillProtocol, CurrentRateIsFilledOnlyOnApply) {
    store.data.externalSupports = {
        SupportOf(QStringLiteral("x1"), QStringLiteral("応援一郎")).affiliation(QStringLiteral("協力工務店"))};
    // One entry of 480 minutes without a rate, linked by the support's id, is all the plan can
    // find.
    CompanionDetail c;
    c.type = CompanionType::externalSupport;
    c.name = QStringLiteral("応援一郎");
    c.externalSupportId = QStringLiteral("x1");
    c.workMinutes = 480;
    store.data.reports[0].works[0].companionDetails = {c};
    // Apply has to come last: it fills the entry, and the answers before it need one that is still
    // without a rate. The plan is built anew for each answer.
    for (RateBackfillDecision answer :
         {RateBackfillDecision::cancel, RateBackfillDecision::futureOnly, RateBackfillDecision::apply}) {
        prompts.onChoose = [answer](const RateBackfillPlan&, int64_t) { return answer; };
        RateBackfillPlan plan = RateBackfillPlan::forExternalSupport(store.data, store.data.externalSupports[0]);
        EXPECT_EQ(backfillCurrentRate(store, prompts, plan, 16000, QStringLiteral("応援一郎")), answer);
    }
    EXPECT_EQ(store.data.reports[0].works[0].companionDetails[0].appliedRate, 16000);
    EXPECT_EQ(actions(), QStringList{QStringLiteral("過去未設定単価適用:応援一郎")});
    // Cancel and futureOnly both leave the store alone here, as there is no edit to keep, so only
    // apply logs and saves.
    EXPECT_EQ(saves, 1);
}
