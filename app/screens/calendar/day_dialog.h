#pragma once

// The day dialog of the calendar: who submitted, the sites and the reports of
// one day, and the company holiday switch.

#include "core/datetime.h"

#include <QString>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace saku {

class CalendarDialogs;
class ShellContext;

// The title of the day dialog: "2025年4月29日（火）".
QString calendarDayTitle(const DateTime& day);

// The scrolling content of the day dialog; it follows every save while it
// exists. `close` closes the dialog around it.
class CalendarDayPanel : public QWidget {
    Q_OBJECT
public:
    CalendarDayPanel(ShellContext& ctx, const DateTime& day, CalendarDialogs& dialogs, QWidget* parent = nullptr);

    const DateTime& day() const { return day_; }
    // The company holiday button ("会社休日にする" / "会社休日を解除").
    QPushButton* holidayButton() const { return holidayButton_; }
    // Builds the content again from the data set.
    void refresh();

private:
    void toggleHoliday();

    ShellContext& ctx_;
    DateTime day_;
    CalendarDialogs& dialogs_;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QPushButton* holidayButton_ = nullptr;
};

// Opens the modal day dialog and returns when it is closed.
void showCalendarDayDetail(ShellContext& ctx, const DateTime& day, CalendarDialogs& dialogs);

}  // namespace saku
