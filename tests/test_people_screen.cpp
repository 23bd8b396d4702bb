#include "platform/error.h"
#include "platform/file_io.h"
#include "records.h"
#include "screens/application.h"
#include "screens/frame/shell.h"
#include "screens/import/review_steps.h"
#include "screens/people/people_prompts.h"
#include "screens/people/people_rows.h"
#include "screens/people/people_screen.h"
#include "screens/people/person_dialogs.h"
#include "screens/people/support_screens.h"
#include "screens/reports/output_actions.h"
#include "screens/widgets/prompts.h"
#include "scripted_dialogs.h"
#include "storage/backup.h"
#include "storage/file_channel.h"
#include "storage/store.h"
#include "test_support.h"
#include "widget_support.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace saku;
using namespace saku::test;

namespace {

DateTime at(int y, int m, int d, int hour = 0) { return DateTime::local(y, m, d, hour); }

// A window on the destination "社員" with one employee, the company 田中工業
// with two workers and an empty company 空き建設; "now" is 30 April 2025.
class PeopleScreenTest : public ::testing::Test {
protected:
    // The order matters: the data is filled in and saved before the shell is built on it, the
    // scripted prompts are registered before the page is installed, and the page is selected last.
    // A later change to the data in a test reaches the window only through a flow or a newly built
    // dialog.
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        store.load(tmp.filePath(QStringLiteral("data")));
        Data& d = store.data;
        d.employees = {EmployeeOf("e1", "山田").rate(18000)};
        d.externalSupportCompanies = {CompanyOf("c1", "田中工業"), CompanyOf("c2", "空き建設")};
        d.externalSupports = {
            SupportOf("x1", "田中一郎").affiliation("田中工業").company("c1").rate(20000),
            SupportOf("x2", "田中二郎").affiliation("田中工業").company("c1"),
        };
        // 田中一郎 has 480 and 240 minutes at ¥20,000. 480 minutes are one man-day, so he comes to
        // 1.00 + 0.50 = 1.50 man-days and ¥30,000. 田中二郎 has 480 minutes of type "other" and no
        // rate, which lets the tests tell apart sums that filter by type from sums that don't.
        d.reports = {
            ReportOf("r1")
                .on(at(2025, 4, 1))
                .with(WorkOf("r1-w")
                          .site("本町")
                          .time(8 * 60, 17 * 60)
                          .with(CompanionOf(CompanionType::externalSupport, "田中一郎")
                                    .minutes(480)
                                    .support("x1")
                                    .rate(20000))),
            ReportOf("r2")
                .on(at(2025, 4, 2))
                .with(WorkOf("r2-w")
                          .site("旧倉庫")
                          .time(8 * 60, 17 * 60)
                          .with(CompanionOf(CompanionType::externalSupport, "田中一郎")
                                    .minutes(240)
                                    .support("x1")
                                    .rate(20000))
                          .with(CompanionOf(CompanionType::other, "田中二郎").minutes(480).support("x2"))),
        };
        store.save();

        shell = std::make_unique<Shell>(store, QStringList{}, channel);
        // The registry is given the addresses of fixture members. They are declared before the
        // shell, and TearDown drops the shell first, so the pointers stay valid for as long as the
        // window can use them.
        shell->registry().replace<Prompts>(&prompts);
        shell->registry().replace<PeoplePrompts>(&people);
        shell->registry().replace<PersonPrompts>(&persons);
        shell->registry().replace<OutputPrompts>(&outputs);
        installPeopleScreen(*shell);
        shell->resize(1400, 900);
        shell->show();
        shell->selectPage(Page::people);
        settle();
    }

    void TearDown() override {
        // The window goes while the store and the scripts it refers to still exist; settle() then
        // lets events that are still pending run before those members are destroyed.
        shell.reset();
        settle();
    }

    ShellContext& ctx() { return shell->context(); }

