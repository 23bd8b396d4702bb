/*
 * Drives the site list and the site detail dialog inside a real App window, with scripted answers
 * in place of the prompts. The fixture saves a small store, builds the App on it and swaps the
 * prompts in the shell's registry before a test acts. Tests then click widgets found by object
 * name, call settle(), and read back labels, models and store.data. Dialogs opened by a click are
 * handled in a callback set beforehand with whenDialogOpens, which notes what it sees and closes
 * the dialog; the checks follow the click.
 */
#include "records.h"
#include "screens/application.h"
#include "screens/frame/shell.h"
#include "screens/people/rate_backfill_dialog.h"
#include "screens/reports/output_actions.h"
#include "screens/sites/site_detail.h"
#include "screens/sites/site_list.h"
#include "screens/widgets/prompts.h"
#include "screens/widgets/thumbnails.h"
#include "scripted_dialogs.h"
#include "storage/file_channel.h"
#include "storage/store.h"
#include "test_support.h"
#include "widget_support.h"

#include <gtest/gtest.h>
#include <QAbstractItemModel>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace saku;
using namespace saku::test;

namespace {

// The day that counts as today in these tests. The detail's period ends on it until another end is
// picked, hence 2024/05/20 in the expected texts.
DateTime kNow() { return DateTime::local(2024, 5, 20, 9, 0); }
DateTime day(int d, int hour = 0) { return DateTime::local(2024, 5, d, hour); }

// findChildren searches the whole tree below root and also returns hidden labels and those still
// waiting for deleteLater. Read it after settle() when a screen has just been rebuilt. Tests
// compare the list in order.
QStringList texts(QWidget* root, const char* objectName) {
    QStringList list;
    for (QLabel* l : root->findChildren<QLabel*>(QString::fromLatin1(objectName))) list.append(l->text());
    return list;
}

QStringList buttonTexts(QWidget* root, const char* objectName) {
    QStringList list;
    for (QPushButton* b : root->findChildren<QPushButton*>(QString::fromLatin1(objectName))) list.append(b->text());
    return list;
}

// The summary cell with that label.
QWidget* cell(QWidget* root, const QString& label) {
    for (QWidget* c : root->findChildren<QWidget*>(QStringLiteral("summaryCell"))) {
        auto* caption = c->findChild<QLabel*>(QStringLiteral("cellLabel"));
        if (caption && caption->text() == label) return c;
    }
    return nullptr;
}

QString cellValue(QWidget* root, const QString& label) {
    QWidget* c = cell(root, label);
    return c ? c->findChild<QLabel*>(QStringLiteral("cellValue"))->text() : QStringLiteral("<none>");
}

// A missing cell and a cell without action both give an empty string. A test that expects no
// action should therefore check the cell's value as well, as CompleteCostsShowYen does.
QString cellAction(QWidget* root, const QString& label) {
    QWidget* c = cell(root, label);
    auto* action = c ? c->findChild<QLabel*>(QStringLiteral("cellAction")) : nullptr;
    return action ? action->text() : QString();
}

class SiteScreens : public ::testing::Test {
protected:
    void SetUp() override {
        store.load(tmp.filePath(QStringLiteral("data")));
        Data& d = store.data;
        // s1 carries all the reports; s2 has none but shows address, aliases and another status in
        // the list. Tests address sites, employees and reports by their index here, so new records
        // belong at the end.
        d.sites = {SiteOf(QStringLiteral("s1"), QStringLiteral("本町ビル")),
                   SiteOf(QStringLiteral("s2"), QStringLiteral("駅前"))
                       .address(QStringLiteral("駅前1-1"))
                       .aliases({QStringLiteral("A"), QStringLiteral("B")})
                       .status(SiteStatus::completed)};
        d.employees = {EmployeeOf(QStringLiteral("e1"), QStringLiteral("山田")),
                       EmployeeOf(QStringLiteral("e2"), QStringLiteral("佐藤"))};
        d.externalSupports = {
            SupportOf(QStringLiteral("x1"), QStringLiteral("応援一郎")).affiliation(QStringLiteral("協力工務店"))};
        // 応援一郎 has a current rate, yet his entry in r1 has none of its own. This gap between
        // master and past entry is what the back-fill test closes.
        d.externalSupports[0].rate = 16000;
        Photo photo;
        photo.id = QStringLiteral("p1");
        photo.path = QStringLiteral("photos/r3/p1.jpg");
        // The blanks around the text are there to be trimmed: the photo strip is expected to show
        // 北側から alone.
        photo.description = QStringLiteral("  北側から  ");
        d.reports = {
            // Unrated reporter with two unrated support workers.
            ReportOf(QStringLiteral("r1"))
                .on(day(10))
                .employee(QStringLiteral("e1"))
                .by(QStringLiteral("山田"))
                .with(WorkOf(QStringLiteral("r1-w"))
                          .siteId(QStringLiteral("s1"))
                          .time(480, 960)
                          .content(QStringLiteral("内装下地"))
                          .with(CompanionOf(CompanionType::externalSupport, QStringLiteral("応援一郎"))
                                    .support(QStringLiteral("x1"))
                                    .minutes(240))
                          .with(CompanionOf(CompanionType::externalSupport, QStringLiteral("無名"))
                                    .affiliation(QStringLiteral("A社"))
                                    .minutes(240))),
            // Names 山田 as companion on the day of 山田's own report.
            ReportOf(QStringLiteral("r2"))
                .on(day(10, 12))
                .employee(QStringLiteral("e2"))
                .by(QStringLiteral("佐藤"))
                .rate(24000)
                .with(WorkOf(QStringLiteral("r2-w"))
                          .siteId(QStringLiteral("s1"))
                          .time(480, 960)
                          .content(QStringLiteral("内装下地"))
                          .with(CompanionOf(CompanionType::employee, QStringLiteral("山田"))
                                    .employee(QStringLiteral("e1"))
                                    .minutes(480))),
            // A reporter id that no longer exists, with a photo whose file is missing.
            ReportOf(QStringLiteral("r3"))
                .on(day(12))
                .employee(QStringLiteral("gone"))
                .by(QStringLiteral("元社員"))
                .rate(24000)
                .with(WorkOf(QStringLiteral("r3-w"))
                          .siteId(QStringLiteral("s1"))
                          .time(480, 960)
                          .content(QStringLiteral("内装下地"))
                          .photo(photo)),
        };
        // Saved before the App exists, so the window starts on this data.
        store.save();

        app = std::make_unique<App>(store, QStringList{}, channel);
        // The registry is given the addresses of fixture members. They have to be in place before
        // the first click that asks something, or the real prompt would be used.
        app->shell().registry().replace<Prompts>(&prompts);
        app->shell().registry().replace<OutputPrompts>(&output);
        app->shell().registry().replace<RateBackfillPrompts>(&backfill);
        app->resize(1400, 900);
        app->show();
        settle();
    }

