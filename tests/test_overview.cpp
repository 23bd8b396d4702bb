/*
 * Checks the home, issues, history, photos and settings pages through a real Shell window, and the
 * functions behind their figures directly. A screen test fills store.data, calls open(), finds
 * widgets by object name, clicks them and calls settle() before comparing labels or model rows.
 * Where an action saves, the data file is parsed anew as well, so a change made only in memory
 * does not pass. Questions to the user go to scripted prompts, whose answers have to be in place
 * before the click that asks. The expected strings are the exact texts on screen, so a change of
 * wording in a screen has to be repeated here.
 */
#include "core/overview.h"
#include "formats/json.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "records.h"
#include "screens/application.h"
#include "screens/frame/shell.h"
#include "screens/overview/overview_screens.h"
#include "screens/overview/photo_wall.h"
#include "screens/settings/settings_screen.h"
#include "screens/widgets/prompts.h"
#include "screens/widgets/theme.h"
#include "scripted_dialogs.h"
#include "storage/file_channel.h"
#include "storage/store.h"
#include "test_support.h"
#include "widget_support.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

using namespace saku;
using namespace saku::test;

namespace {

// "Now" of every test: Wednesday 30 April 2025, 10:00.
const DateTime kNow = DateTime::local(2025, 4, 30, 10, 0);
// Differs from kNow on purpose of the audit check: an entry stamped kNow cannot have taken its
// time from the issue it is about.
const DateTime kCreated = DateTime::local(2025, 1, 1);

// The file name doubles as the id, so two issues made for the same file share both. A test that
// must tell them apart has to set another id afterwards.
Issue issue(const QString& file, const QString& reason) {
    Issue i;
    i.id = file;
    i.file = file;
    i.reason = reason;
    i.at = kCreated;
    return i;
}

AuditEntry entry(const DateTime& at, const QString& action, const QString& target, const QString& note) {
    AuditEntry e;
    e.at = at;
    e.action = action;
    e.target = target;
    e.note = note;
    return e;
}

// Gives each test its own store in a temporary directory and a window built on demand. Nothing is
// shown until open() is called, so a test can prepare data and save it first.
class OverviewTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no test runs against a store
    // without a directory. "data" is a subfolder that does not exist yet, which means every test
    // starts from an empty store.
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        store.load(tmp.filePath(QStringLiteral("data")));
    }

    // The window goes first and events are settled afterwards, while the store, channel and
    // prompts it was given are still alive.
    void TearDown() override {
        shell.reset();
        settle();
    }

    // The main window with the overview screens on `page`.
    Shell& open(Page page) {
        // The new Shell is fully constructed before the assignment destroys the previous one, so
        // for a moment both exist on the same store. A test may call open() repeatedly, but widget
        // pointers taken from the earlier window dangle afterwards.
        shell = std::make_unique<Shell>(store, QStringList{}, channel);
        // Replaced before the screens are installed and before any click, so that questions and
        // snack bar messages reach the script instead of a real dialog that would block the run.
        // The registry gets a plain pointer; the fixture keeps ownership.
        shell->registry().replace<Prompts>(&prompts);
        installOverviewScreens(*shell);
        installSettingsScreen(*shell);
        shell->resize(1200, 800);
        shell->show();
        shell->selectPage(page);
        settle();
        return *shell;
    }

    // Collects the children of type T that are not hidden relative to the window, which leaves out
    // widgets on pages that are not selected. Because isVisibleTo() asks about the hiding between
    // widget and shell, the result does not depend on the window itself being on screen.
    template <typename T>
    QList<T*> visible(const char* name = nullptr) {
        QList<T*> found;
        // A null QString makes findChildren() ignore object names; a name given restricts the
        // search to exact matches.
        const QString wanted = name ? QString::fromLatin1(name) : QString();
        for (T* w : shell->findChildren<T*>(wanted))
            if (w->isVisibleTo(shell.get())) found.append(w);
        return found;
    }

    QStringList metricValues() {
        QStringList values;
        for (QLabel* l : visible<QLabel>("metricValue")) values.append(l->text());
        return values;
    }

    QStringList texts(const char* name) {
        QStringList values;
        for (QLabel* l : visible<QLabel>(name)) values.append(l->text());
        return values;
    }

    // Reads the file again instead of looking at store.data, so the result shows what was really
    // written.
    Data savedData() { return Data::fromJson(parseJsonFile(store.file())); }

    // Holds the clock at kNow for as long as the fixture lives; the audit time compared with kNow
    // after dismissing an issue depends on it.
    FixedNow now{kNow};
    QTemporaryDir tmp;
    Store store;
    MethodChannel channel{QStringLiteral("test/files")};
    ScriptedPrompts prompts;
    // Declared last and therefore destroyed first, because the window refers to the store, channel
    // and prompts above. Keep it below them when adding members.
    std::unique_ptr<Shell> shell;
};

}  // namespace

