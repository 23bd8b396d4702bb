#pragma once

// Filling a person's newly set rate into the past records that were linked to
// the person while the person had no rate. Records that already carry an
// applied rate are never touched.

#include "core/models.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace saku {

class DataSet;

// The user's answer to the back-fill question.
enum class RateBackfillDecision {
    apply,       // fill the rate into the unrated records too
    futureOnly,  // set the person's rate only
    cancel,      // abandon the whole operation
};

// The unrated records of one person. The plan changes nothing until apply();
// saving is the caller's task. It refers into the data set by position and
// identifier, so it stays safe when the data set changes while a dialog is
// open: a record that moved is found again by its report id, one that no
// longer exists or no longer belongs to the person is left out.
class RateBackfillPlan {
public:
    struct CompanionEntry {
        const CompanionDetail* detail;
        const Report* report;
    };

    // Own reports of the employee without a rate, then the employee's
    // companion entries (type employee) without a rate, in stored order.
    static RateBackfillPlan forEmployee(Data& data, const Employee& employee);
    // Companion entries of the support worker (type externalSupport) without
    // a rate, in stored order.
    static RateBackfillPlan forExternalSupport(Data& data, const ExternalSupport& support);

    // The person's name when the plan was built.
    const QString& personName() const { return personName_; }

    // The collected records as they are now in the data set.
    std::vector<const Report*> unratedReports() const;
    std::vector<CompanionEntry> unratedCompanions() const;

    int count() const;
    bool isEmpty() const { return count() == 0; }
    // Earliest and latest report date of the collected records; absent when empty.
    std::optional<DateTime> firstDate() const;
    std::optional<DateTime> lastDate() const;
    // Clamped worked minutes of the reports plus the companions' minutes as
    // stored (not clamped).
    int64_t totalMinutes() const;
    // totalMinutes in man-days; 0 when the minutes per man-day are below 1.
    double totalLabor() const;

    // Yen the collected records cost at `rate`: per work of the reports on
    // its clamped minutes, per companion entry on its stored minutes, each
    // rounded on its own. 0 when the minutes per man-day are below 1.
    int64_t projectedCost(int64_t rate) const;

    // Fills `rate` into every collected record that still has no rate;
    // returns how many it filled. A second call fills nothing.
    int apply(int64_t rate);

    // The note of the "過去未設定単価適用" history entry.
    QString auditNote(int64_t rate, int appliedCount) const;

private:
    enum class Person { employee, externalSupport };
    struct Ref {
        QString reportId;
        size_t report = 0;  // position in data.reports when collected
        size_t work = 0;
        size_t companion = 0;
    };

    RateBackfillPlan(Data& data, Person kind, QString personId, QString personName)
        : data_(&data), kind_(kind), personId_(std::move(personId)), personName_(std::move(personName)) {}

    Report* findReport(const Ref& ref) const;
    bool ownsReport(const Report& report) const;
    bool ownsCompanion(const CompanionDetail& detail) const;
    // Collects the person's companion entries without a rate, in stored order.
    void collectCompanions();
    Report* resolveReport(const Ref& ref) const;
    CompanionDetail* resolveCompanion(const Ref& ref, Report** report) const;

    Data* data_;
    Person kind_;
    QString personId_;
    QString personName_;
    std::vector<Ref> reports_;
    std::vector<Ref> companions_;
};

// Fills `rate` into the plan's records and appends the "過去未設定単価適用"
// history entry for `target` (the person's name). Returns the number of
// records filled. Does not save.
int applyRateBackfill(DataSet& store, RateBackfillPlan& plan, int64_t rate, const QString& target);

}  // namespace saku