    void TearDown() override {
        // The window goes first, while the store, the channel and the scripted prompts it was
        // given are still alive.
        app.reset();
        settle();
    }

    ShellContext& ctx() { return app->shell().context(); }

    // Uses show() and not exec(), so the test goes on while the dialog is open. The dialog has the
    // shell as parent but is owned by the returned pointer: it is deleted at the end of the test
    // body, before TearDown destroys the shell, and a deleted child leaves its parent's list, so
    // it is not deleted twice.
    std::unique_ptr<QDialog> openDetail(const QString& id = QStringLiteral("s1")) {
        std::unique_ptr<QDialog> dialog(buildSiteDetail(ctx(), id, &app->shell()));
        dialog->show();
        settle();
        return dialog;
    }

    QTemporaryDir tmp;
    FixedNow now{kNow()};
    // As a member the guard is in place before SetUp builds the App and holds for the whole test,
    // whatever the environment the tests are started from. ReviewSettingOpensTheFirstSite sets
    // values of its own on top.
    EnvGuard noReview{"SAKU_MANAGER_REVIEW_SITE_DETAIL", nullptr};
    Store store;
    MethodChannel channel{QStringLiteral("test/files")};
    ScriptedPrompts prompts;
    ScriptedOutputPrompts output;
    ScriptedRateBackfillPrompts backfill;
    std::unique_ptr<App> app;
};

TEST_F(SiteScreens, ListShowsEverySiteWithItsSubtitle) {
    app->shell().selectPage(Page::sites);
    settle();
    QWidget* list = app->shell().findChild<QWidget*>(QStringLiteral("siteList"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(texts(list, "siteTitle"), (QStringList{QStringLiteral("本町ビル"), QStringLiteral("駅前")}));
    EXPECT_EQ(texts(list, "siteSubtitle"),
              (QStringList{QStringLiteral("進行中"), QStringLiteral("完了\u3000駅前1-1\u3000Alias: A、B")}));
    // One bundle button for each of the two sites, next to the single button that adds a site.
    const auto bundles = list->findChildren<QToolButton*>(QStringLiteral("bundleButton"));
    ASSERT_EQ(bundles.size(), 2);
    EXPECT_EQ(bundles[0]->toolTip(), QStringLiteral("現場・期間で一括出力"));
    EXPECT_EQ(list->findChild<QPushButton*>(QStringLiteral("addButton"))->text(), QStringLiteral("現場を追加"));
}

TEST_F(SiteScreens, ASiteNameThatLooksLikeMarkupIsShownAsWritten) {
    store.data.sites.push_back(SiteOf(QStringLiteral("s9"), QStringLiteral("<b>本町</b>ビル & 駅前")));
    store.save();
    app->shell().selectPage(Page::sites);
    settle();
    QWidget* list = app->shell().findChild<QWidget*>(QStringLiteral("siteList"));
    ASSERT_NE(list, nullptr);
    QLabel* title = nullptr;
    for (QLabel* l : list->findChildren<QLabel*>(QStringLiteral("siteTitle")))
        if (l->text().contains(QStringLiteral("<b>"))) title = l;
    ASSERT_NE(title, nullptr);
    // A QLabel left at its default format guesses and would render the tags. Tool tips guess as
    // well and have no format to set, which is why the name is escaped there.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    // The tip is made of the escaped name, so it shows the tags as written.
    EXPECT_TRUE(title->toolTip().contains(QStringLiteral("&lt;b&gt;本町&lt;/b&gt;ビル &amp; 駅前")))
        << title->toolTip().toStdString();
}

TEST_F(SiteScreens, AddSiteRegistersOnlyASavedNonEmptyName) {
    // Just an answer of true together with a non-empty text registers a site. Both false and
    // nullopt leave the store as it was, even with a name typed in.
    struct Case {
        std::optional<bool> answer;
        const char* typed;
        bool added;
    } cases[] = {
        {true, "新築A棟", true},          {true, "", false},  {false, "新築B棟", false},
        {std::nullopt, "新築C棟", false}, {true, "  ", true},  // not trimmed: blanks are a name
    };
    app->shell().selectPage(Page::sites);
    for (const Case& c : cases) {
        const size_t before = store.data.sites.size();
        // The prompt hands over its text by reference: it must arrive empty, and what the handler
        // writes there is what the user typed. The handler refers to the loop's current case, so
        // it is set anew on each pass.
        prompts.onInput = [&](const QString&, const QString& label, QString& text) {
            EXPECT_EQ(label, QStringLiteral("正式現場名"));
            EXPECT_TRUE(text.isEmpty());
            text = QString::fromUtf8(c.typed);
            return c.answer;
        };
        addSite(ctx());
        settle();
        EXPECT_EQ(store.data.sites.size(), before + (c.added ? 1 : 0)) << c.typed;
        if (c.added) {
            EXPECT_EQ(store.data.sites.back().name, QString::fromUtf8(c.typed));
            EXPECT_EQ(store.data.audit.back().action, QStringLiteral("現場新規登録"));
        }
    }
    EXPECT_EQ(prompts.inputTitles.last(), QStringLiteral("現場を追加"));
    QWidget* list = app->shell().findChild<QWidget*>(QStringLiteral("siteList"));
    // The list follows without being reopened: two sites from the fixture, 新築A棟 and the name made
    // of two blanks.
    EXPECT_EQ(texts(list, "siteTitle").size(), 4);
}

TEST_F(SiteScreens, DetailShowsFiguresReasonsAndWarnings) {
    auto dialog = openDetail();
    QWidget* d = dialog.get();
    EXPECT_EQ(texts(d, "siteTitle"), QStringList{QStringLiteral("本町ビル")});
    EXPECT_EQ(texts(d, "siteHead"), QStringList{QStringLiteral("住所：未設定\nAlias：なし")});
    EXPECT_EQ(d->findChild<QComboBox*>(QStringLiteral("statusBox"))->currentText(), QStringLiteral("進行中"));
    EXPECT_EQ(d->findChild<QPushButton*>(QStringLiteral("periodStartButton"))->text(), QStringLiteral("開始 未設定"));
    EXPECT_EQ(d->findChild<QPushButton*>(QStringLiteral("periodEndButton"))->text(), QStringLiteral("終了 2024/05/20"));
    // 山田, named as companion in r2, is counted among the three companions beside 応援一郎 and 無名,
    // although his minutes there are left out of the labor below.
    EXPECT_EQ(texts(d, "summaryCounts"), QStringList{QStringLiteral("日報 3件　参加社員 3人　同行者 3人")});
    // Three reporters with 480 minutes each make 3.00 man-days; the two support workers with 240
    // each make 1.00.
    EXPECT_EQ(cellValue(d, QStringLiteral("自社人工")), QStringLiteral("3.00"));  // the duplicate is left out
    EXPECT_EQ(cellValue(d, QStringLiteral("応援人工")), QStringLiteral("1.00"));
    EXPECT_EQ(cellValue(d, QStringLiteral("総人工")), QStringLiteral("4.00"));
    EXPECT_EQ(cellValue(d, QStringLiteral("自社人工代")), QStringLiteral("算出未完了"));
    EXPECT_EQ(cellAction(d, QStringLiteral("自社人工代")), QStringLiteral("単価を設定する ›"));
    EXPECT_EQ(cellValue(d, QStringLiteral("応援人工代")), QStringLiteral("算出未完了"));
    EXPECT_EQ(cellAction(d, QStringLiteral("応援人工代")), QStringLiteral("未設定の過去実績を確認する ›"));
    // r1 has no rate, so 山田 is the one employee; 応援一郎 and 無名 are the two support workers. With
    // both kinds missing, the total cell offers the support entries and the company cell the
    // employees.
    EXPECT_EQ(cellValue(d, QStringLiteral("合計人工代")),
              QStringLiteral("算出未完了\n（社員単価 1名未設定／応援単価 2名未設定）"));
    EXPECT_EQ(cellAction(d, QStringLiteral("合計人工代")), QStringLiteral("未設定の過去実績を確認する ›"));
    EXPECT_EQ(texts(d, "duplicateWarning"), QStringList{QStringLiteral("人工が重複している可能性があります")});
    EXPECT_EQ(texts(d, "duplicateEntries"), QStringList{QStringLiteral("2024/05/10\u3000山田（佐藤の日報の同行者）")});
    // The reporter id of r3 is not in the master, so its chip reads 不明 and not the name 元社員 stored
    // in the report.
    EXPECT_EQ(buttonTexts(d, "employeeChip"),
              (QStringList{QStringLiteral("山田"), QStringLiteral("佐藤"), QStringLiteral("不明")}));

    auto* table = d->findChild<QTableView*>(QStringLiteral("workTable"));
    ASSERT_NE(table, nullptr);
    QAbstractItemModel* m = table->model();
    ASSERT_EQ(m->rowCount(), 3);
    QStringList first;
    // The columns are date, reporter, content, man-days and cost. Row 0 is r1.
    for (int c = 0; c < 5; ++c) first.append(m->index(0, c).data().toString());
    EXPECT_EQ(first, (QStringList{QStringLiteral("2024/05/10"), QStringLiteral("山田"), QStringLiteral("内装下地"),
                                  QStringLiteral("1.00"), QStringLiteral("未設定")}));  // no rate, not ¥0
    EXPECT_EQ(m->index(1, 4).data().toString(), QStringLiteral("¥24,000"));
    EXPECT_EQ(m->headerData(4, Qt::Horizontal).toString(), QStringLiteral("人工代"));
    auto* strip = d->findChild<QListView*>(QStringLiteral("photoStrip"));
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(strip->model()->rowCount(), 1);
    EXPECT_EQ(strip->model()->index(0, 0).data().toString(), QStringLiteral("北側から"));
    QTest::qWait(200);  // the missing file becomes a placeholder, not a crash
    strip->grab();
}

// The strip reads its thumbnails from the main window's cache, the one the
// photo wall fills, and a photo that could not be read is tried again when
// the strip is built anew.
TEST_F(SiteScreens, PhotoStripSharesTheWindowsThumbnailCache) {
    // If the strip had a cache of its own, this one would still say missing at the end of the
    // test.
    ThumbnailCache& cache = ThumbnailCache::of(ctx().window());
    const QString file = store.photos() + QStringLiteral("/r3/p1.jpg");
    // The file does not exist yet, so the first request ends as missing. The second get() returns
    // the same state, which shows that asking again does not by itself start a new try.
    cache.get(file, nullptr);
    cache.waitForIdle();
    ASSERT_EQ(cache.get(file, nullptr), ThumbnailCache::State::missing);

    // The folder and file match the path of photo p1 in the fixture, photos/r3/p1.jpg. They are
    // written before the detail is opened, since building the strip is what makes the cache try
    // again.
    QDir().mkpath(store.photos() + QStringLiteral("/r3"));
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(file, "JPG"));
    auto dialog = openDetail();
    auto* strip = dialog->findChild<QListView*>(QStringLiteral("photoStrip"));
    ASSERT_NE(strip, nullptr);
    strip->grab();  // painting the tile asks the cache for it
    cache.waitForIdle();
    QPixmap pixmap;
    EXPECT_EQ(cache.get(file, &pixmap), ThumbnailCache::State::ready);
    EXPECT_FALSE(pixmap.isNull());
}

// Names come from the field and from typing: a name that looks like markup is
// shown as written, never rendered.
TEST_F(SiteScreens, NamesThatLookLikeMarkupStayText) {
    // Changed in memory without a save: the detail is built from store.data, so it shows the name
    // all the same.
    store.data.sites[0].name = QStringLiteral("<b>本町</b>ビル");
    auto dialog = openDetail();
    auto* title = dialog->findChild<QLabel*>(QStringLiteral("siteTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("<b>本町</b>ビル"));
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    // Covers every label in the dialog, so a label added later without the plain format fails here
    // even if it shows no name today.
    for (QLabel* label : dialog->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}

TEST_F(SiteScreens, CompleteCostsShowYen) {
    // Every companion gets a rate too, also 山田 in r2. As a duplicate he must not add to the cost:
    // three reporters at 24000 make 72000, and two support workers with half a day each at 16000
    // make 16000, together 88000.
    for (Report& r : store.data.reports) {
        r.appliedRate = 24000;
        for (CompanionDetail& c : r.works[0].companionDetails) c.appliedRate = 16000;
    }
    auto dialog = openDetail();
    EXPECT_EQ(cellValue(dialog.get(), QStringLiteral("自社人工代")), QStringLiteral("¥72,000"));
    EXPECT_EQ(cellValue(dialog.get(), QStringLiteral("応援人工代")), QStringLiteral("¥16,000"));
    EXPECT_EQ(cellValue(dialog.get(), QStringLiteral("合計人工代")), QStringLiteral("¥88,000"));
    EXPECT_EQ(cellAction(dialog.get(), QStringLiteral("合計人工代")), QString());
}

TEST_F(SiteScreens, AnOpenDetailFollowsASaveMadeElsewhere) {
    auto dialog = openDetail();
    // Makes sure that the expected figure is not there already, so that it can only come from the
    // save below.
    ASSERT_NE(cellValue(dialog.get(), QStringLiteral("合計人工代")), QStringLiteral("¥88,000"));
    // Rated from another dialog (a linked co-worker, a back-fill) and saved:
    // the open detail shows the new figures without being reopened.
    for (Report& r : store.data.reports) {
        r.appliedRate = 24000;
        for (CompanionDetail& c : r.works[0].companionDetails) c.appliedRate = 16000;
    }
    store.save();
    settle();
    EXPECT_EQ(cellValue(dialog.get(), QStringLiteral("合計人工代")), QStringLiteral("¥88,000"));
}

TEST_F(SiteScreens, PeriodPickersHaveTheirBoundsAndFilter) {
    auto dialog = openDetail();
    // The handler stands for the user picking the 11th. The scripted prompt also records each
    // question, and so the bounds offered can be checked afterwards.
    output.onPickDate = [](const ScriptedOutputPrompts::DateQuestion&) { return std::optional<DateTime>(day(11)); };
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("periodStartButton")), Qt::LeftButton);
    settle();
    ASSERT_EQ(output.dateQuestions.size(), 1u);
    // The start may go back to 2000 but not past the current end, the 20th.
    EXPECT_EQ(output.dateQuestions[0].first, DateTime::local(2000, 1, 1));
    EXPECT_EQ(output.dateQuestions[0].last, day(20));
    EXPECT_EQ(output.dateQuestions[0].initial, day(10));  // the site's first report
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("periodStartButton"))->text(),
              QStringLiteral("開始 2024/05/11"));
    // r1 and r2 are on the 10th, before the new start, which leaves r3 on the 12th.
    EXPECT_EQ(dialog->findChild<QTableView*>(QStringLiteral("workTable"))->model()->rowCount(), 1);

    output.onPickDate = [](const ScriptedOutputPrompts::DateQuestion&) { return std::optional<DateTime>(day(11)); };
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("periodEndButton")), Qt::LeftButton);
    settle();
    ASSERT_EQ(output.dateQuestions.size(), 2u);
    // The end picker begins at the start just chosen, so the period cannot be turned around. Start
    // and end on the same day is allowed.
    EXPECT_EQ(output.dateQuestions[1].first, day(11));
    EXPECT_EQ(output.dateQuestions[1].initial, day(20));
    EXPECT_EQ(texts(dialog.get(), "summaryCounts"), QStringList{QStringLiteral("日報 0件　参加社員 0人　同行者 0人")});
    // No report is dated the 11th. An empty period has no missing rates, so the total is a plain
    // ¥0 and not 算出未完了.
    EXPECT_EQ(cellValue(dialog.get(), QStringLiteral("合計人工代")), QStringLiteral("¥0"));

    output.onPickDate = {};  // a cancelled picker changes nothing
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("periodStartButton")), Qt::LeftButton);
    settle();
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("periodStartButton"))->text(),
              QStringLiteral("開始 2024/05/11"));
}