// ---- home ----

TEST_F(OverviewTest, HomeWithoutDataShowsZeros) {
    open(Page::home);
    // The order is that of the metric cards: reporters over active employees, not submitted,
    // sites, man-days today, man-days this month, cost this month. The comparison covers the
    // number format too, such as one decimal for man-days even at zero.
    EXPECT_EQ(metricValues(), (QStringList{"0 / 0人", "0人", "0現場", "0.0人工", "0.0人工", "¥0"}));
    QList<QListView*> lists = visible<QListView>("reportList");
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists.front()->model()->rowCount(), 0);
    EXPECT_EQ(texts("issuesCount"), QStringList{"0件"});
}

TEST(HomeFigures, CountsReportersSitesManDaysAndCost) {
    FixedNow fixed(kNow);
    Store store;  // not loaded: only its data and cost rule are used
    Data& d = store.data;
    // e1 and e2 are active by default, e3 is paused and e4 excluded, so two employees count as
    // active.
    d.employees = {EmployeeOf("e1", "山田"), EmployeeOf("e2", "佐藤"),
                   EmployeeOf("e3", "鈴木").status(EmployeeStatus::paused),
                   EmployeeOf("e4", "田中").status(EmployeeStatus::excluded)};
    d.reports = {
        // Today: e1 twice, the paused e3 once, one report without an employee.
        ReportOf("t1")
            .on(DateTime::local(2025, 4, 30, 7, 0))
            .employee("e1")
            .by("e1")
            .rate(16000)
            .with(WorkOf().site("本町", "s1").time(480, 960))
            .with(WorkOf().site("本町", "s1").time(480, 960)),
        ReportOf("t2")
            .on(DateTime::local(2025, 4, 30, 18, 0))
            .employee("e1")
            .by("e1")
            .with(WorkOf().site("北倉庫").time(480, 720)),
        ReportOf("t3")
            .on(DateTime::local(2025, 4, 30, 0, 0))
            .employee("e3")
            .by("e3")
            .with(WorkOf().site("南倉庫").time(480, 720)),
        // A written site name equal to a site id is another site.
        ReportOf("t4").on(DateTime::local(2025, 4, 30, 9, 0)).by("名無し").with(WorkOf().site("s1").time(480, 600)),
        // Earlier this month; April of another year; March.
        ReportOf("m1")
            .on(DateTime::local(2025, 4, 1, 8, 0))
            .employee("e2")
            .by("e2")
            .rate(24000)
            .with(WorkOf().site("駅前", "s2").time(480, 960)),
        ReportOf("y1")
            .on(DateTime::local(2024, 4, 30, 8, 0))
            .employee("e2")
            .by("e2")
            .rate(24000)
            .with(WorkOf().site("駅前", "s2").time(480, 960)),
        ReportOf("p1")
            .on(DateTime::local(2025, 3, 31, 23, 59))
            .employee("e2")
            .by("e2")
            .rate(24000)
            .with(WorkOf().site("駅前", "s2").time(480, 960)),
    };
    const HomeFigures f = homeFigures(store, kNow);
    EXPECT_EQ(f.reportersToday, 2);  // e1 once, e3 although paused
    EXPECT_EQ(f.activeEmployees, 2);
    // Zero even though the active e2 sent nothing today: the figure follows from the counts, 2
    // active less 2 reporters, and not from matching names.
    EXPECT_EQ(f.notSubmitted, 0);
    // The two works of t1 share the id s1 and count once. The site of t4 has the text "s1" but no
    // id, so ids and written names must be kept apart when counting.
    EXPECT_EQ(f.sitesToday, 4);  // s1, 北倉庫, 南倉庫, "s1" written
    // Hours per report: t1 has two works of 8, t2 and t3 have 4 each, t4 has 2. That is 26 hours
    // or 3.25 man-days.
    EXPECT_DOUBLE_EQ(f.manDaysToday, (16 + 4 + 4 + 2) / 8.0);
    // Only m1 adds its 8 hours, giving 34 hours or 4.25 man-days. y1 has the right month in the
    // wrong year and p1 ends one minute before April, so neither counts.
    EXPECT_DOUBLE_EQ(f.manDaysMonth, (16 + 4 + 4 + 2 + 8) / 8.0);
    // Rate times man-days per report: t1 gives 16000 × 2, m1 gives 24000 × 1. Reports without a
    // rate add man-days but no cost.
    EXPECT_EQ(f.costMonth, 32000 + 24000);

    // One active employee and reports by them and by a paused one: "2 / 1人", "0人".
    d.employees[1].status = EmployeeStatus::paused;
    // Now 1 active less 2 reporters would be -1; the figure stops at zero instead of going
    // negative.
    const HomeFigures one = homeFigures(store, kNow);
    EXPECT_EQ(one.reportersToday, 2);
    EXPECT_EQ(one.activeEmployees, 1);
    EXPECT_EQ(one.notSubmitted, 0);
}

