/*
 * Works out which calendar days are days off and how many reports are still missing for a day.
 * JapaneseHolidayCalendar::forYear computes a year's national holidays into a HolidayMap;
 * isCalendarHoliday joins them with Sundays and the company's own holidays, and submissionCounts
 * relies on that through isSubmissionRequired. Days are local calendar days: stored instants are
 * matched through DayBounds, other comparisons go through localDate. toggleCompanyHoliday is the
 * one function here that changes the data set.
 */
#include "core/calendar_logic.h"

#include "core/data_set.h"

#include <QSet>
#include <cmath>

namespace saku {

namespace {

// The instants of one local calendar day: [begin, end).
struct DayBounds {
    int64_t begin;
    int64_t end;

    static DayBounds of(const QDate& date) {
        // The end is the next local midnight rather than begin plus 24 hours, so days lengthened
        // or shortened by a clock change stay correct. On the last day of a month, day + 1 rolls
        // over into the next month.
        return {DateTime::local(date.year(), date.month(), date.day()).micros(),
                DateTime::local(date.year(), date.month(), date.day() + 1).micros()};
    }
    bool contains(const DateTime& value) const { return value.micros() >= begin && value.micros() < end; }
};

// A day of a month; a day number outside the month rolls over into the
// neighbouring months, as calendar fields do elsewhere in the program.
QDate dayOfMonth(int year, int month, int day) { return QDate(year, month, 1).addDays(day - 1); }

bool isSunday(const QDate& date) { return date.dayOfWeek() == Qt::Sunday; }

const QString kCitizensHoliday = QStringLiteral("国民の休日");
const QString kSubstituteHoliday = QStringLiteral("振替休日");

}  // namespace

// ---- holiday map ----

void HolidayMap::set(const QDate& date, const QString& name) {
    // Keeps one entry per date: a second name for the same day replaces the first and the entry
    // keeps its position.
    for (Entry& e : entries_) {
        if (e.date == date) {
            e.name = name;
            return;
        }
    }
    entries_.push_back({date, name});
}

bool HolidayMap::contains(const QDate& date) const {
    for (const Entry& e : entries_)
        if (e.date == date) return true;
    return false;
}

std::optional<QString> HolidayMap::value(const QDate& date) const {
    for (const Entry& e : entries_)
        if (e.date == date) return e.name;
    return std::nullopt;
}

// ---- national holidays ----

int JapaneseHolidayCalendar::vernalEquinox(int year) {
    const int x = year - 2000;
    const int q = x / 4;  // cut off towards zero
    // For 2024, x is 24 and q is 6: 5.81 + 20.69 - 6 = 20.50, cut down to 20 March.
    return static_cast<int>(std::floor(x * 0.242194 + 20.69115 - q));
}

int JapaneseHolidayCalendar::autumnalEquinox(int year) {
    const int x = year - 2000;
    const int q = x / 4;  // cut off towards zero
    // For 2024: 5.81 + 23.09 - 6 = 22.90, cut down to 22 September.
    return static_cast<int>(std::floor(x * 0.242194 + 23.09 - q));
}

int JapaneseHolidayCalendar::nthWeekday(int year, int month, int n) {
    const int w = QDate(year, month, 1).dayOfWeek();  // Monday 1 … Sunday 7
    // Adding 7 keeps the remainder from going negative. If the month starts on a Sunday, w is 7
    // and the first Monday is the 2nd; if it starts on a Monday, it is the 1st, and n = 2 gives
    // the 8th.
    const int firstMonday = ((1 - w + 7) % 7) + 1;
    return firstMonday + 7 * (n - 1);
}

HolidayMap JapaneseHolidayCalendar::forYear(int year) {
    HolidayMap map;
    if (year < firstYear || year > lastYear) return map;

    auto add = [&](int month, int day, const char16_t* name) {
        map.set(dayOfMonth(year, month, day), QString::fromUtf16(name));
    };

    add(1, 1, u"元日");
    add(1, nthWeekday(year, 1, 2), u"成人の日");
    add(2, 11, u"建国記念の日");
    if (year >= 2020) add(2, 23, u"天皇誕生日");
    add(3, vernalEquinox(year), u"春分の日");
    add(4, 29, u"昭和の日");
    add(5, 3, u"憲法記念日");
    add(5, 4, u"みどりの日");
    add(5, 5, u"こどもの日");
    // These two years have fixed dates in place of the usual rules, and no entry in October.
    if (year == 2020) {
        add(7, 23, u"海の日");
        add(7, 24, u"スポーツの日");
        add(8, 10, u"山の日");
    } else if (year == 2021) {
        add(7, 22, u"海の日");
        add(7, 23, u"スポーツの日");
        add(8, 8, u"山の日");
    } else {
        add(7, nthWeekday(year, 7, 3), u"海の日");
        add(8, 11, u"山の日");
        add(10, nthWeekday(year, 10, 2), u"スポーツの日");
    }
    add(9, nthWeekday(year, 9, 3), u"敬老の日");
    add(9, autumnalEquinox(year), u"秋分の日");
    add(11, 3, u"文化の日");
    add(11, 23, u"勤労感謝の日");

    // A day squeezed between two holidays; days made here count for the next.
    const QDate last(year, 12, 30);
    // Starting on 2 January and ending on 30 December keeps both neighbours within the year. With
    // 2026, the third Monday is 21 September and the equinox the 23rd, so the 22nd becomes a
    // holiday.
    for (QDate d(year, 1, 2); d <= last; d = d.addDays(1)) {
        if (!map.contains(d) && map.contains(d.addDays(-1)) && map.contains(d.addDays(1))) map.set(d, kCitizensHoliday);
    }

    // A holiday on a Sunday moves the day off to the next day without an entry.
    const std::vector<HolidayMap::Entry> snapshot = map.entries();
    // Runs over a copy because set adds to the map meanwhile. It must follow the loop above, whose
    // days can block a substitute too. With 2026, 3 May is a Sunday and the 4th and 5th are taken,
    // so the substitute is 6 May.
    for (const HolidayMap::Entry& e : snapshot) {
        if (!isSunday(e.date)) continue;
        QDate next = e.date.addDays(1);
        while (map.contains(next)) next = next.addDays(1);
        if (next.year() == year) map.set(next, kSubstituteHoliday);
    }
    return map;
}

std::optional<QString> JapaneseHolidayCalendar::name(const QDate& date) {
    if (!date.isValid()) return std::nullopt;
    // Builds the whole year on each call; nothing is cached.
    return forYear(date.year()).value(date);
}

std::optional<QString> JapaneseHolidayCalendar::name(const DateTime& date) { return name(localDate(date)); }

// ---- calendar ----

std::vector<std::optional<DateTime>> monthGrid(int year, int month) {
    const QDate first(year, month, 1);
    if (!first.isValid()) return {};
    const int lead = first.dayOfWeek() % 7;  // Sunday 0 … Saturday 6
    const int days = first.daysInMonth();
    // Five weeks unless the month needs a sixth: 31 days starting on a Friday take 5 + 31 = 36
    // cells, so 42 are made. Cells outside the month stay empty.
    const int cells = lead + days > 35 ? 42 : 35;
    std::vector<std::optional<DateTime>> grid(static_cast<size_t>(cells));
    for (int i = 0; i < cells; ++i) {
        const int day = i - lead + 1;
        if (day >= 1 && day <= days) grid[static_cast<size_t>(i)] = DateTime::local(year, month, day);
    }
    return grid;
}

// The pointer refers into the given vector and is valid until that vector changes.
const CompanyHoliday* companyHolidayOn(const std::vector<CompanyHoliday>& companyHolidays, const DateTime& day) {
    const QDate date = localDate(day);
    if (!date.isValid()) return nullptr;
    const DayBounds bounds = DayBounds::of(date);
    for (const CompanyHoliday& h : companyHolidays)
        if (bounds.contains(h.date)) return &h;
    return nullptr;
}

bool isCalendarHoliday(const std::vector<CompanyHoliday>& companyHolidays, const DateTime& day) {
    const QDate date = localDate(day);
    if (!date.isValid()) return false;
    if (isSunday(date)) return true;
    if (JapaneseHolidayCalendar::name(date)) return true;
    return companyHolidayOn(companyHolidays, day) != nullptr;
}

bool isSubmissionRequired(const std::vector<CompanyHoliday>& companyHolidays, const DateTime& day,
                          const std::optional<DateTime>& introducedAt, const DateTime& today) {
    const QDate date = localDate(day);
    if (!date.isValid()) return false;
    // Today itself already counts as required, and so does the day of introduction; without an
    // introduction date there is no lower limit.
    if (date > localDate(today)) return false;
    if (introducedAt && date < localDate(*introducedAt)) return false;
    return !isCalendarHoliday(companyHolidays, day);
}

std::vector<const Report*> reportsOnDay(const Data& data, const DateTime& day,
                                        const std::optional<QString>& employeeId) {
    std::vector<const Report*> found;
    const QDate date = localDate(day);
    if (!date.isValid()) return found;
    const DayBounds bounds = DayBounds::of(date);
    for (const Report& r : data.reports) {
        if (!bounds.contains(r.date)) continue;
        // With a filter set, a report without an employee does not match; without one, it is
        // included.
        if (employeeId && r.employeeId != employeeId) continue;
        found.push_back(&r);
    }
    return found;
}

SubmissionCounts submissionCounts(const Data& data, const DateTime& day, const std::optional<QString>& employeeId,
                                  const DateTime& today) {
    // A set, so several reports by one employee count once. Submissions are counted among active
    // employees alone, which keeps submittedCount from exceeding targetCount: 10 active and 7
    // submitted leave 3 missing.
    QSet<QString> submitted;
    for (const Report* r : reportsOnDay(data, day, employeeId))
        if (r->employeeId) submitted.insert(*r->employeeId);

    SubmissionCounts counts;
    for (const Employee& e : data.employees) {
        if (e.status != EmployeeStatus::active) continue;
        if (employeeId && e.id != *employeeId) continue;
        ++counts.targetCount;
        if (submitted.contains(e.id)) ++counts.submittedCount;
    }
    if (isSubmissionRequired(data.companyHolidays, day, data.introducedAt, today))
        counts.missingCount = counts.targetCount - counts.submittedCount;
    return counts;
}

void toggleCompanyHoliday(DataSet& store, const DateTime& day) {
    const QDate date = localDate(day);
    std::vector<CompanyHoliday>& holidays = store.data.companyHolidays;
    if (const CompanyHoliday* existing = companyHolidayOn(holidays, day)) {
        // The pointer's distance from the start of the vector is the index to erase; existing must
        // not be used afterwards.
        holidays.erase(holidays.begin() + (existing - holidays.data()));
        store.log(QStringLiteral("会社休日解除"), formatDate(date), QString());
    } else {
        CompanyHoliday added;
        added.date = day.localDay();
        added.name = QStringLiteral("会社休日");
        holidays.push_back(std::move(added));
        store.log(QStringLiteral("会社休日登録"), formatDate(date), QString());
    }
    store.save();
}

}  // namespace saku
