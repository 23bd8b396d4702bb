/*
 * Builds the calendar page from the shell's state and the store's data, and holds the dialogs
 * opened from it. The month and the employee filter live in the shell state: the controls write
 * there and ask the shell for a rebuild instead of changing the page in place. The texts and
 * colour choices of a day are worked out before its cell is made, and the cell just paints them. A
 * click on a day reaches the dialog interface by way of the event loop. The day panel listens to
 * the store and makes its content anew when told of a change.
 */
#include "screens/calendar_screen.h"

#include "calendar_logic.h"
#include "clock.h"
#include "format.h"
#include "labor.h"
#include "lookup.h"
#include "screens/guarded_action.h"
#include "screens/icons.h"
#include "screens/pieces.h"
#include "screens/report_screens.h"
#include "screens/shell.h"
#include "screens/theme.h"
#include "store.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace saku {

namespace {

// Used for the size hint alone. The rows take their share of the height the grid really gets, so
// they may come out lower or higher than this.
constexpr int kRowHeight = 132;
// Below this row height the page scrolls instead of squeezing the days.
constexpr int kMinRowHeight = 84;
// Shared by the grid and the row of weekday captions above it, which keeps the captions over their
// columns.
constexpr int kGap = 4;
constexpr int kColumns = 7;
constexpr int kCellPadding = 8;
constexpr qreal kDimmedOpacity = 0.55;

const QColor kRed(0xE5, 0x39, 0x35);
const QColor kBlue(0x1E, 0x88, 0xE5);
const QColor kOrange(0xEF, 0x6C, 0x00);

// So faint that whatever lies beneath the cell shows through. On a dimmed cell the painter's
// opacity is multiplied in as well: 0.045 * 0.55 is about 0.025.
QColor holidayTint() {
    QColor c(0xF4, 0x43, 0x36);
    c.setAlphaF(0.045f);
    return c;
}

// QColor::name() gives the form #rrggbb, so an alpha value in the colour doesn't reach the style
// sheet.
QString colorRule(const QColor& c) { return QStringLiteral("color: %1;").arg(c.name()); }

// The fonts of a day cell, made once: every cell of every rebuild paints with them.
struct CellFonts {
    // The fonts must stay declared above the metrics: members are initialised in the order of
    // declaration, and each metrics object is built from its font.
    QFont number = theme::font(17, true);
    QFont today = theme::font(11, true);
    QFont holiday = theme::font(11);
    QFont submitted = theme::font(12);
    QFont missing = theme::font(11, true);
    QFontMetrics numberMetrics{number};
    QFontMetrics holidayMetrics{holiday};
    QFontMetrics submittedMetrics{submitted};
    QFontMetrics missingMetrics{missing};
};

// Made at the first call and not at program start, because fonts need a running QGuiApplication. A
// later change of the theme's fonts isn't picked up.
const CellFonts& cellFonts() {
    static const CellFonts fonts;
    return fonts;
}

// ---- buttons and pieces ----

QLabel* textLabel(const QString& text, int size, QWidget* parent, const QString& objectName = {}) {
    auto* label = new QLabel(text, parent);
    label->setFont(theme::font(size));
    if (!objectName.isEmpty()) label->setObjectName(objectName);
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // The line is nothing but background. Without this the frame wouldn't fill itself with the
    // Window colour set below and would stay invisible.
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, theme::colors().outlineVariant);
    line->setPalette(p);
    return line;
}