TEST_F(SiteScreens, StatusChangeIsSavedAndShownInTheList) {
    // The list page is opened first, so the last check sees an existing list being updated and not
    // one built after the change.
    app->shell().selectPage(Page::sites);
    auto dialog = openDetail();
    auto* box = dialog->findChild<QComboBox*>(QStringLiteral("statusBox"));
    box->setCurrentIndex(2);
    // QComboBox emits activated only when a user picks an entry, not on setCurrentIndex, so the
    // signal is sent by hand.
    Q_EMIT box->activated(2);
    settle();
    EXPECT_EQ(store.data.sites[0].status, SiteStatus::archived);
    EXPECT_EQ(store.data.audit.back().action, QStringLiteral("現場状態変更"));
    EXPECT_EQ(store.data.audit.back().note, QStringLiteral("保管"));
    EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("statusBox"))->currentText(), QStringLiteral("保管"));
    QWidget* list = app->shell().findChild<QWidget*>(QStringLiteral("siteList"));
    EXPECT_EQ(texts(list, "siteSubtitle").first(), QStringLiteral("保管"));
}

// The total cell leads to the support entries without rate; the linked
// worker's entries take the current rate, the unlinked one stays.
TEST_F(SiteScreens, MissingSupportRatesBackfillTheLinkedWorker) {
    auto dialog = openDetail();
    backfill.onChoose = [](const RateBackfillPlan&, int64_t) { return RateBackfillDecision::apply; };
    QStringList titles, actionsBefore, titlesAfter;
    // Set before the click, because the new dialog is worked through and closed in this callback.
    // The strings are collected here and compared after the click.
    whenDialogOpens([&](QDialog* missing) {
        EXPECT_EQ(missing->windowTitle(), QStringLiteral("応援単価の未適用実績"));
        titles = texts(missing, "groupTitle");
        actionsBefore = texts(missing, "groupAction");
        QTest::mouseClick(missing->findChild<QPushButton*>(QStringLiteral("applyRateButton")), Qt::LeftButton);
        settle();
        titlesAfter = texts(missing, "groupTitle");
        missing->accept();
    });
    QTest::mouseClick(cell(dialog.get(), QStringLiteral("合計人工代")), Qt::LeftButton);
    settle();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("応援一郎"), QStringLiteral("無名")}));
    // One action text for two groups: 応援一郎 is linked and has a rate, so his group has the apply
    // button, while 無名 has to be linked first.
    EXPECT_EQ(actionsBefore, QStringList{QStringLiteral("紐付けが必要です")});
    EXPECT_EQ(titlesAfter, QStringList{QStringLiteral("無名")});
    ASSERT_EQ(backfill.questions.size(), 1u);
    EXPECT_EQ(backfill.questions[0].rate, 16000);
    EXPECT_EQ(store.data.reports[0].works[0].companionDetails[0].appliedRate, 16000);
    EXPECT_EQ(store.data.audit.back().action, QStringLiteral("過去未設定単価適用"));
    EXPECT_EQ(store.data.audit.back().target, QStringLiteral("応援一郎"));
    // The figures behind the list were built again: 応援一郎 is settled and leaves one support worker,
    // and 山田 is still without rate.
    EXPECT_EQ(cellValue(dialog.get(), QStringLiteral("合計人工代")),
              QStringLiteral("算出未完了\n（社員単価 1名未設定／応援単価 1名未設定）"));
}

