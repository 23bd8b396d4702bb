#pragma once

// Joining two master records of the same person, and the figures of one
// person shown before such a merge.

#include "core/models.h"

#include <QStringList>
#include <cstdint>
#include <optional>

namespace saku {

// Figures of one person over all stored reports.
struct PersonMergeStats {
    int64_t reportCount = 0;     // reports as reporter (0 for external support)
    int64_t companionCount = 0;  // companion entries linked to the person
    int64_t workedMinutes = 0;   // report minutes + companion minutes as stored
    int64_t laborCost = 0;       // yen of the entries that carry an applied rate
    bool hasUnrated = false;     // some entry carries no applied rate

    bool operator==(const PersonMergeStats&) const = default;
};

// Merges change the in-memory data set only; backup, history and saving are
// the caller's. Both refuse with Error("統合できない人物です") before any
// change when source and target are the same record or either was already
// merged away. Applied rates stored with reports are never touched.
class PersonMerge {
public:
    // Moves every report and companion link from `source` to `target` (both
    // records of data.employees), hands the source's identities over, sets
    // the target's current rate and retires the source. Returns the
    // identities that were new to the target, in the source's order.
    static QStringList mergeEmployees(Data& data, Employee& source, Employee& target, std::optional<int64_t> rate);

    // The same for two records of data.externalSupports; the target takes
    // the given affiliation, company and rate as its current values.
    static QStringList mergeSupports(Data& data, ExternalSupport& source, ExternalSupport& target,
                                     const QString& affiliation, std::optional<QString> companyId,
                                     std::optional<int64_t> rate);

    static PersonMergeStats employeeStats(const Data& data, const QString& employeeId);
    static PersonMergeStats supportStats(const Data& data, const QString& supportId);
};

}  // namespace saku