// A frame that runs an action when clicked with the left button.
class ClickableFrame : public QFrame {
public:
    ClickableFrame(std::function<void()> action, QWidget* parent)
        : QFrame(parent), action_(std::move(action)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Just remembers the press; the action waits for the release. Accepting the event makes this
    // frame the one that gets the release, even when the pointer has left it by then.
    void mousePressEvent(QMouseEvent* event) override {
        pressed_ = event->button() == Qt::LeftButton;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const bool click = pressed_ && event->button() == Qt::LeftButton &&
                           rect().contains(event->position().toPoint());
        pressed_ = false;
        event->accept();
        // Comes last, with the press state cleared and the event settled, because the action may
        // be any code, and an empty action is allowed.
        if (click && action_) action_();
    }

private:
    std::function<void()> action_;
    bool pressed_ = false;
};

// The cells of the month, seven to a row, 4 apart. The rows share the height
// the grid is given, down to a smallest row height; below it the page
// scrolls.
class MonthGridArea : public QWidget {
public:
    explicit MonthGridArea(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("calendarGrid"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    // Takes the cells in reading order, with a null pointer for each blank square. Only the
    // pointers are kept: the caller makes the cells children of this grid, which gives them its
    // coordinates and has them deleted with it.
    void setCells(std::vector<QWidget*> cells) {
        cells_ = std::move(cells);
        // This is the height below which the page starts to scroll. Five rows need 5 * (84 + 4) -
        // 4 = 436.
        setMinimumHeight(gridHeight(cells_.size(), kMinRowHeight));
        updateGeometry();
        place();
    }

    // For 35 cells the hint is 7 * 110 + 6 * 4 = 794 wide and 5 * 136 - 4 = 676 high.
    QSize sizeHint() const override {
        return {kColumns * 110 + (kColumns - 1) * kGap, gridHeight(cells_.size(), kRowHeight)};
    }
    // A width of 0 lets the grid narrow with the window; the page has no horizontal scroll bar to
    // make up for a wider minimum.
    QSize minimumSizeHint() const override { return {0, gridHeight(cells_.size(), kMinRowHeight)}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place();
    }

private:
    // Rounds up to whole weeks: 28 cells give 34 / 7 = 4 rows, 29 give 35 / 7 = 5.
    static int rows(size_t cells) { return int(cells + kColumns - 1) / kColumns; }
    // Counts a gap for each row and takes the last one off again. Without cells that would be -4,
    // hence the lower limit of 0.
    static int gridHeight(size_t cells, int rowHeight) {
        return std::max(0, rows(cells) * (rowHeight + kGap) - kGap);
    }

    // Gives each row an equal whole number of pixels and each column an exact fraction. At a
    // height of 700 with five rows, (700 - 16) / 5 gives 136 per row, and the 4 pixels left over
    // stay free at the bottom.
    void place() {
        // At least one row, so the division below has no zero divisor while the grid is empty.
        const int rowCount = std::max(1, rows(cells_.size()));
        const int rowHeight = std::max(kMinRowHeight, (height() - (rowCount - 1) * kGap) / rowCount);
        const double columnWidth = std::max(0.0, (width() - (kColumns - 1) * kGap) / double(kColumns));
        for (size_t i = 0; i < cells_.size(); ++i) {
            QWidget* cell = cells_[i];
            if (!cell) continue;
            const int column = int(i) % kColumns;
            const int row = int(i) / kColumns;
            // Both edges are rounded from the exact position, so rounding errors don't add up
            // across the row. At a width of 800 a column is 110.86 wide: the first cell spans 0 to
            // 111, the second 115 to 226, and the last ends at 800.
            const int left = int(std::lround(column * (columnWidth + kGap)));
            const int right = int(std::lround(column * (columnWidth + kGap) + columnWidth));
            cell->setGeometry(left, row * (rowHeight + kGap), right - left, rowHeight);
        }
    }

    std::vector<QWidget*> cells_;
};

}  // namespace

// ---- dialogs ----

CalendarDialogs::~CalendarDialogs() = default;

// Hands itself on, so a report opened from the day dialog goes through this same object's
// showReport().
void WidgetCalendarDialogs::showDay(ShellContext& ctx, const DateTime& day) {
    showCalendarDayDetail(ctx, day, *this);
}

void WidgetCalendarDialogs::showReport(ShellContext& ctx, const Report& report) {
    showReportDetail(ctx, report);
}

// Blocks until the dialog closes. Stepping through the years changes just the local `year`; a
// month button stores the first day of its month and closes the dialog. Any other way of closing
// leaves `chosen` empty, which the page takes as no change.
std::optional<DateTime> WidgetCalendarDialogs::pickMonth(ShellContext& ctx, const DateTime& month) {
    DialogFrame frame(ctx.window(), QStringLiteral("年月を選択"), QStringLiteral("monthPickerDialog"));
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
        // Lets Enter choose the month that has the focus.
        b->setAutoDefault(true);
        b->setMinimumWidth(72);
        // Three rows of four: May has index 4 and so begins the second row.
        months->addWidget(b, (m - 1) / 4, (m - 1) % 4);
        buttons.append(b);
        // `m` is copied because the loop moves on, while `year` is taken by reference, so a click
        // uses the year shown at that moment. The references to local variables hold because
        // exec() below doesn't return before the dialog is closed.
        QObject::connect(b, &QPushButton::clicked, &frame.dialog, [&, m] {
            chosen = DateTime::local(year, m, 1);
            frame.dialog.accept();
        });
    }
    frame.content->addLayout(months);
    // Brings the label and the twelve buttons in line with `year`. The calendar's own month is
    // marked in its own year alone: opened on May 2025, the dialog marks no month after a step to
    // 2026.
    auto showYear = [&] {
        yearLabel->setText(QStringLiteral("%1年").arg(year));
        for (int m = 1; m <= 12; ++m) {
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
    showYear();

    QPushButton* cancel = textButton(QStringLiteral("キャンセル"), &frame.dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    frame.buttons->addWidget(cancel);
    QObject::connect(cancel, &QPushButton::clicked, &frame.dialog, &QDialog::reject);
    // Enter straight after opening confirms the month the calendar shows already.
    buttons[month.month() - 1]->setFocus();
    frame.dialog.exec();
    return chosen;
}

// ---- day cell ----

CalendarDayCellContent calendarDayCellContent(const Data& data, const DateTime& date,
                                              const std::optional<QString>& employeeFilter,
                                              const DateTime& now) {
    using NumberColor = CalendarDayCellContent::NumberColor;
    // Works out all a cell paints without touching a widget. `now` is passed in and not read here,
    // so the cells of one page are judged by the same moment.
    CalendarDayCellContent c;
    const QDate d = localDate(date);
    const QDate today = localDate(now);
    c.date = date.localDay();
    c.dayNumber = d.day();
    c.today = d == today;

    const bool future = d > today;
    // Compared by calendar day, so the day of introduction itself is no longer before it. Without
    // a date of introduction no day is dimmed for this reason.
    const bool beforeIntroduction = data.introducedAt && d < localDate(*data.introducedAt);
    const std::optional<QString> national = JapaneseHolidayCalendar::name(d);
    const CompanyHoliday* company = companyHolidayOn(data.companyHolidays, date);
    const bool sunday = d.dayOfWeek() == Qt::Sunday;
    const bool saturday = d.dayOfWeek() == Qt::Saturday;
    const std::vector<const Report*> reports = reportsOnDay(data, date, employeeFilter);
    const SubmissionCounts counts = submissionCounts(data, date, employeeFilter, now);

    const bool dayOff = sunday || national || company;
    // Red wins over blue: a Saturday that is also a national or company holiday is shown red.
    c.numberColor = dayOff ? NumberColor::red : saturday ? NumberColor::blue : NumberColor::normal;
    // There is room for one name, so they rank: the national holiday, then the company's, then the
    // plain word for a Sunday. A company holiday that falls on a national one goes unnamed in the
    // cell.
    if (national) c.holidayLine = *national;
    else if (company) c.holidayLine = company->name;
    else if (sunday) c.holidayLine = QStringLiteral("休日");

    // Three of five people gives "提出 3/5人". With nobody in the target the line counts reports
    // instead, and a day without any still says "提出 0件". Days ahead and days before the
    // introduction get no line.
    if (!future && !beforeIntroduction) {
        c.submittedLine = counts.targetCount != 0
                              ? QStringLiteral("提出 %1/%2人").arg(counts.submittedCount).arg(counts.targetCount)
                              : QStringLiteral("提出 %1件").arg(reports.size());
    }
    // Hangs on the count alone and not on the date checks above.
    if (counts.missingCount > 0) c.missingLine = QStringLiteral("未提出 %1人").arg(counts.missingCount);
    c.dimmed = future || beforeIntroduction;
    // Today's cell has a fill of its own, which takes the place of the tint.
    c.tinted = dayOff && !c.today;
    return c;
}

// Content and action are kept by value, so painting needs neither the data set nor the page's
// local variables.
CalendarDayCell::CalendarDayCell(CalendarDayCellContent content, std::function<void()> onClick,
                                 QWidget* parent)
    : QWidget(parent), content_(std::move(content)), onClick_(std::move(onClick)) {
    setObjectName(QStringLiteral("calendarDay"));
    setCursor(Qt::PointingHandCursor);
    // Lets both Tab and a click give the cell the focus that keyPressEvent() depends on.
    setFocusPolicy(Qt::StrongFocus);
    // Has the cell repainted when the mouse enters or leaves it; without that the ring in
    // paintEvent() would lag behind the pointer.
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(kMinRowHeight);
}

// Fills the cell from both ends: `top` moves down past the number and the holiday name, `bottom`
// moves up past the counts, and the submitted count is dropped when the two would overlap.
void CalendarDayCell::paintEvent(QPaintEvent*) {
    using NumberColor = CalendarDayCellContent::NumberColor;
    const theme::Colors& colors = theme::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (content_.dimmed) p.setOpacity(kDimmedOpacity);

    // Frame and background.
    const qreal borderWidth = content_.today ? 2.0 : 1.0;
    // A pen is centred on its path, so the frame moves in by half the border width, 1 pixel for
    // today and 0.5 for other days. Otherwise the outer half would be cut off at the edge of the
    // widget.
    const QRectF frame = QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2,
                                                 -borderWidth / 2);
    const QColor fill = content_.today    ? colors.primaryContainer
                        : content_.tinted ? holidayTint()
                                          : colors.surface;
    p.setPen(QPen(content_.today ? colors.primary : colors.outlineVariant, borderWidth));
    p.setBrush(fill);
    p.drawRoundedRect(frame, 8, 8);
    // Keyboard focus and the mouse show as a ring inside the frame.
    if (hasFocus() || underMouse()) {
        // The ring keeps full opacity on dimmed cells too; restore() brings the dimming back for
        // the texts that follow. With the mouse alone the ring is fainter, which keeps the focused
        // cell apart from the one merely pointed at.
        p.save();
        p.setOpacity(1.0);
        QColor ring = colors.primary;
        if (!hasFocus()) ring.setAlphaF(0.45f);
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 6, 6);
        p.restore();
    }

    // Leaves 8 pixels at the sides but 6 above and below.
    const QRect inner = rect().adjusted(kCellPadding, kCellPadding - 2, -kCellPadding, -kCellPadding + 2);

    // Day number, with "今日" on today's cell.
    const CellFonts& fonts = cellFonts();
    const QColor numberColor = content_.numberColor == NumberColor::red    ? kRed
                               : content_.numberColor == NumberColor::blue ? kBlue
                                                                            : colors.onSurface;
    const QFontMetrics& numberMetrics = fonts.numberMetrics;
    const QString number = QString::number(content_.dayNumber);
    p.setFont(fonts.number);
    p.setPen(numberColor);
    // Just as wide as the digits, because the word for today is placed from the right edge of this
    // box.
    const QRect numberBox(inner.left(), inner.top(), numberMetrics.horizontalAdvance(number),
                          numberMetrics.height());
    p.drawText(numberBox, Qt::AlignLeft | Qt::AlignVCenter, number);
    if (content_.today) {
        p.setFont(fonts.today);
        p.setPen(colors.primary);
        p.drawText(QRect(numberBox.right() + 6, numberBox.top(), inner.width(), numberBox.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("今日"));
    }
    // QRect::bottom() is the last pixel row inside the box, so adding 2 leaves one row free.
    int top = numberBox.bottom() + 2;

    // Holiday name, one line.
    if (!content_.holidayLine.isEmpty()) {
        const QFontMetrics& metrics = fonts.holidayMetrics;
        p.setFont(fonts.holiday);
        p.setPen(kRed);
        p.drawText(QRect(inner.left(), top, inner.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(content_.holidayLine, Qt::ElideRight, inner.width()));
        top += metrics.height();
    }

    // Counts at the bottom.
    int bottom = inner.bottom();
    // Drawn before the submitted count, as it takes the lowest place and pushes the other line up.
    if (!content_.missingLine.isEmpty()) {
        const QFontMetrics& metrics = fonts.missingMetrics;
        p.setFont(fonts.missing);
        p.setPen(kOrange);
        // The + 1 is there because `bottom` itself belongs to the box: with a bottom of 123 and a
        // text height of 15 it covers the rows 109 to 123.
        const QRect box(inner.left(), bottom - metrics.height() + 1, inner.width(), metrics.height());
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(content_.missingLine, Qt::ElideRight, inner.width()));
        bottom = box.top() - 1;
    }
    if (!content_.submittedLine.isEmpty()) {
        const QFontMetrics& metrics = fonts.submittedMetrics;
        p.setFont(fonts.submitted);
        p.setPen(colors.onSurface);
        const QRect box(inner.left(), bottom - metrics.height() + 1, inner.width(), metrics.height());
        // In a low cell with a holiday name the submitted count is left out and not drawn over the
        // name.
        if (box.top() >= top)
            p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                       metrics.elidedText(content_.submittedLine, Qt::ElideRight, inner.width()));
    }
}

// The keys handled here don't reach the base class, which would pass them on to the parents; there
// the scroll area would take the arrows and move the page.
void CalendarDayCell::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (onClick_) onClick_();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Arrows move between the days of the grid.
        const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1
                         : event->key() == Qt::Key_Up ? -kColumns : kColumns;
        // Blank squares have no cell, so this list holds the days of the month without holes, and
        // seven places in it are one week.
        QList<CalendarDayCell*> days;
        if (parentWidget())
            days = parentWidget()->findChildren<CalendarDayCell*>(QString(), Qt::FindDirectChildrenOnly);
        // Sorting by date makes the index the day number minus one, whatever order the children
        // were made in. From the 10th, index 9, Down leads to index 16, the 17th.
        std::sort(days.begin(), days.end(), [](const CalendarDayCell* a, const CalendarDayCell* b) {
            return a->content().date < b->content().date;
        });
        const qsizetype at = days.indexOf(this) + step;
        // Past either end of the month the focus stays where it is and the page doesn't turn: Down
        // on the 28th of a month of 30 days does nothing.
        if (at >= 0 && at < days.size()) days[at]->setFocus(Qt::TabFocusReason);
        return;
    }
    default: QWidget::keyPressEvent(event);
    }
}