    // Searches the whole window by object name and drops widgets that are hidden within it, such
    // as those of a page not on show. Call it again after a change instead of keeping the result,
    // because the widgets found earlier may have been replaced.
    template <typename T>
    std::vector<T*> visible(const QString& name) {
        std::vector<T*> found;
        for (T* w : shell->findChildren<T*>(name))
            if (w->isVisibleTo(shell.get())) found.push_back(w);
        return found;
    }
    QStringList rowTitles(const QString& name) {
        QStringList t;
        for (PeopleRowWidget* r : visible<PeopleRowWidget>(name)) t.append(r->title());
        return t;
    }
    // Fold buttons share one object name and are told apart by their companyId property. The
    // result is null when no visible button belongs to the company, so a test should assert it
    // once before using it.
    QToolButton* foldButton(const QString& companyId) {
        for (QToolButton* b : visible<QToolButton>(QStringLiteral("foldButton")))
            if (b->property("companyId").toString() == companyId) return b;
        return nullptr;
    }
    // Collects the texts of hidden labels too, unlike visible(), so it also works on a dialog that
    // was built but not shown.
    static QStringList labels(QWidget* root, const QString& name) {
        QStringList texts;
        for (QLabel* l : root->findChildren<QLabel*>(name)) texts.append(l->text());
        return texts;
    }

    FixedNow now{at(2025, 4, 30, 10)};
    QTemporaryDir tmp;
    EnvGuard noReviewPage{"SAKU_MANAGER_REVIEW_PAGE", nullptr};
    Store store;
    MethodChannel channel{QStringLiteral("test/files")};
    ScriptedPrompts prompts;
    ScriptedPeoplePrompts people;
    ScriptedPersonPrompts persons;
    ScriptedOutputPrompts outputs;
    std::unique_ptr<Shell> shell;
};

}  // namespace

// ---- the list ----

TEST_F(PeopleScreenTest, GroupsUnfoldAndStayUnfoldedAcrossDestinations) {
    EXPECT_EQ(rowTitles(QStringLiteral("employeeRow")), QStringList{"山田"});
    EXPECT_EQ(rowTitles(QStringLiteral("companyRow")), (QStringList{"田中工業", "空き建設"}));
    EXPECT_TRUE(rowTitles(QStringLiteral("memberRow")).isEmpty());
    ASSERT_TRUE(foldButton("c1"));
    EXPECT_EQ(foldButton("c1")->toolTip(), "展開する");
    EXPECT_EQ(visible<QToolButton>(QStringLiteral("companyDetailButton")).front()->toolTip(), "会社詳細");

    // Unfolding c1 must leave c2 folded, show both members of c1 indented, and keep the keyboard
    // focus on the button that was clicked, so that the group can be folded again from the
    // keyboard.
    QTest::mouseClick(foldButton("c1"), Qt::LeftButton);
    settle();
    EXPECT_EQ(ctx().state().expandedSupportGroups, QSet<QString>{"c1"});
    EXPECT_EQ(foldButton("c1")->toolTip(), "折りたたむ");
    EXPECT_EQ(foldButton("c2")->toolTip(), "展開する");
    const std::vector<PeopleRowWidget*> members = visible<PeopleRowWidget>(QStringLiteral("memberRow"));
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0]->indent(), 40);
    // The subtitle sums both of his entries: 480 + 240 = 720 minutes, and 720 / 480 = 1.50
    // man-days. The rate and the status after it come from the worker's own record.
    EXPECT_EQ(members[0]->subtitle(), "1.50人工　1人工 ¥20,000　利用中");
    EXPECT_TRUE(foldButton("c1")->hasFocus());

    // The set of unfolded groups is kept in the shell's state and not in the page, so the members
    // are still listed after a visit to another page.
    shell->selectPage(Page::home);
    shell->selectPage(Page::people);
    settle();
    EXPECT_EQ(rowTitles(QStringLiteral("memberRow")), (QStringList{"田中一郎", "田中二郎"}));

    QTest::keyClick(foldButton("c1"), Qt::Key_Space);
    settle();
    EXPECT_TRUE(ctx().state().expandedSupportGroups.isEmpty());
    EXPECT_TRUE(rowTitles(QStringLiteral("memberRow")).isEmpty());
}

