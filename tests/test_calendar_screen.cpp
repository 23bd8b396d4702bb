/*
 * Drives the calendar page inside a real Shell over a store in a temporary directory, with the
 * clock fixed and prompts and dialogs scripted. A typical test changes the store, the shell's
 * state or a widget, calls settle(), then looks the widgets up again and checks the cells'
 * content, the store or the saved file. Widgets are looked up afresh because a change of month,
 * filter or data can replace them. Day dialog tests mostly build a CalendarDayPanel in a window of
 * its own, which shares the shell's context and so affects the same store and month grid. The
 * expected counts rest on the employees, reports and holidays set up by the fixture.
 */
#include "core/calendar_logic.h"
#include "formats/json.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "records.h"
#include "screens/application.h"
#include "screens/calendar/calendar_screen.h"
#include "screens/calendar/day_cell.h"
#include "screens/calendar/day_dialog.h"
#include "screens/frame/shell.h"
#include "screens/widgets/prompts.h"
#include "screens/widgets/theme.h"
#include "scripted_dialogs.h"
#include "storage/file_channel.h"
#include "storage/store.h"
#include "test_support.h"
#include "widget_support.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <map>
#include <memory>
#include <ostream>

using namespace saku;
using namespace saku::test;

namespace {

using NumberColor = CalendarDayCellContent::NumberColor;

// With the time left out this gives local midnight, the form in which the tests expect clicked
// days, company holidays and the shown month to be reported. Comparisons such as `at(2025, 4, 12)`
// therefore match exactly.
DateTime at(int y, int m, int d, int hour = 0, int minute = 0) { return DateTime::local(y, m, d, hour, minute); }

CompanyHoliday companyHoliday(const DateTime& date, const QString& name) {
    CompanyHoliday h;
    h.date = date;
    h.name = name;
    return h;
}

// The window of a company with two active employees and a paused one, in
// April 2025; "now" is Wednesday 30 April, 10:00.
class CalendarScreenTest : public ::testing::Test {
protected:
    // Fills and saves the store before the shell exists, so the first display already shows this
    // data and store.file() can be read back by the save tests.
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        store.load(tmp.filePath(QStringLiteral("data")));
        Data& d = store.data;
        // The time is 9:00, yet the whole of 3 April counts as introduced: its cell expects two
        // missing reports, while 1 and 2 April expect none.
        d.introducedAt = at(2025, 4, 3, 9, 0);
        // Two active employees make the "2人" in the expected counts. The paused e3 is left out of
        // that total but can still have reports and be picked in the filter.
        d.employees = {EmployeeOf("e1", "山田"), EmployeeOf("e2", "佐藤"),
                       EmployeeOf("e3", "鈴木").status(EmployeeStatus::paused)};
        d.sites = {SiteOf("s1", "本町ビル")};
        // The mix matters: r2 belongs to the paused employee, r4 names no employee and no author,
        // and "旧倉庫" has no site id, whereas "本町" points to s1. Changing a time or an id here
        // changes the expected counts, names and totals in several tests.
        d.reports = {
            ReportOf("r1")
                .on(at(2025, 4, 12, 8, 0))
                .employee("e1")
                .by("山田")
                .with(WorkOf("w1").site("本町", "s1").time(8 * 60, 17 * 60)),
            ReportOf("r2").on(at(2025, 4, 12, 9, 0)).employee("e3").by("鈴木"),
            ReportOf("r3")
                .on(at(2025, 4, 28, 7, 0))
                .employee("e1")
                .by("山田")
                .with(WorkOf("w2").site("本町", "s1").time(8 * 60, 12 * 60))
                .with(WorkOf("w3").site("旧倉庫").time(13 * 60, 17 * 60)),
            ReportOf("r4")
                .on(at(2025, 4, 28, 19, 0))
                .by(QString())
                .with(WorkOf("w4")
                          .site("旧倉庫")
                          .time(9 * 60, 13 * 60)
                          .with(CompanionOf(CompanionType::other, "近所の人").minutes(120))),
        };
        // The order is part of the setup: removing the first entry and setting it again must move
        // it behind "棚卸".
        d.companyHolidays = {companyHoliday(at(2025, 4, 22), "創立記念日"), companyHoliday(at(2025, 4, 25), "棚卸")};
        store.save();

        shell = std::make_unique<Shell>(store, QStringList{}, channel);
        // The registry gets pointers to fixture members, so these must outlive the shell. They are
        // put in place before the page is installed and shown, so no test meets a real prompt or
        // dialog unless it asks for one.
        shell->registry().replace<Prompts>(&prompts);
        shell->registry().replace<CalendarDialogs>(&dialogs);
        installCalendarScreen(*shell);
        shell->resize(1400, 1000);
        shell->show();
        shell->selectPage(Page::calendar);
        settle();
    }

