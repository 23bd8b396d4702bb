#pragma once

// The month-end figures: the attendance sheet ("出面表") per person and day,
// the statement of one external support company ("応援会社別明細") and the
// overtime watch of the employees ("時間外の目安"), with their CSV texts.
// Pure functions over the data set; every figure comes from the labour rules
// (labor.h) and nothing is stored or cached.

#include "core/models.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <vector>

namespace saku {

// ---- months ----

// The month of a "yyyy-MM" text as the date of its first day; nothing for
// any other text (a month 00 or 13, a missing zero, extra characters).
std::optional<QDate> parseMonth(QStringView text);
// "yyyy-MM" of the month of `date`, as file names and the command line use it.
QString monthText(const QDate& date);
// "yyyy年M月" of the month of `date`, as headings show it.
QString monthTitle(const QDate& date);

// One day of a month as the calendar marks it.
struct MonthDay {
    QDate date;
    int weekday = 0;                         // 1 = Monday … 7 = Sunday
    std::optional<QString> nationalHoliday;  // the holiday's name
    std::optional<QString> companyHoliday;   // the company holiday's name

    int day() const { return date.day(); }
    bool saturday() const { return weekday == 6; }
    bool sunday() const { return weekday == 7; }
    // A Sunday, a national holiday or a company holiday (shown red); a
    // Saturday that is none of these is a working day (shown blue).
    bool dayOff() const { return sunday() || nationalHoliday || companyHoliday; }
    // "日", "月", …, "土".
    QString weekdayText() const;
    // The column header: "1(月)".
    QString header() const;
};

// The days of the month of `month` (any day of it), in order.
std::vector<MonthDay> monthDays(const Data& data, const QDate& month);

// ---- attendance sheet ("出面表") ----

enum class AttendanceKind { employee, support, other };
// "自社", "応援", "その他".
QString label(AttendanceKind kind);
// "employee", "support", "other".
const char* name(AttendanceKind kind);

// One person of the sheet.
struct AttendanceRow {
    AttendanceKind kind = AttendanceKind::employee;
    // The linked employee's or support worker's id; else the unlinked text
    // (the worker name of a report, a companion's id or name).
    QString key;
    bool linked = false;
    // The master record's name when linked, else the name as written.
    QString name;
    // Support rows: the company's name, else the affiliation, else "所属なし";
    // empty for employees and others.
    QString company;
    // Worked minutes per day of the month (index 0 is the 1st).
    std::vector<int64_t> minutes;
    // Days with worked minutes above 0.
    int days = 0;
    int64_t totalMinutes = 0;
    // Sum of the item costs (one rounding per work entry of the reporter and
    // per companion entry); nothing while an item of the row has no stored
    // rate. Always 0 for others, which carry no cost.
    std::optional<int64_t> cost;
};

// The last row: the sums of the rows.
struct AttendanceTotals {
    std::vector<int64_t> minutes;
    int days = 0;
    int64_t totalMinutes = 0;
};

struct AttendanceSheet {
    QDate month;  // its first day
    std::optional<QString> siteId;
    int64_t minutesPerDay = 0;
    std::vector<MonthDay> days;
    // Employees, support workers, others; in each kind the linked persons in
    // the order of their master records, then the rest in the order they
    // first occur.
    std::vector<AttendanceRow> rows;
    AttendanceTotals totals;

    // Man-days of a number of minutes (0 when the day length is not positive).
    double manDays(int64_t minutes) const;
    // A day cell: man-days with two decimals, empty for 0 minutes.
    QString dayText(int64_t minutes) const;
    // "人工計": man-days with two decimals.
    QString manDayTotalText(int64_t minutes) const;
    // "人工代": "¥12,345", "算出未完了" while unrated, empty for others.
    static QString costText(const AttendanceRow& row);
};

// Every (report, work) dated in the month of `month` (any day of it) and,
// with `siteId`, whose work is at that site. Employee companions that the
// duplicate rule matches are left out.
AttendanceSheet attendanceSheet(const Data& data, const QDate& month,
                                const std::optional<QString>& siteId = std::nullopt);

// ---- support company statement ("応援会社別明細") ----

// One support entry of a member of the company.
struct StatementLine {
    QDate date;
    QString siteName;     // the linked site's name, else the name written in the report
    QString name;         // the companion's name as written in the report
    QString reporter;     // the linked employee's name, else the report's worker name
    QString supportId;    // the member the entry is linked to
    int64_t minutes = 0;  // as stored
    std::optional<int64_t> rate;
    std::optional<int64_t> amount;  // nothing without a rate
};

// The sum of the lines of one worker or one site.
struct StatementSubtotal {
    QString id;    // the worker's id; for a site its name
    QString name;  // the worker's master name; for a site its name
    int64_t minutes = 0;
    int64_t amount = 0;  // of the lines with a rate
    int unratedLines = 0;
};

struct SupportStatement {
    QString companyId;
    QString companyName;
    QDate month;  // its first day
    int64_t minutesPerDay = 0;
    // By date, then site name, then name (by character code); ties keep the
    // stored order.
    std::vector<StatementLine> lines;
    // The company's members in list order, those with lines only.
    std::vector<StatementSubtotal> workers;
    // By site name (character code).
    std::vector<StatementSubtotal> sites;
    int64_t minutes = 0;
    int64_t amount = 0;    // the lines with a rate
    int unratedLines = 0;  // lines left out of `amount`

