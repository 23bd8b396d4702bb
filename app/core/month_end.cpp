/*
 * Turns stored reports into monthly tables, with each calculation first reducing its date argument
 * to the first of the month. The attendance and overtime figures select reports by a half-open
 * date range, walk their works and companions, and build a duplicate index over the same selection
 * so that a person is not counted twice. The company statement instead takes its entries from
 * companyEntries and turns them into lines. Minutes and costs are gathered first; sorting,
 * subtotals and limit checks follow, because they read the finished sums. Nothing is kept between
 * calls, and records are held by pointer or position, so the data set must not change during one.
 */
#include "core/month_end.h"

#include "core/calendar_logic.h"
#include "core/format.h"
#include "core/labor.h"
#include "core/lookup.h"
#include "core/support_figures.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>

namespace saku {

namespace {

// The 24 × 60 minutes of one day, the most a single companion entry can add to a sheet or to the
// overtime watch.
constexpr int64_t kMaxCompanionMinutes = 1440;

// Bounds a stored value before it is summed: 1500 counts as 1440 and -30 as 0, so a negative entry
// cannot reduce a day's total.
int64_t companionMinutes(const CompanionDetail& c) {
    return std::clamp<int64_t>(c.workMinutes, 0, kMaxCompanionMinutes);
}

QDate firstOfMonth(const QDate& date) { return QDate(date.year(), date.month(), 1); }

// Local midnight of a calendar date.
DateTime startOf(const QDate& date) { return DateTime::local(date.year(), date.month(), date.day()); }

// The reports dated from the start of `first` to before the start of `end`,
// in stored order.
std::vector<const Report*> reportsBetween(const Data& data, const QDate& first, const QDate& end) {
    // Both bounds are local midnights and the end is exclusive. A month is therefore passed as its
    // first day and the first day of the next month, and a report late on the last evening is
    // still included.
    const DateTime from = startOf(first);
    const DateTime to = startOf(end);
    // The pointers refer to elements of data.reports, so they hold only while that vector is
    // neither changed nor destroyed.
    std::vector<const Report*> list;
    for (const Report& r : data.reports)
        if (!r.date.isBefore(from) && r.date.isBefore(to)) list.push_back(&r);
    return list;
}

// First record of each id, by position in its list.
template <typename Record>
QHash<QString, int> positions(const std::vector<Record>& list) {
    QHash<QString, int> index;
    // QHash::insert replaces an existing value, so the contains test is what makes the first of
    // several records with one id win.
    for (size_t i = 0; i < list.size(); ++i)
        if (!index.contains(list[i].id)) index.insert(list[i].id, int(i));
    return index;
}

// Ordered from Monday, to match QDate::dayOfWeek minus 1: 1 gives 月 and 7 gives 日.
const char* const kWeekdays[] = {"月", "火", "水", "木", "金", "土", "日"};

}  // namespace

// ---- months ----

std::optional<QDate> parseMonth(QStringView text) {
    // The length is tested before text[4] is read, and it also keeps the fixed seven-step loop
    // below within the text.
    if (text.size() != 7 || text[4] != QLatin1Char('-')) return std::nullopt;
    int year = 0, month = 0;
    for (qsizetype i = 0; i < 7; ++i) {
        if (i == 4) continue;
        // Compares with ASCII digits directly; QChar::isDigit would also accept full-width and
        // other Unicode digits.
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        // The position picks the number being built: "2024-05" collects 2024 from the first four
        // characters and 5 from the last two.
        int& field = i < 4 ? year : month;
        field = field * 10 + (c - u'0');
    }
    // Year 0 is refused because QDate has no such year; the result is thus a valid date.
    if (year < 1 || month < 1 || month > 12) return std::nullopt;
    return QDate(year, month, 1);
}

QString monthText(const QDate& date) {
    // Pads with zeros to four and two digits, so May 2024 gives "2024-05", a form parseMonth reads
    // back.
    return QStringLiteral("%1-%2").arg(date.year(), 4, 10, QLatin1Char('0')).arg(date.month(), 2, 10, QLatin1Char('0'));
}

QString monthTitle(const QDate& date) { return QStringLiteral("%1年%2月").arg(date.year()).arg(date.month()); }

QString MonthDay::weekdayText() const {
    // The range test guards the table access: a MonthDay not yet filled in has weekday 0 and gives
    // an empty text.
    return weekday >= 1 && weekday <= 7 ? QString::fromUtf8(kWeekdays[weekday - 1]) : QString();
}

QString MonthDay::header() const { return QStringLiteral("%1(%2)").arg(day()).arg(weekdayText()); }

std::vector<MonthDay> monthDays(const Data& data, const QDate& month) {
    const QDate first = firstOfMonth(month);
    // One year's holidays are enough, since a month never crosses a year boundary.
    const HolidayMap holidays = JapaneseHolidayCalendar::forYear(first.year());
    std::vector<MonthDay> days;
    days.reserve(size_t(first.daysInMonth()));
    for (int d = 1; d <= first.daysInMonth(); ++d) {
        MonthDay day;
        day.date = QDate(first.year(), first.month(), d);
        day.weekday = day.date.dayOfWeek();
        day.nationalHoliday = holidays.value(day.date);
        // Company holidays are looked up by local midnight, while the national ones are looked up
        // by the plain date.
        if (const CompanyHoliday* h = companyHolidayOn(data.companyHolidays, startOf(day.date)))
            day.companyHoliday = h->name;
        days.push_back(std::move(day));
    }
    return days;
}

// ---- attendance sheet ----

QString label(AttendanceKind kind) {
    // The last kind leaves the switch to reach the shared return, so a value outside the enum also
    // gets a text.
    switch (kind) {
    case AttendanceKind::employee: return QStringLiteral("自社");
    case AttendanceKind::support: return QStringLiteral("応援");
    case AttendanceKind::other: break;
    }
    return QStringLiteral("その他");
}

const char* name(AttendanceKind kind) {
    switch (kind) {
    case AttendanceKind::employee: return "employee";
    case AttendanceKind::support: return "support";
    case AttendanceKind::other: break;
    }
    return "other";
}

// The saku:: prefix is required: inside the class, the plain name would find this member, which
// hides the free function.
double AttendanceSheet::manDays(int64_t minutes) const { return saku::manDays(minutes, minutesPerDay); }

QString AttendanceSheet::dayText(int64_t minutes) const {
    return minutes == 0 ? QString() : formatManDays(manDays(minutes));
}

QString AttendanceSheet::manDayTotalText(int64_t minutes) const { return formatManDays(manDays(minutes)); }

// Others are tested first because their cost is set to 0, which would otherwise be printed as an
// amount of yen. For the remaining kinds a missing cost means that some item had no rate.
QString AttendanceSheet::costText(const AttendanceRow& row) {
    if (row.kind == AttendanceKind::other) return QString();
    return row.cost ? formatYen(*row.cost) : QStringLiteral("算出未完了");
}

namespace {

// Builds the rows while the selection is walked.
class AttendanceBuilder {
public:
    // Keeps a reference to the data set, so that must outlive the builder. The three indexes are
    // built once here, which spares a search through the master lists for each new row.
    AttendanceBuilder(const Data& data, int dayCount)
        : data_(data),
          dayCount_(dayCount),
          employeeAt_(positions(data.employees)),
          supportAt_(positions(data.externalSupports)),
          companyAt_(positions(data.externalSupportCompanies)) {}

