/*
 * Builds the people list from the master records and the reports, and adds new people to the
 * store. buildList first gathers the support workers' totals in one pass over the reports, then
 * sorts the workers into company groups or the unassigned rows, and last adds up each company's
 * header from its members. Folding only sets a flag: members are filled in for folded groups too,
 * and rows() leaves them out when it flattens the list. The two add functions change the data, log
 * and save, in that order.
 */
#include "core/people_list.h"

#include "core/clock.h"
#include "core/data_set.h"
#include "core/format.h"
#include "core/labor.h"
#include "core/lookup.h"
#include "core/texts.h"

namespace saku {

namespace {}  // namespace

SupportTotals::SupportTotals(const Data& data) {
    for (const Report& report : data.reports)
        for (const Work& work : report.works)
            for (const CompanionDetail& c : work.companionDetails) {
                // Companions without a linked support worker have no record to be counted under.
                if (!c.externalSupportId) continue;
                PersonMergeStats& s = totals_[*c.externalSupportId];
                ++s.companionCount;
                s.workedMinutes += c.workMinutes;
                // The rate stored with the entry counts, not the worker's present one. Without it
                // the minutes are still added but no cost is, and the flag tells that the cost is
                // incomplete.
                if (c.appliedRate)
                    s.laborCost += laborCost(c.workMinutes, *c.appliedRate, data.laborMinutesPerDay);
                else
                    s.hasUnrated = true;
            }
}

const PersonMergeStats& SupportTotals::of(const QString& supportId) const {
    // A static object, because the returned reference must outlive the call.
    static const PersonMergeStats none{};
    auto it = totals_.constFind(supportId);
    return it == totals_.constEnd() ? none : *it;
}

QString peopleRateText(const std::optional<int64_t>& rate) {
    if (!rate) return QStringLiteral("単価未設定");
    return QStringLiteral("1人工 ") + formatYen(*rate);
}

std::vector<PeopleRow> PeopleList::rows() const {
    std::vector<PeopleRow> all = employees;
    for (const PeopleGroup& g : groups) {
        all.push_back(g.header);
        if (g.expanded) all.insert(all.end(), g.members.begin(), g.members.end());
    }
    all.insert(all.end(), unassigned.begin(), unassigned.end());
    return all;
}

namespace {

// A null `expanded` means that every group is unfolded; an empty set means that none is.
PeopleList buildList(const Data& data, const QSet<QString>* expanded) {
    PeopleList list;
    for (const Employee& e : data.employees) {
        // A record merged into another person gets no row of its own.
        if (e.mergedIntoPersonId) continue;
        list.employees.push_back(
            {PeopleRow::Kind::employee, e.id, e.name, label(e.status) + kWideSpace + peopleRateText(e.rate), {}});
    }

    const SupportTotals totals(data);
    // Members by company id, in stored order.
    QHash<QString, std::vector<const ExternalSupport*>> members;
    // A company id that matches no stored company must not hide its worker: such a worker goes to
    // the unassigned rows, just like one without a company.
    QSet<QString> companyIds;
    for (const ExternalSupportCompany& c : data.externalSupportCompanies) companyIds.insert(c.id);
    for (const ExternalSupport& s : data.externalSupports) {
        if (s.mergedIntoPersonId) continue;
        if (s.companyId && companyIds.contains(*s.companyId)) {
            members[*s.companyId].push_back(&s);
        } else {
            const PersonMergeStats& st = totals.of(s.id);
            list.unassigned.push_back({PeopleRow::Kind::support,
                                       s.id,
                                       s.name,
                                       QStringLiteral("所属なし　") + manDayText(st.workedMinutes, data) + kWideSpace +
                                           peopleRateText(s.rate) + kWideSpace + label(s.status),
                                       {}});
        }
    }

    for (const ExternalSupportCompany& c : data.externalSupportCompanies) {
        PeopleGroup group;
        group.expanded = !expanded || expanded->contains(c.id);
        int64_t minutes = 0;
        int64_t cost = 0;
        bool unrated = false;
        // A company without members gets an empty list here and still shows its card, with zero
        // minutes and cost.
        for (const ExternalSupport* m : members.value(c.id)) {
            const PersonMergeStats& st = totals.of(m->id);
            minutes += st.workedMinutes;
            cost += st.laborCost;
            unrated = unrated || st.hasUnrated;
            group.members.push_back({PeopleRow::Kind::support, m->id, m->name,
                                     manDayText(st.workedMinutes, data) + kWideSpace + peopleRateText(m->rate) +
                                         kWideSpace + label(m->status),
                                     c.id});
        }
        // One unrated entry replaces the whole sum: with member costs of 30,000 and 15,000, the
        // second of them incomplete, the header shows the notice and not 45,000.
        const QString costText =
            unrated ? QStringLiteral("人工代に単価未設定あり") : QStringLiteral("人工代 ") + formatYen(cost);
        group.header = {PeopleRow::Kind::company,
                        c.id,
                        c.name,
                        label(c.status) + kWideSpace + manDayText(minutes, data) + kWideSpace + costText,
                        {}};
        list.groups.push_back(std::move(group));
    }
    return list;
}

}  // namespace

PeopleList peopleList(const Data& data, const QSet<QString>& expanded) { return buildList(data, &expanded); }

PeopleList peopleListUnfolded(const Data& data) { return buildList(data, nullptr); }

bool addEmployee(DataSet& store, const QString& name) {
    if (name.isEmpty()) return false;
    store.data.employees.emplace_back(newUuid(), name, clock::now());
    store.log(QStringLiteral("社員新規登録"), name, QString());
    store.save();
    return true;
}

bool addExternalSupport(DataSet& store, const QString& name, const QString& affiliation) {
    const QString trimmedName = name.trimmed();
    if (trimmedName.isEmpty()) return false;
    const QString trimmedAffiliation = affiliation.trimmed();
    std::optional<QString> companyId;
    // The company is settled first, since the new record needs its id. A null result leaves the
    // worker without a company link.
    if (const ExternalSupportCompany* company = ensureSupportCompany(store.data, trimmedAffiliation))
        companyId = company->id;
    store.data.externalSupports.emplace_back(newUuid(), trimmedName, trimmedAffiliation, clock::now(), companyId);
    store.log(QStringLiteral("外部応援新規登録"), trimmedName, trimmedAffiliation);
    store.save();
    return true;
}

}  // namespace saku
