/*
 * Takes value copies of records and later tells whether the data still holds the same. Both
 * remember() and unchangedIn() go through look(), so the stored and the current side are trimmed
 * alike; a field left out there is ignored in both. A missing record is an empty optional, which
 * makes appearing and vanishing count as changes.
 */
#include "core/shown_records.h"

#include "core/data_set.h"
#include "core/lookup.h"

namespace saku {

namespace {

// The parts of the records that no screen shows are left out.
template <typename Person>
Person asShown(Person person) {
    // The parameter is a copy, so clearing it leaves the data set's record alone.
    person.identities.clear();
    return person;
}

const Work* findWork(const Data& data, const QString& reportId, int work) {
    const Report* report = findReport(data, reportId);
    // A position that is negative or past the end gives null, which look() reports as absent.
    if (!report || work < 0 || size_t(work) >= report->works.size()) return nullptr;
    return &report->works[size_t(work)];
}

}  // namespace

std::optional<ShownRecords::Shown> ShownRecords::look(const Data& data, const Key& key) {
    switch (key.kind) {
    case Kind::employee:
        if (const Employee* e = findEmployee(data, key.id)) return asShown(*e);
        break;
    case Kind::externalSupport:
        if (const ExternalSupport* s = findExternalSupport(data, key.id)) return asShown(*s);
        break;
    case Kind::company:
        if (const ExternalSupportCompany* c = findSupportCompany(data, key.id)) return *c;
        break;
    case Kind::site:
        if (const Site* s = findSite(data, key.id)) return *s;
        break;
    case Kind::report:
        // A report stored again with another updatedAt, receivedAt or hash counts as changed, even
        // with the same worker and rate. A new field of Report is compared only once it is added
        // to ReportHead and here.
        if (const Report* r = findReport(data, key.id))
            return ReportHead{r->personId,  r->employeeId, r->worker, r->date,
                              r->updatedAt, r->receivedAt, r->hash,   r->appliedRate};
        break;
    case Kind::work:
        if (const Work* w = findWork(data, key.id, key.work)) {
            Work shown = *w;
            shown.companionDetails.clear();
            shown.photos.clear();
            return shown;
        }
        break;
    case Kind::companion:
        // Entries are found by position, so inserting a different one in front also counts as a
        // change.
        if (const Work* w = findWork(data, key.id, key.work);
            w && key.detail >= 0 && size_t(key.detail) < w->companionDetails.size())
            return w->companionDetails[size_t(key.detail)];
        break;
    }
    return std::nullopt;
}

ShownRecords& ShownRecords::remember(const Data& data, Key key) {
    // The first copy wins; taking a newer one would hide a change made since the dialog opened.
    for (const Entry& entry : entries_)
        if (entry.key == key) return *this;
    // Looked up before the key is moved: inside the braces below, the move would come first and
    // look() would get an emptied key.
    std::optional<Shown> shown = look(data, key);
    entries_.push_back({std::move(key), std::move(shown)});
    return *this;
}

ShownRecords& ShownRecords::employee(const Data& data, const QString& id) {
    return remember(data, {Kind::employee, id});
}

ShownRecords& ShownRecords::externalSupport(const Data& data, const QString& id) {
    return remember(data, {Kind::externalSupport, id});
}

ShownRecords& ShownRecords::company(const Data& data, const QString& id) { return remember(data, {Kind::company, id}); }

ShownRecords& ShownRecords::site(const Data& data, const QString& id) { return remember(data, {Kind::site, id}); }

ShownRecords& ShownRecords::report(const Data& data, const QString& reportId) {
    return remember(data, {Kind::report, reportId});
}

ShownRecords& ShownRecords::work(const Data& data, const QString& reportId, int work) {
    return remember(data, {Kind::work, reportId, work});
}

ShownRecords& ShownRecords::companion(const Data& data, const QString& reportId, int work, int detail) {
    return remember(data, {Kind::companion, reportId, work, detail});
}

bool ShownRecords::unchangedIn(const Data& data) const {
    // With nothing remembered the loop does not run and the result is true, so callers that pass
    // no records are not refused.
    for (const Entry& entry : entries_)
        if (look(data, entry.key) != entry.shown) return false;
    return true;
}

void ShownRecords::ensureUnchanged(const Data& data) const {
    if (!unchangedIn(data)) throw DataConflictError();
}

}  // namespace saku
