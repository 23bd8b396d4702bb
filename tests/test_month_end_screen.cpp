/*
 * Drives the month-end page through the real window and checks the text it shows and the files it
 * writes. The fixture fills a store in a temporary folder, builds the shell on it and answers its
 * dialogs from scripts, so a click on an output button returns without a person. The tests read
 * cells back from the Qt models as joined strings and compare them with figures worked out by hand
 * or with the core functions' own results. Saving the store rebuilds the page, so widgets and
 * models must be looked up again after a save, and settle() has to run before the result is read.
 */
#include "core/month_end.h"
#include "formats/json.h"
#include "formats/month_end_csv.h"
#include "month_end_fixture.h"
#include "platform/file_io.h"
#include "screens/calendar/calendar_screen.h"
#include "screens/calendar/calendar_style.h"
#include "screens/frame/navigation_rail.h"
#include "screens/frame/shell.h"
#include "screens/month_end/month_end_screen.h"
#include "screens/widgets/prompts.h"
#include "scripted_dialogs.h"
#include "storage/file_channel.h"
#include "storage/store.h"
#include "test_support.h"
#include "widget_support.h"

#include <gtest/gtest.h>
#include <QAbstractItemModel>
#include <QBrush>
#include <QComboBox>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>
#include <memory>

using namespace saku;
using namespace saku::test;

namespace {

// The window over the month-end fixture of May 2025 (see
// month_end_fixture.h); "now" is 20 May 2025.
class MonthEndScreenTest : public ::testing::Test {
protected:
    // The store is loaded first so that it has its folder, then filled field by field from the
    // fixture and saved before the shell reads it. The scripted dialogs go into the registry
    // before the two screens are installed and before the page is opened, so no real dialog can
    // block a test.
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        store.load(tmp.filePath(QStringLiteral("data")));
        Data fixture = monthEndData();
        store.data.employees = std::move(fixture.employees);
        store.data.externalSupports = std::move(fixture.externalSupports);
        store.data.externalSupportCompanies = std::move(fixture.externalSupportCompanies);
        store.data.sites = std::move(fixture.sites);
        store.data.companyHolidays = std::move(fixture.companyHolidays);
        store.data.reports = std::move(fixture.reports);
        store.save();
        shell = std::make_unique<Shell>(store, QStringList{}, channel);
        shell->registry().replace<Prompts>(&prompts);
        shell->registry().replace<OutputPrompts>(&output);
        shell->registry().replace<CalendarDialogs>(&calendar);
        installCalendarScreen(*shell);
        installMonthEndScreen(*shell);
        shell->resize(1400, 900);
        shell->show();
        shell->selectPage(Page::monthEnd);
        settle();
    }

    // Closes the window while the store, the channel and the scripted dialogs it was given still
    // exist. The settle() afterwards lets events still queued by the closing run inside this test,
    // not in the next one.
    void TearDown() override {
        shell.reset();
        settle();
    }

    // Gives null when no child has that type and object name. Look the widget up again after a
    // save instead of keeping the pointer, since the page and its children are rebuilt.
    template <typename T>
    T* find(const char* name) {
        return shell->findChild<T*>(QString::fromLatin1(name));
    }
    QString pageTitle() { return find<QLabel>("pageTitle")->text(); }
    QString monthShown() { return find<QPushButton>("monthPickerButton")->text(); }

    // A button on a tab that is not showing fails the visibility check, so call showTab() first.
    // The ASSERTs return from this helper alone; the calling test goes on after the failure is
    // recorded.
    void click(const char* name) {
        auto* button = find<QPushButton>(name);
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isVisibleTo(shell.get())) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    // Tab 0 is the attendance sheet, 1 the statements by company and 2 the overtime list. The
    // tests in this class rely on that order.
    void showTab(int index) {
        find<QTabWidget>("monthEndTabs")->setCurrentIndex(index);
        settle();
    }

