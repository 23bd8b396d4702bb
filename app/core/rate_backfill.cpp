/*
 * Finds one person's records without a rate, totals them and fills a rate in. The two factory
 * functions store only references (report id plus positions); each figure and apply() resolve
 * these again against the live data, so no pointer is kept between calls. Resolving checks that
 * the record exists and still belongs to the person, but not that its rate is still missing. For
 * that reason auditNote can run after apply() and still total the records just filled.
 */
#include "core/rate_backfill.h"

#include "core/data_set.h"
#include "core/labor.h"

namespace saku {

// Needs kind_ and personId_ set, as ownsCompanion reads them. The second entry of the first work
// in the fourth report is stored as r = 3, w = 0, c = 1.
void RateBackfillPlan::collectCompanions() {
    const std::vector<Report>& reports = data_->reports;
    for (size_t r = 0; r < reports.size(); ++r) {
        const Report& report = reports[r];
        for (size_t w = 0; w < report.works.size(); ++w) {
            const auto& details = report.works[w].companionDetails;
            for (size_t c = 0; c < details.size(); ++c)
                if (!details[c].appliedRate.has_value() && ownsCompanion(details[c]))
                    companions_.push_back({report.id, r, w, c});
        }
    }
}

RateBackfillPlan RateBackfillPlan::forEmployee(Data& data, const Employee& employee) {
    RateBackfillPlan plan(data, Person::employee, employee.id, employee.name);
    for (size_t r = 0; r < data.reports.size(); ++r) {
        const Report& report = data.reports[r];
        // The two zeros are placeholders: resolveReport does not read the work and companion
        // positions.
        if (!report.appliedRate.has_value() && plan.ownsReport(report)) plan.reports_.push_back({report.id, r, 0, 0});
    }
    plan.collectCompanions();
    return plan;
}

RateBackfillPlan RateBackfillPlan::forExternalSupport(Data& data, const ExternalSupport& support) {
    RateBackfillPlan plan(data, Person::externalSupport, support.id, support.name);
    plan.collectCompanions();
    return plan;
}

bool RateBackfillPlan::ownsReport(const Report& report) const {
    // The kind is tested first, so a support worker's plan owns no report even if the ids happen
    // to be equal.
    return kind_ == Person::employee && report.employeeId.has_value() && *report.employeeId == personId_;
}

bool RateBackfillPlan::ownsCompanion(const CompanionDetail& detail) const {
    // The type must fit as well as the id; an entry of the other type is not the person's,
    // whatever ids it carries.
    if (kind_ == Person::employee)
        return detail.type == CompanionType::employee && detail.employeeId.has_value() &&
               *detail.employeeId == personId_;
    return detail.type == CompanionType::externalSupport && detail.externalSupportId.has_value() &&
           *detail.externalSupportId == personId_;
}

Report* RateBackfillPlan::findReport(const Ref& ref) const {
    std::vector<Report>& reports = data_->reports;
    // The stored position is only a shortcut and counts only if the id there matches. If an
    // earlier report was removed, the one collected at 5 now sits at 4, the id test fails and the
    // search below finds it.
    if (ref.report < reports.size() && reports[ref.report].id == ref.reportId) return &reports[ref.report];
    // The data set changed since the plan was built: look the report up again.
    for (Report& report : reports)
        if (report.id == ref.reportId) return &report;
    return nullptr;
}

Report* RateBackfillPlan::resolveReport(const Ref& ref) const {
    Report* report = findReport(ref);
    // Ownership is tested again because a merge or a new link may have given the report to someone
    // else since it was collected.
    return report && ownsReport(*report) ? report : nullptr;
}

CompanionDetail* RateBackfillPlan::resolveCompanion(const Ref& ref, Report** owner) const {
    Report* report = findReport(ref);
    // Only the report can be searched by id. The work and the entry are taken by position, so both
    // need a range check, and the entry an owner check, before use.
    if (!report || ref.work >= report->works.size()) return nullptr;
    auto& details = report->works[ref.work].companionDetails;
    if (ref.companion >= details.size() || !ownsCompanion(details[ref.companion])) return nullptr;
    // Set only on success; apply() passes null because it does not need the report.
    if (owner) *owner = report;
    return &details[ref.companion];
}

std::vector<const Report*> RateBackfillPlan::unratedReports() const {
    // The pointers lead into data_->reports and are valid only until that vector or its contents
    // are rearranged, so use them at once.
    std::vector<const Report*> result;
    for (const Ref& ref : reports_)
        if (const Report* report = resolveReport(ref)) result.push_back(report);
    return result;
}

std::vector<RateBackfillPlan::CompanionEntry> RateBackfillPlan::unratedCompanions() const {
    std::vector<CompanionEntry> result;
    for (const Ref& ref : companions_) {
        Report* report = nullptr;
        if (const CompanionDetail* detail = resolveCompanion(ref, &report)) result.push_back({detail, report});
    }
    return result;
}

int RateBackfillPlan::count() const { return static_cast<int>(unratedReports().size() + unratedCompanions().size()); }

namespace {

template <typename Better>
std::optional<DateTime> pickDate(const RateBackfillPlan& plan, Better better) {
    std::optional<DateTime> result;
    auto consider = [&](const DateTime& date) {
        // The first date is taken as it is, later ones only when strictly better, so equal dates
        // keep the first.
        if (!result || better(date, *result)) result = date;
    };
    for (const Report* report : plan.unratedReports()) consider(report->date);
    for (const auto& entry : plan.unratedCompanions()) consider(entry.report->date);
    return result;
}

}  // namespace

std::optional<DateTime> RateBackfillPlan::firstDate() const {
    return pickDate(*this, [](const DateTime& a, const DateTime& b) { return a.isBefore(b); });
}

std::optional<DateTime> RateBackfillPlan::lastDate() const {
    return pickDate(*this, [](const DateTime& a, const DateTime& b) { return a.isAfter(b); });
}

int64_t RateBackfillPlan::totalMinutes() const {
    int64_t minutes = 0;
    for (const Report* report : unratedReports()) minutes += reportMinutes(*report);
    for (const auto& entry : unratedCompanions()) minutes += entry.detail->workMinutes;
    return minutes;
}

double RateBackfillPlan::totalLabor() const {
    // Guards the conversion to man-days against a day length of zero or less.
    if (data_->laborMinutesPerDay < 1) return 0.0;
    return manDays(totalMinutes(), data_->laborMinutesPerDay);
}

int64_t RateBackfillPlan::projectedCost(int64_t rate) const {
    const int64_t perDay = data_->laborMinutesPerDay;
    if (perDay < 1) return 0;
    int64_t yen = 0;
    // Cost is computed for each work and then summed, so rounding happens per work; one call on
    // the report's total could differ by some yen.
    for (const Report* report : unratedReports())
        for (const Work& work : report->works) yen += laborCost(workMinutes(work), rate, perDay);
    for (const auto& entry : unratedCompanions()) yen += laborCost(entry.detail->workMinutes, rate, perDay);
    return yen;
}

int RateBackfillPlan::apply(int64_t rate) {
    int filled = 0;
    for (const Ref& ref : reports_) {
        Report* report = resolveReport(ref);
        // Keeps a rate that was set after the plan was built. A stored rate of 0 also counts as a
        // rate and is not replaced.
        if (!report || report->appliedRate.has_value()) continue;
        report->appliedRate = rate;
        ++filled;
    }
    for (const Ref& ref : companions_) {
        CompanionDetail* detail = resolveCompanion(ref, nullptr);
        if (!detail || detail->appliedRate.has_value()) continue;
        detail->appliedRate = rate;
        ++filled;
    }
    return filled;
}

// The count comes from the caller, while man-days and cost are computed from the data at the time
// of the call.
QString RateBackfillPlan::auditNote(int64_t rate, int appliedCount) const {
    return QStringLiteral("適用単価 1人工 ¥%1 / 対象件数 %2件 / 対象人工 %3人工 / 変更前: 単価未設定 / 変更後金額 ¥%4")
        .arg(QString::number(rate), QString::number(appliedCount), formatManDays(totalLabor(), 2),
             QString::number(projectedCost(rate)));
}

int applyRateBackfill(DataSet& store, RateBackfillPlan& plan, int64_t rate, const QString& target) {
    // Fill first: the note needs the number filled. The entry is logged even when that number is
    // 0.
    const int filled = plan.apply(rate);
    store.log(QStringLiteral("過去未設定単価適用"), target, plan.auditNote(rate, filled));
    return filled;
}

}  // namespace saku