    // dayWindow is declared before shell, so leaving both to the destructor would delete the shell
    // first and the panel after its context had gone. The explicit resets reverse that order.
    void TearDown() override {
        // The hook is not owned by the fixture. Clearing it here keeps a test that ended early
        // from making file operations fail in the next one.
        setFileFaultHook({});
        // A day panel refers to the window's context: it goes first.
        dayWindow.reset();
        shell.reset();
        settle();
    }

    // The day cells of the screen on display, by date.
    std::map<QDate, CalendarDayCell*> cells() {
        // The map is ordered by date, so begin() is the first day shown and rbegin() the last.
        // Hidden cells are skipped, and the pointers hold only until the page is next rebuilt.
        std::map<QDate, CalendarDayCell*> found;
        for (CalendarDayCell* cell : shell->findChildren<CalendarDayCell*>())
            if (cell->isVisibleTo(shell.get())) found[localDate(cell->content().date)] = cell;
        return found;
    }
    // Throws for a date without a visible cell, which fails the test instead of reading through a
    // bad iterator. Use the result before anything that may rebuild the month, and call again
    // afterwards.
    const CalendarDayCellContent& cell(int y, int m, int d) {
        auto all = cells();
        auto it = all.find(QDate(y, m, d));
        if (it == all.end()) throw std::runtime_error("no cell");
        return it->second->content();
    }
    // Returns the first match that is not hidden within the shell, or nullptr. caption() and
    // click() use the result unchecked, so their widget must be on display.
    template <typename T>
    T* find(const char* name) {
        for (T* w : shell->findChildren<T*>(QString::fromLatin1(name)))
            if (w->isVisibleTo(shell.get())) return w;
        return nullptr;
    }
    QString caption() { return find<QLabel>("monthCaption")->text(); }
    void click(const char* button) {
        QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton);
        settle();
    }

    // The day dialog's content for `day`, as a child of its own window.
    std::unique_ptr<QWidget> dayWindow;
    // The panel is owned by dayWindow, so a second call deletes the panel returned by the first. A
    // pointer kept from an earlier call must not be used again.
    CalendarDayPanel* panel(const DateTime& day) {
        dayWindow = std::make_unique<QWidget>();
        auto* p = new CalendarDayPanel(shell->context(), day, dialogs, dayWindow.get());
        dayWindow->show();
        return p;
    }
    // Joins the text of all labels with this name, so two report rows read as "山田 | 氏名未設定". No
    // such label gives an empty string, which is how the tests check that a line is absent.
    static QString text(QWidget* panel, const char* name) {
        QStringList texts;
        for (QLabel* l : panel->findChildren<QLabel*>(QString::fromLatin1(name))) texts.append(l->text());
        return texts.join(QStringLiteral(" | "));
    }
    static QStringList chips(QWidget* panel) {
        QStringList texts;
        for (QLabel* l : panel->findChildren<QLabel*>(QStringLiteral("chip"))) texts.append(l->text());
        return texts;
    }

    // Members are built in this order and destroyed in reverse: the clock is fixed before the
    // store and the shell exist, and the temporary directory outlasts the store that writes to it.
    FixedNow now{at(2025, 4, 30, 10, 0)};
    QTemporaryDir tmp;
    EnvGuard noReviewPage{"SAKU_MANAGER_REVIEW_PAGE", nullptr};
    Store store;
    MethodChannel channel{QStringLiteral("test/files")};
    ScriptedPrompts prompts;
    ScriptedCalendarDialogs dialogs;
    // Declared after the store, channel, prompts and dialogs it refers to, so that they are still
    // alive whenever it is destroyed.
    std::unique_ptr<Shell> shell;
};

}  // namespace

// ---- the month ----