    // The model belongs to the page's current view. After a save, ask for it again.
    const QAbstractItemModel* table(const char* name) {
        auto* view = find<QTableView>(name);
        return view ? view->model() : nullptr;
    }

    // The texts of a table's rows, cells joined by "|".
    QStringList rows(const char* name, int firstColumns = -1) {
        QStringList lines;
        const QAbstractItemModel* m = table(name);
        // A missing table yields an empty list, so the comparison in the test fails with a
        // readable difference instead of a crash.
        if (!m) return lines;
        // The default of -1 takes the model's full width.
        const int columns = firstColumns < 0 ? m->columnCount() : firstColumns;
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < columns; ++c) cells << m->index(r, c).data().toString();
            lines << cells.join(QLatin1Char('|'));
        }
        return lines;
    }

    // A row of the attendance sheet: 区分|会社|氏名, the non-empty days as
    // "day:text", then 出面日数|人工計|人工代.
    QStringList attendance() {
        QStringList lines;
        const QAbstractItemModel* m = table("attendanceTable");
        if (!m) return lines;
        // Three columns stand before the days and three after, so the month's length follows from
        // the width: 37 columns in May leave 31 days, 36 in June leave 30.
        const int days = m->columnCount() - 6;
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < 3; ++c) cells << m->index(r, c).data().toString();
            for (int d = 1; d <= days; ++d) {
                // Day 1 sits in column 3, hence 2 + d. Empty days are skipped, which keeps the
                // expected lines short and still ties each figure to its day number.
                const QString text = m->index(r, 2 + d).data().toString();
                if (!text.isEmpty()) cells << QStringLiteral("%1:%2").arg(d).arg(text);
            }
            // The closing figures start right behind the last day, at column 34 in a month of 31
            // days. Empty cells are kept here, so a row without a wage ends in "|".
            for (int c = 3 + days; c < m->columnCount(); ++c) cells << m->index(r, c).data().toString();
            lines << cells.join(QLatin1Char('|'));
        }
        return lines;
    }

    // The page opens on the month of this clock, which is why the tests start at 2025年5月 without
    // choosing it.
    FixedNow now{DateTime::local(2025, 5, 20, 10, 0)};
    QTemporaryDir tmp;
    // Held unset so that a value in the environment of the machine running the tests cannot
    // influence the page.
    EnvGuard noReviewPage{"SAKU_MANAGER_REVIEW_PAGE", nullptr};
    Store store;
    MethodChannel channel{QStringLiteral("test/files")};
    ScriptedPrompts prompts;
    ScriptedOutputPrompts output;
    ScriptedCalendarDialogs calendar;
    // Declared last because members are destroyed in reverse order: the window goes before the
    // store, channel and dialogs it uses, even without TearDown.
    std::unique_ptr<Shell> shell;
};

}  // namespace

// ---- the destination ----

