/*
 * Turns the data set into the content of one day cell, without touching any widget. The holiday
 * and report lookups come first, then the number colour, the text lines and the background flags
 * are derived from them. The current time is passed in, so the result does not depend on a clock
 * read here.
 */
#include "screens/calendar/day_cell_content.h"

#include "core/calendar_logic.h"
#include "core/format.h"

#include <vector>

namespace saku {

CalendarDayCellContent calendarDayCellContent(const Data& data, const DateTime& date,
                                              const std::optional<QString>& employeeFilter, const DateTime& now) {
    using NumberColor = CalendarDayCellContent::NumberColor;
    CalendarDayCellContent c;
    const QDate d = localDate(date);
    const QDate today = localDate(now);
    c.date = date.localDay();
    c.dayNumber = d.day();
    c.today = d == today;

    const bool future = d > today;
    // Strictly before: the introduction day itself counts as a normal day, and without an
    // introduction date no day is early.
    const bool beforeIntroduction = data.introducedAt && d < localDate(*data.introducedAt);
    const std::optional<QString> national = JapaneseHolidayCalendar::name(d);
    const CompanyHoliday* company = companyHolidayOn(data.companyHolidays, date);
    const bool sunday = d.dayOfWeek() == Qt::Sunday;
    const bool saturday = d.dayOfWeek() == Qt::Saturday;
    const std::vector<const Report*> reports = reportsOnDay(data, date, employeeFilter);
    const SubmissionCounts counts = submissionCounts(data, date, employeeFilter, now);

    // Red wins over blue, so a Saturday that is also a holiday is red.
    const bool dayOff = sunday || national || company;
    c.numberColor = dayOff ? NumberColor::red : saturday ? NumberColor::blue : NumberColor::normal;
    if (national)
        c.holidayLine = *national;
    else if (company)
        c.holidayLine = company->name;
    else if (sunday)
        c.holidayLine = QStringLiteral("休日");

    if (!future && !beforeIntroduction) {
        // Two of three due gives "提出 2/3人"; with nobody due, one report gives "提出 1件" rather than
        // a fraction over zero.
        c.submittedLine = counts.targetCount != 0
                              ? QStringLiteral("提出 %1/%2人").arg(counts.submittedCount).arg(counts.targetCount)
                              : QStringLiteral("提出 %1件").arg(reports.size());
    } else if (beforeIntroduction && !reports.empty()) {
        // Reports of days before the install day were imported later: they
        // are counted, but nobody was due to submit then.
        c.submittedLine = QStringLiteral("提出 %1件").arg(reports.size());
    }
    if (counts.missingCount > 0) c.missingLine = QStringLiteral("未提出 %1人").arg(counts.missingCount);
    // An early day that has imported reports stays at full strength.
    c.dimmed = future || (beforeIntroduction && reports.empty());
    c.tinted = dayOff && !c.today;
    return c;
}

}  // namespace saku