    // One item of a person: minutes on a day and its cost, if priced.
    struct Item {
        AttendanceKind kind;
        bool linked;
        QString key;
        QString writtenName;
        QString affiliation;
        // Zero-based index into the row's minutes, so the 1st of the month is 0.
        int day;
        int64_t minutes;
        bool priced;  // others carry no cost at all
        std::optional<int64_t> rate;
    };

    // Minutes count whether or not the item has a rate. The cost is worked out per item and then
    // added, so rounding happens on each item and not on the row's sum.
    void add(const Item& item) {
        Row& row = rowOf(item);
        row.row.minutes[size_t(item.day)] += item.minutes;
        if (!item.priced) return;
        // One item without a rate marks the row for good. Later rated items still add to the cost,
        // but rows() then withholds the whole sum rather than give a partial one.
        if (!item.rate)
            row.unrated = true;
        else
            row.cost += laborCost(item.minutes, *item.rate, data_.laborMinutesPerDay);
    }

    // Call this once, after the last add: it moves the contents out of rows_, and the sort makes
    // the positions held in index_ stale.
    std::vector<AttendanceRow> rows() {
        // Kinds follow the enum's order, then the master list's order. People without a master
        // record share the largest index, so the order in which they first appeared decides among
        // them.
        std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) {
            if (a.row.kind != b.row.kind) return a.row.kind < b.row.kind;
            if (a.masterIndex != b.masterIndex) return a.masterIndex < b.masterIndex;
            return a.firstSeen < b.firstSeen;
        });
        std::vector<AttendanceRow> list;
        list.reserve(rows_.size());
        for (Row& r : rows_) {
            AttendanceRow row = std::move(r.row);
            for (int64_t m : row.minutes) {
                row.totalMinutes += m;
                if (m > 0) ++row.days;
            }
            // An unrated row keeps its cost empty, which is different from a cost of 0.
            if (row.kind == AttendanceKind::other)
                row.cost = 0;
            else if (!r.unrated)
                row.cost = r.cost;
            list.push_back(std::move(row));
        }
        return list;
    }

private:
    struct Row {
        AttendanceRow row;
        int masterIndex = std::numeric_limits<int>::max();  // unlinked or unknown: after the masters
        size_t firstSeen = 0;
        int64_t cost = 0;
        bool unrated = false;
    };