// With 1200 active employees and no report the plain difference is 1200, which is capped at 999.
TEST(HomeFigures, NotSubmittedStaysWithinThreeDigits) {
    Store store;
    for (int i = 0; i < 1200; ++i) store.data.employees.push_back(EmployeeOf(QString("e%1").arg(i), "社員"));
    EXPECT_EQ(homeFigures(store, kNow).notSubmitted, 999);
}

TEST_F(OverviewTest, HomeListsTheEightImportedLastNewestFirstAndLeadsToTheIssues) {
    // Stored order is not import order; r2 and r9 arrived at the same instant.
    const int receivedOn[] = {5, 1, 9, 3, 7, 2, 8, 4, 6, 9};
    // The report dates rise with the index while the import dates jump about, so a list sorted by
    // report date or by stored position would give another order than the one expected.
    for (int i = 0; i < 10; ++i)
        store.data.reports.push_back(ReportOf(QString("r%1").arg(i))
                                         .on(DateTime::local(2025, 4, 1 + i))
                                         .received(DateTime::local(2025, 4, receivedOn[i], 12))
                                         .employee("e1")
                                         .by("e1"));
    store.data.issues = {issue("a.saku", "理由"), issue("b.saku", "理由")};
    store.save();
    open(Page::home);
    QList<QListView*> lists = visible<QListView>("reportList");
    ASSERT_EQ(lists.size(), 1);
    QAbstractItemModel* model = lists.front()->model();
    QStringList ids;
    for (int row = 0; row < model->rowCount(); ++row)
        ids.append(model->index(row, 0).data(Qt::UserRole + 1).toString());
    // Import days from the newest: r9 and r2 on the 9th, then r6, r4, r8, r0, r7 and r3 on the
    // 3rd. r5 and r1, received on the 2nd and 1st, fall outside the eight. In the tie, r9 comes
    // before r2, being both stored and dated later.
    EXPECT_EQ(ids, (QStringList{"r9", "r2", "r6", "r4", "r8", "r0", "r7", "r3"}));
    EXPECT_EQ(texts("issuesCount"), QStringList{"2件"});

    QList<QPushButton*> rows = visible<QPushButton>("issuesRow");
    ASSERT_EQ(rows.size(), 1);
    QTest::mouseClick(rows.front(), Qt::LeftButton);
    settle();
    EXPECT_EQ(shell->state().selectedPage, Page::issues);
    EXPECT_EQ(texts("rowTitle"), (QStringList{"a.saku", "b.saku"}));
}