TEST_F(CalendarScreenTest, DayCellsShowHolidaysCountsAndDimming) {
    EXPECT_EQ(caption(), "2025年4月");
    // April has 30 days, so the padding before the 1st and after the 30th must not consist of
    // visible day cells.
    EXPECT_EQ(cells().size(), 30u);
    EXPECT_EQ(shell->findChildren<WeekdayHeader*>().size(), 7);

    struct Case {
        int day;
        NumberColor color;
        QString holiday, submitted, missing;
        bool dimmed, tinted;
    };
    // On the 12th two reports exist, but r2 is from the paused employee, leaving 1 of 2 submitted
    // and 1 missing. On the 28th r4 has no employee, so again only r3 counts. Sundays and holidays
    // keep the submitted line but leave the missing line empty, since nobody is due.
    const Case cases[] = {
        {1, NumberColor::normal, "", "", "", true, false},                       // before introduction
        {3, NumberColor::normal, "", "提出 0/2人", "未提出 2人", false, false},  // the day of introduction
        {12, NumberColor::blue, "", "提出 1/2人", "未提出 1人", false, false},   // Saturday; paused 鈴木 not counted
        {13, NumberColor::red, "休日", "提出 0/2人", "", false, true},           // Sunday
        {22, NumberColor::red, "創立記念日", "提出 0/2人", "", false, true},     // company holiday
        {28, NumberColor::normal, "", "提出 1/2人", "未提出 1人", false, false},
        {29, NumberColor::red, "昭和の日", "提出 0/2人", "", false, true},
        {30, NumberColor::normal, "", "提出 0/2人", "未提出 2人", false, false},  // today
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day);
        const CalendarDayCellContent& got = cell(2025, 4, c.day);
        EXPECT_EQ(got.dayNumber, c.day);
        EXPECT_EQ(got.numberColor, c.color);
        EXPECT_EQ(got.holidayLine, c.holiday);
        EXPECT_EQ(got.submittedLine, c.submitted);
        EXPECT_EQ(got.missingLine, c.missing);
        EXPECT_EQ(got.dimmed, c.dimmed);
        EXPECT_EQ(got.tinted, c.tinted);
        // Follows from the fixed clock, not from the machine's date.
        EXPECT_EQ(got.today, c.day == 30);
    }
}

// Before introduction there is no set of people who owe a report, so the line counts reports ("件")
// instead of people out of a total ("人"). Reports without an employee count too: old1 and old2
// give "提出 2件".
TEST_F(CalendarScreenTest, DaysBeforeTheInstallDayCountTheReportsThatExist) {
    store.data.reports.push_back(ReportOf("old1").on(at(2025, 4, 2, 8, 0)).employee("e1").by("山田"));
    store.data.reports.push_back(ReportOf("old2").on(at(2025, 4, 2, 9, 0)).by("臨時"));
    store.data.reports.push_back(ReportOf("old3").on(at(2025, 3, 14, 9, 0)).employee("e2").by("佐藤"));
    // No rebuild() follows, so the page has to pick up the new reports from the save itself.
    store.save();
    settle();
    const CalendarDayCellContent& withReports = cell(2025, 4, 2);
    EXPECT_EQ(withReports.submittedLine, "提出 2件");
    EXPECT_TRUE(withReports.missingLine.isEmpty()) << "nobody was due before the install day";
    EXPECT_FALSE(withReports.dimmed);
    const CalendarDayCellContent& without = cell(2025, 4, 1);
    EXPECT_TRUE(without.submittedLine.isEmpty());
    EXPECT_TRUE(without.dimmed);

    click("previousMonth");
    ASSERT_EQ(caption(), "2025年3月");
    EXPECT_EQ(cell(2025, 3, 14).submittedLine, "提出 1件");
    EXPECT_TRUE(cell(2025, 3, 13).dimmed);
}

// 3 May 2025 is both a Saturday and a national holiday, and the holiday's red must win over
// Saturday's blue. It lies after the fixed 30 April, so it is dimmed and has no count lines.
TEST_F(CalendarScreenTest, FutureSaturdayHolidayIsRedAndDimmed) {
    click("nextMonth");
    ASSERT_EQ(caption(), "2025年5月");
    const CalendarDayCellContent& constitution = cell(2025, 5, 3);
    EXPECT_EQ(constitution.numberColor, NumberColor::red);
    EXPECT_EQ(constitution.holidayLine, "憲法記念日");
    EXPECT_TRUE(constitution.dimmed);
    EXPECT_TRUE(constitution.submittedLine.isEmpty());
    EXPECT_TRUE(constitution.missingLine.isEmpty());
    // 4 May is a holiday falling on a Sunday. Monday the 5th is a holiday already, so the
    // substitute day moves on to Tuesday the 6th.
    const CalendarDayCellContent& substitute = cell(2025, 5, 6);
    EXPECT_EQ(substitute.holidayLine, "振替休日");
}