TEST_F(MonthEndScreenTest, RailShowsItAfterTheCalendarAndTheOthersKeepTheirShortcuts) {
    // The rail from top to bottom.
    QList<NavigationRailItem*> items = shell->findChildren<NavigationRailItem*>();
    // findChildren gives no promise about the order on screen, so the items are sorted by their
    // height in the rail.
    std::sort(items.begin(), items.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    QStringList labels;
    // An item's index is not its place in the rail. The month-end page stands sixth from the top
    // but has index 10, so the older pages keep the indexes they had, as the two clicks below
    // confirm.
    for (NavigationRailItem* item : items) labels << Shell::pageLabel(pageAt(item->index()));
    EXPECT_EQ(labels, (QStringList{"ホーム", "日報台帳", "現場", "社員", "カレンダー", "月次集計", "写真", "確認が必要",
                                   "操作履歴", "バックアップ", "設定"}));
    QTest::mouseClick(find<QWidget>("navItem6"), Qt::LeftButton);
    settle();
    EXPECT_EQ(pageTitle(), "確認が必要");
    QTest::mouseClick(find<QWidget>("navItem10"), Qt::LeftButton);
    settle();
    EXPECT_EQ(pageTitle(), "月次集計");

    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* title;
    };
    const Case cases[] = {
        {Qt::Key_1, Qt::ControlModifier, "ホーム"},
        {Qt::Key_2, Qt::ControlModifier, "日報台帳"},
        {Qt::Key_3, Qt::ControlModifier, "現場"},
        {Qt::Key_4, Qt::ControlModifier, "社員"},
        {Qt::Key_5, Qt::ControlModifier, "カレンダー"},
        {Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier, "月次集計"},
        {Qt::Key_6, Qt::ControlModifier, "写真"},
        {Qt::Key_7, Qt::ControlModifier, "確認が必要"},
        {Qt::Key_8, Qt::ControlModifier, "操作履歴"},
        {Qt::Key_9, Qt::ControlModifier, "バックアップ"},
        {Qt::Key_0, Qt::ControlModifier, "設定"},
    };
    // Consecutive cases lead to different pages, so a key that does nothing leaves the former
    // title standing and fails the check.
    for (const Case& c : cases) {
        QTest::keyClick(shell.get(), c.key, c.modifiers);
        settle();
        EXPECT_EQ(pageTitle(), QString::fromUtf8(c.title)) << c.title;
    }
    // Without Shift, Control+M is no destination.
    QTest::keyClick(shell.get(), Qt::Key_M, Qt::ControlModifier);
    // The loop ended on the settings page, so an unchanged title shows that the key press was
    // ignored.
    settle();
    EXPECT_EQ(pageTitle(), "設定");
    // The review switch still names the ten it always named.
    EXPECT_EQ(reviewPage("10"), Page::settings);
    // Here "10" means settings although navItem10 is the month-end page: the switch does not
    // follow the new index.
    EXPECT_EQ(reviewPage("5"), Page::photos);
}

// ---- 出面表 ----

TEST_F(MonthEndScreenTest, AttendanceSheetShowsTheHandComputedFigures) {
    // A day of work is 480 minutes, and totals are rounded once, from the minutes. On the 12th the
    // rows have 60 + 120 + 300 + 540 + 200 + 240 = 1460 minutes, which is 3.04, while adding the
    // rounded cells would give 3.06. Wages go the same way: 高橋 has 630 minutes, 1.3125 days at
    // ¥15,000, so ¥19,688. One entry without a rate turns the whole wage into 算出未完了, as for 渡辺,
    // whose work on the 2nd does have a rate.
    EXPECT_EQ(monthShown(), "2025年5月");
    EXPECT_EQ(find<QComboBox>("siteFilter")->currentText(), "すべての現場");
    EXPECT_EQ(attendance(), (QStringList{
                                "自社||佐藤|2:1.00|12:0.13|2|1.13|¥22,500",
                                "自社||鈴木|2:1.00|12:0.25|2|1.25|¥30,000",
                                "自社||新人|12:0.63|1|0.63|算出未完了",
                                "応援|東和建設|高橋|2:0.19|12:1.13|2|1.31|¥19,688",
                                "応援|伊藤工務|伊藤|12:0.42|1|0.42|¥7,500",
                                "応援|東和建設|渡辺|2:0.25|12:0.50|2|0.75|算出未完了",
                                "応援|所属なし|山本|2:1.00|1|1.00|算出未完了",
                                "その他||田中さん|2:0.50|1|0.50|",
                                "合計|||2:3.94|12:3.04|12|6.98|",
                            }));
    // Day columns marked as the calendar marks them.
    const QAbstractItemModel* m = table("attendanceTable");
    ASSERT_NE(m, nullptr);
    struct Case {
        int day;
        const char* header;
        std::optional<QColor> color;
    };
    // Red wins over blue: the 3rd is a Saturday but also a national holiday, while the 10th is a
    // plain Saturday. The 7th, a Wednesday, is red through the company holiday. The 1st and 12th
    // are ordinary days and must carry no colour.
    const Case cases[] = {
        {1, "1\n木", std::nullopt},   {3, "3\n土", calendar::kRed},    {4, "4\n日", calendar::kRed},
        {7, "7\n水", calendar::kRed}, {10, "10\n土", calendar::kBlue}, {12, "12\n月", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day);
        const int column = 2 + c.day;
        EXPECT_EQ(m->headerData(column, Qt::Horizontal).toString(), QString::fromUtf8(c.header));
        const QVariant ink = m->headerData(column, Qt::Horizontal, Qt::ForegroundRole);
        const QVariant tint = m->index(0, column).data(Qt::BackgroundRole);
        // An ordinary day has to return no colour at all, not a default one, so validity is
        // compared before the value.
        EXPECT_EQ(ink.isValid(), c.color.has_value());
        EXPECT_EQ(tint.isValid(), c.color.has_value());
        if (c.color) {
            EXPECT_EQ(ink.value<QBrush>().color(), *c.color);
            // rgb() leaves out the alpha, so the cell's tint may be a translucent form of the
            // header's colour.
            EXPECT_EQ(tint.value<QBrush>().color().rgb(), c.color->rgb());
        }
    }
    // Holiday names as plain text, also a company holiday's typed name.
    EXPECT_TRUE(m->headerData(2 + 4, Qt::Horizontal, Qt::ToolTipRole).toString().contains("みどりの日"));
    // The first company holiday is the one on the 7th. Qt shows a tooltip that looks like markup
    // as rich text, so a typed name has to arrive escaped. The save rebuilds the page, hence the
    // fresh table lookup below instead of using m again.
    store.data.companyHolidays.front().name = QStringLiteral("<b>棚卸</b>");
    store.save();
    settle();
    const QString tip = table("attendanceTable")->headerData(2 + 7, Qt::Horizontal, Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains("&lt;b&gt;棚卸&lt;/b&gt;")) << tip.toStdString();
}