    // Finds or creates the row of a person. The reference is good only until the next call,
    // because push_back may move the rows to new storage.
    Row& rowOf(const Item& item) {
        // Kind and link state are part of the identity: a linked employee "a" becomes "0La" and an
        // unlinked one "0Ua". Without them, an unlinked name that equals some id would be merged
        // with that person.
        const QString id =
            QString::number(int(item.kind)) + (item.linked ? QLatin1Char('L') : QLatin1Char('U')) + item.key;
        const auto found = index_.constFind(id);
        if (found != index_.constEnd()) return rows_[*found];
        Row row;
        row.row.kind = item.kind;
        row.row.key = item.key;
        row.row.linked = item.linked;
        row.row.name = item.writtenName;
        // Every day starts at 0, so add can index any day directly and days without work are still
        // present in the row.
        row.row.minutes.assign(size_t(dayCount_), 0);
        row.firstSeen = rows_.size();
        // A linked id with no master record passes through unchanged: it keeps the written name
        // and sorts after the known employees.
        if (item.kind == AttendanceKind::employee && item.linked) {
            if (const auto at = employeeAt_.constFind(item.key); at != employeeAt_.constEnd()) {
                row.masterIndex = *at;
                row.row.name = data_.employees[size_t(*at)].name;
            }
        } else if (item.kind == AttendanceKind::support) {
            row.row.company = item.affiliation;
            // The condition also requires the link, so an unlinked key that happens to match an id
            // does not take over that record's name or company.
            if (const auto at = supportAt_.constFind(item.key); item.linked && at != supportAt_.constEnd()) {
                const ExternalSupport& s = data_.externalSupports[size_t(*at)];
                row.masterIndex = *at;
                row.row.name = s.name;
                // Later assignments override earlier ones: the entry's affiliation, then the
                // master record's, then the name of the linked company if that company is found.
                row.row.company = s.affiliation;
                if (s.companyId)
                    if (const auto c = companyAt_.constFind(*s.companyId); c != companyAt_.constEnd())
                        row.row.company = data_.externalSupportCompanies[size_t(*c)].name;
            }
            // Trimming makes an affiliation of blanks count as missing too.
            if (row.row.company.trimmed().isEmpty()) row.row.company = QStringLiteral("所属なし");
        }
        // Must come before push_back, while the size is still the position the new row will get.
        index_.insert(id, rows_.size());
        rows_.push_back(std::move(row));
        return rows_.back();
    }

    const Data& data_;
    int dayCount_;
    QHash<QString, int> employeeAt_, supportAt_, companyAt_;
    QHash<QString, size_t> index_;
    std::vector<Row> rows_;
};

}  // namespace

