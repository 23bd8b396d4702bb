#pragma once

// Sites: registration, status changes and the figures of one site over a
// period, shared by the site screens and the command-line tool.

#include "labor.h"
#include "lookup.h"
#include "models.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace saku {

class Store;

// The list row's subtitle: status label, a full-width space, the address,
// "　Alias: " and the aliases joined with "、".
QString siteSubtitle(const Site& site);

// Appends a new active site named `name` (taken as typed), logs
// "現場新規登録" and saves. Returns the new site's id. A failing save throws;
// the site then stays in memory.
QString registerSite(Store& store, const QString& name);

// Sets the site's status, logs "現場状態変更" with the status label and
// saves (also when the status does not change).
void setSiteStatus(Store& store, const QString& siteId, SiteStatus status);

// A period of the site detail: from the day of `start` (none: no lower
// bound) to the end of the local day of `end`.
struct SitePeriod {
    std::optional<DateTime> start;
    DateTime end;
    bool contains(const DateTime& date) const;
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
std::vector<const Report*> siteReportsOf(const Data& data, const QString& siteId,
                                         const QString& employeeId);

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
std::vector<MissingSupportGroup> missingSupportRates(const Data& data,
                                                     const std::vector<LaborEntry>& pairs);

}  // namespace saku