// "単価を設定する ›" lists exactly the persons counted as without rate, each
// with the action that settles it; every answer is saved and the list and
// then the figures are built again.
TEST_F(SiteScreens, UnratedEmployeesAreSettledFromTheirList) {
    Data& d = store.data;
    d.employees.push_back(EmployeeOf(QStringLiteral("e3"), QStringLiteral("田中")));
    d.employees[1].rate = 20000;  // 佐藤 has a rate now; his report has none
    // Now three persons lack a rate, each in another way: 山田 has none in the master, 佐藤 has one
    // that his report r2 does not carry, and 田中 is a companion in r3 without link to the employee
    // of that name.
    d.reports[1].appliedRate.reset();
    d.reports[2].works[0].companionDetails.push_back(
        CompanionOf(CompanionType::employee, QStringLiteral("田中")).id(QStringLiteral("c5")).minutes(240));
    store.save();
    ScriptedImportPrompts linking;
    ScriptedPersonPrompts persons;
    app->shell().registry().replace<ImportPrompts>(&linking);
    app->shell().registry().replace<PersonPrompts>(&persons);
    // Answers for the three kinds of question: which employee to link, the rate typed into the
    // edit form, and whether to fill the past entries with it.
    linking.onChoose = [](const QString&, const QStringList& options) {
        return ScriptedImportPrompts::optionNamed(options, QStringLiteral("田中"));
    };
    persons.onEdit = [](PersonEditForm& form) {
        form.rateText = QStringLiteral("18000");
        return PersonEditAnswer::save;
    };
    backfill.onChoose = [](const RateBackfillPlan&, int64_t) { return RateBackfillDecision::apply; };

    auto dialog = openDetail();
    EXPECT_EQ(cellValue(dialog.get(), QStringLiteral("合計人工代")),
              QStringLiteral("算出未完了\n（社員単価 3名未設定／応援単価 2名未設定）"));
    // The action of a person's card, by the name it shows.
    auto press = [](QDialog* list, const QString& name) {
        for (QLabel* l : list->findChildren<QLabel*>(QStringLiteral("personName")))
            if (l->text() == name)
                QTest::mouseClick(l->parentWidget()->findChild<QPushButton*>(QStringLiteral("settleButton")),
                                  Qt::LeftButton);
        settle();
    };
    QString title;
    QStringList before, actions, afterLink, afterAll;
    whenDialogOpens([&](QDialog* list) {
        title = list->windowTitle();
        before = texts(list, "personName");
        actions = buttonTexts(list, "settleButton");
        // The three presses are three separate flows in one open list, so the later ones also show
        // that the list still works after being rebuilt.
        press(list, QStringLiteral("田中"));  // linked to 田中, who has no rate yet
        afterLink = texts(list, "personDetail");
        press(list, QStringLiteral("佐藤"));  // his rate fills his report
        press(list, QStringLiteral("山田"));  // the edit sets 18000 and fills the past
        afterAll = texts(list, "personName");
        list->accept();
    });
    QTest::mouseClick(cell(dialog.get(), QStringLiteral("自社人工代")), Qt::LeftButton);
    settle();
    EXPECT_EQ(title, QStringLiteral("社員単価の未設定実績"));
    EXPECT_EQ(before, (QStringList{QStringLiteral("山田"), QStringLiteral("佐藤"), QStringLiteral("田中")}));
    EXPECT_EQ(actions, (QStringList{QStringLiteral("単価を設定する"), QStringLiteral("未設定分に適用"),
                                    QStringLiteral("社員に紐付ける")}));
    ASSERT_EQ(linking.questions.size(), 1u);
    EXPECT_EQ(linking.questions[0].title, QStringLiteral("同行者「田中」を社員に紐付け"));
    // Linking alone does not settle 田中: the entry now belongs to an employee who has no rate, so
    // it stays with its 240 / 480 = 0.50 man-days, and nothing is asked about filling in.
    EXPECT_EQ(afterLink.last(),
              QStringLiteral("社員マスター紐付け済み\u3000現在単価 未設定\u3000単価未設定 1件\u30000.50人工"));
    EXPECT_EQ(afterAll, QStringList{QStringLiteral("田中")});
    EXPECT_EQ(d.reports[1].appliedRate, 20000);
    EXPECT_EQ(d.reports[0].appliedRate, 18000);
    // The edit stores 18000 with the employee, and the back-fill copies it into his report r1.
    // Both must hold: the first for future reports, the second for this one.
    EXPECT_EQ(d.employees[0].rate, 18000);
    ASSERT_EQ(backfill.questions.size(), 2u);
    EXPECT_EQ(backfill.questions[0].personName, QStringLiteral("佐藤"));
    EXPECT_EQ(backfill.questions[1].personName, QStringLiteral("山田"));
    // The detail stays open and shows the figures of the settled records.
    EXPECT_TRUE(dialog->isVisible());
    // 田中 is the one employee left. The support workers were not touched and remain two.
    EXPECT_EQ(cellValue(dialog.get(), QStringLiteral("合計人工代")),
              QStringLiteral("算出未完了\n（社員単価 1名未設定／応援単価 2名未設定）"));
}