// Goes one month forward and two back, so both neighbours of May are seen, then returns to May
// through the picker. The filter and the tab are then checked against two ways of redrawing the
// page.
TEST_F(MonthEndScreenTest, MonthSwitchAndSiteFilterChangeTheFigures) {
    click("nextMonth");
    EXPECT_EQ(monthShown(), "2025年6月");
    EXPECT_EQ(attendance(), (QStringList{"自社||鈴木|1:1.00|1|1.00|¥24,000", "合計|||1:1.00|1|1.00|"}));
    click("previousMonth");
    click("previousMonth");
    EXPECT_EQ(monthShown(), "2025年4月");
    EXPECT_EQ(attendance(), (QStringList{"自社||佐藤|30:1.00|1|1.00|¥20,000",
                                         "応援|東和建設|高橋|30:1.00|1|1.00|¥15,000", "合計|||30:2.00|2|2.00|"}));

    // The month picker, opened at the month shown.
    calendar.onPickMonth = [](const DateTime&) { return std::optional(DateTime::local(2025, 5, 1)); };
    // The scripted picker answers with May and records the month it was opened at, which must be
    // the first day of April because the page was showing April.
    click("monthPickerButton");
    ASSERT_EQ(calendar.pickedFrom.size(), 1);
    EXPECT_EQ(calendar.pickedFrom[0], DateTime::local(2025, 4, 1));
    EXPECT_EQ(monthShown(), "2025年5月");

    // 駅前: r3's work there and r4. 1340 minutes = 2.79.
    QComboBox* site = find<QComboBox>("siteFilter");
    // "すべての現場" and two sites. The statements name three sites for the same month, so the list does
    // not offer every name found in the reports.
    EXPECT_EQ(site->count(), 3);
    // The filter recomputes days, wages and totals from the work on that site. 新人 drops from 0.63
    // to 0.50 because one of the five hours was on 北工区, and those who worked elsewhere lose their
    // rows.
    site->setCurrentIndex(site->findText(QStringLiteral("駅前")));
    settle();
    EXPECT_EQ(attendance(), (QStringList{
                                "自社||佐藤|12:0.13|1|0.13|¥2,500",
                                "自社||鈴木|12:0.25|1|0.25|¥6,000",
                                "自社||新人|12:0.50|1|0.50|算出未完了",
                                "応援|東和建設|高橋|12:1.00|1|1.00|¥15,000",
                                "応援|伊藤工務|伊藤|12:0.42|1|0.42|¥7,500",
                                "応援|東和建設|渡辺|12:0.50|1|0.50|算出未完了",
                                "合計|||12:2.79|6|2.79|",
                            }));

    // A save elsewhere rebuilds the page: month, site and tab stay.
    showTab(2);
    // The log entry gives the save a change that has nothing to do with the figures, so what is
    // tested is the rebuild itself.
    store.log(QStringLiteral("テスト"), QStringLiteral("再表示"));
    store.save();
    settle();
    EXPECT_EQ(monthShown(), "2025年5月");
    EXPECT_EQ(find<QComboBox>("siteFilter")->currentText(), "駅前");
    EXPECT_EQ(find<QTabWidget>("monthEndTabs")->currentIndex(), 2);
    // And so does a trip to another destination.
    shell->selectPage(Page::home);
    // The page is left completely before returning, so the month and tab must be remembered
    // outside the widgets being shown at that moment.
    settle();
    shell->selectPage(Page::monthEnd);
    settle();
    EXPECT_EQ(monthShown(), "2025年5月");
    EXPECT_EQ(find<QTabWidget>("monthEndTabs")->currentIndex(), 2);
}

