/*
 * Rewrites links in the in-memory data from one person record to another, and totals one person's
 * reports, minutes and cost. Both merges take the same path: the refusal check, the identities,
 * the target's current values, the links in the reports, and last the mark on the source. The
 * stats functions only read; like the merges they match links by id alone and do not look at a
 * companion's type.
 */
#include "core/person_merge.h"

#include "core/labor.h"
#include "platform/error.h"

namespace saku {

namespace {

void refuseUnlessMergeable(const QString& sourceId, const std::optional<QString>& sourceMerged, const QString& targetId,
                           const std::optional<QString>& targetMerged) {
    // Must run before the identities move: with one record on both sides, moveIdentities would
    // find nothing new and then clear the only list.
    if (sourceId == targetId || sourceMerged.has_value() || targetMerged.has_value())
        throw Error(QStringLiteral("統合できない人物です"));
}

// Appends the source's identities that the target lacks, empties the
// source's list and returns what was appended.
QStringList moveIdentities(QStringList& source, QStringList& target) {
    QStringList moved;
    for (const QString& identity : std::as_const(source)) {
        // The second test drops repeats within the source's own list: source a, b, a with target b
        // gives moved = a.
        if (target.contains(identity) || moved.contains(identity)) continue;
        moved.append(identity);
    }
    target.append(moved);
    source.clear();
    return moved;
}

void addCompanion(PersonMergeStats& stats, const CompanionDetail& detail, int64_t minutesPerDay) {
    ++stats.companionCount;
    stats.workedMinutes += detail.workMinutes;
    // Minutes count with or without a rate, the cost only with one: entries of 480 rated and 240
    // unrated minutes add 720 to workedMinutes but only the cost of 480.
    if (detail.appliedRate)
        stats.laborCost += laborCost(detail.workMinutes, *detail.appliedRate, minutesPerDay);
    else
        stats.hasUnrated = true;
}

}  // namespace

QStringList PersonMerge::mergeEmployees(Data& data, Employee& source, Employee& target, std::optional<int64_t> rate) {
    refuseUnlessMergeable(source.id, source.mergedIntoPersonId, target.id, target.mergedIntoPersonId);
    // The ids are copied first: the records live in data.employees.
    const QString sourceId = source.id;
    const QString targetId = target.id;

    const QStringList moved = moveIdentities(source.identities, target.identities);
    target.rate = rate;
    for (Report& report : data.reports) {
        if (report.employeeId == sourceId) report.employeeId = targetId;
        // Entries are relinked, not joined: a work that lists both persons keeps two entries, both
        // then naming the target.
        for (Work& work : report.works)
            for (CompanionDetail& detail : work.companionDetails)
                if (detail.employeeId == sourceId) detail.employeeId = targetId;
    }
    // The source record stays in the data, and this id bars it from later merges. Merging the
    // target onward does not rewrite it.
    source.mergedIntoPersonId = targetId;
    source.status = EmployeeStatus::excluded;
    return moved;
}

QStringList PersonMerge::mergeSupports(Data& data, ExternalSupport& source, ExternalSupport& target,
                                       const QString& affiliation, std::optional<QString> companyId,
                                       std::optional<int64_t> rate) {
    refuseUnlessMergeable(source.id, source.mergedIntoPersonId, target.id, target.mergedIntoPersonId);
    const QString sourceId = source.id;
    const QString targetId = target.id;

    const QStringList moved = moveIdentities(source.identities, target.identities);
    target.rate = rate;
    target.companyId = std::move(companyId);
    target.affiliation = affiliation;
    // Only companion entries can link to a support worker, so the report's own employeeId is left
    // alone.
    for (Report& report : data.reports)
        for (Work& work : report.works)
            for (CompanionDetail& detail : work.companionDetails)
                if (detail.externalSupportId == sourceId) detail.externalSupportId = targetId;
    source.mergedIntoPersonId = targetId;
    source.status = ExternalSupportStatus::inactive;
    return moved;
}

PersonMergeStats PersonMerge::employeeStats(const Data& data, const QString& employeeId) {
    PersonMergeStats stats;
    const int64_t perDay = data.laborMinutesPerDay;
    for (const Report& report : data.reports) {
        if (report.employeeId != employeeId) continue;
        ++stats.reportCount;
        const int64_t minutes = reportMinutes(report);
        stats.workedMinutes += minutes;
        if (report.appliedRate)
            stats.laborCost += laborCost(minutes, *report.appliedRate, perDay);
        else
            stats.hasUnrated = true;
    }
    // A second pass over the reports, since the loop above skips those of other reporters, where
    // the employee may still be a companion.
    for (const Report& report : data.reports)
        for (const Work& work : report.works)
            for (const CompanionDetail& detail : work.companionDetails)
                if (detail.employeeId == employeeId) addCompanion(stats, detail, perDay);
    return stats;
}

PersonMergeStats PersonMerge::supportStats(const Data& data, const QString& supportId) {
    PersonMergeStats stats;
    for (const Report& report : data.reports)
        for (const Work& work : report.works)
            for (const CompanionDetail& detail : work.companionDetails)
                if (detail.externalSupportId == supportId) addCompanion(stats, detail, data.laborMinutesPerDay);
    return stats;
}

}  // namespace saku
