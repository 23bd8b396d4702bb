/*
 * Paints one day of the month grid and moves the keyboard focus between days. The cell keeps a
 * finished CalendarDayCellContent and decides nothing about holidays or reports itself; paintEvent
 * turns those flags and lines into colours and text. It fills the cell from both ends, the number
 * and holiday name downwards and the counts upwards, and leaves out the submitted count when the
 * two would meet. Clicks arrive through ClickableFrame::activated, while the arrow keys look up
 * sibling cells through the parent, so the cells of one grid must be direct children of the same
 * widget.
 */
#include "screens/calendar/day_cell.h"

#include "screens/calendar/calendar_style.h"
#include "screens/widgets/theme.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

namespace saku {

using namespace calendar;

namespace {

// Applied in full at the sides and two pixels less above and below, so a cell 84 pixels high
// leaves 72 for its content.
constexpr int kCellPadding = 8;
constexpr qreal kDimmedOpacity = 0.55;

QColor holidayTint() {
    QColor c(0xF4, 0x43, 0x36);
    c.setAlphaF(0.045f);
    return c;
}

// The fonts of a day cell, made once: every cell of every rebuild paints with them.
struct CellFonts {
    QFont number = theme::font(17, true);
    QFont today = theme::font(11, true);
    QFont holiday = theme::font(11);
    QFont submitted = theme::font(12);
    QFont missing = theme::font(11, true);
    // Members are initialised in declaration order, so the metrics must stay below the fonts they
    // measure.
    QFontMetrics numberMetrics{number};
    QFontMetrics holidayMetrics{holiday};
    QFontMetrics submittedMetrics{submitted};
    QFontMetrics missingMetrics{missing};
};

// The fonts are built on the first call, not at program start, because they need a running
// QGuiApplication.
const CellFonts& cellFonts() {
    static const CellFonts fonts;
    return fonts;
}

}  // namespace

CalendarDayCell::CalendarDayCell(CalendarDayCellContent content, std::function<void()> onClick, QWidget* parent)
    : ClickableFrame(parent), content_(std::move(content)) {
    setObjectName(QStringLiteral("calendarDay"));
    // Makes Qt repaint the cell when the mouse enters or leaves; the ring in paintEvent depends on
    // it.
    setAttribute(Qt::WA_Hover);
    if (onClick) connect(this, &ClickableFrame::activated, this, std::move(onClick));
    setMinimumHeight(kMinRowHeight);
}

// The cut lengths include the space after the label: "未提出 1人" loses four characters and gets "未"
// back, "提出 2/3人" loses three. The "未" stays so that a shortened missing count cannot be read as a
// submitted one.
QString fittedCountLine(const QString& line, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(line) <= width) return line;
    QString brief = line;
    if (brief.startsWith(QStringLiteral("未提出 ")))
        brief = QStringLiteral("未") + brief.mid(4);
    else if (brief.startsWith(QStringLiteral("提出 ")))
        brief = brief.mid(3);
    if (metrics.horizontalAdvance(brief) <= width) return brief;
    return metrics.elidedText(brief, Qt::ElideRight, width);
}

void CalendarDayCell::paintEvent(QPaintEvent*) {
    using NumberColor = CalendarDayCellContent::NumberColor;
    const theme::Colors& colors = theme::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (content_.dimmed) p.setOpacity(kDimmedOpacity);

    // Frame and background.
    const qreal borderWidth = content_.today ? 2.0 : 1.0;
    // A pen is centred on its path, so the frame moves in by half the border width (1 pixel for
    // today, 0.5 otherwise) to keep the whole stroke inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
    const QColor fill = content_.today ? colors.primaryContainer : content_.tinted ? holidayTint() : colors.surface;
    p.setPen(QPen(content_.today ? colors.primary : colors.outlineVariant, borderWidth));
    p.setBrush(fill);
    p.drawRoundedRect(frame, 8, 8);
    // Keyboard focus and the mouse show as a ring inside the frame.
    if (hasFocus() || underMouse()) {
        // The ring is drawn at full opacity even on a dimmed cell; restore() brings the dimming
        // back for the text that follows.
        p.save();
        p.setOpacity(1.0);
        QColor ring = colors.primary;
        if (!hasFocus()) ring.setAlphaF(0.45f);
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 6, 6);
        p.restore();
    }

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
    const QRect numberBox(inner.left(), inner.top(), numberMetrics.horizontalAdvance(number), numberMetrics.height());
    p.drawText(numberBox, Qt::AlignLeft | Qt::AlignVCenter, number);
    if (content_.today) {
        p.setFont(fonts.today);
        p.setPen(colors.primary);
        p.drawText(QRect(numberBox.right() + 6, numberBox.top(), inner.width(), numberBox.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("今日"));
    }
    // From here on, top is the first free row under what has been drawn; the holiday name pushes
    // it further down.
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
    if (!content_.missingLine.isEmpty()) {
        const QFontMetrics& metrics = fonts.missingMetrics;
        p.setFont(fonts.missing);
        p.setPen(kOrange);
        // QRect::bottom() is the last row inside the box, hence the + 1: with bottom 77 and a line
        // height of 16 the box covers rows 62 to 77, and the next line up ends at 61.
        const QRect box(inner.left(), bottom - metrics.height() + 1, inner.width(), metrics.height());
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                   fittedCountLine(content_.missingLine, metrics, inner.width()));
        bottom = box.top() - 1;
    }
    if (!content_.submittedLine.isEmpty()) {
        const QFontMetrics& metrics = fonts.submittedMetrics;
        p.setFont(fonts.submitted);
        p.setPen(colors.onSurface);
        const QRect box(inner.left(), bottom - metrics.height() + 1, inner.width(), metrics.height());
        // The missing count has already taken its place without such a check, so in a low cell the
        // submitted count is the one to go.
        if (box.top() >= top)
            p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                       fittedCountLine(content_.submittedLine, metrics, inner.width()));
    }
}

void CalendarDayCell::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Arrows move between the days of the grid.
        const int step = event->key() == Qt::Key_Left    ? -1
                         : event->key() == Qt::Key_Right ? 1
                         : event->key() == Qt::Key_Up    ? -kColumns
                                                         : kColumns;
        QList<CalendarDayCell*> days;
        if (parentWidget())
            days = parentWidget()->findChildren<CalendarDayCell*>(QString(), Qt::FindDirectChildrenOnly);
        // Children come in the order of the parent's child list; sorting by date makes one index
        // step one day.
        std::sort(days.begin(), days.end(), [](const CalendarDayCell* a, const CalendarDayCell* b) {
            return a->content().date < b->content().date;
        });
        // Down from index 3 goes to 10, Left from index 0 gives -1 and leaves the focus alone.
        // Without a parent the list is empty and the range check fails for every step.
        const qsizetype at = days.indexOf(this) + step;
        if (at >= 0 && at < days.size()) days[at]->setFocus(Qt::TabFocusReason);
        return;
    }
    default: ClickableFrame::keyPressEvent(event);
    }
}

WeekdayHeader::WeekdayHeader(const QString& text, std::optional<QColor> color, QWidget* parent) : QLabel(text, parent) {
    setObjectName(QStringLiteral("weekdayHeader"));
    setAlignment(Qt::AlignCenter);
    setFont(theme::font(15));
    // Without a colour the label keeps the palette's own text colour.
    if (color) {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, *color);
        setPalette(p);
    }
}

}  // namespace saku
