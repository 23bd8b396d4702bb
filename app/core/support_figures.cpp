/*
 * Collects the work entries of one external support worker or of a company's workers and adds them
 * up into minutes, cost and minutes per site. supportEntries and companyEntries choose the
 * entries, and supportFigures sums whatever list it is given. The entries point into the stored
 * reports, so a list must be used before the data changes.
 */
#include "core/support_figures.h"

#include "core/labor.h"
#include "core/lookup.h"

#include <QHash>
#include <QSet>

namespace saku {

bool SupportPeriod::contains(const DateTime& date) const {
    // Compared with the start instant itself, not its day: with a start at 09:00, a report at
    // 08:00 that day is outside.
    if (start && date.isBefore(*start)) return false;
    const DateTime last = end.localDay().addDays(1).addSeconds(-1);  // 23:59:59 of that day
    return !date.isAfter(last);
}

std::vector<SupportEntry> supportEntries(const Data& data, const QString& supportId) {
    // Selects by the link alone, with no period and no test of the companion type; companyEntries
    // tests both.
    std::vector<SupportEntry> entries;
    for (const Report& report : data.reports)
        for (const Work& work : report.works)
            for (const CompanionDetail& detail : work.companionDetails)
                if (detail.externalSupportId && *detail.externalSupportId == supportId)
                    entries.push_back({&detail, &report, &work});
    return entries;
}

std::vector<const ExternalSupport*> companyMembers(const Data& data, const QString& companyId) {
    std::vector<const ExternalSupport*> members;
    // A record merged into another person is no member, so companyEntries does not pick up entries
    // that still carry its id.
    for (const ExternalSupport& s : data.externalSupports)
        if (s.companyId && *s.companyId == companyId && !s.mergedIntoPersonId) members.push_back(&s);
    return members;
}

std::vector<SupportEntry> companyEntries(const Data& data, const QString& companyId, const SupportPeriod& period) {
    QSet<QString> memberIds;
    for (const ExternalSupport* m : companyMembers(data, companyId)) memberIds.insert(m->id);
    std::vector<SupportEntry> entries;
    // Without members nothing can match, so the walk over the reports is spared.
    if (memberIds.isEmpty()) return entries;
    // The bounds once, not per report: finding a local day is not cheap.
    const std::optional<DateTime> first = period.start;
    // Must stay the same limit as in SupportPeriod::contains, or the two would disagree about
    // reports late on the last day.
    const DateTime last = period.end.localDay().addDays(1).addSeconds(-1);
    for (const Report& report : data.reports) {
        if ((first && report.date.isBefore(*first)) || report.date.isAfter(last)) continue;
        for (const Work& work : report.works)
            for (const CompanionDetail& detail : work.companionDetails)
                if (detail.type == CompanionType::externalSupport && detail.externalSupportId &&
                    memberIds.contains(*detail.externalSupportId))
                    entries.push_back({&detail, &report, &work});
    }
    return entries;
}

SupportFigures supportFigures(const Data& data, const std::vector<SupportEntry>& entries) {
    SupportFigures figures;
    // Maps a site's name to its row. Works whose names are equal share a row, even when their site
    // ids differ.
    QHash<QString, size_t> siteRow;
    for (const SupportEntry& e : entries) {
        const int64_t minutes = e.detail->workMinutes;
        figures.minutes += minutes;
        // An entry without a rate adds its minutes but no cost. With rates on 2 of 3 entries, the
        // minutes cover all 3, the cost covers 2, and `incomplete` marks it as partial.
        if (e.detail->appliedRate)
            figures.cost += laborCost(minutes, *e.detail->appliedRate, data.laborMinutesPerDay);
        else
            figures.incomplete = true;
        const QString name = siteName(data, *e.work);
        auto row = siteRow.constFind(name);
        if (row == siteRow.constEnd()) {
            siteRow.insert(name, figures.sites.size());
            figures.sites.push_back({name, minutes});
        } else {
            figures.sites[*row].minutes += minutes;
        }
    }
    return figures;
}

QString externalSupportCompanyStatus(ExternalSupportCompanyStatus status) {
    // Only active is tested, so a status added later would read 利用終了 until it gets its own text.
    return status == ExternalSupportCompanyStatus::active ? QStringLiteral("利用中") : QStringLiteral("利用終了");
}

}  // namespace saku