void CalendarDayCell::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void CalendarDayCell::mouseReleaseEvent(QMouseEvent* event) {
    // Press and release must both fall on this cell, so dragging off it before letting go cancels
    // the click.
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click && onClick_) onClick_();
}

WeekdayHeader::WeekdayHeader(const QString& text, std::optional<QColor> color, QWidget* parent)
    : QLabel(text, parent) {
    setObjectName(QStringLiteral("weekdayHeader"));
    setAlignment(Qt::AlignCenter);
    setFont(theme::font(15));
    // Captions without a colour keep the inherited palette.
    if (color) {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, *color);
        setPalette(p);
    }
}

// ---- screen ----

QWidget* buildCalendar(ShellContext& ctx, CalendarDialogs& dialogs) {
    // Makes a complete new page at each call. The page returned has no parent, so the caller takes
    // ownership. Its handlers hold `ctx` and `dialogs` by reference, and both must therefore
    // outlive it.
    const theme::Colors& colors = theme::colors();
    const Data& data = ctx.store().data;
    ShellState& state = ctx.state();

    // A filter naming an employee that no longer exists shows the whole company.
    if (state.calendarEmployeeFilter && !findEmployee(data, *state.calendarEmployeeFilter))
        state.calendarEmployeeFilter.reset();

    // Copied, so the handlers below step from the month this page shows and not from whatever the
    // state holds when they run.
    const DateTime month = state.calendarMonth;
    const int year = month.year();
    const int monthNumber = month.month();

    // The page scrolls when the window is too low for all weeks.
    auto* page = new QScrollArea;
    page->setObjectName(QStringLiteral("calendarScreen"));
    page->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the size of the window down to its own minimum height.
    page->setWidgetResizable(true);
    page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("calendarPage"));
    page->setWidget(root);
    // Both calls must come after setWidget(), which turns on background filling for the widget it
    // is given.
    page->viewport()->setAutoFillBackground(false);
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
    caption->setObjectName(QStringLiteral("monthCaption"));
    caption->setFont(theme::font(24, true));
    caption->setAlignment(Qt::AlignCenter);
    // The label covers the button, so clicks have to pass through it to open the picker.
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(4, 2, 4, 2);
    pickerLayout->addWidget(caption);
    // The button has no text of its own to take a size from. The 8 and 4 added are the layout
    // margins, 4 at each side and 2 above and below.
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

    // Expects the first day of a month. The rebuild comes last, after the state it reads has been
    // written. The lambda holds just `ctx`, so the handlers can keep copies of it after this
    // function has returned.
    auto goTo = [&ctx](DateTime first) {
        ctx.state().calendarMonth = first;
        ctx.rebuild();
    };
    // In January this passes month 0, and the handler after it passes 13 in December; both depend
    // on DateTime::local carrying such months into the neighbouring year.
    QObject::connect(previous, &QPushButton::clicked, root, [goTo, year, monthNumber] {
        goTo(DateTime::local(year, monthNumber - 1, 1));
    });
    QObject::connect(next, &QPushButton::clicked, root, [goTo, year, monthNumber] {
        goTo(DateTime::local(year, monthNumber + 1, 1));
    });
    // pickMonth() waits until its dialog is closed; an empty result leaves the page as it is.
    // Whatever day comes back is replaced by the first.
    QObject::connect(picker, &QPushButton::clicked, root, [&ctx, &dialogs, goTo, month] {
        if (const std::optional<DateTime> chosen = dialogs.pickMonth(ctx, month))
            goTo(DateTime::local(chosen->year(), chosen->month(), 1));
    });
    QObject::connect(current, &QPushButton::clicked, root, [goTo] {
        // Read at the click and not when the page was made, so a page left open past the end of a
        // month still leads to the right one.
        const DateTime now = clock::now();
        goTo(DateTime::local(now.year(), now.month(), 1));
    });

    // Filter.
    auto* filterRow = new QHBoxLayout;
    filterRow->setSpacing(8);
    filterRow->addWidget(textLabel(QStringLiteral("表示："), 14, root));
    auto* filter = new QComboBox(root);
    filter->setObjectName(QStringLiteral("employeeFilter"));
    filter->setMinimumHeight(36);
    filter->setMinimumWidth(220);
    // The entry for the whole company carries an invalid QVariant, by which the handler below
    // tells it from an employee.
    filter->addItem(QStringLiteral("全体"), QVariant());
    int selected = 0;
    // Lists employees of every status, with the status in brackets, so the reports of somebody no
    // longer active can still be looked up.
    for (const Employee& e : data.employees) {
        filter->addItem(e.name + QStringLiteral("（") + label(e.status) + QStringLiteral("）"), e.id);
        if (state.calendarEmployeeFilter && e.id == *state.calendarEmployeeFilter && selected == 0)
            selected = filter->count() - 1;
    }
    // Must come before the connection below: selecting an entry would otherwise ask for a rebuild
    // in the middle of building, and the next page would do the same.
    filter->setCurrentIndex(selected);
    QObject::connect(filter, &QComboBox::currentIndexChanged, root, [&ctx, filter](int index) {
        const QVariant id = filter->itemData(index);
        if (id.isValid()) ctx.state().calendarEmployeeFilter = id.toString();
        else ctx.state().calendarEmployeeFilter.reset();
        ctx.rebuild();
    });
    filterRow->addWidget(filter);
    filterRow->addStretch(1);
    layout->addLayout(filterRow);

    // Weekday captions.
    auto* weekdays = new QHBoxLayout;
    weekdays->setSpacing(kGap);
    const QString names[kColumns] = {QStringLiteral("日"), QStringLiteral("月"), QStringLiteral("火"),
                                     QStringLiteral("水"), QStringLiteral("木"), QStringLiteral("金"),
                                     QStringLiteral("土")};
    // The equal stretch gives the captions the widths of the columns, with Sunday first.
    for (int i = 0; i < kColumns; ++i) {
        std::optional<QColor> color;
        if (i == 0) color = kRed;
        if (i == kColumns - 1) color = kBlue;
        weekdays->addWidget(new WeekdayHeader(names[i], color, root), 1);
    }
    layout->addLayout(weekdays);

    // The grid of days.
    auto* grid = new MonthGridArea(root);
    // One moment for the whole grid, so midnight can't fall between two cells.
    const DateTime now = clock::now();
    std::vector<QWidget*> cells;
    for (const std::optional<DateTime>& date : monthGrid(year, monthNumber)) {
        if (!date) {
            // A blank square still needs its place in the list, since the index decides row and
            // column.
            cells.push_back(nullptr);
            continue;
        }
        const DateTime d = *date;
        // The timer is tied to the window and not to the cell, so a rebuild that deletes the cell
        // first doesn't cancel the dialog. The guarded pointer covers a window that is already
        // gone.
        QPointer<QWidget> window(ctx.window());
        auto open = [&ctx, &dialogs, d, window] {
            // From the event loop, so the screen may be rebuilt while the dialog is open.
            if (!window) return;
            QTimer::singleShot(0, window, [&ctx, &dialogs, d] { dialogs.showDay(ctx, d); });
        };
        cells.push_back(new CalendarDayCell(
            calendarDayCellContent(data, d, state.calendarEmployeeFilter, now), open, grid));
    }
    grid->setCells(std::move(cells));
    // The grid gets all the height the rows above leave over and shares it out among its weeks.
    layout->addWidget(grid, 1);
    return page;
}

