/*
 * Types queries into the search field of a complete App window and checks the result panel, the
 * dialogs its tiles open and the page the window ends on. A test calls open(), which builds the
 * App over the store filled in SetUp(), then type(), and reads the panel through inPanel(),
 * tileTitles() or tile(). Employee forms are recorded in personPrompts, while reports, sites,
 * supports and companies open real dialogs that are answered through whenDialogOpens(). After
 * store.data is changed under an open panel, store.save() makes the panel search the new data.
 */
#include "records.h"
#include "screens/application.h"
#include "screens/frame/shell.h"
#include "screens/people/person_dialogs.h"
#include "screens/search/search_panel.h"
#include "screens/widgets/prompts.h"
#include "scripted_dialogs.h"
#include "storage/file_channel.h"
#include "storage/store.h"
#include "test_support.h"
#include "widget_support.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

using namespace saku;
using namespace saku::test;

namespace {

// The whole window with its real screens, dialogs scripted.
class SearchPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        store.load(tmp.filePath(QStringLiteral("data")));
        Data& d = store.data;
        // The counts sit on both sides of the panel's limit of four rows per group: four sites
        // just fit, five employees do not. All nine names share 本, so one query can hit both
        // groups, while 本町 and 本田 separate them.
        for (int i = 1; i <= 4; ++i)
            d.sites.push_back(SiteOf(QStringLiteral("s%1").arg(i), QStringLiteral("本町%1").arg(i)));
        for (int i = 1; i <= 5; ++i)
            d.employees.push_back(EmployeeOf(QStringLiteral("e%1").arg(i), QStringLiteral("本田%1").arg(i)));
        d.reports = {ReportOf("r1").by("佐藤").with(WorkOf().site("駅前").content("配線")),
                     ReportOf("r2").by("佐藤").with(WorkOf().site("北倉庫").content("配線"))};
        d.externalSupportCompanies.push_back(CompanyOf(QStringLiteral("c1"), QStringLiteral("東西工業")));
        d.externalSupports.push_back(SupportOf(QStringLiteral("x1"), QStringLiteral("鈴木一郎"))
                                         .affiliation(QStringLiteral("東西工業"))
                                         .company("c1"));
        store.save();
    }

    void TearDown() override {
        // The window goes before the store, channel and scripted prompts it was given by reference
        // or pointer; settle() then runs what is still queued while those objects exist.
        app.reset();
        settle();
    }

    Shell& open() {
        app = std::make_unique<App>(store, QStringList{}, channel);
        // Replaced after the App is constructed and before it is shown, so a click in a test
        // reaches the scripted objects. The registry gets plain pointers to fixture members, which
        // must outlive the App.
        shell().registry().replace<Prompts>(&prompts);
        shell().registry().replace<PersonPrompts>(&personPrompts);
        app->resize(1400, 900);
        app->show();
        settle();
        return shell();
    }

    Shell& shell() { return app->shell(); }
    QLineEdit* field() { return shell().findChild<QLineEdit*>(QStringLiteral("searchField")); }
    QWidget* panel() { return shell().findChild<QWidget*>(QStringLiteral("searchPanel")); }

    // Text arrives in the field as an input method commits it.
    void type(const QString& text) {
        field()->setFocus();
        // Cleared first so that a second call in the same test replaces the query instead of
        // adding to it. The new text then comes in as one insertion, not key by key.
        field()->clear();
        field()->insert(text);
        settle();
    }

    template <typename T>
    QList<T*> inPanel(const char* name) {
        QList<T*> found;
        // Visibility is asked relative to the panel, so widgets that are hidden inside it are left
        // out even though findChildren() still returns them. The order found is kept, and the
        // tests compare it with the order of rows.
        for (T* w : panel()->findChildren<T*>(QString::fromLatin1(name)))
            if (w->isVisibleTo(panel())) found.append(w);
        return found;
    }

    QStringList tileTitles() {
        QStringList titles;
        for (QAbstractButton* t : inPanel<QAbstractButton>("searchResultTile")) titles.append(t->text());
        return titles;
    }

    QAbstractButton* tile(const QString& title) {
        // Compares the whole title and gives the first match, or nullptr when no visible tile has
        // it; callers assert on that before clicking.
        for (QAbstractButton* t : inPanel<QAbstractButton>("searchResultTile"))
            if (t->text() == title) return t;
        return nullptr;
    }

    QTemporaryDir tmp;
    Store store;
    MethodChannel channel{QStringLiteral("test/files")};
    ScriptedPrompts prompts;
    ScriptedPersonPrompts personPrompts;
    std::unique_ptr<App> app;
};

}  // namespace

TEST_F(SearchPanelTest, BlanksShowNoPanelAndNoMatchSaysSo) {
    open();
    type("   ");
    EXPECT_FALSE(panel()->isVisible());
    // 現場 is the heading of the site group but part of no record, so this also shows that headings
    // are not searched.
    type("現場");
    ASSERT_TRUE(panel()->isVisible());
    QList<QLabel*> empty = inPanel<QLabel>("searchEmpty");
    ASSERT_EQ(empty.size(), 1);
    EXPECT_EQ(empty.front()->text(), "該当するデータがありません");
    EXPECT_TRUE(tileTitles().isEmpty());
}

