#pragma once

// The destination "カレンダー": one month of days with holidays and daily
// report submissions. A day opens the day dialog (day_dialog.h).

#include "core/datetime.h"
#include "core/models.h"

#include <QWidget>
#include <optional>

namespace saku {

class Shell;
class ShellContext;

// The dialogs the calendar opens. The screen talks to this interface, so
// tests can follow what it opens without modal windows.
class CalendarDialogs {
public:
    virtual ~CalendarDialogs();
    // The day dialog of `day`; returns when it is closed.
    virtual void showDay(ShellContext& ctx, const DateTime& day) = 0;
    // The report detail, opened from a row of the day dialog.
    virtual void showReport(ShellContext& ctx, const Report& report) = 0;
    // The month picker, opened from the month title: the first day of the
    // chosen month, or nullopt when it is closed without a choice.
    virtual std::optional<DateTime> pickMonth(ShellContext& ctx, const DateTime& month) = 0;
};

// The real dialogs.
class WidgetCalendarDialogs : public CalendarDialogs {
public:
    void showDay(ShellContext& ctx, const DateTime& day) override;
    void showReport(ShellContext& ctx, const Report& report) override;
    std::optional<DateTime> pickMonth(ShellContext& ctx, const DateTime& month) override;
};

// The calendar screen of the month and filter in the window state.
QWidget* buildCalendar(ShellContext& ctx, CalendarDialogs& dialogs);

// Registers the screen as the calendar destination and the real calendar
// dialogs with the window.
void installCalendarScreen(Shell& shell);

}  // namespace saku
