#pragma once

// Whether a master record is still referred to by stored reports, and its
// permanent removal when it is not. Changes the in-memory data set only: no
// history entry, no save.

#include "core/models.h"

#include <QString>

namespace saku {

class MasterMaintenance {
public:
    // Named as reporter of some report, or in the employee link of some
    // companion entry whatever the entry's type.
    static bool employeeIsUsed(const Data& data, const QString& employeeId);
    // Named in the external support link of some companion entry, whatever
    // the entry's type.
    static bool externalSupportIsUsed(const Data& data, const QString& supportId);
    // Some worker (merged-away ones included) belongs to the company, or some
    // external support companion entry has a non-empty affiliation exactly
    // equal to the company's name.
    static bool externalSupportCompanyIsUsed(const Data& data, const ExternalSupportCompany& company);

    // Each checks the usage itself: false and no change when the record is
    // in use; otherwise every record with the id is removed and the result is
    // true (also when there was none).
    static bool deleteEmployeeIfUnused(Data& data, const QString& employeeId);
    static bool deleteExternalSupportIfUnused(Data& data, const QString& supportId);
    // `company` may be a record of data.externalSupportCompanies.
    static bool deleteExternalSupportCompanyIfUnused(Data& data, const ExternalSupportCompany& company);
};

}  // namespace saku