AttendanceSheet attendanceSheet(const Data& data, const QDate& month, const std::optional<QString>& siteId) {
    AttendanceSheet sheet;
    sheet.month = firstOfMonth(month);
    sheet.siteId = siteId;
    sheet.minutesPerDay = data.laborMinutesPerDay;
    sheet.days = monthDays(data, sheet.month);
    const int dayCount = int(sheet.days.size());

    // Every report of the month's days, whatever its site: what the
    // duplicate rule needs for any work of the month.
    const std::vector<const Report*> reports = reportsBetween(data, sheet.month, sheet.month.addMonths(1));
    const DuplicateIndex duplicates(reports);
    AttendanceBuilder builder(data, dayCount);
    using Kind = AttendanceKind;
    for (const Report* report : reports) {
        // The reports were selected by local time, so the local day fits the month: the 1st gives
        // 0 and the 31st gives 30.
        const int day = localDate(report->date).day() - 1;
        for (const Work& work : report->works) {
            if (siteId && work.siteId != siteId) continue;
            // The reporter gets one item for each work, all priced at the report's single rate.
            builder.add({Kind::employee, report->employeeId.has_value(), unratedReporterKey(*report), report->worker,
                         QString(), day, workMinutes(work), true, report->appliedRate});
            for (const CompanionDetail& c : work.companionDetails) {
                const int64_t minutes = companionMinutes(c);
                switch (companionClass(c.type)) {
                case CompanionClass::company:
                    // This break leaves the switch and drops only this companion; the loop goes on
                    // with the next one.
                    if (duplicates.isDuplicate(*report, work, c)) break;
                    builder.add({Kind::employee, c.employeeId.has_value(), unratedCompanionKey(c), c.name, QString(),
                                 day, minutes, true, c.appliedRate});
                    break;
                case CompanionClass::support:
                    builder.add({Kind::support, c.externalSupportId.has_value(), unratedCompanionKey(c), c.name,
                                 c.affiliation, day, minutes, true, c.appliedRate});
                    break;
                case CompanionClass::other:
                    // Without a companion id the written name serves as key, so differently
                    // written names become separate rows. Passing false for the link keeps these
                    // rows in order of first appearance.
                    builder.add({Kind::other, false, c.companionId.value_or(c.name), c.name, QString(), day, minutes,
                                 false, std::nullopt});
                    break;
                }
            }
        }
    }
    sheet.rows = builder.rows();
    sheet.totals.minutes.assign(size_t(dayCount), 0);
    for (const AttendanceRow& row : sheet.rows) {
        for (size_t d = 0; d < row.minutes.size(); ++d) sheet.totals.minutes[d] += row.minutes[d];
        // Sums the rows' day counts, so two people working on the same date count as 2.
        sheet.totals.days += row.days;
        sheet.totals.totalMinutes += row.totalMinutes;
    }
    return sheet;
}

// ---- support company statement ----

double SupportStatement::manDays(int64_t m) const { return saku::manDays(m, minutesPerDay); }

namespace {

// Minutes include unrated lines but the amount does not; the counter tells how many lines the
// amount lacks.
void addTo(StatementSubtotal& subtotal, const StatementLine& line) {
    subtotal.minutes += line.minutes;
    if (line.amount)
        subtotal.amount += *line.amount;
    else
        ++subtotal.unratedLines;
}

}  // namespace

