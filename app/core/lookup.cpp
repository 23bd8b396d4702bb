/*
 * Searches walk the data set's lists from the front, with no index or cache, so a lookup sees each
 * list as it stands at that moment. The templates hold the search rules, and the const and
 * non-const overloads below them only choose the list. Plain id lookups also return persons merged
 * into another one, while the identity, offered and linkable lookups leave them out. Only
 * ensureSupportCompany changes the data.
 */
#include "core/lookup.h"

#include "core/clock.h"

#include <QUuid>

namespace saku {

namespace {

// The return type follows the list: a const list gives a pointer to const, a mutable one a plain
// pointer. front() stands only inside decltype and never runs, so an empty list simply gives null.
template <typename List>
auto byId(List& list, const QString& id) -> decltype(&list.front()) {
    for (auto& record : list)
        if (record.id == id) return &record;
    return nullptr;
}

template <typename List>
auto byIdentity(List& list, const QString& identity) -> decltype(&list.front()) {
    for (auto& person : list)
        if (!person.mergedIntoPersonId && person.identities.contains(identity)) return &person;
    return nullptr;
}

// The first record with the id decides: if it is merged, the result is null even when a later
// record repeats the id.
template <typename List>
auto unmergedById(List& list, const QString& id) -> decltype(&list.front()) {
    auto* person = byId(list, id);
    return person && !person->mergedIntoPersonId ? person : nullptr;
}

template <typename Person>
std::vector<const Person*> unmerged(const std::vector<Person>& list) {
    std::vector<const Person*> found;
    for (const Person& person : list)
        if (!person.mergedIntoPersonId) found.push_back(&person);
    return found;
}

}  // namespace

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

const Report* findReport(const Data& data, const QString& id) { return byId(data.reports, id); }
Report* findReport(Data& data, const QString& id) { return byId(data.reports, id); }
const Site* findSite(const Data& data, const QString& id) { return byId(data.sites, id); }
Site* findSite(Data& data, const QString& id) { return byId(data.sites, id); }
const Employee* findEmployee(const Data& data, const QString& id) { return byId(data.employees, id); }
Employee* findEmployee(Data& data, const QString& id) { return byId(data.employees, id); }
const ExternalSupport* findExternalSupport(const Data& data, const QString& id) {
    return byId(data.externalSupports, id);
}
ExternalSupport* findExternalSupport(Data& data, const QString& id) { return byId(data.externalSupports, id); }
const ExternalSupportCompany* findSupportCompany(const Data& data, const QString& id) {
    return byId(data.externalSupportCompanies, id);
}
ExternalSupportCompany* findSupportCompany(Data& data, const QString& id) {
    return byId(data.externalSupportCompanies, id);
}

QString siteName(const Data& data, const Work& work) {
    // A siteId that matches no site falls through to the name the worker wrote.
    if (work.siteId)
        if (const Site* site = findSite(data, *work.siteId)) return site->name;
    return work.sourceSite;
}

// Name and aliases are tested together for each site, so list order outranks the kind of match:
// with site A (alias "B") stored before site B, "B" finds A.
const Site* siteNamed(const Data& data, const QString& name) {
    for (const Site& site : data.sites)
        if (site.name == name || site.aliases.contains(name)) return &site;
    return nullptr;
}

const Employee* employeeWithIdentity(const Data& data, const QString& identity) {
    return byIdentity(data.employees, identity);
}

const ExternalSupport* externalSupportWithIdentity(const Data& data, const QString& identity) {
    return byIdentity(data.externalSupports, identity);
}

std::vector<const Employee*> offeredEmployees(const Data& data) { return unmerged(data.employees); }

std::vector<const ExternalSupport*> offeredExternalSupports(const Data& data) {
    return unmerged(data.externalSupports);
}

const Employee* linkableEmployee(const Data& data, const QString& id) { return unmergedById(data.employees, id); }
Employee* linkableEmployee(Data& data, const QString& id) { return unmergedById(data.employees, id); }
const ExternalSupport* linkableExternalSupport(const Data& data, const QString& id) {
    return unmergedById(data.externalSupports, id);
}
ExternalSupport* linkableExternalSupport(Data& data, const QString& id) {
    return unmergedById(data.externalSupports, id);
}

ExternalSupportCompany* ensureSupportCompany(Data& data, const QString& affiliation) {
    const QString name = affiliation.trimmed();
    if (name.isEmpty()) return nullptr;
    // Status plays no part, so an inactive company of that name is returned as it is instead of a
    // second one being made.
    for (ExternalSupportCompany& c : data.externalSupportCompanies)
        if (c.name == name) return &c;
    // Appending may reallocate the list, which invalidates company pointers obtained earlier.
    data.externalSupportCompanies.emplace_back(newUuid(), name, ExternalSupportCompanyStatus::active, clock::now());
    return &data.externalSupportCompanies.back();
}

QString supportCompanyText(const Data& data, const ExternalSupport& support) {
    if (support.companyId)
        if (const ExternalSupportCompany* company = findSupportCompany(data, *support.companyId)) return company->name;
    return support.affiliation;
}

}  // namespace saku