// "一括出力" proposes the detail's period: its start, or the site's first
// report while it has none, up to its end.
TEST_F(SiteScreens, BundleProposesTheDetailsPeriod) {
    // Without a pick the start is the 10th, the date of the site's first report, and the end is
    // today, the 20th. With both picked, the dates are passed on as they are.
    struct Case {
        std::optional<DateTime> start, end;
        DateTime proposedStart, proposedEnd;
    } cases[] = {
        {std::nullopt, std::nullopt, day(10), day(20)},
        {day(11), day(15), day(11), day(15)},
    };
    for (const Case& c : cases) {
        auto dialog = openDetail();
        std::optional<DateTime> pick;
        // One handler serves both pickers: it refers to pick, which is therefore set before each
        // click.
        output.onPickDate = [&](const ScriptedOutputPrompts::DateQuestion&) { return pick; };
        if (c.start) {
            pick = c.start;
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("periodStartButton")), Qt::LeftButton);
            settle();
        }
        if (c.end) {
            pick = c.end;
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("periodEndButton")), Qt::LeftButton);
            settle();
        }
        // Empty until the bundle dialog is asked for, so the comparisons fail if the button opens
        // nothing. Returning false stands for cancelling it.
        std::optional<DateTime> shownStart, shownEnd;
        output.onBundleDialog = [&](const QString&, BundlePeriod& period, OutputPrompts&) {
            shownStart = period.start();
            shownEnd = period.end();
            return false;
        };
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("bundleButton")), Qt::LeftButton);
        settle();
        EXPECT_EQ(shownStart, c.proposedStart);
        EXPECT_EQ(shownEnd, c.proposedEnd);
        EXPECT_EQ(output.bundleTitles.last(), QStringLiteral("本町ビル　一括出力"));
    }
    EXPECT_TRUE(output.folderQuestions.isEmpty());  // cancelled: nothing written
}