SupportStatement supportStatement(const Data& data, const QString& companyId, const QDate& month) {
    SupportStatement st;
    st.companyId = companyId;
    st.month = firstOfMonth(month);
    st.minutesPerDay = data.laborMinutesPerDay;
    const ExternalSupportCompany* company = findSupportCompany(data, companyId);
    // Returns after the month and day length are set, so an unknown company still gives a usable
    // empty statement.
    if (!company) return st;
    st.companyName = company->name;

    // This period ends with the last day itself, unlike reportsBetween, which takes the day after.
    // For February 2024 that is 1 March less one day, the 29th.
    const QDate last = st.month.addMonths(1).addDays(-1);
    const SupportPeriod period{startOf(st.month), startOf(last)};
    QHash<QString, QString> employeeNames;
    for (const Employee& e : data.employees)
        if (!employeeNames.contains(e.id)) employeeNames.insert(e.id, e.name);
    for (const SupportEntry& e : companyEntries(data, companyId, period)) {
        StatementLine line;
        line.date = localDate(e.report->date);
        line.siteName = siteName(data, *e.work);
        line.name = e.detail->name;
        // The written worker name is used both when the report has no employee link and when the
        // linked id is not in the list.
        line.reporter =
            e.report->employeeId ? employeeNames.value(*e.report->employeeId, e.report->worker) : e.report->worker;
        line.supportId = e.detail->externalSupportId.value_or(QString());
        line.minutes = e.detail->workMinutes;
        line.rate = e.detail->appliedRate;
        if (line.rate) line.amount = laborCost(line.minutes, *line.rate, data.laborMinutesPerDay);
        st.lines.push_back(std::move(line));
    }
    // QString::compare goes by character code and not by locale, so the order is the same on every
    // machine.
    std::stable_sort(st.lines.begin(), st.lines.end(), [](const StatementLine& a, const StatementLine& b) {
        if (a.date != b.date) return a.date < b.date;
        if (const int c = QString::compare(a.siteName, b.siteName); c != 0) return c < 0;
        return QString::compare(a.name, b.name) < 0;
    });

    for (const ExternalSupport* member : companyMembers(data, companyId)) {
        StatementSubtotal worker{member->id, member->name};
        // Records that a line was found, which the sums cannot show: a worker whose lines all have
        // 0 minutes still gets a subtotal.
        bool any = false;
        for (const StatementLine& line : st.lines) {
            if (line.supportId != member->id) continue;
            addTo(worker, line);
            any = true;
        }
        // A member listed twice under one id gets one subtotal.
        const bool seen = std::any_of(st.workers.begin(), st.workers.end(),
                                      [&](const StatementSubtotal& s) { return s.id == member->id; });
        if (any && !seen) st.workers.push_back(std::move(worker));
    }
    // Maps a site name to its position in st.sites. Sites that share a name share one subtotal,
    // and the positions hold only until the sort below.
    QHash<QString, size_t> siteAt;
    for (const StatementLine& line : st.lines) {
        auto at = siteAt.constFind(line.siteName);
        if (at == siteAt.constEnd()) {
            at = siteAt.insert(line.siteName, st.sites.size());
            st.sites.push_back({line.siteName, line.siteName});
        }
        addTo(st.sites[*at], line);
        st.minutes += line.minutes;
        if (line.amount)
            st.amount += *line.amount;
        else
            ++st.unratedLines;
    }
    std::stable_sort(st.sites.begin(), st.sites.end(), [](const StatementSubtotal& a, const StatementSubtotal& b) {
        return QString::compare(a.name, b.name) < 0;
    });
    return st;
}

std::vector<SupportStatement> supportStatements(const Data& data, const QDate& month) {
    std::vector<SupportStatement> list;
    QSet<QString> done;
    for (const ExternalSupportCompany& c : data.externalSupportCompanies) {
        // The statement is looked up by id, so a repeated company record would otherwise list the
        // same statement twice.
        if (done.contains(c.id)) continue;
        done.insert(c.id);
        SupportStatement st = supportStatement(data, c.id, month);
        if (!st.lines.empty()) list.push_back(std::move(st));
    }
    return list;
}

// ---- overtime watch ----

const char* name(OvertimeFlag flag) {
    switch (flag) {
    case OvertimeFlag::over45: return "over45";
    case OvertimeFlag::over100: return "over100";
    case OvertimeFlag::avg80: return "avg80";
    case OvertimeFlag::year360: return "year360";
    case OvertimeFlag::year720: return "year720";
    case OvertimeFlag::sevenTimes: break;
    }
    return "sevenTimes";
}

QStringList OvertimeRow::flagTexts() const {
    QStringList texts;
    for (OvertimeFlag flag : flags) {
        switch (flag) {
        case OvertimeFlag::over45:
            texts << QStringLiteral("月45時間超（時間外 %1）").arg(formatHoursMinutes(overtimeMinutes));
            break;
        case OvertimeFlag::over100:
            texts << QStringLiteral("月100時間以上（時間外＋休日労働 %1）").arg(formatHoursMinutes(totalMinutes()));
            break;
        case OvertimeFlag::avg80:
            texts << QStringLiteral("2〜6か月平均80時間超（最大 %1）").arg(formatHoursMinutes(maxAverageMinutes));
            break;
        case OvertimeFlag::year360:
            texts << QStringLiteral("年360時間超（年累計 %1）").arg(formatHoursMinutes(yearOvertimeMinutes));
            break;
        case OvertimeFlag::year720:
            texts << QStringLiteral("年720時間超（年累計 %1）").arg(formatHoursMinutes(yearOvertimeMinutes));
            break;
        case OvertimeFlag::sevenTimes: texts << QStringLiteral("45時間超が年7回以上（%1回）").arg(monthsOver45); break;
        }
    }
    return texts;
}

