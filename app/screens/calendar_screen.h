#pragma once

// The destination "カレンダー": one month of days with holidays and daily
// report submissions, and the day dialog with the company holiday switch.

#include "datetime.h"
#include "models.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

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

// What one day cell shows.
struct CalendarDayCellContent {
    enum class NumberColor { normal, red, blue };

    DateTime date;                  // local midnight
    int dayNumber = 0;
    NumberColor numberColor = NumberColor::normal;
    bool today = false;             // "今日" after the number, today's frame
    QString holidayLine;            // red line under the number; empty for none
    QString submittedLine;          // "提出 2/3人" or "提出 1件"; empty for none
    QString missingLine;            // "未提出 1人" in orange; empty for none
    bool dimmed = false;            // future, or before the data set was introduced
    bool tinted = false;            // faint red background of a day off (not today)
};

// The content of the cell of `date` under an employee filter, at `now`.
CalendarDayCellContent calendarDayCellContent(const Data& data, const DateTime& date,
                                              const std::optional<QString>& employeeFilter,
                                              const DateTime& now);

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

// The calendar screen of the month and filter in the window state.
QWidget* buildCalendar(ShellContext& ctx, CalendarDialogs& dialogs);

// The title of the day dialog: "2025年4月29日（火）".
QString calendarDayTitle(const DateTime& day);

// The scrolling content of the day dialog; it follows every save while it
// exists. `close` closes the dialog around it.
class CalendarDayPanel : public QWidget {
    Q_OBJECT
public:
    CalendarDayPanel(ShellContext& ctx, const DateTime& day, CalendarDialogs& dialogs,
                     QWidget* parent = nullptr);
    ~CalendarDayPanel() override;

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
    int storeListener_ = 0;
};

// Opens the modal day dialog and returns when it is closed.
void showCalendarDayDetail(ShellContext& ctx, const DateTime& day, CalendarDialogs& dialogs);

// Registers the screen as the calendar destination and the real calendar
// dialogs with the window.
void installCalendarScreen(Shell& shell);

}  // namespace saku