TEST_F(CalendarScreenTest, FilterListsEveryEmployeeAndCountsOne) {
    auto* filter = find<QComboBox>("employeeFilter");
    ASSERT_NE(filter, nullptr);
    QStringList entries;
    for (int i = 0; i < filter->count(); ++i) entries.append(filter->itemText(i));
    EXPECT_EQ(entries, (QStringList{"全体", "山田（在籍）", "佐藤（在籍）", "鈴木（休止）"}));

    filter->setCurrentIndex(3);  // the paused 鈴木: no target, so reports are counted
    settle();
    EXPECT_EQ(shell->state().calendarEmployeeFilter, std::optional<QString>("e3"));
    // e3 wrote r2 on the 12th and nothing on the 28th. A day without reports reads "0件" here, not
    // an empty line, because it is after introduction.
    EXPECT_EQ(cell(2025, 4, 12).submittedLine, "提出 1件");
    EXPECT_EQ(cell(2025, 4, 28).submittedLine, "提出 0件");
    EXPECT_TRUE(cell(2025, 4, 28).missingLine.isEmpty());

    // The combo box is looked up again for each choice, as the previous one may have been replaced
    // when the page followed the last change.
    find<QComboBox>("employeeFilter")->setCurrentIndex(1);  // 山田
    settle();
    // The total shrinks to the chosen person: 山田 alone is due, so r1 makes the 12th "1/1人", and
    // the 30th, without a report, has one missing.
    EXPECT_EQ(cell(2025, 4, 12).submittedLine, "提出 1/1人");
    EXPECT_TRUE(cell(2025, 4, 12).missingLine.isEmpty());
    EXPECT_EQ(cell(2025, 4, 30).missingLine, "未提出 1人");

    find<QComboBox>("employeeFilter")->setCurrentIndex(0);
    settle();
    EXPECT_EQ(shell->state().calendarEmployeeFilter, std::nullopt);
    EXPECT_EQ(cell(2025, 4, 12).submittedLine, "提出 1/2人");
}

// Month and filter live in the shell's state, which outlasts a page, so leaving and returning
// restores both. Going back to the current month resets the month alone and keeps the filter.
TEST_F(CalendarScreenTest, MonthAndFilterSurviveOtherDestinations) {
    click("previousMonth");
    EXPECT_EQ(caption(), "2025年3月");
    find<QComboBox>("employeeFilter")->setCurrentIndex(2);
    settle();
    shell->selectPage(Page::home);
    settle();
    shell->selectPage(Page::calendar);
    settle();
    EXPECT_EQ(caption(), "2025年3月");
    EXPECT_EQ(find<QComboBox>("employeeFilter")->currentText(), "佐藤（在籍）");
    click("currentMonth");
    EXPECT_EQ(caption(), "2025年4月");
    EXPECT_EQ(find<QComboBox>("employeeFilter")->currentText(), "佐藤（在籍）");
}

TEST_F(CalendarScreenTest, MonthStepsCrossYearEnds) {
    // Writing to the state does not redraw the page by itself, hence the rebuild() that follows.
    shell->state().calendarMonth = at(2025, 1, 1);
    shell->rebuild();
    settle();
    click("previousMonth");
    EXPECT_EQ(caption(), "2024年12月");
    // The state holds the first day of the month at midnight. Stepping back from January must
    // lower the year as well: 2025-01 becomes 2024-12, and two steps forward then reach 2025-02.
    EXPECT_EQ(shell->state().calendarMonth, at(2024, 12, 1));
    click("nextMonth");
    click("nextMonth");
    EXPECT_EQ(caption(), "2025年2月");
}

TEST_F(CalendarScreenTest, AFilterForAVanishedOrMergedAwayEmployeeFallsBackToTheWholeCompany) {
    // 旧山田 was merged into 佐藤 after being chosen.
    store.data.employees.push_back(EmployeeOf("e4", "旧山田").mergedInto("e2").status(EmployeeStatus::excluded));
    // Covers an id with no record at all and one whose record still exists but points to another
    // employee.
    for (const char* id : {"deleted", "e4"}) {
        // The id is put straight into the state because the combo box does not offer it. It stands
        // for a choice made before the employee vanished.
        shell->state().calendarEmployeeFilter = QString::fromUtf8(id);
        shell->rebuild();
        settle();
        // The rebuild must clear the stored filter, not just show the first entry. Otherwise the
        // box would say "全体" while the counts still used the lost id.
        EXPECT_EQ(shell->state().calendarEmployeeFilter, std::nullopt) << id;
        auto* filter = find<QComboBox>("employeeFilter");
        EXPECT_EQ(filter->currentIndex(), 0) << id;
        QStringList entries;
        for (int i = 0; i < filter->count(); ++i) entries.append(filter->itemText(i));
        EXPECT_EQ(entries, (QStringList{"全体", "山田（在籍）", "佐藤（在籍）", "鈴木（休止）"})) << "never offered";
        EXPECT_EQ(cell(2025, 4, 12).submittedLine, "提出 1/2人") << id;
    }
}

