/*
 * Builds the month page: a month bar, an employee filter, weekday captions and a grid of day
 * cells. The month and the filter live in ShellState and not in the widgets: a control writes the
 * new value there and calls ctx.rebuild(), and buildCalendar reads the state when it makes the new
 * page. MonthGridArea only positions the cells it is given, with null for a place that has no day.
 * Dialogs open through CalendarDialogs, which installCalendarScreen registers and the page's
 * builder looks up.
 */
#include "screens/calendar/calendar_screen.h"

#include "core/calendar_logic.h"
#include "core/clock.h"
#include "core/lookup.h"
#include "screens/calendar/calendar_style.h"
#include "screens/calendar/day_cell.h"
#include "screens/calendar/day_dialog.h"
#include "screens/frame/shell.h"
#include "screens/reports/report_screens.h"
#include "screens/widgets/icons.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/theme.h"
#include "storage/store.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

namespace saku {

using namespace calendar;

namespace {

// The preferred row height, used for the size hint only; actual rows can be taller, or lower down
// to kMinRowHeight.
constexpr int kRowHeight = 132;
constexpr int kGap = 4;

// The cells of the month, seven to a row, 4 apart. The rows share the height
// the grid is given, down to a smallest row height; below it the page
// scrolls.
class MonthGridArea : public QWidget {
public:
    explicit MonthGridArea(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("calendarGrid"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    // Takes positions and not ownership: the list can contain null for an empty place, and the
    // cells are expected to be children of this widget already.
    void setCells(std::vector<QWidget*> cells) {
        cells_ = std::move(cells);
        // In a resizable scroll area this minimum is what makes the page scroll once the window is
        // too low.
        setMinimumHeight(gridHeight(cells_.size(), kMinRowHeight));
        updateGeometry();
        // Called directly because new cells in a grid of unchanged size bring no resize event.
        place();
    }

    QSize sizeHint() const override {
        return {kColumns * 110 + (kColumns - 1) * kGap, gridHeight(cells_.size(), kRowHeight)};
    }
    // A minimum width of 0 lets the columns shrink with the window, as the page has no horizontal
    // scroll bar.
    QSize minimumSizeHint() const override { return {0, gridHeight(cells_.size(), kMinRowHeight)}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place();
    }

private:
    // Rounds up to whole weeks: with seven columns, 35 cells give 41 / 7 = 5 rows and 36 give 42 /
    // 7 = 6.
    static int rows(size_t cells) { return int(cells + kColumns - 1) / kColumns; }
    // There is one gap fewer than there are rows: five rows of 132 make 5 * 136 - 4 = 676. No
    // cells would give -4, which is raised to 0.
    static int gridHeight(size_t cells, int rowHeight) { return std::max(0, rows(cells) * (rowHeight + kGap) - kGap); }

    void place() {
        // At least one row, so that a resize before setCells does not divide by zero.
        const int rowCount = std::max(1, rows(cells_.size()));
        // Five rows in a height of 700 get (700 - 16) / 5 = 136 each, unless kMinRowHeight is
        // larger; the few pixels of the remainder stay free at the bottom.
        const int rowHeight = std::max(kMinRowHeight, (height() - (rowCount - 1) * kGap) / rowCount);
        const double columnWidth = std::max(0.0, (width() - (kColumns - 1) * kGap) / double(kColumns));
        for (size_t i = 0; i < cells_.size(); ++i) {
            QWidget* cell = cells_[i];
            // An empty place still uses up its index, which keeps the days after it under their
            // weekday.
            if (!cell) continue;
            const int column = int(i) % kColumns;
            const int row = int(i) / kColumns;
            // Both edges are rounded from exact positions, so rounding errors do not add up across
            // the row. At width 720 a column is 99.43 wide: the first cell spans 0 to 99, the
            // second 103 to 203, and the last ends at exactly 720.
            const int left = int(std::lround(column * (columnWidth + kGap)));
            const int right = int(std::lround(column * (columnWidth + kGap) + columnWidth));
            cell->setGeometry(left, row * (rowHeight + kGap), right - left, rowHeight);
        }
    }

    std::vector<QWidget*> cells_;
};

}  // namespace

CalendarDialogs::~CalendarDialogs() = default;

void WidgetCalendarDialogs::showDay(ShellContext& ctx, const DateTime& day) { showCalendarDayDetail(ctx, day, *this); }

void WidgetCalendarDialogs::showReport(ShellContext& ctx, const Report& report) { showReportDetail(ctx, report); }

std::optional<DateTime> WidgetCalendarDialogs::pickMonth(ShellContext& ctx, const DateTime& month) {
    DialogFrame frame(ctx.window(), QStringLiteral("年月を選択"), QStringLiteral("monthPickerDialog"));
    // The year being browsed; the month passed in stays unchanged as the reference for the
    // highlighted button.
    int year = month.year();
    std::optional<DateTime> chosen;

    auto* yearRow = new QHBoxLayout;
    QPushButton* previousYear = outlinedButton(QStringLiteral("前年"), &frame.dialog);
    previousYear->setObjectName(QStringLiteral("previousYear"));
    previousYear->setIcon(icons::icon(icons::Glyph::arrowLeft, theme::colors().primary, 18));
    auto* yearLabel = new QLabel(&frame.dialog);
    yearLabel->setObjectName(QStringLiteral("pickerYear"));
    yearLabel->setFont(theme::font(20, true));
    yearLabel->setAlignment(Qt::AlignCenter);
    QPushButton* nextYear = outlinedButton(QStringLiteral("翌年"), &frame.dialog);
    nextYear->setObjectName(QStringLiteral("nextYear"));
    nextYear->setIcon(icons::icon(icons::Glyph::arrowRight, theme::colors().primary, 18));
    nextYear->setLayoutDirection(Qt::RightToLeft);
    yearRow->addWidget(previousYear);
    yearRow->addWidget(yearLabel, 1);
    yearRow->addWidget(nextYear);
    frame.content->addLayout(yearRow);

    auto* months = new QGridLayout;
    months->setSpacing(8);
    QList<QPushButton*> buttons;
    for (int m = 1; m <= 12; ++m) {
        QPushButton* b = outlinedButton(QStringLiteral("%1月").arg(m), &frame.dialog);
        b->setObjectName(QStringLiteral("pickerMonth"));
        // In a dialog this lets Enter press the month button that has the focus, in addition to
        // Space.
        b->setAutoDefault(true);
        b->setMinimumWidth(72);
        // Four months to a row: month 7 lands in row 1, column 2, counted from 0.
        months->addWidget(b, (m - 1) / 4, (m - 1) % 4);
        buttons.append(b);
        // The month number is copied because the loop variable ends with its pass. The year is
        // taken by reference and read at the click, so the year shown at that moment counts.
        QObject::connect(b, &QPushButton::clicked, &frame.dialog, [&, m] {
            chosen = DateTime::local(year, m, 1);
            frame.dialog.accept();
        });
    }
    frame.content->addLayout(months);
    auto showYear = [&] {
        yearLabel->setText(QStringLiteral("%1年").arg(year));
        for (int m = 1; m <= 12; ++m) {
            // Every button is set anew for each year: a picker opened on May 2026 shows May in
            // bold, loses the mark on moving to 2027 and regains it on coming back.
            const bool current = year == month.year() && m == month.month();
            buttons[m - 1]->setProperty("current", current);
            QFont f = buttons[m - 1]->font();
            f.setBold(current);
            buttons[m - 1]->setFont(f);
        }
    };
    QObject::connect(previousYear, &QPushButton::clicked, &frame.dialog, [&] {
        --year;
        showYear();
    });
    QObject::connect(nextYear, &QPushButton::clicked, &frame.dialog, [&] {
        ++year;
        showYear();
    });
    // Fills the year label and the highlight for the first time; all twelve buttons have to exist
    // by now, as they are reached by index.
    showYear();

    QPushButton* cancel = textButton(QStringLiteral("キャンセル"), &frame.dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    frame.buttons->addWidget(cancel);
    QObject::connect(cancel, &QPushButton::clicked, &frame.dialog, &QDialog::reject);
    // With the focus on the month passed in, Enter alone returns that month again.
    buttons[month.month() - 1]->setFocus();
    frame.dialog.exec();
    return chosen;
}

QWidget* buildCalendar(ShellContext& ctx, CalendarDialogs& dialogs) {
    const theme::Colors& colors = theme::colors();
    const Data& data = ctx.store().data;
    ShellState& state = ctx.state();

    // A filter naming an employee that no longer exists, or that was merged
    // into another one, shows the whole company.
    if (state.calendarEmployeeFilter && !linkableEmployee(data, *state.calendarEmployeeFilter))
        state.calendarEmployeeFilter.reset();

    // A copy, so that the handlers below step from the month this page shows.
    const DateTime month = state.calendarMonth;
    const int year = month.year();
    const int monthNumber = month.month();

    // The page scrolls when the window is too low for all weeks.
    auto* page = new QScrollArea;
    page->setObjectName(QStringLiteral("calendarScreen"));
    page->setFrameShape(QFrame::NoFrame);
    page->setWidgetResizable(true);
    page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("calendarPage"));
    page->setWidget(root);
    page->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns this property on for its widget, so it has to be switched off
    // after that call for the background behind the page to show through.
    root->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    // Month bar.
    auto* bar = new QHBoxLayout;
    bar->setSpacing(6);
    QPushButton* previous = outlinedButton(QStringLiteral("前月"), root);
    previous->setObjectName(QStringLiteral("previousMonth"));
    previous->setIcon(icons::icon(icons::Glyph::arrowLeft, colors.primary, 18));
    // The month title opens the month picker (mouse, Enter or Space).
    auto* picker = new QPushButton(root);
    picker->setObjectName(QStringLiteral("monthPickerButton"));
    picker->setToolTip(QStringLiteral("年月を選択"));
    picker->setCursor(Qt::PointingHandCursor);
    picker->setFlat(true);
    picker->setAutoDefault(false);
    auto* caption = new QLabel(QStringLiteral("%1年%2月").arg(year).arg(monthNumber), picker);
    caption->setTextFormat(Qt::PlainText);
    caption->setObjectName(QStringLiteral("monthCaption"));
    caption->setFont(theme::font(24, true));
    caption->setAlignment(Qt::AlignCenter);
    // Clicks on the label have to reach the button beneath it, which opens the picker.
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(4, 2, 4, 2);
    pickerLayout->addWidget(caption);
    // The button's own text is empty, so its size hint would not make room for the caption. The
    // added 8 and 4 are the layout's margins, 4 + 4 across and 2 + 2 down.
    picker->setMinimumSize(caption->sizeHint() + QSize(8, 4));
    picker->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QPushButton* current = outlinedButton(QStringLiteral("今日"), root);
    current->setObjectName(QStringLiteral("currentMonth"));
    QPushButton* next = outlinedButton(QStringLiteral("次月"), root);
    next->setObjectName(QStringLiteral("nextMonth"));
    next->setIcon(icons::icon(icons::Glyph::arrowRight, colors.primary, 18));
    next->setLayoutDirection(Qt::RightToLeft);  // the arrow after the text
    bar->addWidget(previous);
    // Narrow paddings keep the whole bar, "次月" included, inside a small window.
    for (QPushButton* b : {previous, current, next})
        b->setStyleSheet(b->styleSheet() + QStringLiteral("QPushButton { padding: 0 10px; }"));
    bar->addStretch(1);
    bar->addWidget(picker);
    bar->addStretch(1);
    bar->addWidget(current);
    bar->addWidget(next);
    layout->addLayout(bar);

    // The month is stored first, because the rebuild reads it from the state.
    auto goTo = [&ctx](DateTime first) {
        ctx.state().calendarMonth = first;
        ctx.rebuild();
    };
    // January asks for month 0 here, and December for month 13 in the next handler, so both rely
    // on DateTime::local to carry over into the neighbouring year.
    QObject::connect(previous, &QPushButton::clicked, root,
                     [goTo, year, monthNumber] { goTo(DateTime::local(year, monthNumber - 1, 1)); });
    QObject::connect(next, &QPushButton::clicked, root,
                     [goTo, year, monthNumber] { goTo(DateTime::local(year, monthNumber + 1, 1)); });
    // No choice leaves the page as it is. The result is reduced to the first of its month, since
    // another implementation of the interface might return a different day.
    QObject::connect(picker, &QPushButton::clicked, root, [&ctx, &dialogs, goTo, month] {
        if (const std::optional<DateTime> chosen = dialogs.pickMonth(ctx, month))
            goTo(DateTime::local(chosen->year(), chosen->month(), 1));
    });
    QObject::connect(current, &QPushButton::clicked, root, [goTo] {
        // Read at the click and not when the page was built, so a page left open into a new month
        // still leads to the current one.
        const DateTime now = clock::now();
        goTo(DateTime::local(now.year(), now.month(), 1));
    });

    // Filter.
    auto* filterRow = new QHBoxLayout;
    filterRow->setSpacing(8);
    filterRow->addWidget(calendarLabel(QStringLiteral("表示："), 14, root));
    auto* filter = new QComboBox(root);
    filter->setObjectName(QStringLiteral("employeeFilter"));
    filter->setMinimumHeight(36);
    filter->setMinimumWidth(220);
    // The invalid QVariant stands for the whole company; the handler below recognises the entry by
    // it.
    filter->addItem(QStringLiteral("全体"), QVariant());
    int selected = 0;
    for (const Employee* employee : offeredEmployees(data)) {
        const Employee& e = *employee;
        filter->addItem(e.name + QStringLiteral("（") + label(e.status) + QStringLiteral("）"), e.id);
        // Index 0 is the whole company, so a selection of 0 also means that no match was found
        // yet, and the first matching entry is kept.
        if (state.calendarEmployeeFilter && e.id == *state.calendarEmployeeFilter && selected == 0)
            selected = filter->count() - 1;
    }
    // Set before the signal is connected; otherwise restoring the choice would itself trigger a
    // rebuild in the middle of building.
    filter->setCurrentIndex(selected);
    QObject::connect(filter, &QComboBox::currentIndexChanged, root, [&ctx, filter](int index) {
        const QVariant id = filter->itemData(index);
        if (id.isValid())
            ctx.state().calendarEmployeeFilter = id.toString();
        else
            ctx.state().calendarEmployeeFilter.reset();
        ctx.rebuild();
    });
    filterRow->addWidget(filter);
    filterRow->addStretch(1);
    layout->addLayout(filterRow);

    // Weekday captions.
    auto* weekdays = new QHBoxLayout;
    weekdays->setSpacing(kGap);
    // The captions run from Sunday to Saturday, and the places delivered by monthGrid have to
    // follow the same order.
    const QString names[kColumns] = {QStringLiteral("日"), QStringLiteral("月"), QStringLiteral("火"),
                                     QStringLiteral("水"), QStringLiteral("木"), QStringLiteral("金"),
                                     QStringLiteral("土")};
    for (int i = 0; i < kColumns; ++i) {
        std::optional<QColor> color;
        if (i == 0) color = kRed;
        if (i == kColumns - 1) color = kBlue;
        // Equal stretch together with the grid's own gap lines the captions up with the columns
        // below.
        weekdays->addWidget(new WeekdayHeader(names[i], color, root), 1);
    }
    layout->addLayout(weekdays);

    // The grid of days.
    auto* grid = new MonthGridArea(root);
    // Read once, so that all cells agree on the current moment even when midnight passes during
    // the build.
    const DateTime now = clock::now();
    std::vector<QWidget*> cells;
    for (const std::optional<DateTime>& date : monthGrid(year, monthNumber)) {
        if (!date) {
            cells.push_back(nullptr);
            continue;
        }
        const DateTime d = *date;
        QPointer<QWidget> window(ctx.window());
        auto open = [&ctx, &dialogs, d, window] {
            // From the event loop, so the screen may be rebuilt while the dialog is open.
            if (!window) return;
            // The timer is tied to the window and not to the cell, so the dialog still opens when
            // a rebuild deletes the cell first.
            QTimer::singleShot(0, window, [&ctx, &dialogs, d] { dialogs.showDay(ctx, d); });
        };
        cells.push_back(
            new CalendarDayCell(calendarDayCellContent(data, d, state.calendarEmployeeFilter, now), open, grid));
    }
    // The cells were created with the grid as their parent, which therefore deletes them; the list
    // handed over serves for positioning.
    grid->setCells(std::move(cells));
    // The stretch gives the grid all the height left over, which it shares out among its rows.
    layout->addWidget(grid, 1);
    return page;
}

void installCalendarScreen(Shell& shell) {
    // Registered under the interface type that the builder below asks for, so the page does not
    // depend on the widget implementation.
    shell.registry().install<CalendarDialogs>(std::make_unique<WidgetCalendarDialogs>());
    shell.setPage(Page::calendar, [](ShellContext& ctx) { return buildCalendar(ctx, ctx.dialogs<CalendarDialogs>()); });
}

}  // namespace saku
