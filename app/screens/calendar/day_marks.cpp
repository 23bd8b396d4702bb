/*
 * Paints Saturdays and Sundays through weekday formats and other days off through date formats,
 * which are worked out again at every page turn from the holiday list the handler keeps, so a
 * picker doesn't see company holidays changed after the call.
 */
#include "screens/calendar/day_marks.h"

#include "core/calendar_logic.h"
#include "screens/calendar/calendar_style.h"

#include <QCalendarWidget>
#include <QDate>
#include <QTextCharFormat>

namespace saku::calendar {

namespace {

QTextCharFormat coloured(const QColor& color) {
    QTextCharFormat format;
    format.setForeground(color);
    return format;
}

}  // namespace

void markDaysOff(QCalendarWidget* calendar, std::vector<CompanyHoliday> companyHolidays) {
    calendar->setWeekdayTextFormat(Qt::Saturday, coloured(kBlue));
    calendar->setWeekdayTextFormat(Qt::Sunday, coloured(kRed));
    const auto mark = [calendar, holidays = std::move(companyHolidays)](int year, int month) {
        calendar->setDateTextFormat(QDate(), QTextCharFormat());  // forgets the last page's
        const QDate shown(year, month, 1);
        if (!shown.isValid()) return;
        // The page shows some days of the months before and after.
        const QDate last = shown.addMonths(2).addDays(-1);
        // For a page showing May 2025 the loop runs from 1 April to 30 June. A date format wins
        // over a weekday format, so a Saturday holiday turns from blue to red.
        for (QDate d = shown.addMonths(-1); d.isValid() && d <= last; d = d.addDays(1)) {
            if (d.dayOfWeek() == Qt::Sunday) continue;  // red already
            if (isCalendarHoliday(holidays, DateTime::local(d.year(), d.month(), d.day())))
                calendar->setDateTextFormat(d, coloured(kRed));
        }
    };
    mark(calendar->yearShown(), calendar->monthShown());
    QObject::connect(calendar, &QCalendarWidget::currentPageChanged, calendar, mark);
}

}  // namespace saku::calendar