// The scripted dialogs record each requested day, so the list checks the order of requests and
// that each is passed as midnight of its day.
TEST_F(CalendarScreenTest, ClickingAnyDayAsksForItsDialog) {
    QTest::mouseClick(cells().at(QDate(2025, 4, 12)), Qt::LeftButton);
    settle();
    QTest::mouseClick(cells().at(QDate(2025, 4, 1)), Qt::LeftButton);  // dimmed, still opens
    settle();
    EXPECT_EQ(dialogs.days, (QList<DateTime>{at(2025, 4, 12), at(2025, 4, 1)}));
}

// The scripted picker records the month it was opened from and returns a chosen one, or no value
// when closed without a choice. The latter must leave the state alone.
TEST_F(CalendarScreenTest, TheMonthTitleJumpsToAnyMonth) {
    dialogs.onPickMonth = [](const DateTime&) { return std::optional<DateTime>(at(2024, 5, 1)); };
    click("monthPickerButton");
    EXPECT_EQ(dialogs.pickedFrom, QList<DateTime>{at(2025, 4, 1)});
    EXPECT_EQ(caption(), "2024年5月");
    EXPECT_EQ(shell->state().calendarMonth, at(2024, 5, 1));

    // From the keyboard too; closing the picker keeps the month.
    dialogs.onPickMonth = [](const DateTime&) { return std::optional<DateTime>(); };
    QPushButton* title = find<QPushButton>("monthPickerButton");
    title->setFocus();
    QTest::keyClick(title, Qt::Key_Space);
    settle();
    EXPECT_EQ(dialogs.pickedFrom.size(), 2);
    EXPECT_EQ(caption(), "2024年5月");
}

