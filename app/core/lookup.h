#pragma once

// Finding records of a data set by id, name or identity, and the few helpers
// that every feature making records needs (new ids, a support company for an
// affiliation). Nothing here writes history or saves.

#include "core/models.h"

#include <QString>
#include <vector>

namespace saku {

// A random identifier (UUID version 4, lower case, without braces).
QString newUuid();

// ---- by id ----
// Each returns the first record with the id, or null. The pointers are valid
// until the list they point into changes.

const Report* findReport(const Data& data, const QString& id);
Report* findReport(Data& data, const QString& id);
const Site* findSite(const Data& data, const QString& id);
Site* findSite(Data& data, const QString& id);
const Employee* findEmployee(const Data& data, const QString& id);
Employee* findEmployee(Data& data, const QString& id);
const ExternalSupport* findExternalSupport(const Data& data, const QString& id);
ExternalSupport* findExternalSupport(Data& data, const QString& id);
const ExternalSupportCompany* findSupportCompany(const Data& data, const QString& id);
ExternalSupportCompany* findSupportCompany(Data& data, const QString& id);

// ---- by name or identity ----

// The display name of a work's site: the linked site's name, else the name
// the worker wrote.
QString siteName(const Data& data, const Work& work);

// The first site whose name or one of whose aliases is exactly `name`.
const Site* siteNamed(const Data& data, const QString& name);

// The first employee, or external support worker, that holds `identity`
// among its identities; records merged into another person never match.
const Employee* employeeWithIdentity(const Data& data, const QString& identity);
const ExternalSupport* externalSupportWithIdentity(const Data& data, const QString& identity);

// ---- the persons a choice offers ----
// A person merged into another one is kept only for its history: it is never
// offered in a choice, never found, and nothing is ever linked to it.

// The employees, or external support workers, not merged into another
// person, in list order.
std::vector<const Employee*> offeredEmployees(const Data& data);
std::vector<const ExternalSupport*> offeredExternalSupports(const Data& data);

// The person with the id when a link may be made to it; null for an unknown
// id and for a person merged into another one.
const Employee* linkableEmployee(const Data& data, const QString& id);
Employee* linkableEmployee(Data& data, const QString& id);
const ExternalSupport* linkableExternalSupport(const Data& data, const QString& id);
ExternalSupport* linkableExternalSupport(Data& data, const QString& id);

// ---- records made on demand ----

// The external support company for an affiliation text: none for a blank
// text, else the first company of exactly that (trimmed) name, created and
// appended when there is none. Writes no history and does not save. The
// pointer is valid until the company list changes.
ExternalSupportCompany* ensureSupportCompany(Data& data, const QString& affiliation);
// The company of a support worker as the edit dialog shows it: the name of
// the company the worker belongs to, else the worker's affiliation text.
QString supportCompanyText(const Data& data, const ExternalSupport& support);

}  // namespace saku