TEST_F(SiteScreens, ChipOfAGoneEmployeeListsItsReports) {
    auto dialog = openDetail();
    QString title;
    // Starts at -1 to tell a dialog without the list apart from an empty list, which would give 0.
    int rows = -1;
    whenDialogOpens([&](QDialog* reports) {
        title = reports->windowTitle();
        if (auto* list = reports->findChild<QListView*>(QStringLiteral("reportList"))) rows = list->model()->rowCount();
        reports->accept();
    });
    for (QPushButton* chip : dialog->findChildren<QPushButton*>(QStringLiteral("employeeChip")))
        if (chip->text() == QStringLiteral("不明")) QTest::mouseClick(chip, Qt::LeftButton);
    settle();
    // The title is site name, slash, employee name. With no employee behind the chip the last part
    // stays empty, yet the reports are still found by the id: r3 is the one row.
    EXPECT_EQ(title, QStringLiteral("本町ビル / "));
    EXPECT_EQ(rows, 1);
}

TEST_F(SiteScreens, ReviewSettingOpensTheFirstSite) {
    QString opened;
    // Set once, before either call, so a dialog opened wrongly under "0" would be noticed too. The
    // object name is recorded with the title to show that it is the detail and not some other
    // dialog.
    whenDialogOpens([&](QDialog* dialog) {
        opened = dialog->objectName() + QLatin1Char(':') + texts(dialog, "siteTitle").join(QString());
        dialog->accept();
    });
    {
        // The inner block ends this guard before the next one sets the same variable to "1".
        EnvGuard off("SAKU_MANAGER_REVIEW_SITE_DETAIL", "0");
        reviewSiteDetail(ctx());
    }
    EXPECT_TRUE(opened.isEmpty());
    EnvGuard on("SAKU_MANAGER_REVIEW_SITE_DETAIL", "1");
    reviewSiteDetail(ctx());
    EXPECT_EQ(opened, QStringLiteral("siteDetailDialog:本町ビル"));
}

TEST_F(SiteScreens, ContentSizeAndTableMetricsFollowTheWidth) {
    // The content does not shrink in step with the window: at 1400 wide it takes 900, at 800 it
    // takes 720, and at 640 it still takes 620.
    EXPECT_EQ(siteDetailContentSize(QSize(1400, 900)), QSize(900, 540));
    EXPECT_EQ(siteDetailContentSize(QSize(800, 600)), QSize(720, 440));
    EXPECT_EQ(siteDetailContentSize(QSize(640, 480)), QSize(620, 360));
    // The table has two layouts with the switch at 760: that width still gets the wide one, and a
    // single pixel less gives the narrow one.
    EXPECT_EQ(WorkTableMetrics::forWidth(760).spacing, 22);
    EXPECT_EQ(WorkTableMetrics::forWidth(760).contentWidth, 250);
    EXPECT_EQ(WorkTableMetrics::forWidth(759).spacing, 12);
    EXPECT_EQ(WorkTableMetrics::forWidth(759).contentWidth, 160);
}

}  // namespace