// ---- 応援会社別明細 ----

TEST_F(MonthEndScreenTest, StatementTabShowsEachCompanyWithItsTotals) {
    // The detail lines run by date, then site, then worker. Both sets of subtotals must reach the
    // same total: 10:30 + 6:00 by name and 1:00 + 3:30 + 12:00 by site are 16:30, or 990 minutes,
    // shown as 2.06. The line without a rate counts in the hours but not in the money. 伊藤工務 and
    // 所属なし have rows on the attendance sheet but no block here.
    showTab(1);
    QComboBox* company = find<QComboBox>("companyFilter");
    ASSERT_NE(company, nullptr);
    EXPECT_EQ(company->currentText(), "すべての会社");
    const QStringList all = rows("statementTable");
    const QStringList expected{
        "東和建設　2025年5月|||||||",
        "2025/05/02|本町ビル|渡辺|佐藤|2:00|0.25|¥16,000|¥4,000",
        "2025/05/02|本町ビル|高橋|鈴木|1:30|0.19|¥15,000|¥2,813",
        "2025/05/12|北工区|高橋|新人|1:00|0.13|¥15,000|¥1,875",
        "2025/05/12|駅前|渡辺|新人|4:00|0.50|未設定|",
        "2025/05/12|駅前|高橋|新人|8:00|1.00|¥15,000|¥15,000",
        "氏名別小計||高橋||10:30|1.31||¥19,688",
        "氏名別小計||渡辺||6:00|0.75||¥4,000",
        "現場別小計|北工区|||1:00|0.13||¥1,875",
        "現場別小計|本町ビル|||3:30|0.44||¥6,813",
        "現場別小計|駅前|||12:00|1.50||¥15,000",
        "合計||||16:30|2.06||¥23,688",
        "単価未設定の1件は金額に含みません|||||||",
    };
    EXPECT_EQ(all, expected);
    // The unrated line stands out.
    const QAbstractItemModel* m = table("statementTable");
    // Row 0 is the company heading, so row 4 is 渡辺 on 駅前 with "未設定" in column 6, the rate. Row 5
    // has a rate and must keep the normal colour.
    EXPECT_TRUE(m->index(4, 6).data(Qt::ForegroundRole).isValid());
    EXPECT_FALSE(m->index(5, 6).data(Qt::ForegroundRole).isValid());

    // With one company in the month, choosing it must give the same rows as showing them all. The
    // choice then survives the change to June, where a company without work still gets its heading
    // and a zero total.
    company->setCurrentIndex(company->findText(QStringLiteral("東和建設")));
    settle();
    EXPECT_EQ(rows("statementTable"), expected);
    EXPECT_EQ(find<QComboBox>("companyFilter")->currentText(), "東和建設");
    EXPECT_FALSE(find<QComboBox>("siteFilter")->isEnabled()) << "the site filter is the attendance sheet's";
    click("nextMonth");
    EXPECT_EQ(rows("statementTable"), (QStringList{"東和建設　2025年6月|||||||", "合計||||0:00|0.00||¥0"}));
}