TEST_F(SearchPanelTest, FourRowsPerGroupAndAButtonForMore) {
    open();
    type("本");
    ASSERT_TRUE(panel()->isVisible());
    EXPECT_EQ(panel()->width(), 520);
    EXPECT_LE(panel()->height(), 520);
    // Two headings, eight rows and a button: the panel grows with them, also
    // when the window is rebuilt with the panel open (a save, a keystroke).
    const int height = panel()->height();
    // A lower bound of 320 pixels for the eight rows alone, which a panel that failed to grow with
    // its content would miss.
    EXPECT_GT(height, 8 * 40);
    // Nothing in the data has changed, so the save does no more than rebuild, and the height must
    // come out the same.
    store.save();
    settle();
    EXPECT_EQ(panel()->height(), height);
    QStringList headings;
    for (QLabel* l : inPanel<QLabel>("searchGroupHeading")) headings.append(l->text());
    EXPECT_EQ(headings, (QStringList{"現場", "自社社員"}));
    // Four sites: all shown, no button; five employees: four rows and the button.
    EXPECT_EQ(tileTitles(), (QStringList{"本町1", "本町2", "本町3", "本町4", "本田1", "本田2", "本田3", "本田4"}));
    QList<QPushButton*> buttons = inPanel<QPushButton>("showAllButton");
    ASSERT_EQ(buttons.size(), 1);
    // The number is the total of hits in the group, five, not the one employee left out of the
    // four rows.
    EXPECT_EQ(buttons.front()->text(), "すべて表示（5件）");
}

TEST_F(SearchPanelTest, ASaveShowsTheSavedDataInTheOpenPanel) {
    open();
    type("本田");
    ASSERT_EQ(tileTitles().size(), 4);
    // Renamed and saved while the panel stays open: the panel built by the
    // save already searches the new names, with no keystroke in between.
    for (Employee& e : store.data.employees) e.name.replace(QStringLiteral("本田"), QStringLiteral("山田"));
    // After the loop no name contains 本田, and this line gives it back to one employee. The
    // unchanged query must therefore go from four tiles, the limit for five hits, to exactly one.
    store.data.employees[0].name = QStringLiteral("本田太郎");
    store.save();
    settle();
    EXPECT_EQ(tileTitles(), QStringList{"本田太郎"});
    QStringList headings;
    for (QLabel* l : inPanel<QLabel>("searchGroupHeading")) headings.append(l->text());
    EXPECT_EQ(headings, QStringList{"自社社員"});
}

TEST_F(SearchPanelTest, AllHitsDialogKeepsItsListAndOpensTheChosenEmployee) {
    open();
    type("本田");
    QList<QPushButton*> buttons = inPanel<QPushButton>("showAllButton");
    ASSERT_EQ(buttons.size(), 1);

    QString title;
    QStringList listed;
    // Set up before the click that opens the dialog, since the dialog has to be answered while it
    // is open. The title and the list are copied out here because the dialog is gone by the time
    // they are compared.
    whenDialogOpens([&](QDialog* dialog) {
        title = dialog->windowTitle();
        // Typing on does not change the open list.
        shell().setSearchText(QStringLiteral("本田5"));
        QCoreApplication::processEvents();
        const auto tiles = dialog->findChildren<QAbstractButton*>(QStringLiteral("searchResultTile"));
        for (QAbstractButton* t : tiles) listed.append(t->text());
        ASSERT_EQ(tiles.size(), 5);
        // Index 2 is the third row, 本田3, which is the name expected in the recorded form below.
        QTest::mouseClick(tiles[2], Qt::LeftButton);
    });
    QTest::mouseClick(buttons.front(), Qt::LeftButton);
    settle();
    EXPECT_EQ(title, "自社社員の検索結果");
    EXPECT_EQ(listed, (QStringList{"本田1", "本田2", "本田3", "本田4", "本田5"}));

    EXPECT_EQ(shell().state().selectedPage, Page::people);
    // The handler had put 本田5 into the search, so an empty text shows that opening the hit cleared
    // it.
    EXPECT_TRUE(shell().state().searchText.isEmpty());
    ASSERT_EQ(personPrompts.forms.size(), 1u);
    EXPECT_EQ(personPrompts.forms.front().name, "本田3");
}

