/*
 * Renames, retires and deletes external support companies found by their ID. Each change first
 * compares the shown records with the data, then looks the company up, edits the data in memory,
 * adds the log entry and saves last, so that one save writes both the change and its history.
 */
#include "core/company_maintenance.h"

#include "core/data_set.h"
#include "core/lookup.h"
#include "core/master_maintenance.h"

namespace saku {

bool renameSupportCompany(DataSet& store, const QString& companyId, const QString& text, const ShownRecords& shown) {
    shown.ensureUnchanged(store.data);
    ExternalSupportCompany* company = findSupportCompany(store.data, companyId);
    const QString name = text.trimmed();
    // The null test must come first, because the last condition reads the company's name.
    if (!company || name.isEmpty() || name == company->name) return false;
    // Copied before the assignment below overwrites it; the log entry names the old text.
    const QString oldName = company->name;
    company->name = name;
    for (ExternalSupport& s : store.data.externalSupports)
        if (s.companyId && *s.companyId == companyId) s.affiliation = name;
    store.log(QStringLiteral("外部応援会社名変更"), oldName, QStringLiteral("→ ") + name);
    store.save();
    return true;
}

bool supportCompanyIsUsed(const DataSet& store, const QString& companyId) {
    for (const ExternalSupportCompany& c : store.data.externalSupportCompanies)
        if (c.id == companyId) return MasterMaintenance::externalSupportCompanyIsUsed(store.data, c);
    return false;
}

void retireSupportCompany(DataSet& store, const QString& companyId, const ShownRecords& shown) {
    shown.ensureUnchanged(store.data);
    ExternalSupportCompany* company = findSupportCompany(store.data, companyId);
    if (!company) return;
    company->status = ExternalSupportCompanyStatus::inactive;
    store.log(QStringLiteral("外部応援会社利用終了"), company->name, QStringLiteral("所属者・過去実績を保持"));
    store.save();
}

bool deleteSupportCompany(DataSet& store, const QString& companyId, const BackupProgress& progress,
                          const ShownRecords& shown) {
    shown.ensureUnchanged(store.data);
    // An unknown company ends here without the cost of a backup. A company still in use is noticed
    // only at the deletion below, after the backup was made.
    if (!findSupportCompany(store.data, companyId)) return false;
    store.safetyBackup(QLatin1String(kBeforeDeletePrefix), progress);
    shown.ensureUnchanged(store.data);
    // The backup saves; look the record up again and work on a copy, since
    // the deletion removes it from the list.
    const ExternalSupportCompany* found = findSupportCompany(store.data, companyId);
    if (!found) return false;
    const ExternalSupportCompany company = *found;
    if (!MasterMaintenance::deleteExternalSupportCompanyIfUnused(store.data, company)) return false;
    store.log(QStringLiteral("外部応援会社削除"), company.name, QStringLiteral("未使用マスターを完全削除"));
    store.save();
    return true;
}

}  // namespace saku
