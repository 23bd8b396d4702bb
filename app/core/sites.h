#pragma once

// Sites: registration, status changes and the figures of one site over a
// period, shared by the site screens and the command-line tool.

#include "core/labor.h"
#include "core/lookup.h"
#include "core/models.h"
#include "core/shown_records.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace saku {

class DataSet;

// The list row's subtitle: status label, a full-width space, the address,
// "　Alias: " and the aliases joined with "、".
QString siteSubtitle(const Site& site);

// Appends a new active site named `name` (taken as typed), logs
// "現場新規登録" and saves. Returns the new site's id. A failing save throws;
// the data set is then put back as it was saved.
QString registerSite(DataSet& store, const QString& name);

// Sets the site's status, logs "現場状態変更" with the status label and
// saves (also when the status does not change). Refused with
// DataConflictError, before anything changes, when a record of `shown` (what
// the question asked before showed, see shown_records.h) is no longer as
// shown.
void setSiteStatus(DataSet& store, const QString& siteId, SiteStatus status, const ShownRecords& shown = {});

// A period of the site detail: from the day of `start` (none: no lower
// bound) to the end of the local day of `end`.
struct SitePeriod {
    std::optional<DateTime> start;
    DateTime end;
    bool contains(const DateTime& date) const;
};

// An employee companion that the duplicate rule leaves out: the report of
// `reporter` on `date` names the employee, who sent an own report for the
// same day and site.
struct DuplicateCompanion {
    DateTime date;
    QString name;      // the employee's name, else the name in the entry
    QString reporter;  // the worker of the report that names the companion

    // "2024/05/10　山田（佐藤の日報の同行者）"
    QString text() const;
};

// What the site detail shows for one site and period.
struct SiteFigures {
    // (report, work) pairs at the site, in stored order of reports and works.
    std::vector<LaborEntry> pairs;
    int reportCount = 0;
    // Linked reporters of the selection, in order of first appearance.
    QStringList employeeIds;
    // Distinct companion names over the selection's works, of any type.
    int companionCount = 0;
    LaborSummary summary;
    UnratedPersons unrated;
    // The companions behind summary.possibleDuplicate, in selection order,
    // each report and employee once.
    std::vector<DuplicateCompanion> duplicates;

    bool companyCostComplete() const { return unrated.employees.isEmpty(); }
    bool supportCostComplete() const { return unrated.supports.isEmpty(); }
    bool costComplete() const { return companyCostComplete() && supportCostComplete(); }

    // "日報 n件　参加社員 m人　同行者 k人"
    QString countsLine() const;
    // "算出未完了\n（社員単価 n名未設定／応援単価 m名未設定）" with only the
    // reasons that apply; empty when the cost is complete.
    QString incompleteTotalText() const;
};

// The figures of the site over the period. The pointers in `pairs` point
// into `data` and are valid until it changes.
SiteFigures siteFigures(const Data& data, const QString& siteId, const SitePeriod& period);

// Earliest date of any report with a work at the site (any period).
std::optional<DateTime> firstSiteReportDate(const Data& data, const QString& siteId);

// Reports of the employee with a work at the site, any date, in stored order.
std::vector<const Report*> siteReportsOf(const Data& data, const QString& siteId, const QString& employeeId);

// Support entries without rate in a selection, grouped by worker: by
// externalSupportId, else companionId, else name and affiliation; groups in
// the order of their first entry.
struct MissingSupportGroup {
    enum class Action { needsLink, needsRate, canApply };

    QString key;
    std::vector<const CompanionDetail*> entries;
    const ExternalSupport* support = nullptr;  // the linked master record, if any
    int64_t minutes = 0;                       // as stored, not clamped

    QString title() const;
    // Affiliation of the entry, else of the worker, else "所属未設定".
    QString affiliationLine() const;
    // Link state, current rate and man-days.
    QString detailLine(int64_t minutesPerDay) const;
    Action action() const;
    // "紐付けが必要です" / "現在単価を設定してください" / empty for the button.
    QString actionText() const;
};
std::vector<MissingSupportGroup> missingSupportRates(const Data& data, const std::vector<LaborEntry>& pairs);

// The persons that the unrated-person rule counts as employees without a
// rate in a selection ("社員単価 n名未設定"), one per key, in the order of
// their first unrated entry, each with the action that settles it.
struct UnratedEmployee {
    enum class Action {
        linkWorker,     // a reporter linked to no employee: link the worker
        linkCompanion,  // an employee companion linked to no employee: link it
        setRate,        // the linked employee has no current rate: set one
        fillPast,       // the employee has a rate now: fill it into the records
        none,           // linked to an employee that no longer exists
    };

    QString key;
    QString name;                       // the employee's name, else as written
    std::optional<QString> employeeId;  // the linked employee, when it exists
    // The first unrated entry of the person: its report, the work's index
    // and the companion's index (-1 for the reporter's own time).
    QString reportId;
    int work = -1;
    int detail = -1;
    int entries = 0;      // unrated entries in the selection
    int64_t minutes = 0;  // their worked minutes, clamped as in the summary
    std::optional<int64_t> currentRate;
    Action action = Action::none;

    // Link state, current rate, number of entries and man-days.
    QString detailLine(int64_t minutesPerDay) const;
    // The button of the action; empty for none.
    QString actionLabel() const;
    // The note shown instead of a button; empty when there is a button.
    QString actionNote() const;
};
std::vector<UnratedEmployee> unratedEmployees(const Data& data, const std::vector<LaborEntry>& pairs);

}  // namespace saku
