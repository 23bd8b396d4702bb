#pragma once

// What one external support worker or one external support company has
// contributed: the companion entries behind it, man-days, labour cost and
// the sites worked at. Companion minutes count as stored (not clamped).

#include "core/datetime.h"
#include "core/models.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace saku {

// One companion entry with the report and the work entry that hold it.
struct SupportEntry {
    const CompanionDetail* detail;
    const Report* report;
    const Work* work;
};

// Minutes worked at one site name (sites that share a name share a row).
struct SiteMinutes {
    QString name;
    int64_t minutes = 0;
};

struct SupportFigures {
    int64_t minutes = 0;
    // Sum of the per-entry costs of the entries that have an applied rate.
    int64_t cost = 0;
    // Some entry has no applied rate: the cost is not final.
    bool incomplete = false;
    // In the order in which the names first occur.
    std::vector<SiteMinutes> sites;
};

// The inclusive bounds of a company's period: reports dated from `start`
// (when set) up to the end of `end`'s local calendar day (23:59:59).
struct SupportPeriod {
    std::optional<DateTime> start;
    DateTime end;

    bool contains(const DateTime& date) const;
};

// Every companion entry that names the worker, whatever its type, in stored
// order (reports, works, entries). The pointers live as long as the reports
// are not changed.
std::vector<SupportEntry> supportEntries(const Data& data, const QString& supportId);

// The company's members: workers with its id as company that were not
// merged away, in stored order.
std::vector<const ExternalSupport*> companyMembers(const Data& data, const QString& companyId);

// The entries of type external support that name a member, from the reports
// inside the period, in stored order.
std::vector<SupportEntry> companyEntries(const Data& data, const QString& companyId, const SupportPeriod& period);

SupportFigures supportFigures(const Data& data, const std::vector<SupportEntry>& entries);

// "利用中" for an active company, else "利用終了".
QString externalSupportCompanyStatus(ExternalSupportCompanyStatus status);

}  // namespace saku
