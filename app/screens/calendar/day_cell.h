#pragma once

// The painted day cell of the month grid and the weekday captions above it.

#include "screens/calendar/day_cell_content.h"

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace saku {

// One day of the month grid; a click asks for the day dialog.
class CalendarDayCell : public QWidget {
    Q_OBJECT
public:
    CalendarDayCell(CalendarDayCellContent content, std::function<void()> onClick,
                    QWidget* parent = nullptr);
    const CalendarDayCellContent& content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CalendarDayCellContent content_;
    std::function<void()> onClick_;
    bool pressed_ = false;
};

// One weekday caption: a text and an optional colour, centred, font size 15.
class WeekdayHeader : public QLabel {
    Q_OBJECT
public:
    explicit WeekdayHeader(const QString& text, std::optional<QColor> color = {},
                           QWidget* parent = nullptr);
};

}  // namespace saku
