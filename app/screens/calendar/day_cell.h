#pragma once

// The painted day cell of the month grid and the weekday captions above it.

#include "screens/calendar/day_cell_content.h"
#include "screens/widgets/clickable_frame.h"

#include <QColor>
#include <QFontMetrics>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace saku {

// One day of the month grid; a click, Enter or Space asks for the day
// dialog, and the arrows move the focus to the neighbouring days.
class CalendarDayCell : public ClickableFrame {
    Q_OBJECT
public:
    CalendarDayCell(CalendarDayCellContent content, std::function<void()> onClick, QWidget* parent = nullptr);
    const CalendarDayCellContent& content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CalendarDayCellContent content_;
};

// A count line of a cell as it fits `width`: whole ("提出 2/3人"), else
// without its label ("2/3人", and "未提出 1人" as "未1人"), else that
// shortened with an ellipsis.
QString fittedCountLine(const QString& line, const QFontMetrics& metrics, int width);

// One weekday caption: a text and an optional colour, centred, font size 15.
class WeekdayHeader : public QLabel {
    Q_OBJECT
public:
    explicit WeekdayHeader(const QString& text, std::optional<QColor> color = {}, QWidget* parent = nullptr);
};

}  // namespace saku