TEST_F(CalendarScreenTest, TheRealMonthPickerStepsYearsAndPicksAMonth) {
    WidgetCalendarDialogs real;
    // The handler has to be set before pickMonth(), which does not return until the dialog closes.
    // It runs while that call is waiting, and its click on a month ends the wait.
    whenDialogOpens([](QDialog* dialog) {
        EXPECT_EQ(dialog->objectName(), QStringLiteral("monthPickerDialog"));
        EXPECT_EQ(dialog->findChild<QLabel*>("pickerYear")->text(), QStringLiteral("2025年"));
        // The year is changed first because a click on a month closes the picker with the year
        // then shown: 2025 back to 2024, then "5月", gives 1 May 2024.
        QTest::mouseClick(dialog->findChild<QPushButton*>("previousYear"), Qt::LeftButton);
        EXPECT_EQ(dialog->findChild<QLabel*>("pickerYear")->text(), QStringLiteral("2024年"));
        for (QPushButton* b : dialog->findChildren<QPushButton*>("pickerMonth"))
            if (b->text() == QStringLiteral("5月")) QTest::mouseClick(b, Qt::LeftButton);
    });
    EXPECT_EQ(real.pickMonth(shell->context(), at(2025, 4, 1)), std::optional<DateTime>(at(2024, 5, 1)));

    whenDialogOpens([](QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    EXPECT_EQ(real.pickMonth(shell->context(), at(2025, 4, 1)), std::nullopt);
}

// The arrows move by date: Right adds one day, from the 12th to the 13th, and Up takes off seven,
// from the 13th to the 6th. Return then opens the focused day, just as a click does.
TEST_F(CalendarScreenTest, DaysAreReachedAndOpenedWithTheKeyboard) {
    CalendarDayCell* twelfth = cells().at(QDate(2025, 4, 12));
    twelfth->setFocus();
    QTest::keyClick(twelfth, Qt::Key_Right);
    EXPECT_TRUE(cells().at(QDate(2025, 4, 13))->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_TRUE(cells().at(QDate(2025, 4, 6))->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(dialogs.days, QList<DateTime>{at(2025, 4, 6)});
}

// The grid fills the screen below the month bar: rows share the height down
// to a smallest one, below which the page scrolls; Saturday and "次月" stay
// in view in a narrow window.
TEST_F(CalendarScreenTest, TheGridFillsTheScreenAtEverySize) {
    // April 2025 spans five weeks, and at the smallest row height of 84 the rows alone need 5 × 84
    // = 420 pixels. With the bars around them they cannot fit in a window 480 high, so that case
    // must scroll.
    const struct {
        QSize size;
        std::optional<bool> scrolls;  // unset: either, by the fonts' heights
    } cases[] = {{{1400, 900}, false}, {{800, 600}, std::nullopt}, {{640, 480}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size.width());
        shell->resize(c.size);
        settle();
        auto* page = find<QScrollArea>("calendarScreen");
        ASSERT_NE(page, nullptr);
        std::map<QDate, CalendarDayCell*> all = cells();
        // One cell's height can stand for all rows because the loop below checks that they are
        // equal.
        const int rowHeight = all.begin()->second->height();
        for (const auto& [date, cell] : all) EXPECT_EQ(cell->height(), rowHeight);
        EXPECT_GE(rowHeight, 84);
        const bool scrolls = page->verticalScrollBar()->maximum() > 0;
        if (c.scrolls) {
            EXPECT_EQ(scrolls, *c.scrolls);
        }
        if (scrolls) {
            EXPECT_EQ(rowHeight, 84) << "rows shrink to their smallest height first";
        }
        if (!scrolls) {
            // The last week ends near the bottom of the page.
            CalendarDayCell* last = all.rbegin()->second;
            // Measured in the viewport's coordinates, so margins and anything above the grid are
            // included. The gap left under the last week may be at most 8 pixels.
            const int bottom = last->mapTo(page->viewport(), QPoint(0, last->height())).y();
            if (c.size.height() >= 900) {
                EXPECT_GT(rowHeight, 100);
            }
            EXPECT_LE(page->viewport()->height() - bottom, 8);
        }
        // Saturday's column and "次月" are inside the visible page.
        CalendarDayCell* saturday = all.at(QDate(2025, 4, 5));
        // The right edges are compared with the viewport, not the window, so a vertical scroll
        // bar's width is not mistaken for usable space.
        const int visible = page->viewport()->width();
        EXPECT_LE(saturday->mapTo(page->viewport(), QPoint(saturday->width(), 0)).x(), visible);
        QPushButton* next = find<QPushButton>("nextMonth");
        EXPECT_LE(next->mapTo(page->viewport(), QPoint(next->width(), 0)).x(), visible);
        EXPECT_GE(saturday->width(), 40);
    }
}

// ---- the day dialog ----

TEST(CalendarDayCell, CountLinesStayLegibleInNarrowCells) {
    // Widths are measured with the same metrics that are passed to the function, so the cases hold
    // whatever font is installed.
    const QFontMetrics metrics(theme::font(12));
    struct Case {
        const char* line;
        int width;  // in widths of the brief form
        const char* shown;
    };
    // The brief forms are what a 640-wide window's cells have room for.
    const Case cases[] = {
        {"提出 2/3人", 0, "提出 2/3人"},
        {"提出 2/3人", 1, "2/3人"},
        {"提出 12件", 1, "12件"},
        {"未提出 1人", 1, "未1人"},
    };
    for (const Case& c : cases) {
        const QString line = QString::fromUtf8(c.line);
        const QString brief = QString::fromUtf8(c.shown);
        // A width of 0 in the table means just enough room for the full line, which must then stay
        // as it is. Otherwise there is room for the brief form exactly. The missing count keeps
        // "未" when shortened, so "未1人" cannot be confused with a submitted count.
        const int width = c.width == 0 ? metrics.horizontalAdvance(line) : metrics.horizontalAdvance(brief);
        EXPECT_EQ(fittedCountLine(line, metrics, width), brief) << c.line;
    }
    // Narrower still, the brief form is shortened, never the label kept.
    const QString tight =
        fittedCountLine(QStringLiteral("提出 12/13人"), metrics, metrics.horizontalAdvance(QStringLiteral("12/13")));
    EXPECT_TRUE(tight.startsWith(QStringLiteral("12"))) << tight.toStdString();
}

// The first date carries a time of 13:00, which must not show in the title.
TEST(CalendarDayTitle, WeekdayLetters) {
    EXPECT_EQ(calendarDayTitle(DateTime::local(2025, 4, 29, 13, 0)), "2025年4月29日（火）");
    EXPECT_EQ(calendarDayTitle(DateTime::local(2025, 5, 4)), "2025年5月4日（日）");
    EXPECT_EQ(calendarDayTitle(DateTime::local(2025, 5, 5)), "2025年5月5日（月）");
}

TEST_F(CalendarScreenTest, DayWithReportsListsWhoAndWhere) {
    CalendarDayPanel* p = panel(at(2025, 4, 28, 15, 0));
    // r3 has two spans of 4 hours, and r4 has 4 hours plus a companion's 120 minutes. That is 14
    // hours, or 1.75 at 8 hours to a person-day. r4 has no employee, so it adds to the sites and
    // the total but not to the people who submitted.
    EXPECT_EQ(chips(p), (QStringList{"提出済み 1人", "未提出 1人", "稼働現場 2件", "総人工 1.75"}));
    EXPECT_EQ(text(p, "submittedEmployees"), "提出済み社員：山田");
    EXPECT_EQ(text(p, "missingEmployees"), "未提出社員：佐藤");
    // A work entry with a site id is shown under the site record's name, so "本町" becomes "本町ビル".
    // "旧倉庫" has no id and keeps its own text, and is listed once although both reports mention it.
    EXPECT_EQ(text(p, "daySites"), "稼働現場：本町ビル、旧倉庫");
    EXPECT_EQ(text(p, "reportTitle"), "山田 | 氏名未設定");
    EXPECT_EQ(text(p, "reportSubtitle"), "本町ビル、旧倉庫 | 旧倉庫");
    EXPECT_EQ(text(p, "nationalHoliday"), "");
    EXPECT_EQ(text(p, "noReports"), "");
    EXPECT_EQ(p->holidayButton()->text(), "会社休日にする");
    EXPECT_TRUE(p->holidayButton()->isEnabled());

    const QList<QFrame*> rows = p->findChildren<QFrame*>(QStringLiteral("reportRow"));
    ASSERT_EQ(rows.size(), 2);
    // The rows follow the reports, so the second row is r4, and a click must ask for that report
    // by its id.
    QTest::mouseClick(rows[1], Qt::LeftButton);
    settle();
    EXPECT_EQ(dialogs.reportIds, QStringList{"r4"});
}

// The panel keeps its counters at zero and writes "なし" instead of dropping lines when nothing is
// due or reported. A national holiday is the one case here in which the company holiday button is
// disabled.
TEST_F(CalendarScreenTest, DaysWithoutDueReportsListNobodyMissing) {
    struct Case {
        DateTime day;
        QString holidayLine;
        bool buttonEnabled;
    };
    const Case cases[] = {
        {at(2025, 4, 29), "日本の祝日：昭和の日", false},  // national holiday
        {at(2025, 5, 7), "", true},                        // future
        {at(2025, 4, 2), "", true},                        // before introduction
        {at(2025, 4, 13), "", true},                       // Sunday
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day.toIsoUtf8());
        CalendarDayPanel* p = panel(c.day);
        EXPECT_EQ(text(p, "nationalHoliday"), c.holidayLine);
        EXPECT_EQ(chips(p), (QStringList{"提出済み 0人", "未提出 0人", "稼働現場 0件", "総人工 0.00"}));
        EXPECT_EQ(text(p, "missingEmployees"), "未提出社員：なし");
        EXPECT_EQ(text(p, "submittedEmployees"), "提出済み社員：なし");
        EXPECT_EQ(text(p, "daySites"), "稼働現場：なし");
        EXPECT_EQ(text(p, "noReports"), "日報はありません");
        EXPECT_EQ(p->holidayButton()->isEnabled(), c.buttonEnabled);
    }
}

// One click must change four things together: the holiday list, the audit log, the saved file and
// both views. The same panel pointer is used for the second click, so the panel has to update in
// place and not be replaced.
TEST_F(CalendarScreenTest, CompanyHolidayIsSetAndRemovedWithLogAndSave) {
    CalendarDayPanel* p = panel(at(2025, 4, 15));
    EXPECT_EQ(cell(2025, 4, 15).missingLine, "未提出 2人");
    const size_t auditBefore = store.data.audit.size();

    QTest::mouseClick(p->holidayButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(store.data.companyHolidays.size(), 3u);
    EXPECT_EQ(store.data.companyHolidays.back().date, at(2025, 4, 15));
    EXPECT_EQ(store.data.companyHolidays.back().name, "会社休日");
    ASSERT_EQ(store.data.audit.size(), auditBefore + 1);
    EXPECT_EQ(store.data.audit.back().action, "会社休日登録");
    EXPECT_EQ(store.data.audit.back().target, "2025/04/15");
    EXPECT_EQ(store.data.audit.back().note, "");
    // Reads the file again instead of trusting memory, since a change that was never saved would
    // pass the checks above.
    const Data onDisk = Data::fromJson(parseJsonFile(store.file()));
    ASSERT_EQ(onDisk.companyHolidays.size(), 3u);
    EXPECT_EQ(onDisk.companyHolidays.back().date, at(2025, 4, 15));
    // The dialog and the calendar follow at once.
    EXPECT_EQ(p->holidayButton()->text(), "会社休日を解除");
    EXPECT_EQ(text(p, "companyHoliday"), "会社休日");
    EXPECT_EQ(cell(2025, 4, 15).holidayLine, "会社休日");
    EXPECT_EQ(cell(2025, 4, 15).numberColor, NumberColor::red);
    EXPECT_TRUE(cell(2025, 4, 15).missingLine.isEmpty());

    QTest::mouseClick(p->holidayButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(store.data.companyHolidays.size(), 2u);
    EXPECT_EQ(store.data.audit.back().action, "会社休日解除");
    EXPECT_EQ(store.data.audit.back().target, "2025/04/15");
    EXPECT_EQ(p->holidayButton()->text(), "会社休日にする");
    EXPECT_EQ(text(p, "companyHoliday"), "");
    EXPECT_EQ(cell(2025, 4, 15).missingLine, "未提出 2人");
    EXPECT_EQ(Data::fromJson(parseJsonFile(store.file())).companyHolidays.size(), 2u);
}

// Removing deletes the entry together with its name, and setting appends a new one. The 22nd
// therefore ends up after "棚卸" and has the default name "会社休日" instead of "創立記念日".
TEST_F(CalendarScreenTest, ARemovedCompanyHolidaySetAgainGoesToTheEnd) {
    CalendarDayPanel* p = panel(at(2025, 4, 22));
    EXPECT_EQ(text(p, "companyHoliday"), "会社休日：創立記念日");
    ASSERT_EQ(p->holidayButton()->text(), "会社休日を解除");
    QTest::mouseClick(p->holidayButton(), Qt::LeftButton);
    settle();
    QTest::mouseClick(p->holidayButton(), Qt::LeftButton);
    settle();
    const auto& holidays = store.data.companyHolidays;
    ASSERT_EQ(holidays.size(), 2u);
    EXPECT_EQ(holidays[0].name, "棚卸");
    EXPECT_EQ(holidays[1].date, at(2025, 4, 22));
    EXPECT_EQ(holidays[1].name, "会社休日");
}

TEST_F(CalendarScreenTest, AFailedSaveKeepsTheFileAndSaysSo) {
    const QByteArray before = readFile(store.file());
    CalendarDayPanel* p = panel(at(2025, 4, 15));
    // Fails only the stage named "rename" and lets the others pass. The exception's text must
    // reach the user, appended to the message in the snack checked below.
    setFileFaultHook([](const char* stage) {
        if (std::strcmp(stage, "rename") == 0) throw Error(QStringLiteral("ディスクがいっぱいです"));
    });
    QTest::mouseClick(p->holidayButton(), Qt::LeftButton);
    settle();
    setFileFaultHook({});
    EXPECT_EQ(readFile(store.file()), before);
    EXPECT_EQ(prompts.snacks, QStringList{"会社休日を保存できませんでした: ディスクがいっぱいです"});
    // The data set is put back as it was saved: nothing of the failed
    // change is written by a later save.
    EXPECT_EQ(store.data.companyHolidays.size(), 2u);
    EXPECT_NE(store.data.audit.back().action, "会社休日登録");
}

// The real dialog, opened from the real screen.
TEST_F(CalendarScreenTest, RealDayDialogOpensFromTheGrid) {
    shell->registry().replace<CalendarDialogs>(nullptr);  // the real ones, registered by the screen
    shell->rebuild();
    settle();
    QString title;
    // Starts as true, the opposite of what is expected, so the check at the end fails if the
    // dialog never opened.
    bool buttonEnabled = true;
    QString buttonText;
    auto* poll = new QTimer;
    poll->setInterval(5);
    // Waits for a modal dialog from inside the event loop, because the click on the cell may not
    // return while the dialog is open. The timer stops itself before touching the dialog, so that
    // it cannot fire again while the dialog is closing.
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        poll->stop();
        poll->deleteLater();
        title = dialog->windowTitle();
        auto* button = dialog->findChild<QPushButton*>(QStringLiteral("companyHolidayButton"));
        buttonEnabled = button && button->isEnabled();
        buttonText = button ? button->text() : QString();
        // Ends the dialog after three seconds if the close button does not, so that a broken
        // button cannot hang the test. With the dialog as context, the call is dropped once the
        // dialog is destroyed.
        QTimer::singleShot(3000, dialog, [dialog] { dialog->done(QDialog::Rejected); });
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
    });
    poll->start();
    QTest::mouseClick(cells().at(QDate(2025, 4, 29)), Qt::LeftButton);
    // Allows about two seconds (200 × 10 ms) for a dialog that opens after the click has returned.
    // A filled title shows that the timer's handler has run.
    for (int i = 0; i < 200 && title.isEmpty(); ++i) QTest::qWait(10);
    settle();
    EXPECT_EQ(title, "2025年4月29日（火）");
    EXPECT_FALSE(buttonEnabled);
    EXPECT_EQ(buttonText, "会社休日にする");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
