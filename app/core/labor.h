#pragma once

// Worked minutes, man-days and labour cost: the one place where time becomes
// "人工" and "人工代".

#include "core/format.h"
#include "core/models.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <cstdint>
#include <vector>

namespace saku {

// Worked minutes of one work entry: end − start − breaks, clamped to 0–1440.
// A work whose end is before its start ends on the next day (a night shift):
// end + 1440 − start − breaks. Every figure of worked time comes from here.
int64_t workMinutes(const Work& work);
// Sum of the clamped minutes of the report's works (the sum is not clamped).
int64_t reportMinutes(const Report& report);

// Man-days of a number of minutes (0 when minutesPerDay ≤ 0).
double manDays(int64_t minutes, int64_t minutesPerDay);
// Minutes as man-days of the data set's day length, with "人工" ("1.50人工").
QString manDayText(int64_t minutes, const Data& data);
// Yen for `minutes` at `rate` per man-day: m × r as a double ÷ minutesPerDay,
// halves rounded away from zero; 0 when minutesPerDay ≤ 0.
int64_t laborCost(int64_t minutes, int64_t rate, int64_t minutesPerDay);
// Labour cost of the reporter's own time in one report (0 without a rate).
int64_t reportCost(const Data& data, const Report& report);

enum class CompanionClass { company, support, other };
CompanionClass companionClass(CompanionType type);

struct LaborEntry {
    const Report* report;
    const Work* work;
};

struct LaborSummary {
    int64_t minutesPerDay = 0;
    int64_t selfMinutes = 0;
    int64_t companyCompanionMinutes = 0;
    int64_t supportMinutes = 0;
    int64_t otherMinutes = 0;
    int64_t selfCost = 0;
    int64_t companyCompanionCost = 0;
    int64_t supportCost = 0;
    bool supportRateMissing = false;
    bool possibleDuplicate = false;

    double totalLabor() const;
    double companyLabor() const;
    double supportLabor() const;
    double otherLabor() const;
    int64_t companyCost() const;
    int64_t totalCost() const;
};

// Whether an employee companion of work `work` in `report` is counted through
// the employee's own report of the same day and site (a linear search of
// data.reports).
bool isDuplicateCompanion(const Data& data, const Report& report, const Work& work, const CompanionDetail& companion);

// The same answers as isDuplicateCompanion from an index of the reports by
// employee and local day. Build it once when many selections of one data set
// are summarised (the CSV ledger); it must not outlive `data` or a change of it.
class DuplicateIndex {
public:
    explicit DuplicateIndex(const Data& data);
    // An index of only these reports. It answers like the full one for the
    // works of a site when it holds every report of the same days with a
    // work at that site (the site detail's selection).
    explicit DuplicateIndex(const std::vector<const Report*>& reports);
    bool isDuplicate(const Report& report, const Work& work, const CompanionDetail& companion) const;

private:
    struct Key {
        QString employeeId;
        int64_t day;
        bool operator==(const Key& o) const { return day == o.day && employeeId == o.employeeId; }
    };
    friend size_t qHash(const Key& key, size_t seed) { return qHashMulti(seed, key.employeeId, key.day); }
    QHash<Key, std::vector<const Report*>> reports_;
};

LaborSummary summarizeLabor(const Data& data, const std::vector<LaborEntry>& entries);
LaborSummary summarizeLabor(const Data& data, const std::vector<LaborEntry>& entries, const DuplicateIndex& index);

// The keys of the unrated-person rule: a reporter by employeeId, else by the
// worker's name; an employee companion by employeeId, else companionId, else
// name; a support companion by externalSupportId, else companionId, else name.
QString unratedReporterKey(const Report& report);
QString unratedCompanionKey(const CompanionDetail& companion);

// Persons without a rate in a selection (keys as the unrated-person rule
// builds them).
struct UnratedPersons {
    QSet<QString> employees;
    QSet<QString> supports;
};
UnratedPersons unratedPersons(const Data& data, const std::vector<LaborEntry>& entries);
UnratedPersons unratedPersons(const Data& data, const std::vector<LaborEntry>& entries, const DuplicateIndex& index);

}  // namespace saku