// The result points into rows and is valid only while that vector is unchanged. Two passes,
// flagged rows first, keep the original order within each part.
std::vector<const OvertimeRow*> OvertimeWatch::tableOrder() const {
    std::vector<const OvertimeRow*> order;
    order.reserve(rows.size());
    for (const OvertimeRow& r : rows)
        if (!r.flags.empty()) order.push_back(&r);
    for (const OvertimeRow& r : rows)
        if (r.flags.empty()) order.push_back(&r);
    return order;
}

QString overtimeNote() { return QStringLiteral("日報の作業時間から求めた目安です。勤怠の記録ではありません。"); }

OvertimeWatch overtimeWatch(const Data& data, const QDate& month, const OvertimeRules& rules) {
    OvertimeWatch watch;
    watch.month = firstOfMonth(month);
    watch.rules = rules;
    // Keeps the setting usable as a month, so 0 becomes 1 and 13 becomes 12; otherwise the QDate
    // below would be invalid.
    const int startMonth = std::clamp(rules.agreementYearStartMonth, 1, 12);
    // With an April start, February 2025 belongs to the year from 1 April 2024, and May 2025 to
    // the one from 1 April 2025.
    watch.yearStart = QDate(watch.month.year() - (watch.month.month() < startMonth ? 1 : 0), startMonth, 1);

    // Months reported on: the six ending with this one (for the averages) and
    // the agreement year so far; the walk starts on the week start before.
    constexpr int kAverageSpan = 6;
    // The earlier start wins. With an April start, May 2025 needs December 2024 for its averages,
    // while February 2025 goes back to April 2024 for its year.
    const QDate firstMonth = std::min(watch.yearStart, watch.month.addMonths(1 - kAverageSpan));
    const QDate end = watch.month.addMonths(1);
    // Days since the last week start. 1 April 2024 is a Monday (1); with weeks from Sunday (7)
    // this gives (1 - 7 + 7) % 7 = 1, so the walk starts on 31 March. Adding 7 keeps the remainder
    // from being negative.
    const int back = (firstMonth.dayOfWeek() - int(rules.weekStart) + 7) % 7;
    const QDate walkStart = firstMonth.addDays(-back);
    const int dayCount = int(walkStart.daysTo(end));
    // Counts whole months up to the exclusive end: from April 2024 to 1 March 2025 it is 12 + 3 -
    // 4 = 11.
    const int monthCount = (end.year() - firstMonth.year()) * 12 + end.month() - firstMonth.month();

    // Minutes per employee and day of the walk.
    const QHash<QString, int> employeeAt = positions(data.employees);
    std::vector<std::vector<int64_t>> minutes(data.employees.size());
    const std::vector<const Report*> reports = reportsBetween(data, walkStart, end);
    const DuplicateIndex duplicates(reports);
    // Ignores entries without an employee link or with an unknown id. A day list is allocated on
    // the first entry, so an empty list later means that the employee has none in the walk.
    auto add = [&](const std::optional<QString>& employeeId, int day, int64_t m) {
        if (!employeeId) return;
        const auto at = employeeAt.constFind(*employeeId);
        if (at == employeeAt.constEnd()) return;
        std::vector<int64_t>& days = minutes[size_t(*at)];
        if (days.empty()) days.assign(size_t(dayCount), 0);
        days[size_t(day)] += m;
    };
    for (const Report* report : reports) {
        const int day = int(walkStart.daysTo(localDate(report->date)));
        for (const Work& work : report->works) {
            add(report->employeeId, day, workMinutes(work));
            for (const CompanionDetail& c : work.companionDetails)
                if (c.type == CompanionType::employee && !duplicates.isDuplicate(*report, work, c))
                    add(c.employeeId, day, companionMinutes(c));
        }
    }

    const int thisMonth = monthCount - 1;  // index of the chosen month
    // Where the agreement year begins in the month arrays. With a walk from December 2024 and a
    // year from April 2025 this is 12 + 4 - 12 = 4, and the four earlier months serve only the
    // averages.
    const int yearFirst =
        (watch.yearStart.year() - firstMonth.year()) * 12 + watch.yearStart.month() - firstMonth.month();
    QSet<QString> listed;
    for (size_t e = 0; e < data.employees.size(); ++e) {
        const std::vector<int64_t>& days = minutes[e];
        const Employee& employee = data.employees[e];
        if (days.empty() || listed.contains(employee.id)) continue;
        // Overtime and holiday work per month of the walk.
        std::vector<int64_t> overtime(size_t(monthCount), 0), holiday(size_t(monthCount), 0);
        int64_t anyInYear = 0;
        int64_t week = 0;
        for (int d = 0; d < dayCount; ++d) {
            const QDate date = walkStart.addDays(d);
            // The walk begins on a week start, so even the first week is counted from its first
            // day.
            if (date.dayOfWeek() == int(rules.weekStart)) week = 0;
            const int64_t m = days[size_t(d)];
            // Days before the first month get -1: they build up the week's hours but are charged
            // to no month.
            const int monthIndex =
                date < firstMonth ? -1 : (date.year() - firstMonth.year()) * 12 + date.month() - firstMonth.month();
            if (monthIndex >= yearFirst) anyInYear += m;
            // Holiday minutes go into their own sum and skip the rest, so they count neither as
            // overtime nor towards the 40-hour week.
            if (date.dayOfWeek() == int(rules.legalHoliday)) {
                if (monthIndex >= 0) holiday[size_t(monthIndex)] += m;
                continue;
            }
            const int64_t daily = std::max<int64_t>(0, m - kRegularDayMinutes);
            const int64_t before = week;
            // Only the regular part of a day enters the week. A day of 600 minutes gives 120 of
            // daily overtime and adds 480 here, so those 120 are not counted again as weekly
            // overtime.
            week += std::min(m, kRegularDayMinutes);
            // Takes only what this day adds beyond 2400. Going from 2200 to 2680 gives 280; a
            // further day to 3160 gives 480, since the earlier excess is already counted.
            const int64_t weekly = std::max<int64_t>(0, week - std::max(before, kRegularWeekMinutes));
            // Overtime belongs to the month of the day on which it arises, even if the week began
            // in the month before.
            if (monthIndex >= 0) overtime[size_t(monthIndex)] += daily + weekly;
        }
        // Someone with work only in the months before the agreement year gets no row.
        if (anyInYear <= 0) continue;
        listed.insert(employee.id);

        OvertimeRow row;
        row.employeeId = employee.id;
        row.name = employee.name;
        row.overtimeMinutes = overtime[size_t(thisMonth)];
        row.holidayMinutes = holiday[size_t(thisMonth)];
        bool averageOver = false;
        int64_t sum = overtime[size_t(thisMonth)] + holiday[size_t(thisMonth)];
        // Each step adds one earlier month to the running sum. The index cannot fall below 0,
        // because the walk covers at least six months.
        for (int span = 2; span <= kAverageSpan; ++span) {
            const int m = thisMonth - span + 1;
            sum += overtime[size_t(m)] + holiday[size_t(m)];
            // Compares the exact sum and not the rounded average. Over 3 months, 14401 exceeds
            // 14400 and raises the flag, although the average rounds to 4800.
            averageOver = averageOver || sum > kAverageLimit * span;
            // Half up: (2·sum + span) ÷ (2·span), for sums that are never negative.
            row.maxAverageMinutes = std::max(row.maxAverageMinutes, (2 * sum + span) / (2 * span));
        }
        for (int m = yearFirst; m <= thisMonth; ++m) {
            row.yearOvertimeMinutes += overtime[size_t(m)];
            if (overtime[size_t(m)] > kMonthOvertimeLimit) ++row.monthsOver45;
        }
        // The limits differ at their edge: exactly 2700 minutes of overtime raises no flag, while
        // exactly 6000 combined minutes does. The flags are not exclusive, so a year above 43200
        // minutes gets both yearly ones.
        if (row.overtimeMinutes > kMonthOvertimeLimit) row.flags.push_back(OvertimeFlag::over45);
        if (row.totalMinutes() >= kMonthCombinedLimit) row.flags.push_back(OvertimeFlag::over100);
        if (averageOver) row.flags.push_back(OvertimeFlag::avg80);
        if (row.yearOvertimeMinutes > kYearLimit) row.flags.push_back(OvertimeFlag::year360);
        if (row.yearOvertimeMinutes > kYearSpecialLimit) row.flags.push_back(OvertimeFlag::year720);
        if (row.monthsOver45 > kMonthsOver45Limit) row.flags.push_back(OvertimeFlag::sevenTimes);
        watch.rows.push_back(std::move(row));
    }
    return watch;
}

}  // namespace saku