// Checks both ways of adding a person, each once with an answer and once without. A cancelled
// question must leave the data as it was even if the prompt had already written a text.
TEST_F(PeopleScreenTest, AddFlowsTakeTheirAnswersFromThePrompts) {
    QStringList asked;
    // Each call adds three strings to asked. After the first there are 3, so the answer is false
    // and the typed name has to be dropped; after the second there are 6, so the answer is true
    // and the employee is added.
    prompts.onInput = [&](const QString& title, const QString& label, QString& text) -> std::optional<bool> {
        asked << title << label << text;
        text = QStringLiteral(" 高橋 ");
        return asked.size() > 3;  // the first question is cancelled
    };
    QPushButton* add = visible<QPushButton>(QStringLiteral("addButton")).front();
    EXPECT_EQ(add->text(), "社員を追加");
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(store.data.employees.size(), 1u);
    QTest::mouseClick(visible<QPushButton>(QStringLiteral("addButton")).front(), Qt::LeftButton);
    settle();
    EXPECT_EQ(asked, (QStringList{"社員を追加", "氏名", "", "社員を追加", "氏名", ""}));
    // The employee's name is kept with the spaces as typed. The external support flow below
    // differs: it trims both the worker's name and the company's.
    EXPECT_EQ(rowTitles(QStringLiteral("employeeRow")), (QStringList{"山田", " 高橋 "}));

    people.onAddExternalSupport = [] { return PeoplePrompts::NewSupport{" 佐々木 ", "新興建設 "}; };
    QPushButton* addSupport = visible<QPushButton>(QStringLiteral("addSupportButton")).front();
    EXPECT_EQ(addSupport->text(), "外部応援を追加");
    QTest::mouseClick(addSupport, Qt::LeftButton);
    settle();
    EXPECT_EQ(people.addQuestions, 1);
    // The company name matches neither existing company, so adding the worker also creates 新興建設 at
    // the end of the list.
    EXPECT_EQ(rowTitles(QStringLiteral("companyRow")), (QStringList{"田中工業", "空き建設", "新興建設"}));
    EXPECT_EQ(store.data.externalSupports.back().name, "佐々木");

    people.onAddExternalSupport = {};  // closed without an answer
    QTest::mouseClick(visible<QPushButton>(QStringLiteral("addSupportButton")).front(), Qt::LeftButton);
    EXPECT_EQ(store.data.externalSupports.size(), 3u);
}

// A write error must end as a short message in the window and not as an exception that leaves the
// flow. The call to addEmployeeFlow has no catch around it, so an escaping error would fail the
// test.
TEST_F(PeopleScreenTest, AFailingSaveIsShownAndTheWindowGoesOn) {
    prompts.onInput = [](const QString&, const QString&, QString& text) -> std::optional<bool> {
        text = QStringLiteral("高橋");
        return true;
    };
    // The hook is called with the name of each stage of a file write and throws only at "rename".
    // It is global and this fixture's TearDown doesn't clear it, so it is removed right after the
    // flow; otherwise later saves would fail as well.
    setFileFaultHook([](const char* stage) {
        if (std::string_view(stage) == "rename") throw Error(QStringLiteral("書き込めません"));
    });
    addEmployeeFlow(ctx());
    setFileFaultHook({});
    EXPECT_EQ(prompts.snacks, QStringList{"書き込めません"});
}