    double manDays(int64_t minutes) const;
};

// The company detail's entries (support entries of the company's members)
// of the reports dated in the month of `month`. Its minutes and amount are
// those the company detail shows for the same period. An unknown company
// gives an empty statement without a name.
SupportStatement supportStatement(const Data& data, const QString& companyId, const QDate& month);
// The statements of every company with at least one line, in list order.
std::vector<SupportStatement> supportStatements(const Data& data, const QDate& month);

// ---- overtime watch ("時間外の目安") ----

// The settings the watch depends on.
struct OvertimeRules {
    Qt::DayOfWeek legalHoliday = Qt::Sunday;  // all minutes on it are 休日労働
    Qt::DayOfWeek weekStart = Qt::Sunday;     // the first day of a week
    int agreementYearStartMonth = 4;          // 1–12
};

enum class OvertimeFlag { over45, over100, avg80, year360, year720, sevenTimes };
// "over45", "over100", "avg80", "year360", "year720", "sevenTimes".
const char* name(OvertimeFlag flag);

// Thresholds in minutes.
inline constexpr int64_t kRegularDayMinutes = 480;    // 8 hours a day
inline constexpr int64_t kRegularWeekMinutes = 2400;  // 40 hours a week
inline constexpr int64_t kMonthOvertimeLimit = 2700;  // over 45 hours
inline constexpr int64_t kMonthCombinedLimit = 6000;  // 100 hours or more
inline constexpr int64_t kAverageLimit = 4800;        // over 80 hours on average
inline constexpr int64_t kYearLimit = 21600;          // over 360 hours
inline constexpr int64_t kYearSpecialLimit = 43200;   // over 720 hours
inline constexpr int kMonthsOver45Limit = 6;          // more than 6 months

// One employee's figures for the month.
struct OvertimeRow {
    QString employeeId;
    QString name;
    int64_t overtimeMinutes = 0;  // 時間外 of the month
    int64_t holidayMinutes = 0;   // 休日労働 of the month
    // The largest average of 時間外 + 休日労働 over the last 2 to 6 months
    // ending with this one, rounded half up.
    int64_t maxAverageMinutes = 0;
    int64_t yearOvertimeMinutes = 0;  // the agreement year up to this month
    int monthsOver45 = 0;             // months of that year with 時間外 over 45 hours
    std::vector<OvertimeFlag> flags;  // in the order of OvertimeFlag

    int64_t totalMinutes() const { return overtimeMinutes + holidayMinutes; }
    // Each flag in words with its figure ("月45時間超（時間外 46:00）").
    QStringList flagTexts() const;
};

struct OvertimeWatch {
    QDate month;  // its first day
    OvertimeRules rules;
    QDate yearStart;  // first day of the agreement year
    // Every employee with worked minutes from the start of the agreement
    // year to the end of the month, in the order of the employee list.
    std::vector<OvertimeRow> rows;

    // The rows as the table lists them: those with a flag first, each part
    // in the order of `rows`.
    std::vector<const OvertimeRow*> tableOrder() const;
};

// The worked minutes of each employee per day are the minutes of the works
// of the reports linked to it plus its companion entries (clamped to
// 0–1440) that the duplicate rule keeps, over all sites.
OvertimeWatch overtimeWatch(const Data& data, const QDate& month, const OvertimeRules& rules = {});

// The one-line note the watch is shown with.
QString overtimeNote();

}  // namespace saku