// Each kind of hit clears the field, switches to its destination and then
// opens the record's own dialog.
TEST_F(SearchPanelTest, OpeningAHitClearsTheFieldAndShowsItsDetail) {
    struct Case {
        const char* query;
        const char* title;
        const char* dialog;
        Page page;
    };
    // Both reports have the same date and author and so the same tile title; the site name in the
    // query narrows the hits to one of them. The company's name is also the affiliation of 鈴木一郎,
    // which is why the tile is picked by title and not by position.
    const Case cases[] = {
        {"北倉庫", "2025/04/28　佐藤", "reportDetailDialog", Page::reports},
        {"本町2", "本町2", "siteDetailDialog", Page::sites},
        {"鈴木", "鈴木一郎", "supportDetailDialog", Page::people},
        {"東西工業", "東西工業", "companyDetailDialog", Page::people},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // Starting from home makes each page change visible. Without it the company case would
        // begin on the people page, where the support case before it ended, and would pass without
        // any switch.
        shell().selectPage(Page::home);
        type(QString::fromUtf8(c.query));
        QAbstractButton* hit = tile(QString::fromUtf8(c.title));
        ASSERT_NE(hit, nullptr);
        QString opened;
        // Empty until a dialog opens, so a missing dialog fails the comparison. Read inside the
        // handler, it proves that the page was switched before the dialog came up, not after it
        // closed.
        std::optional<Page> pageWhenOpened;
        whenDialogOpens([&](QDialog* dialog) {
            opened = dialog->objectName();
            pageWhenOpened = shell().state().selectedPage;
            dialog->accept();
        });
        QTest::mouseClick(hit, Qt::LeftButton);
        settle();
        EXPECT_EQ(opened, c.dialog);
        EXPECT_EQ(pageWhenOpened, std::optional<Page>(c.page));
        EXPECT_TRUE(field()->text().isEmpty());
        EXPECT_FALSE(panel()->isVisible());
        EXPECT_EQ(shell().state().selectedPage, c.page);
    }
}

TEST_F(SearchPanelTest, KeyboardReachesAndOpensAHit) {
    open();
    type("本田1");
    // Down moves the focus from the field to the first hit. Return is then sent to the widget that
    // has the focus, as a user without a mouse would do it.
    QTest::keyClick(field(), Qt::Key_Down);
    auto* focused = dynamic_cast<QAbstractButton*>(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->text(), "本田1");
    QTest::keyClick(focused, Qt::Key_Return);
    settle();
    EXPECT_EQ(shell().state().selectedPage, Page::people);
    ASSERT_EQ(personPrompts.forms.size(), 1u);
    EXPECT_EQ(personPrompts.forms.front().name, "本田1");
}

TEST_F(SearchPanelTest, WithoutARecordToOpenOnlyTheDestinationChanges) {
    struct Case {
        const char* query;
        const char* title;
        void (*removeRecord)(Data&);  // the record goes before its hit is opened
        Page page;
    };
    const Case cases[] = {
        {"駅前", "2025/04/28　佐藤", [](Data& d) { d.reports.clear(); }, Page::reports},
        {"本町1", "本町1", [](Data& d) { d.sites.clear(); }, Page::sites},
    };
    open();
    for (const Case& c : cases) {
        shell().selectPage(Page::home);
        type(QString::fromUtf8(c.query));
        QAbstractButton* hit = tile(QString::fromUtf8(c.title));
        ASSERT_NE(hit, nullptr) << c.query;
        // Changed in memory without a save, so the panel is not rebuilt and its tile still stands
        // for a record that no longer exists.
        c.removeRecord(store.data);
        bool dialogShown = false;
        // Closes a dialog that should not have appeared, since a modal one would otherwise keep
        // the click from returning and hang the test.
        QTimer::singleShot(300, [&] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                dialogShown = true;
                dialog->reject();
            }
        });
        QTest::mouseClick(hit, Qt::LeftButton);
        settle();
        // The timer was started before the click, so 400 ms here outlast its 300 ms. It fires
        // within this round, while the dialogShown it refers to still exists and before the flag
        // is checked.
        QTest::qWait(400);
        EXPECT_EQ(shell().state().selectedPage, c.page) << c.query;
        EXPECT_FALSE(dialogShown) << c.query;
        EXPECT_TRUE(shell().state().searchText.isEmpty());
    }
}

TEST_F(SearchPanelTest, ALongSubtitleGetsTheRoomOfItsSecondLine) {
    // Added and saved before open(), so the first panel is already built with them. The two share
    // author and date and differ in subtitle length: 150 times two characters against a single 配線.
    store.data.reports.push_back(
        ReportOf("r3").by("長文").with(WorkOf().site("駅前").content(QStringLiteral("配線").repeated(150))));
    store.data.reports.push_back(ReportOf("r4").by("長文").with(WorkOf().site("北").content("配線")));
    store.save();
    open();
    type("長文");
    QList<QAbstractButton*> tiles = inPanel<QAbstractButton>("searchResultTile");
    ASSERT_EQ(tiles.size(), 2);
    // The row of two subtitle lines is taller than the row of one, and gets that height.
    EXPECT_GT(tiles[0]->heightForWidth(tiles[0]->width()), tiles[1]->heightForWidth(tiles[1]->width()));
    for (QAbstractButton* t : tiles) EXPECT_EQ(t->height(), t->heightForWidth(t->width()));
}