// Activating an employee row opens the edit form. The three buttons of a worker's detail dialog
// lead either to the edit form or to the management menu.
TEST_F(PeopleScreenTest, RowsAndDetailButtonsOpenThePersonDialogs) {
    visible<PeopleRowWidget>(QStringLiteral("employeeRow")).front()->activate();
    ASSERT_EQ(persons.forms.size(), 1u);
    EXPECT_EQ(persons.forms[0].name, "山田");

    struct Case {
        const char* button;
        size_t forms;
        QStringList menus;
    };
    // The expected values are running totals, so the order of the cases counts. The employee row
    // gave one form, editButton adds the second, and the two manage buttons add no form but one
    // menu title each.
    const Case cases[] = {
        {"editButton", 2, {}},
        {"manageButton", 2, {"田中一郎さんの管理"}},
        {"manageIcon", 2, {"田中一郎さんの管理", "田中一郎さんの管理"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        auto* dialog = new SupportDetailDialog(ctx(), store.data.externalSupports[0], shell.get());
        // The dialog may already be gone once it is closed and events have run. The guarded
        // pointer turns null in that case, and deleting null does nothing; if the dialog still
        // exists, it is deleted here.
        QPointer<SupportDetailDialog> guard(dialog);
        dialog->show();
        QAbstractButton* button = dialog->findChild<QAbstractButton*>(QString::fromLatin1(c.button));
        ASSERT_TRUE(button);
        button->click();
        EXPECT_FALSE(dialog->isVisible());  // closed first, the follow-up opens after it
        settle();
        EXPECT_EQ(persons.forms.size(), c.forms);
        EXPECT_EQ(persons.menuTitles, c.menus);
        delete guard.data();
    }
    EXPECT_EQ(persons.forms.back().name, "田中一郎");
}

// ---- detail dialogs ----

TEST_F(PeopleScreenTest, WorkerDetailShowsFiguresOfEveryEntry) {
    SupportDetailDialog worker(ctx(), store.data.externalSupports[1], shell.get());
    EXPECT_EQ(labels(&worker, "companyLine"), QStringList{"所属会社　田中工業"});
    EXPECT_EQ(labels(&worker, "rateLine"), QStringList{"1人工単価　未設定"});
    // The entry of type "other" counts here, without a rate.
    EXPECT_EQ(labels(&worker, "manDaysLine"), QStringList{"累計人工　1.00人工"});
    EXPECT_EQ(labels(&worker, "costLine"), QStringList{"累計人工代　算出未完了"});

    // The affiliation text still says 田中工業, but the company id now leads nowhere. The dialog
    // follows the id, so it shows the company as not set.
    store.data.externalSupports[1].companyId = QStringLiteral("gone");
    SupportDetailDialog orphan(ctx(), store.data.externalSupports[1], shell.get());
    EXPECT_EQ(labels(&orphan, "companyLine"), QStringList{"所属会社　未設定"});

    SupportDetailDialog first(ctx(), store.data.externalSupports[0], shell.get());
    EXPECT_EQ(labels(&first, "rateLine"), QStringList{"1人工単価　¥20,000"});
    // 1.50 man-days at ¥20,000 make ¥30,000. The worker above shows an unfinished calculation
    // instead of an amount, because his only entry has no applied rate.
    EXPECT_EQ(labels(&first, "costLine"), QStringList{"累計人工代　¥30,000"});
    QStringList entries;
    for (PeopleRowWidget* r : first.findChildren<PeopleRowWidget*>(QStringLiteral("entryRow")))
        entries << r->title() + "|" + r->subtitle() + "|" + r->trailingText();
    EXPECT_EQ(entries, (QStringList{"2025/04/01|本町|1.00人工", "2025/04/02|旧倉庫|0.50人工"}));

    QString opened;
    // Armed before the row is activated, because the dialog has to be answered inside that call:
    // the check follows directly, with no settle() between. Without reject() the dialog would stay
    // open.
    whenDialogOpens([&](QDialog* d) {
        opened = d->objectName();
        d->reject();
    });
    first.findChildren<PeopleRowWidget*>(QStringLiteral("entryRow")).front()->activate();
    EXPECT_EQ(opened, "reportDetailDialog");
}

TEST_F(PeopleScreenTest, CompanyDetailFollowsItsPeriodAndARename) {
    CompanyDetailDialog dialog(ctx(), QStringLiteral("c1"), shell.get());
    auto chips = [&] { return labels(&dialog, "chip"); };
    // 田中二郎's entry is not of type external support: not the company's.
    EXPECT_EQ(chips(), (QStringList{"所属応援者 2人", "累計人工 1.50", "累計人工代 ¥30,000"}));
    auto button = [&](const char* name) { return dialog.findChild<QPushButton*>(QString::fromLatin1(name))->text(); };
    EXPECT_EQ(button("startButton"), "開始 未設定");
    EXPECT_EQ(button("endButton"), "終了 2025/04/30");

    // Each question is answered with 2 April. The limits show how the two dates depend on each
    // other: the start may not lie after the current end, 30 April, and the end may not lie before
    // the start just picked.
    outputs.onPickDate = [](const ScriptedOutputPrompts::DateQuestion&) { return std::optional(at(2025, 4, 2)); };
    dialog.pickStart();
    dialog.pickEnd();
    ASSERT_EQ(outputs.dateQuestions.size(), 2u);
    EXPECT_EQ(outputs.dateQuestions[0].first, at(2000, 1, 1));
    EXPECT_EQ(outputs.dateQuestions[0].last, at(2025, 4, 30));
    EXPECT_EQ(outputs.dateQuestions[0].initial, at(2025, 4, 30));
    EXPECT_EQ(outputs.dateQuestions[1].first, at(2025, 4, 2));
    EXPECT_EQ(outputs.dateQuestions[1].initial, at(2025, 4, 30, 10));
    // The period is now the single day 2 April, with 240 minutes: 0.50 man-days and ¥10,000. The
    // number of members does not depend on the period and stays 2.
    EXPECT_EQ(chips(), (QStringList{"所属応援者 2人", "累計人工 0.50", "累計人工代 ¥10,000"}));
    QStringList entries;
    for (PeopleRowWidget* r : dialog.findChildren<PeopleRowWidget*>(QStringLiteral("entryRow"))) entries << r->title();
    EXPECT_EQ(entries, QStringList{"2025/04/02　田中一郎"});

    outputs.onPickDate = {};  // a dismissed picker changes nothing
    dialog.pickStart();
    EXPECT_EQ(button("startButton"), "開始 2025/04/02");

    prompts.onInput = [](const QString&, const QString&, QString& text) -> std::optional<bool> {
        text = QStringLiteral("田中建設");
        return true;
    };
    // The rename has to reach three places: the title of the open dialog, the company itself, and
    // the affiliation text held by its workers.
    dialog.findChild<QToolButton*>(QStringLiteral("renameIcon"))->click();
    EXPECT_EQ(prompts.inputTitles, QStringList{"外部応援会社名を編集"});
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), "田中建設");
    EXPECT_EQ(store.data.externalSupports[0].affiliation, "田中建設");
}