// ---- 時間外の目安 ----

TEST_F(MonthEndScreenTest, OvertimeTabListsTheFlaggedFirstWithItsNote) {
    // 青木 first in the list with 20 minutes; 佐藤 with 45:01 on one Monday.
    store.data.employees.insert(store.data.employees.begin(), EmployeeOf("e0", "青木"));
    // 500 minutes are 20 more than the 480 of a normal day, which gives the 0:20 expected below.
    store.data.reports.push_back(dayReport("q", "e0", QDate(2025, 5, 20), 500));
    // 2701 minutes are 45:01, one minute over the limit of 45 hours, so the flag is tested right
    // at its edge.
    store.data.reports.push_back(dayReport("p", "e1", QDate(2025, 5, 5), 480 + 2701));
    store.save();
    settle();
    // The tab is chosen after the save because the page has just been rebuilt.
    showTab(2);
    auto* note = find<QLabel>("overtimeNote");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), overtimeNote());
    const QStringList got = rows("overtimeTable");
    // 佐藤 comes first through the flag although 青木 stands earlier in the employee list. The two
    // without a flag follow, and their empty last cell shows that nothing was noted.
    ASSERT_EQ(got.size(), 3);
    EXPECT_TRUE(got[0].startsWith(QStringLiteral("佐藤|"))) << got[0].toStdString();
    EXPECT_TRUE(got[0].contains(QStringLiteral("月45時間超"))) << got[0].toStdString();
    EXPECT_EQ(got[1], "青木|0:20|0:00|0:20|0:10|0:20|0|");
    EXPECT_TRUE(got[2].startsWith(QStringLiteral("鈴木|0:00|"))) << got[2].toStdString();
    EXPECT_TRUE(got[2].endsWith(QStringLiteral("|0|"))) << got[2].toStdString();
}

// ---- CSV output ----