// ---- day dialog ----

QString calendarDayTitle(const DateTime& day) {
    // In the order of QDate::dayOfWeek(), where Monday is 1 and Sunday 7, unlike the captions of
    // the grid. 29 April 2025 is a Tuesday: dayOfWeek() is 2, so index 1 gives "火".
    static const QString letters[7] = {QStringLiteral("月"), QStringLiteral("火"), QStringLiteral("水"),
                                       QStringLiteral("木"), QStringLiteral("金"), QStringLiteral("土"),
                                       QStringLiteral("日")};
    const QDate d = localDate(day);
    // An invalid date has 0 as its day of the week, which would make the index below -1.
    if (!d.isValid()) return {};
    return QStringLiteral("%1年%2月%3日（%4）")
        .arg(d.year())
        .arg(d.month())
        .arg(d.day())
        .arg(letters[d.dayOfWeek() - 1]);
}

// Makes the lasting parts once, the scroll area and the buttons; refresh() replaces just the
// content inside and updates the holiday button. The day is cut to its local date, so any time of
// day may be passed in.
CalendarDayPanel::CalendarDayPanel(ShellContext& ctx, const DateTime& day, CalendarDialogs& dialogs,
                                   QWidget* parent)
    : QWidget(parent), ctx_(ctx), day_(day.localDay()), dialogs_(dialogs) {
    setObjectName(QStringLiteral("calendarDayPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("calendarDayContent"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A fixed size keeps the dialog steady while a save makes the content longer or shorter; what
    // doesn't fit scrolls.
    scroll->setFixedSize(680, 520);
    auto* holder = new QWidget;
    contentLayout_ = new QVBoxLayout(holder);
    contentLayout_->setContentsMargins(0, 0, 12, 0);
    contentLayout_->setSpacing(0);
    scroll->setWidget(holder);
    layout->addWidget(scroll);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    // Has no text yet, because refresh() chooses it from the state of the day.
    holidayButton_ = textButton(QString(), this);
    holidayButton_->setObjectName(QStringLiteral("companyHolidayButton"));
    connect(holidayButton_, &QPushButton::clicked, this, &CalendarDayPanel::toggleHoliday);
    actions->addWidget(holidayButton_);
    QPushButton* close = textButton(QStringLiteral("閉じる"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    // Closes whatever dialog the panel sits in; in a window that isn't a dialog the button does
    // nothing.
    connect(close, &QPushButton::clicked, this, [this] {
        if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->accept();
    });
    actions->addWidget(close);
    layout->addLayout(actions);

    // Needs the content layout and the holiday button, so both must exist by now.
    refresh();
    // Every saved change (this dialog's own, or one made from a report opened
    // here) shows at once.
    storeListener_ = ctx_.store().addListener([this] { refresh(); });
}

// The listener holds `this`, so it has to go before the panel does. The store must outlive the
// panel for the same reason.
CalendarDayPanel::~CalendarDayPanel() { ctx_.store().removeListener(storeListener_); }

// Gathers the names and totals of the day, swaps the old content for a new widget and then sets
// the holiday button. The report pointers serve within this call alone; what a row needs later is
// kept as an id.
void CalendarDayPanel::refresh() {
    const theme::Colors& colors = theme::colors();
    const Data& data = ctx_.store().data;
    const DateTime now = clock::now();

    const std::vector<const Report*> reports = reportsOnDay(data, day_);
    // People are matched by id and not by name. A report without an employee id still counts for
    // the sites, the labour total and the list below, but marks nobody as submitted.
    QSet<QString> reportedIds;
    for (const Report* r : reports)
        if (r->employeeId) reportedIds.insert(*r->employeeId);
    // When no submission is due nobody is listed as missing, while those who reported anyway still
    // show as submitted.
    const bool due = isSubmissionRequired(data.companyHolidays, day_, data.introducedAt, now);
    QStringList submitted;
    QStringList missing;
    for (const Employee& e : data.employees) {
        // Both name lists hold active employees alone, so the number submitted can be lower than
        // the number of reports shown.
        if (e.status != EmployeeStatus::active) continue;
        if (reportedIds.contains(e.id)) submitted.append(e.name);
        else if (due) missing.append(e.name);
    }
    std::vector<LaborEntry> entries;
    QStringList sites;
    for (const Report* r : reports) {
        for (const Work& w : r->works) {
            entries.push_back({r, &w});
            // Sites are told apart by name and listed in the order they first occur, so three
            // works at one site count as one active site.
            const QString name = siteName(data, w);
            if (!sites.contains(name)) sites.append(name);
        }
    }
    const LaborSummary labor = summarizeLabor(data, entries);
    const std::optional<QString> national = JapaneseHolidayCalendar::name(day_);
    const CompanyHoliday* company = companyHolidayOn(data.companyHolidays, day_);

    // deleteLater() keeps the old widgets alive until the event loop runs again, so a refresh set
    // off from one of them doesn't destroy it in mid-call. Hiding them at once stops old and new
    // from showing together. The first call has nothing to replace.
    if (content_) {
        contentLayout_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(contentLayout_->parentWidget());
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    if (national) {
        QLabel* line = textLabel(QStringLiteral("日本の祝日：") + *national, 15, content_,
                                 QStringLiteral("nationalHoliday"));
        line->setStyleSheet(colorRule(kRed));
        column->addWidget(line);
    }
    if (company) {
        QLabel* line = textLabel(QStringLiteral("会社休日：") + company->name, 15, content_,
                                 QStringLiteral("companyHoliday"));
        line->setStyleSheet(colorRule(kRed));
        column->addWidget(line);
    }

    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    const QString chipTexts[] = {
        QStringLiteral("提出済み %1人").arg(submitted.size()),
        QStringLiteral("未提出 %1人").arg(missing.size()),
        QStringLiteral("稼働現場 %1件").arg(sites.size()),
        QStringLiteral("総人工 ") + formatManDays(labor.totalLabor(), 2),
    };
    for (const QString& text : chipTexts) {
        QLabel* chip = textLabel(text, 13, content_, QStringLiteral("chip"));
        chip->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3;"
                                           " border-radius: 8px; padding: 6px 12px; }")
                                .arg(colors.background.name(), colors.onSurface.name(),
                                     colors.outlineVariant.name()));
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);

    column->addWidget(divider(content_));
    // Puts "なし" after the caption when a list is empty, so the line doesn't look unfinished.
    auto listLine = [&](const QString& caption, const QStringList& names, const QString& objectName) {
        QLabel* line = textLabel(caption + (names.isEmpty() ? QStringLiteral("なし") : names.join(QStringLiteral("、"))),
                                 14, content_, objectName);
        line->setWordWrap(true);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(line);
    };
    listLine(QStringLiteral("提出済み社員："), submitted, QStringLiteral("submittedEmployees"));
    listLine(QStringLiteral("未提出社員："), missing, QStringLiteral("missingEmployees"));
    listLine(QStringLiteral("稼働現場："), sites, QStringLiteral("daySites"));

    column->addWidget(divider(content_));
    auto* heading = new QLabel(QStringLiteral("日報一覧"), content_);
    heading->setFont(theme::font(18, true));
    column->addWidget(heading);

    if (reports.empty()) {
        column->addWidget(textLabel(QStringLiteral("日報はありません"), 14, content_,
                                    QStringLiteral("noReports")));
    }
    for (const Report* r : reports) {
        // The row keeps the id and not the pointer, since the data may have changed by the time of
        // the click.
        const QString id = r->id;
        auto* row = new ClickableFrame(
            [this, id] {
                // The detail opens from the event loop, so this row may be
                // rebuilt while it is open.
                QTimer::singleShot(0, this, [this, id] {
                    // Looked up anew, so a report removed meanwhile opens nothing. The timer is
                    // tied to the panel and doesn't fire once the panel is gone.
                    if (const Report* report = findReport(ctx_.store().data, id))
                        dialogs_.showReport(ctx_, *report);
                });
            },
            content_);
        row->setObjectName(QStringLiteral("reportRow"));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(8, 8, 8, 8);
        rowLayout->setSpacing(14);
        auto* icon = new QLabel(row);
        icon->setPixmap(icons::pixmap(icons::Glyph::document, colors.onSurfaceVariant, 24,
                                      devicePixelRatioF()));
        rowLayout->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QStringList workSites;
        // Names a site once per work, so unlike in the day's list of sites a name can come up
        // twice.
        for (const Work& w : r->works) workSites.append(siteName(data, w));
        texts->addWidget(textLabel(r->worker.isEmpty() ? QStringLiteral("氏名未設定") : r->worker, 15, row,
                                   QStringLiteral("reportTitle")));
        QLabel* subtitle = textLabel(workSites.join(QStringLiteral("、")), 13, row,
                                     QStringLiteral("reportSubtitle"));
        subtitle->setStyleSheet(colorRule(colors.onSurfaceVariant));
        texts->addWidget(subtitle);
        rowLayout->addLayout(texts, 1);
        auto* arrow = new QLabel(row);
        arrow->setPixmap(icons::icon(icons::Glyph::chevronRight, colors.onSurfaceVariant, 20).pixmap(20, 20));
        rowLayout->addWidget(arrow);
        column->addWidget(row);
    }
    // Takes up the spare height, so a short day stays at the top of the scroll area.
    column->addStretch(1);
    contentLayout_->addWidget(content_);
    // Shown in the same step in which the old content was hidden, as later refreshes happen while
    // the dialog is on screen.
    content_->show();

    // The text names what a click will do, not the present state. On a national holiday the switch
    // is disabled, matching the check in toggleHoliday().
    holidayButton_->setText(company ? QStringLiteral("会社休日を解除") : QStringLiteral("会社休日にする"));
    holidayButton_->setEnabled(!national);
}

// Leaves the display alone: the store listener set up in the constructor calls refresh() after the
// save.
void CalendarDayPanel::toggleHoliday() {
    // A national holiday is a day off already; it never becomes a company holiday.
    if (JapaneseHolidayCalendar::name(day_)) return;
    // On failure the change and its log entry stay in memory; the data file is as it was.
    runGuarded(ctx_, [this] { toggleCompanyHoliday(ctx_.store(), day_); },
               QStringLiteral("会社休日を保存できませんでした: "));
}

void showCalendarDayDetail(ShellContext& ctx, const DateTime& day, CalendarDialogs& dialogs) {
    // Clicks queued before the first dialog appeared open nothing more.
    static bool open = false;
    if (open) return;
    open = true;
    // Clears the flag however the function is left, by a return or an exception; if it stayed set,
    // no further day could be opened.
    struct Reset {
        ~Reset() { open = false; }
    } reset;

    const QString title = calendarDayTitle(day);
    // The dialog belongs to the window and can be deleted along with it while exec() is running.
    // The QPointer is null after that, and deleting null does nothing.
    QPointer<QDialog> dialog = new QDialog(ctx.window());
    dialog->setObjectName(QStringLiteral("calendarDayDialog"));
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(16);
    auto* heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setFont(theme::font(20, true));
    layout->addWidget(heading);
    layout->addWidget(new CalendarDayPanel(ctx, day, dialogs, dialog));
    // Runs an event loop of its own, so timers, report dialogs opened from the panel and rebuilds
    // of the page behind go on while this call waits.
    dialog->exec();
    delete dialog.data();  // already gone when the window closed meanwhile
}

// Sets up the dialogs and the builder of the page. The builder asks for the dialogs at each build
// and doesn't hold on to the object registered here.
void installCalendarScreen(Shell& shell) {
    shell.registry().install<CalendarDialogs>(std::make_unique<WidgetCalendarDialogs>());
    shell.setPage(Page::calendar, [](ShellContext& ctx) { return buildCalendar(ctx, ctx.dialogs<CalendarDialogs>()); });
}

}  // namespace saku