// ---- company management ----

TEST_F(PeopleScreenTest, ManagementRetiresAUsedCompanyAndDeletesAnUnusedOne) {
    // Index 1 is the second menu entry, "状態変更・削除". It leads to two different questions: retire for
    // a company with members or past work, permanent deletion for an unused one.
    people.onChoose = [](const QString&, const QStringList&) { return std::optional(1); };
    manageExternalSupportCompany(ctx(), QStringLiteral("c1"));  // retire refused
    ASSERT_EQ(people.chooseTitles, QStringList{"田中工業の管理"});
    EXPECT_EQ(people.chooseLabels[0], (QStringList{"会社名を編集", "状態変更・削除"}));
    EXPECT_EQ(persons.retireMessages, QStringList{"この会社には所属者または過去の実績があります。\n過去の所属情報と集計"
                                                  "を保持するため、完全削除できません。"});
    EXPECT_EQ(store.data.externalSupportCompanies[0].status, ExternalSupportCompanyStatus::active);

    // Agrees only when the offered action has exactly this label, so the wording of the button is
    // checked together with the change of status.
    persons.onRetire = [](const QString&, const QString& action) { return action == "利用終了にする"; };
    manageExternalSupportCompany(ctx(), QStringLiteral("c1"));
    EXPECT_EQ(store.data.externalSupportCompanies[0].status, ExternalSupportCompanyStatus::inactive);
    EXPECT_EQ(store.data.audit.back().action, "外部応援会社利用終了");

    // Counted before the question, because a refused deletion must not leave a backup behind. Only
    // the confirmed one below adds exactly one archive and then removes the company.
    const qsizetype backups = availableBackups(store).size();
    manageExternalSupportCompany(ctx(), QStringLiteral("c2"));  // deletion not confirmed
    EXPECT_EQ(prompts.deleteMessages, QStringList{"空き建設を削除しますか？\nこの操作は元に戻せません。"});
    EXPECT_EQ(store.data.externalSupportCompanies.size(), 2u);
    EXPECT_EQ(availableBackups(store).size(), backups);

    prompts.onConfirmPermanentDelete = [](const QString&) { return true; };
    clock::setFixed(at(2025, 4, 30, 11));  // a backup name apart from the one made at start
    manageExternalSupportCompany(ctx(), QStringLiteral("c2"));
    EXPECT_EQ(store.data.externalSupportCompanies.size(), 1u);
    EXPECT_EQ(availableBackups(store).size(), backups + 1);
    EXPECT_EQ(store.data.audit.back().action, "外部応援会社削除");

    people.onChoose = {};  // dismissed menu
    const size_t logs = store.data.audit.size();
    manageExternalSupportCompany(ctx(), QStringLiteral("c1"));
    EXPECT_EQ(store.data.audit.size(), logs);
}

// ---- start-up review ----

TEST_F(PeopleScreenTest, ReviewStepsOpenTheFirstCompanyAndTheFirstWorker) {
    EnvGuard company{"SAKU_MANAGER_REVIEW_SUPPORT_COMPANY", "1"};
    EnvGuard worker{"SAKU_MANAGER_REVIEW_SUPPORT_DETAIL", "1"};
    QStringList opened;
    // Notes the object name and title and closes the dialog at once, so that the review step can
    // return. It is armed again for the second step, since each arming serves one dialog.
    auto record = [&](QDialog* d) {
        opened << d->objectName() + "|" + d->windowTitle();
        d->reject();
    };
    whenDialogOpens(record);
    reviewSupportCompany(ctx());
    whenDialogOpens(record);
    reviewSupportDetail(ctx());
    EXPECT_EQ(opened, (QStringList{"companyDetailDialog|田中工業", "supportDetailDialog|田中一郎"}));
}