TEST_F(MonthEndScreenTest, CsvOutputWritesTheFileAndNeverTheDataFolder) {
    // A folder apart from the store's own, since writing into the data folder is refused.
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    struct Case {
        int tab;
        const char* button;
        const char* proposed;
        QString text;
    };
    // The expected text is computed from this copy by the same core functions, so the test covers
    // the way from button to file and leaves the figures to the tests above.
    const Data data = store.data;
    const Case cases[] = {
        {0, "attendanceCsvButton", "出面表_2025-05.csv", attendanceCsv(attendanceSheet(data, kMay))},
        {1, "statementCsvButton", "応援会社別明細_2025-05.csv", statementsCsv(supportStatements(data, kMay))},
        {2, "overtimeCsvButton", "時間外の目安_2025-05.csv", overtimeCsv(overtimeWatch(data, kMay))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        showTab(c.tab);
        // The scripted dialogs keep recording over the whole test. Clearing them here makes the
        // counts below belong to this case.
        output.saveQuestions.clear();
        prompts.snacks.clear();
        const QString path = out.filePath(QString::fromUtf8(c.proposed));
        // The answer refers to a path that lives for one pass of the loop. It is replaced twice
        // below, the last time by an empty function, before that path goes away.
        output.onSaveFile = [&](const ScriptedOutputPrompts::SaveQuestion&) { return path; };
        click(c.button);
        ASSERT_EQ(output.saveQuestions.size(), 1u);
        EXPECT_EQ(output.saveQuestions[0].title, "CSVを保存");
        EXPECT_EQ(output.saveQuestions[0].proposedName, QString::fromUtf8(c.proposed));
        EXPECT_EQ(output.saveQuestions[0].suffix, "csv");
        EXPECT_EQ(readFile(path), c.text.toUtf8());
        EXPECT_EQ(prompts.snacks, QStringList{"CSVを保存しました"});

        // Never over the data.
        const QByteArray before = readFile(store.file());
        prompts.snacks.clear();
        output.onSaveFile = [&](const ScriptedOutputPrompts::SaveQuestion&) { return store.file(); };
        // Choosing the store's own file must end in a message with the reason and leave that file
        // byte for byte as it was.
        click(c.button);
        ASSERT_EQ(prompts.snacks.size(), 1);
        EXPECT_TRUE(prompts.snacks[0].startsWith(QStringLiteral("CSVを保存できませんでした: ")))
            << prompts.snacks[0].toStdString();
        EXPECT_EQ(readFile(store.file()), before);

        // A cancelled dialog writes nothing.
        prompts.snacks.clear();
        // Without an answer function the scripted dialog counts as cancelled. A cancel is also
        // silent, so no message may appear.
        output.onSaveFile = {};
        click(c.button);
        EXPECT_TRUE(prompts.snacks.isEmpty());
    }
    // One company: its name in the proposed name.
    showTab(1);
    QComboBox* company = find<QComboBox>("companyFilter");
    company->setCurrentIndex(company->findText(QStringLiteral("東和建設")));
    // Selecting a company redraws the table, so events are handled before the output is asked for.
    settle();
    output.saveQuestions.clear();
    const QString path = out.filePath(QStringLiteral("one.csv"));
    output.onSaveFile = [&](const ScriptedOutputPrompts::SaveQuestion&) { return path; };
    click("statementCsvButton");
    ASSERT_EQ(output.saveQuestions.size(), 1u);
    EXPECT_EQ(output.saveQuestions[0].proposedName, "応援会社別明細_東和建設_2025-05.csv");
    // The file must hold the statement of company c1 alone, which is 東和建設 in the fixture.
    EXPECT_EQ(readFile(path), statementCsv(supportStatement(data, QStringLiteral("c1"), kMay)).toUtf8());
}

// Excel and PDF files come from the same figures; the figures are taken on
// the click, so a save that rebuilds the page while the dialog is open
// changes nothing in the file.
TEST_F(MonthEndScreenTest, ExcelAndPdfOutputsWriteTheirFilesAndNeverTheDataFolder) {
    // Workbooks and PDFs are recognised by their first bytes instead of being compared whole: "PK"
    // opens a ZIP container, which an xlsx file is, and "%PDF" opens a PDF.
    QTemporaryDir out;
    struct Case {
        int tab;
        const char* button;
        const char* title;
        const char* proposed;
        const char* suffix;
        QByteArray magic;
        const char* done;
    };
    const Case cases[] = {
        {0, "attendanceXlsxButton", "Excelを保存", "出面表_2025-05.xlsx", "xlsx", "PK", "Excelを保存しました"},
        {0, "attendancePdfButton", "PDFを保存", "出面表_2025-05.pdf", "pdf", "%PDF", "PDFを保存しました"},
        {1, "statementXlsxButton", "Excelを保存", "応援会社別明細_2025-05.xlsx", "xlsx", "PK", "Excelを保存しました"},
        {1, "statementPdfButton", "PDFを保存", "応援会社別明細_2025-05.pdf", "pdf", "%PDF", "PDFを保存しました"},
        {2, "overtimeXlsxButton", "Excelを保存", "時間外の目安_2025-05.xlsx", "xlsx", "PK", "Excelを保存しました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        showTab(c.tab);
        output.saveQuestions.clear();
        prompts.snacks.clear();
        const QString path = out.filePath(QString::fromUtf8(c.proposed));
        output.onSaveFile = [&](const ScriptedOutputPrompts::SaveQuestion&) {
            // Saving here replaces the page while its click is still being handled. Code that runs
            // after the dialog must therefore not depend on the old page's widgets.
            store.save();  // the page is rebuilt while the dialog is open
            return path;
        };
        click(c.button);
        ASSERT_EQ(output.saveQuestions.size(), 1u);
        EXPECT_EQ(output.saveQuestions[0].title, QString::fromUtf8(c.title));
        EXPECT_EQ(output.saveQuestions[0].proposedName, QString::fromUtf8(c.proposed));
        EXPECT_EQ(output.saveQuestions[0].suffix, QString::fromUtf8(c.suffix));
        EXPECT_TRUE(readFile(path).startsWith(c.magic));
        EXPECT_EQ(prompts.snacks, QStringList{QString::fromUtf8(c.done)});

        // Read after the answer above has saved the store for the last time, so a difference can
        // come only from the refused output.
        const QByteArray before = readFile(store.file());
        prompts.snacks.clear();
        output.onSaveFile = [&](const ScriptedOutputPrompts::SaveQuestion&) { return store.file(); };
        click(c.button);
        ASSERT_EQ(prompts.snacks.size(), 1);
        // The failure text is the dialog's title with an ending added, for example "PDFを保存" +
        // "できませんでした: " and then the reason.
        EXPECT_TRUE(prompts.snacks[0].startsWith(QString::fromUtf8(c.title) + QStringLiteral("できませんでした: ")))
            << prompts.snacks[0].toStdString();
        EXPECT_EQ(readFile(store.file()), before);
    }
    // The attendance workbook holds the sheet's names.
    const QJsonDocument book(readXlsx(out.filePath(QStringLiteral("出面表_2025-05.xlsx"))));
    const QString dump = QString::fromUtf8(book.toJson(QJsonDocument::Compact));
    for (const AttendanceRow& row : attendanceSheet(store.data, kMay).rows)
        EXPECT_TRUE(dump.contains(row.name)) << row.name.toStdString();
}

// ---- small windows ----

TEST_F(MonthEndScreenTest, FitsASmallWindow) {
    // Every control must be usable at 640 by 480, so positions are compared with the window and
    // not just visibility: Qt also calls a widget visible when it lies outside the visible area.
    shell->resize(640, 480);
    settle();
    const QRect window = shell->rect();
    for (int tab = 0; tab < 3; ++tab) {
        SCOPED_TRACE(tab);
        showTab(tab);
        const std::vector<std::vector<const char*>> names = {
            {"attendanceXlsxButton", "attendancePdfButton", "attendanceCsvButton"},
            {"statementXlsxButton", "statementPdfButton", "statementCsvButton"},
            {"overtimeXlsxButton", "overtimeCsvButton"}};
        const char* tables[] = {"attendanceTable", "statementTable", "overtimeTable"};
        // A copy of this tab's output buttons, joined by the month controls that are shared by the
        // three tabs.
        std::vector<const char*> reachable = names[size_t(tab)];
        reachable.insert(reachable.end(), {"previousMonth", "nextMonth", "monthPickerButton"});
        for (const char* name : reachable) {
            auto* button = find<QPushButton>(name);
            ASSERT_NE(button, nullptr) << name;
            EXPECT_TRUE(button->isVisible()) << name;
            // mapTo gives coordinates inside the window, the same system as shell->rect(), so
            // contains() requires the whole button to lie within the edges.
            const QRect placed(button->mapTo(shell.get(), QPoint(0, 0)), button->size());
            EXPECT_TRUE(window.contains(placed)) << name;
        }
        auto* view = find<QTableView>(tables[tab]);
        ASSERT_NE(view, nullptr);
        const QRect placed(view->mapTo(shell.get(), QPoint(0, 0)), view->size());
        EXPECT_TRUE(window.contains(placed));
        // The viewport excludes the header, so this height is really left for rows.
        EXPECT_GE(view->viewport()->height(), 60) << "rows remain visible";
    }
}
