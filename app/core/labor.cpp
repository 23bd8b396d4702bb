/*
 * Turns the times of works into minutes, and minutes into man-days and yen. The two summarizeLabor
 * overloads share one template and the two unratedPersons overloads another; the overloads differ
 * in how a companion is recognised as a duplicate, by searching data.reports or through a
 * DuplicateIndex. A summary rounds the cost of each work and each companion before adding, while
 * reportCost rounds once for the whole report, so the two can differ by a few yen.
 */
#include "core/labor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace saku {

namespace {

constexpr int64_t kMaxMinutes = 1440;

// For companions, whose minutes are stored as a number rather than worked out from start and end.
int64_t clampMinutes(int64_t minutes) { return std::clamp<int64_t>(minutes, 0, kMaxMinutes); }

// Rounds half away from zero and keeps the result inside the 64-bit range
// (a hand-edited data file may hold absurd rates).
int64_t roundToYen(double value) {
    // Converting NaN or an out-of-range double to an integer is undefined, so these cases are
    // settled before the cast.
    if (std::isnan(value)) return 0;
    const double r = std::round(value);
    if (r >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (r <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

// Two missing sites count as the same site; a missing one never equals a set one.
bool sameSite(const std::optional<QString>& a, const std::optional<QString>& b) {
    if (!a.has_value() || !b.has_value()) return a.has_value() == b.has_value();
    return *a == *b;
}

}  // namespace

int64_t workMinutes(const Work& work) {
    // Subtract in 128 bits: the fields come from outside and may be extreme.
    __int128 raw = static_cast<__int128>(work.end) - work.start - work.breakMinutes;
    // Must come before the negative check, or a night shift would give 0. Start 1320, end 300 and
    // a break of 60 make -1080; adding 1440 gives 360.
    if (endsNextDay(work.start, work.end)) raw += kMaxMinutes;
    if (raw < 0) return 0;
    if (raw > kMaxMinutes) return kMaxMinutes;
    return static_cast<int64_t>(raw);
}

int64_t reportMinutes(const Report& report) {
    int64_t sum = 0;
    for (const Work& work : report.works) sum += workMinutes(work);
    return sum;
}

double manDays(int64_t minutes, int64_t minutesPerDay) {
    if (minutesPerDay <= 0) return 0.0;
    return static_cast<double>(minutes) / static_cast<double>(minutesPerDay);
}

QString manDayText(int64_t minutes, const Data& data) {
    return formatManDayText(manDays(minutes, data.laborMinutesPerDay));
}

int64_t laborCost(int64_t minutes, int64_t rate, int64_t minutesPerDay) {
    if (minutesPerDay <= 0) return 0;
    // The product is formed exactly (in 128 bits so a huge rate cannot wrap)
    // and only then turned into a double.
    const __int128 product = static_cast<__int128>(minutes) * rate;
    // 100 minutes at 20000 with 480 minutes per day: 2000000 / 480 = 4166.67, which becomes 4167.
    return roundToYen(static_cast<double>(product) / static_cast<double>(minutesPerDay));
}

int64_t reportCost(const Data& data, const Report& report) {
    if (!report.appliedRate.has_value()) return 0;
    return laborCost(reportMinutes(report), *report.appliedRate, data.laborMinutesPerDay);
}

// The switch has no default label, so a compiler that warns about unhandled enumerators points
// here when a type is added.
CompanionClass companionClass(CompanionType type) {
    switch (type) {
    case CompanionType::employee: return CompanionClass::company;
    case CompanionType::externalSupport: return CompanionClass::support;
    case CompanionType::other:
    case CompanionType::unknown: break;
    }
    return CompanionClass::other;
}

double LaborSummary::totalLabor() const {
    return manDays(selfMinutes + companyCompanionMinutes + supportMinutes + otherMinutes, minutesPerDay);
}
double LaborSummary::companyLabor() const { return manDays(selfMinutes + companyCompanionMinutes, minutesPerDay); }
double LaborSummary::supportLabor() const { return manDays(supportMinutes, minutesPerDay); }
double LaborSummary::otherLabor() const { return manDays(otherMinutes, minutesPerDay); }
int64_t LaborSummary::companyCost() const { return selfCost + companyCompanionCost; }
// Companions counted in otherMinutes add to totalLabor but have no cost, so the two totals do not
// cover the same people.
int64_t LaborSummary::totalCost() const { return selfCost + companyCompanionCost + supportCost; }

// A companion without an employee link cannot be matched to a report and is never a duplicate.
bool isDuplicateCompanion(const Data& data, const Report& report, const Work& work, const CompanionDetail& companion) {
    if (!companion.employeeId.has_value()) return false;
    const DateTime day = report.date.localDay();
    for (const Report& other : data.reports) {
        // Without this, an employee listed as a companion in their own report would match that
        // same report.
        if (other.id == report.id) continue;
        if (!other.employeeId.has_value() || *other.employeeId != *companion.employeeId) continue;
        if (other.date.localDay().micros() != day.micros()) continue;
        for (const Work& otherWork : other.works) {
            if (sameSite(otherWork.siteId, work.siteId)) return true;
        }
    }
    return false;
}

namespace {

// `isDuplicate` is asked about employee companions only. The pointers in `entries` must be valid,
// and a work listed twice is counted twice.
template <typename IsDuplicate>
LaborSummary summarize(const Data& data, const std::vector<LaborEntry>& entries, const IsDuplicate& isDuplicate) {
    LaborSummary s;
    s.minutesPerDay = data.laborMinutesPerDay;
    // Without a usable day length the costs stay 0, while minutes and flags are still collected.
    const bool priced = s.minutesPerDay > 0;
    for (const LaborEntry& entry : entries) {
        const Report& report = *entry.report;
        const Work& work = *entry.work;
        const int64_t w = workMinutes(work);
        s.selfMinutes += w;
        if (report.appliedRate.has_value() && priced) s.selfCost += laborCost(w, *report.appliedRate, s.minutesPerDay);
        for (const CompanionDetail& c : work.companionDetails) {
            const int64_t m = clampMinutes(c.workMinutes);
            switch (c.type) {
            case CompanionType::other:
            case CompanionType::unknown: s.otherMinutes += m; break;
            case CompanionType::externalSupport:
                s.supportMinutes += m;
                // The minutes still count, so the flag tells the caller that supportCost is too
                // low for the supportMinutes shown.
                if (!c.appliedRate.has_value())
                    s.supportRateMissing = true;
                else if (priced)
                    s.supportCost += laborCost(m, *c.appliedRate, s.minutesPerDay);
                break;
            case CompanionType::employee:
                // A duplicate adds neither minutes nor cost. If two employees each report 480
                // minutes at one site and one also lists the other as companion for 480, the sum
                // is 960, not 1440. The test does not ask whether the other report is among
                // `entries`.
                if (isDuplicate(report, work, c)) {
                    s.possibleDuplicate = true;
                    break;
                }
                s.companyCompanionMinutes += m;
                if (c.appliedRate.has_value() && priced)
                    s.companyCompanionCost += laborCost(m, *c.appliedRate, s.minutesPerDay);
                break;
            }
        }
    }
    return s;
}

}  // namespace

LaborSummary summarizeLabor(const Data& data, const std::vector<LaborEntry>& entries) {
    return summarize(data, entries, [&](const Report& r, const Work& w, const CompanionDetail& c) {
        return isDuplicateCompanion(data, r, w, c);
    });
}

LaborSummary summarizeLabor(const Data& data, const std::vector<LaborEntry>& entries, const DuplicateIndex& index) {
    return summarize(data, entries, [&](const Report& r, const Work& w, const CompanionDetail& c) {
        return index.isDuplicate(r, w, c);
    });
}

// Several reports of one employee on one day share a bucket. The buckets hold pointers to the
// reports, not copies.
DuplicateIndex::DuplicateIndex(const Data& data) {
    for (const Report& report : data.reports) {
        if (!report.employeeId.has_value()) continue;
        reports_[Key{*report.employeeId, report.date.localDay().micros()}].push_back(&report);
    }
}

DuplicateIndex::DuplicateIndex(const std::vector<const Report*>& reports) {
    for (const Report* report : reports) {
        if (!report->employeeId.has_value()) continue;
        reports_[Key{*report->employeeId, report->date.localDay().micros()}].push_back(report);
    }
}

// The key already settles employee and day, leaving report id and site to check. The rule is the
// one in isDuplicateCompanion, so a change to either must be made in both.
bool DuplicateIndex::isDuplicate(const Report& report, const Work& work, const CompanionDetail& companion) const {
    if (!companion.employeeId.has_value()) return false;
    const auto it = reports_.constFind(Key{*companion.employeeId, report.date.localDay().micros()});
    if (it == reports_.cend()) return false;
    for (const Report* other : *it) {
        if (other->id == report.id) continue;
        for (const Work& otherWork : other->works)
            if (sameSite(otherWork.siteId, work.siteId)) return true;
    }
    return false;
}

// Unlinked reporters with the same name share a key and so count as one person.
QString unratedReporterKey(const Report& report) { return report.employeeId.value_or(report.worker); }

QString unratedCompanionKey(const CompanionDetail& c) {
    const std::optional<QString>& link = c.type == CompanionType::externalSupport ? c.externalSupportId : c.employeeId;
    return link ? *link : c.companionId ? *c.companionId : c.name;
}

namespace {

// The results are sets, so a person met in several entries appears once. Companions of type other
// or unknown are passed over, as they are never priced.
template <typename IsDuplicate>
UnratedPersons collectUnrated(const std::vector<LaborEntry>& entries, const IsDuplicate& isDuplicate) {
    UnratedPersons result;
    for (const LaborEntry& entry : entries) {
        const Report& report = *entry.report;
        const Work& work = *entry.work;
        if (!report.appliedRate.has_value()) result.employees.insert(unratedReporterKey(report));
        for (const CompanionDetail& c : work.companionDetails) {
            if (c.appliedRate.has_value()) continue;
            if (c.type == CompanionType::employee) {
                // The duplicate's time is not priced here, so a missing rate on this companion
                // does not matter.
                if (isDuplicate(report, work, c)) continue;
                result.employees.insert(unratedCompanionKey(c));
            } else if (c.type == CompanionType::externalSupport) {
                result.supports.insert(unratedCompanionKey(c));
            }
        }
    }
    return result;
}

}  // namespace

UnratedPersons unratedPersons(const Data& data, const std::vector<LaborEntry>& entries) {
    return collectUnrated(entries, [&](const Report& r, const Work& w, const CompanionDetail& c) {
        return isDuplicateCompanion(data, r, w, c);
    });
}

// The data set is not needed here, because the index answers the duplicate question.
UnratedPersons unratedPersons(const Data&, const std::vector<LaborEntry>& entries, const DuplicateIndex& index) {
    return collectUnrated(
        entries, [&](const Report& r, const Work& w, const CompanionDetail& c) { return index.isDuplicate(r, w, c); });
}

}  // namespace saku