// ---- items needing confirmation ----

TEST_F(OverviewTest, DismissingAnIssueLogsRemovesByPositionAndSaves) {
    // Two items of the same file and reason: the clicked one goes.
    store.data.issues = {issue("a.saku", "作業者未登録"), issue("b.saku", "現場未登録"), issue("b.saku", "現場未登録")};
    // issue() gave the second and third item the same id. The new id marks the third, so the check
    // after the click can tell which of the two look-alikes was removed.
    store.data.issues[2].id = "third";
    store.save();
    open(Page::issues);
    QList<QPushButton*> buttons = visible<QPushButton>("dismissButton");
    ASSERT_EQ(buttons.size(), 3);
    // Relies on the buttons being found in the order of the items, so index 1 is the first
    // "b.saku". Removing by file and reason could take both or the wrong one; the item with id
    // "third" has to survive.
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    settle();

    const Data saved = savedData();
    ASSERT_EQ(saved.issues.size(), 2u);
    EXPECT_EQ(saved.issues[0].file, "a.saku");
    EXPECT_EQ(saved.issues[1].id, "third");
    ASSERT_FALSE(saved.audit.empty());
    EXPECT_EQ(saved.audit.back().action, "確認項目削除");
    EXPECT_EQ(saved.audit.back().target, "b.saku");
    EXPECT_EQ(saved.audit.back().note, "現場未登録");
    EXPECT_EQ(saved.audit.back().at, kNow);
    EXPECT_EQ(texts("rowTitle"), (QStringList{"a.saku", "b.saku"}));
}

TEST_F(OverviewTest, DismissingTheLastIssueLeavesTheEmptyText) {
    store.data.issues = {issue("a.saku", "作業者未登録")};
    store.save();
    open(Page::issues);
    EXPECT_TRUE(texts("issuesEmpty").isEmpty());
    QList<QPushButton*> buttons = visible<QPushButton>("dismissButton");
    ASSERT_EQ(buttons.size(), 1);
    QTest::mouseClick(buttons.front(), Qt::LeftButton);
    settle();
    EXPECT_EQ(texts("issuesEmpty"), QStringList{"確認が必要な項目はありません"});
    EXPECT_TRUE(savedData().issues.empty());

    // Going back to home in the same window checks that the count there follows a change made on
    // another page.
    shell->selectPage(Page::home);
    settle();
    EXPECT_EQ(texts("issuesCount"), QStringList{"0件"});
}

