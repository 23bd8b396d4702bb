/*
 * Decides whether a master record may go by scanning the stored records for a reference to it, and
 * erases it only when there is none. Each delete method runs its own usage check first, so callers
 * need no check beforehand. Companies are matched both by id in support workers and by name in
 * companion entries, because an entry holds no company id.
 */
#include "core/master_maintenance.h"

#include <algorithm>

namespace saku {

namespace {

template <typename Predicate>
bool anyCompanion(const Data& data, Predicate matches) {
    for (const Report& report : data.reports)
        for (const Work& work : report.works)
            for (const CompanionDetail& detail : work.companionDetails)
                if (matches(detail)) return true;
    return false;
}

// `id` must not refer into `records`: erasing moves later records over removed ones while the
// predicate still reads `id`. The callers pass a copy for this reason.
template <typename Record>
void removeId(std::vector<Record>& records, const QString& id) {
    std::erase_if(records, [&](const Record& r) { return r.id == id; });
}

}  // namespace

bool MasterMaintenance::employeeIsUsed(const Data& data, const QString& employeeId) {
    // An unset optional equals no id, not even an empty one, so unlinked reports and companions
    // never count as usage.
    for (const Report& report : data.reports)
        if (report.employeeId == employeeId) return true;
    return anyCompanion(data, [&](const CompanionDetail& d) { return d.employeeId == employeeId; });
}

bool MasterMaintenance::externalSupportIsUsed(const Data& data, const QString& supportId) {
    return anyCompanion(data, [&](const CompanionDetail& d) { return d.externalSupportId == supportId; });
}

bool MasterMaintenance::externalSupportCompanyIsUsed(const Data& data, const ExternalSupportCompany& company) {
    for (const ExternalSupport& support : data.externalSupports)
        if (support.companyId == company.id) return true;
    return anyCompanion(data, [&](const CompanionDetail& d) {
        // Without the isEmpty test, a company with an empty name would be held in use by every
        // support entry that lacks an affiliation.
        return d.type == CompanionType::externalSupport && !d.affiliation.isEmpty() && d.affiliation == company.name;
    });
}

bool MasterMaintenance::deleteEmployeeIfUnused(Data& data, const QString& employeeId) {
    if (employeeIsUsed(data, employeeId)) return false;
    removeId(data.employees, QString(employeeId));
    return true;
}

bool MasterMaintenance::deleteExternalSupportIfUnused(Data& data, const QString& supportId) {
    if (externalSupportIsUsed(data, supportId)) return false;
    removeId(data.externalSupports, QString(supportId));
    return true;
}

bool MasterMaintenance::deleteExternalSupportCompanyIfUnused(Data& data, const ExternalSupportCompany& company) {
    if (externalSupportCompanyIsUsed(data, company)) return false;
    // A copy: `company` may be one of the records being removed.
    removeId(data.externalSupportCompanies, QString(company.id));
    return true;
}

}  // namespace saku
