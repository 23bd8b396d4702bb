#pragma once

// Japanese national holidays and the submission calendar: the month grid,
// days off, the days on which a daily report is due, and who submitted.
// Functions over the data set; only toggleCompanyHoliday changes it.

#include "core/datetime.h"
#include "core/format.h"
#include "core/models.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

namespace saku {

class DataSet;

// A year's holidays: calendar date → name, in the order the entries were
// added. Each date carries at most one name.
class HolidayMap {
public:
    struct Entry {
        QDate date;
        QString name;
        bool operator==(const Entry&) const = default;
    };

    // Sets the name of a date: a new date goes to the end, a known date keeps
    // its place and takes the new name.
    void set(const QDate& date, const QString& name);
    bool contains(const QDate& date) const;
    std::optional<QString> value(const QDate& date) const;

    const std::vector<Entry>& entries() const { return entries_; }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::vector<Entry> entries_;
};

// The national holidays of Japan under today's rules, applied to every year
// alike. Only the Emperor's Birthday (from 2020) and the moved summer
// holidays of 2020 and 2021 depend on the year.
class JapaneseHolidayCalendar {
public:
    // Years outside this range have no holidays.
    static constexpr int firstYear = 1;
    static constexpr int lastYear = 9999;

    // National holidays, then citizens' holidays ("国民の休日"), then
    // substitute holidays ("振替休日"), each in the order they were found.
    static HolidayMap forYear(int year);

    // The holiday name of the local calendar day of `date` (time of day
    // ignored); nothing on an ordinary day.
    static std::optional<QString> name(const DateTime& date);
    static std::optional<QString> name(const QDate& date);

    // Day of March of the vernal equinox holiday.
    static int vernalEquinox(int year);
    // Day of September of the autumnal equinox holiday.
    static int autumnalEquinox(int year);
    // Day of the month of the n-th Monday of that month.
    static int nthWeekday(int year, int month, int n);
};

// The days of a month as a grid of weeks from Sunday to Saturday: 35 or 42
// cells, each a date (local midnight) or empty.
std::vector<std::optional<DateTime>> monthGrid(int year, int month);

// A Sunday, a national holiday or a company holiday. Saturdays are working
// days unless one of those makes them a day off.
bool isCalendarHoliday(const std::vector<CompanyHoliday>& companyHolidays, const DateTime& day);

// Whether daily reports are due on `day`: not after the calendar day of
// `today`, not before the calendar day of `introducedAt`, and not on a day off.
bool isSubmissionRequired(const std::vector<CompanyHoliday>& companyHolidays, const DateTime& day,
                          const std::optional<DateTime>& introducedAt, const DateTime& today);

// Who was expected and who submitted on one day.
struct SubmissionCounts {
    int targetCount = 0;     // active employees (or the one chosen, if active)
    int submittedCount = 0;  // of those, how many have a report dated that day
    int missingCount = 0;    // targetCount − submittedCount on a due day, else 0

    bool operator==(const SubmissionCounts&) const = default;
};

// Counts one day for the whole company (no `employeeId`) or one employee.
// Only active employees are counted; reports not linked to an employee, and
// reports of paused or excluded employees, do not count.
SubmissionCounts submissionCounts(const Data& data, const DateTime& day, const std::optional<QString>& employeeId,
                                  const DateTime& today);

// The reports dated on the local calendar day of `day`, in stored order;
// with `employeeId`, only that employee's reports.
std::vector<const Report*> reportsOnDay(const Data& data, const DateTime& day,
                                        const std::optional<QString>& employeeId = {});

// The first company holiday on the local calendar day of `day`, if any.
const CompanyHoliday* companyHolidayOn(const std::vector<CompanyHoliday>& companyHolidays, const DateTime& day);

// Makes `day` a company holiday ("会社休日") or, when it is one, removes its
// first company holiday; logs the change and saves. Throws what
// DataSet::save throws (the change and its log entry stay in memory then).
void toggleCompanyHoliday(DataSet& store, const DateTime& day);

}  // namespace saku