// An issue is linked to a report when its file equals the report's id. Such an item is titled with
// date, reporter and sites and gets a button; one without a matching report keeps its file name
// and has no button.
TEST_F(OverviewTest, AnItemAboutAStoredReportShowsItAndOpensIt) {
    store.data.sites = {SiteOf("s1", "本町ビル")};
    store.data.reports.push_back(ReportOf("0b7f4c3e-1111-4a4a-8a8a-222222222222")
                                     .on(DateTime::local(2025, 4, 21))
                                     .by("山田 太郎")
                                     .with(WorkOf().site("本町", "s1"))
                                     .with(WorkOf().site("<b>駅前</b>")));
    store.data.issues = {issue("0b7f4c3e-1111-4a4a-8a8a-222222222222", "作業者未登録"),
                         issue("gone.saku", "破損したファイルです")};
    store.save();
    open(Page::issues);
    // The first work names the site "本町" but carries the id s1, so the registered name "本町ビル" is
    // shown. The second has no id and appears as written, and its tags must stay visible as
    // characters, hence the plain text check below.
    EXPECT_EQ(texts("rowTitle"), (QStringList{"2025/04/21　山田 太郎　本町ビル、<b>駅前</b>", "gone.saku"}));
    for (QLabel* l : visible<QLabel>("rowTitle")) EXPECT_EQ(l->textFormat(), Qt::PlainText);
    // From here on this local hides the fixture's open() within the test.
    QList<QPushButton*> open = visible<QPushButton>("issueReportButton");
    ASSERT_EQ(open.size(), 1) << "only the item about a stored report opens one";
    QStringList shown;
    // Has to be set up before the click that opens the dialog. It copies the label texts while the
    // dialog exists and then closes it, so the test can go on.
    whenDialogOpens([&](QDialog* d) {
        for (QLabel* l : d->findChildren<QLabel*>()) shown.append(l->text());
        d->reject();
    });
    QTest::mouseClick(open.front(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(shown.join("|").contains("山田 太郎")) << shown.join("|").toStdString();
}

// Every action of these screens that saves: a failing save leaves the program
// running, the data file as it was and says so in the snack bar.
TEST_F(OverviewTest, FailingSavesEndInTheSnackBar) {
    store.data.issues = {issue("a.saku", "作業者未登録")};
    // Differs from the 480 typed below, so the settings case is a real change that would alter the
    // file if the save went through.
    store.data.laborMinutesPerDay = 450;
    store.save();
    // Taken after the good save above; both cases must leave exactly these bytes behind.
    const QByteArray before = readFile(store.file());
    prompts.onInput = [](const QString&, const QString&, QString& text) {
        text = "480";
        return std::optional<bool>(true);
    };
    prompts.onConfirm = [](const QString&, const QString&) { return true; };
    struct Case {
        Page page;
        const char* button;
        const char* snack;
    };
    const Case cases[] = {
        {Page::issues, "dismissButton", "確認項目を削除できませんでした: ディスクがいっぱいです"},
        {Page::settings, "laborBasisRow", "設定を保存できませんでした: ディスクがいっぱいです"},
    };
    for (const Case& c : cases) {
        open(c.page);
        prompts.snacks.clear();
        // Set only after the page is open, so the fault hits just the action under test. Throwing
        // at the "rename" stage fails the save at the step before the new content would take the
        // place of the old file.
        setFileFaultHook([](const char* stage) {
            if (std::strcmp(stage, "rename") == 0) throw Error(QStringLiteral("ディスクがいっぱいです"));
        });
        QList<QPushButton*> buttons = visible<QPushButton>(c.button);
        ASSERT_EQ(buttons.size(), 1) << c.button;
        QTest::mouseClick(buttons.front(), Qt::LeftButton);
        settle();
        // Taken out before the checks, so file access in the next round works normally again.
        setFileFaultHook({});
        EXPECT_EQ(prompts.snacks, QStringList{QString::fromUtf8(c.snack)});
        EXPECT_EQ(readFile(store.file()), before) << c.button;
    }
}

// ---- operation history ----

TEST_F(OverviewTest, HistoryShowsNewestFirstWithTheNoteOnASecondLine) {
    // Entries are stored oldest first, as the log grows at the end; the screen has to turn them
    // round.
    store.data.audit = {
        entry(DateTime::local(2025, 4, 1, 9, 5, 7), "日報取り込み", "山田", "report.saku"),
        entry(DateTime::local(2025, 4, 2, 17, 30, 0), "会社設定変更", "1人工基準時間", "480分 → 450分"),
        entry(DateTime::local(2025, 4, 3, 8, 0, 59), "現場登録", "本町ビル", ""),
    };
    open(Page::history);
    QList<QListView*> lists = visible<QListView>("auditList");
    ASSERT_EQ(lists.size(), 1);
    QAbstractItemModel* model = lists.front()->model();
    ASSERT_EQ(model->rowCount(), 3);
    const QStringList titles = {model->index(0, 0).data().toString(), model->index(1, 0).data().toString(),
                                model->index(2, 0).data().toString()};
    EXPECT_EQ(titles, (QStringList{"現場登録　本町ビル", "会社設定変更　1人工基準時間", "日報取り込み　山田"}));
    // The second line of a row is a separate role: the time, then a line break and the note. With
    // an empty note, as here, there must be no trailing line break.
    EXPECT_EQ(model->index(0, 0).data(Qt::UserRole + 1).toString(), "2025/04/03 08:00:59");
    EXPECT_EQ(model->index(1, 0).data(Qt::UserRole + 1).toString(), "2025/04/02 17:30:00\n480分 → 450分");
}

TEST_F(OverviewTest, HistoryShowsLongTitlesAndNotesWhole) {
    const QString reason = QString("作業者「山本」は社員と別人のため対象外としました。").repeated(20);
    store.data.audit = {entry(DateTime::local(2025, 4, 3, 8, 0, 59), "確認項目削除", "b.saku", reason),
                        entry(DateTime::local(2025, 4, 3, 9, 0, 0), "現場登録", "本町ビル", "")};
    open(Page::history);
    QList<QListView*> lists = visible<QListView>("auditList");
    ASSERT_EQ(lists.size(), 1);
    QListView* view = lists.front();
    // The long entry is the older one and so sits in row 1, below the short one.
    const QModelIndex longRow = view->model()->index(1, 0);
    const QModelIndex shortRow = view->model()->index(0, 0);
    EXPECT_TRUE(longRow.data(Qt::UserRole + 1).toString().endsWith(reason));
    // The long note takes several lines; each row is as high as its text.
    const int shortHeight = view->visualRect(shortRow).height();
    const int longHeight = view->visualRect(longRow).height();
    EXPECT_GT(longHeight, shortHeight + 3 * QFontMetrics(theme::font(13)).height());
    // Narrower, it takes more lines still.
    shell->resize(800, 800);
    settle();
    // The index is fetched afresh, since one obtained before the resize need not stay valid if the
    // model was rebuilt.
    EXPECT_GT(view->visualRect(view->model()->index(1, 0)).height(), longHeight);
}

TEST_F(OverviewTest, HistoryWithoutEntriesSaysSo) {
    store.data.audit.clear();
    open(Page::history);
    EXPECT_EQ(texts("auditEmpty"), QStringList{"操作履歴はまだありません"});
}

// ---- settings ----

TEST_F(OverviewTest, ManDayBasisTakesWholeNumbersFromOneTo1440) {
    struct Case {
        const char* typed;
        std::optional<bool> answer;
        int64_t expected;  // the setting afterwards; 450 is the value before
    };
    // Refused input leaves 450 and writes no audit entry. The cases cover both sides of the limits
    // 1 and 1440, text that is no whole number, a number too large for 64 bits, and a valid "420"
    // that is not accepted: false and nullopt have the same effect.
    const Case cases[] = {
        {"1441", true, 450},
        {"0", true, 450},
        {"-5", true, 450},
        {"abc", true, 450},
        {"4.5", true, 450},
        {"", true, 450},
        {"99999999999999999999", true, 450},
        {"1440", true, 1440},
        {"1", true, 1},
        {" +480 ", true, 480},
        {"420", false, 450},
        {"420", std::nullopt, 450},
    };
    open(Page::settings);
    prompts.onConfirm = [](const QString&, const QString&) { return true; };
    for (const Case& c : cases) {
        // Puts the starting value back in each round, because an accepted case leaves its own
        // number behind and the input box is expected to open with "450".
        store.data.laborMinutesPerDay = 450;
        store.save();
        settle();
        const size_t auditBefore = store.data.audit.size();
        prompts.onInput = [&](const QString& title, const QString& label, QString& text) {
            EXPECT_EQ(title, "1人工基準時間");
            EXPECT_EQ(label, "分");
            EXPECT_EQ(text, "450");
            text = QString::fromUtf8(c.typed);
            return c.answer;
        };
        QList<QPushButton*> rows = visible<QPushButton>("laborBasisRow");
        ASSERT_EQ(rows.size(), 1);
        QTest::mouseClick(rows.front(), Qt::LeftButton);
        settle();
        EXPECT_EQ(store.data.laborMinutesPerDay, c.expected) << c.typed;
        EXPECT_EQ(savedData().laborMinutesPerDay, c.expected) << c.typed;
        // Works because no case expects an accepted 450; a row that typed 450 and was accepted
        // would need its own flag, as an unchanged value is logged too.
        const bool taken = c.expected != 450;
        EXPECT_EQ(store.data.audit.size(), auditBefore + (taken ? 1 : 0)) << c.typed;
        if (taken) {
            EXPECT_EQ(store.data.audit.back().note, QStringLiteral("450分 → %1分").arg(c.expected));
            EXPECT_EQ(texts("rowSubtitle").value(0), QStringLiteral("%1分").arg(c.expected));
        }
    }
}

TEST_F(OverviewTest, ChangingTheManDayBasisAsksFirstBecausePastFiguresChange) {
    open(Page::settings);
    prompts.onInput = [](const QString&, const QString&, QString& text) {
        text = "450";
        return std::optional<bool>(true);
    };
    // Refusal has to come first: it leaves 480, so the second round still asks about 480 to 450.
    // After the agreed round the value is 450, which the last part below uses to type the same
    // number again.
    for (const bool agreed : {false, true}) {
        prompts.confirmMessages.clear();
        prompts.onConfirm = [agreed](const QString& title, const QString&) {
            EXPECT_EQ(title, "1人工基準時間の変更");
            return agreed;
        };
        const size_t auditBefore = store.data.audit.size();
        QTest::mouseClick(visible<QPushButton>("laborBasisRow").value(0), Qt::LeftButton);
        settle();
        ASSERT_EQ(prompts.confirmMessages.size(), 1);
        EXPECT_TRUE(prompts.confirmMessages[0].contains("480分から450分")) << prompts.confirmMessages[0].toStdString();
        EXPECT_TRUE(prompts.confirmMessages[0].contains("過去の日報"));
        EXPECT_EQ(savedData().laborMinutesPerDay, agreed ? 450 : 480);
        EXPECT_EQ(store.data.audit.size(), auditBefore + (agreed ? 1 : 0));
    }
    // The same value again changes no figure: nothing to ask.
    prompts.confirmMessages.clear();
    QTest::mouseClick(visible<QPushButton>("laborBasisRow").value(0), Qt::LeftButton);
    settle();
    EXPECT_TRUE(prompts.confirmMessages.isEmpty());
}

// Unlike a change, entering the current value needs no consent, but it still adds an entry with
// equal numbers on both sides.
TEST_F(OverviewTest, SameManDayBasisIsLoggedAsWell) {
    open(Page::settings);
    prompts.onInput = [](const QString&, const QString&, QString& text) {
        text = "480";
        return std::optional<bool>(true);
    };
    QTest::mouseClick(visible<QPushButton>("laborBasisRow").value(0), Qt::LeftButton);
    settle();
    const Data saved = savedData();
    ASSERT_FALSE(saved.audit.empty());
    EXPECT_EQ(saved.audit.back().action, "会社設定変更");
    EXPECT_EQ(saved.audit.back().target, "1人工基準時間");
    EXPECT_EQ(saved.audit.back().note, "480分 → 480分");
    EXPECT_EQ(texts("rowTitle"), (QStringList{"1人工基準時間", "法定休日", "週の起算日", "36協定の起算月", "事業所名",
                                              "データの保存先", "サクモル！ PC管理"}));
    EXPECT_EQ(texts("rowSubtitle"), (QStringList{"480分", "日曜日", "日曜日", "4月", "未設定", "このパソコンのフォルダ",
                                                 "Mac / Windows対応・完全無料"}));
}

// ---- photos ----

TEST(PhotoWall, EveryPhotoInReportWorkAndPhotoOrder) {
    // r0 has no photos and must add nothing, so the four entries come from r1: a and b from its
    // first work, c and d from its second.
    Data d;
    d.sites = {SiteOf("s1", "本町ビル")};
    auto photo = [](const QString& id, const QString& description) {
        Photo p;
        p.id = id;
        p.path = "photos/r/" + id + ".jpg";
        p.description = description;
        return p;
    };
    d.reports = {
        ReportOf("r0").on(kNow).employee("e1").by("e1").with(WorkOf().site("本町", "s1").time(480, 960)),
        ReportOf("r1")
            .on(kNow)
            .employee("e1")
            .by("山田")
            .with(WorkOf().site("本町", "s1").time(480, 960).photo(photo("a", "  壁面  ")).photo(photo("b", " ")))
            .with(WorkOf().site("北倉庫").time(480, 960).photo(photo("c", "")).photo(photo("d", "床"))),
    };

    const std::vector<WallPhoto> wall = photoWall(d);
    ASSERT_EQ(wall.size(), 4u);
    const char* paths[] = {"photos/r/a.jpg", "photos/r/b.jpg", "photos/r/c.jpg", "photos/r/d.jpg"};
    // Reporter and site, with the registered name when the work has a site id and the written one
    // otherwise.
    const char* captions[] = {"山田 本町ビル", "山田 本町ビル", "山田 北倉庫", "山田 北倉庫"};
    // Blanks around a description are dropped, so one made of a single blank counts as empty.
    const char* descriptions[] = {"壁面", "", "", "床"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(wall[i].reportId, "r1");
        EXPECT_EQ(wall[i].path, paths[i]);
        EXPECT_EQ(wall[i].caption(), captions[i]);
        EXPECT_EQ(wall[i].shownDescription(), descriptions[i]);
    }
}

TEST_F(OverviewTest, PhotoWallDecodesThumbnailsAndOpensTheReport) {
    // QImage::save() does not create folders, so the report's folder has to exist first.
    QDir().mkpath(store.photos() + "/r1");
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(store.photos() + "/r1/a.jpg", "JPG"));
    Work w = WorkOf().site("本町").time(480, 960);
    // Only "a" has a file on disk; "gone" is a photo on record whose file does not exist.
    for (const char* id : {"a", "gone"}) {
        Photo p;
        p.id = id;
        p.path = QStringLiteral("photos/r1/%1.jpg").arg(id);
        w.photos.push_back(p);
    }
    store.data.reports = {ReportOf("r1").on(kNow).employee("e1").by("e1").with(w)};
    store.save();
    open(Page::photos);

    QList<QListView*> walls = visible<QListView>("photoWall");
    ASSERT_EQ(walls.size(), 1);
    QListView* view = walls.front();
    ASSERT_EQ(view->model()->rowCount(), 2);
    EXPECT_LE(view->visualRect(view->model()->index(0, 0)).width(), 240 + 12);

    ThumbnailCache& cache = ThumbnailCache::of(shell.get());
    const QString file = store.photos() + "/r1/a.jpg";
    const QString missing = store.photos() + "/r1/gone.jpg";
    QPixmap pixmap;
    // The first calls only ask for the thumbnails; after waitForIdle() the second calls give the
    // final state. A null pixmap pointer is allowed when just the state matters.
    cache.get(file, &pixmap);
    cache.get(missing, nullptr);
    cache.waitForIdle();
    ASSERT_EQ(cache.get(file, &pixmap), ThumbnailCache::State::ready);
    // The shorter side sets the scale: 1600 × 1200 becomes 320 × 240.
    EXPECT_EQ(std::min(pixmap.width(), pixmap.height()), 240);  // scaled down, not the full photo
    EXPECT_EQ(cache.get(missing, nullptr), ThumbnailCache::State::missing);

    QString opened;
    whenDialogOpens([&](QDialog* dialog) {
        opened = dialog->objectName();
        dialog->accept();
    });
    // Sent to the viewport, which is where an item view receives the mouse. Row 1 is the photo
    // without a file, so its report must open even when there is no picture.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 0)).center());
    settle();
    EXPECT_EQ(opened, "reportDetailDialog");
}

// Blanks are accepted around the number but not inside it, and full-width digits, hexadecimal,
// exponents and overflow give nullopt. Negative numbers are valid here; keeping to 1 through 1440
// is a separate rule of the man-day setting.
TEST(WholeNumbers, OptionalSignAndBlanksAround) {
    EXPECT_EQ(parseWholeNumber(" 450 "), 450);
    EXPECT_EQ(parseWholeNumber("+7"), 7);
    EXPECT_EQ(parseWholeNumber("-7"), -7);
    for (const char* bad : {"", " ", "4 5", "0x10", "1e3", "４５０", "--1", "99999999999999999999"})
        EXPECT_EQ(parseWholeNumber(QString::fromUtf8(bad)), std::nullopt) << bad;
}
