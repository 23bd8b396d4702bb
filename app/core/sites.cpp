/*
 * Registers sites, changes their status and works out the figures of one site over a period.
 * siteFigures walks the reports once, collects the (report, work) pairs at the site and derives
 * the counts, labor summary, unrated persons and duplicate companions from that selection. Such
 * pair lists also feed missingSupportRates and unratedEmployees, which gather the entries without
 * a rate by person, so that each person gets one next action. Both keep a hash from key to
 * position in the result vector, which preserves the order of first appearance. Pairs and support
 * entries are pointers into the data, so they must be used before it changes.
 */
#include "core/sites.h"

#include "core/clock.h"
#include "core/data_set.h"
#include "core/format.h"
#include "core/lookup.h"
#include "core/texts.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <limits>

namespace saku {

QString siteSubtitle(const Site& site) {
    // "Alias:" only where the site has aliases.
    if (site.aliases.isEmpty())
        return site.address.isEmpty() ? label(site.status) : label(site.status) + kWideSpace + site.address;
    return label(site.status) + kWideSpace + site.address + kWideSpace + QStringLiteral("Alias: ") +
           site.aliases.join(QStringLiteral("、"));
}

QString registerSite(DataSet& store, const QString& name) {
    const QString id = newUuid();
    // The name is neither trimmed nor compared with those of other sites here, so a caller that
    // needs either does it first, for instance with otherSiteNamed.
    store.data.sites.emplace_back(id, name, clock::now());
    store.log(QStringLiteral("現場新規登録"), name, QString());
    store.save();
    return id;
}

void setSiteStatus(DataSet& store, const QString& siteId, SiteStatus status, const ShownRecords& shown) {
    // Comes before the lookup, so a shown record that has changed is reported as a conflict before
    // a missing site is.
    shown.ensureUnchanged(store.data);
    Site* site = findSite(store.data, siteId);
    if (!site) throw Error(QStringLiteral("現場が見つかりません"));
    site->status = status;
    store.log(QStringLiteral("現場状態変更"), site->name, label(status));
    store.save();
}

bool SitePeriod::contains(const DateTime& date) const {
    // The start is taken back to the beginning of its day, so a start at 15:00 also lets in a
    // report of that morning.
    if (start && date.isBefore(start->localDay())) return false;
    // The limit is the next local midnight, itself excluded. With an end at 15:00 on 10 May, a
    // report late that evening is inside and one at 00:00 on 11 May is outside.
    return date.isBefore(end.localDay().addDays(1));
}

QString DuplicateCompanion::text() const {
    return formatDate(date) + kWideSpace + name + QStringLiteral("（") + reporter + QStringLiteral("の日報の同行者）");
}

namespace {

// The employee companions of the pairs that the duplicate rule leaves out.
std::vector<DuplicateCompanion> duplicateCompanions(const Data& data, const std::vector<LaborEntry>& pairs,
                                                    const DuplicateIndex& index) {
    std::vector<DuplicateCompanion> result;
    QSet<QString> seen;
    for (const LaborEntry& pair : pairs) {
        for (const CompanionDetail& c : pair.work->companionDetails) {
            // The lines below read employeeId without testing it, so they count on the index
            // calling only linked companions duplicates.
            if (c.type != CompanionType::employee || !index.isDuplicate(*pair.report, *pair.work, c)) continue;
            // An employee named in two works of one report is listed once, but again for another
            // report. The line break keeps the two ids apart in the key.
            const QString key = pair.report->id + QLatin1Char('\n') + *c.employeeId;
            if (seen.contains(key)) continue;
            seen.insert(key);
            const Employee* employee = findEmployee(data, *c.employeeId);
            result.push_back({pair.report->date, employee ? employee->name : c.name, pair.report->worker});
        }
    }
    return result;
}

}  // namespace

QString SiteFigures::countsLine() const {
    // Each arg call fills the lowest-numbered marker still left, so the calls must stay in the
    // order of the figures.
    return QStringLiteral("日報 %1件　参加社員 %2人　同行者 %3人")
        .arg(reportCount)
        .arg(employeeIds.size())
        .arg(companionCount);
}

QString SiteFigures::incompleteTotalText() const {
    if (costComplete()) return QString();
    // The early return leaves at least one reason, so the brackets are not empty. With 2 employees
    // and 1 support worker, the second line reads （社員単価 2名未設定／応援単価 1名未設定）.
    QStringList reasons;
    if (!unrated.employees.isEmpty())
        reasons.append(QStringLiteral("社員単価 %1名未設定").arg(unrated.employees.size()));
    if (!unrated.supports.isEmpty()) reasons.append(QStringLiteral("応援単価 %1名未設定").arg(unrated.supports.size()));
    return QStringLiteral("算出未完了\n（") + reasons.join(QStringLiteral("／")) + QStringLiteral("）");
}

SiteFigures siteFigures(const Data& data, const QString& siteId, const SitePeriod& period) {
    SiteFigures f;
    QSet<QString> employees;
    QSet<QString> companions;
    std::vector<const Report*> reports;
    // The bounds as instants, computed once: local-time conversions are the
    // costly part of a walk over every stored report.
    const int64_t lower = period.start ? period.start->localDay().micros() : std::numeric_limits<int64_t>::min();
    // These are the limits of SitePeriod::contains, lower included and upper excluded, and the two
    // must change together. Without a start, the smallest possible value excludes nothing.
    const int64_t upper = period.end.localDay().addDays(1).micros();
    for (const Report& report : data.reports) {
        const int64_t at = report.date.micros();
        if (at < lower || at >= upper) continue;
        bool counted = false;
        for (const Work& work : report.works) {
            if (!work.siteId || *work.siteId != siteId) continue;
            f.pairs.push_back({&report, &work});
            // A report with three works at the site gives three pairs but counts once. The flag
            // also keeps the report from entering the list for the duplicate index more than once.
            if (!counted) {
                counted = true;
                ++f.reportCount;
                reports.push_back(&report);
                // The set answers quickly whether an id was seen, and the list keeps the order,
                // which a QSet does not.
                if (report.employeeId && !employees.contains(*report.employeeId)) {
                    employees.insert(*report.employeeId);
                    f.employeeIds.append(*report.employeeId);
                }
            }
            // Collected by name, so one person in several works counts once, and so do two people
            // written with the same name.
            for (const CompanionDetail& c : work.companionDetails) companions.insert(c.name);
        }
    }
    f.companionCount = int(companions.size());
    // The duplicate rule looks for an own report of the same day with a work
    // at the same site: all such reports are in the selection, so an index of
    // the selection answers like one of the whole data set.
    const DuplicateIndex index(reports);
    // The same index goes to the summary, the unrated persons and the duplicate list, so all three
    // judge a companion alike.
    f.summary = summarizeLabor(data, f.pairs, index);
    f.unrated = unratedPersons(data, f.pairs, index);
    if (f.summary.possibleDuplicate) f.duplicates = duplicateCompanions(data, f.pairs, index);
    return f;
}

std::optional<DateTime> firstSiteReportDate(const Data& data, const QString& siteId) {
    std::optional<DateTime> first;
    for (const Report& report : data.reports) {
        for (const Work& work : report.works) {
            if (!work.siteId || *work.siteId != siteId) continue;
            if (!first || report.date.isBefore(*first)) first = report.date;
            // The date belongs to the report, so its further works cannot change the result.
            break;
        }
    }
    return first;
}

std::vector<const Report*> siteReportsOf(const Data& data, const QString& siteId, const QString& employeeId) {
    std::vector<const Report*> result;
    for (const Report& report : data.reports) {
        // Only the link counts: a report without employeeId is left out, whatever name its worker
        // has.
        if (!report.employeeId || *report.employeeId != employeeId) continue;
        for (const Work& work : report.works) {
            if (work.siteId && *work.siteId == siteId) {
                result.push_back(&report);
                // Going on would list a report with two works at the site twice.
                break;
            }
        }
    }
    return result;
}

// ---- support entries without rate ----

QString MissingSupportGroup::title() const { return support ? support->name : entries.front()->name; }

QString MissingSupportGroup::affiliationLine() const {
    // Needs at least one entry, which missingSupportRates provides by adding one right after it
    // creates a group. Affiliations of later entries are not looked at.
    const CompanionDetail& first = *entries.front();
    if (!first.affiliation.isEmpty()) return first.affiliation;
    if (support && !support->affiliation.isEmpty()) return support->affiliation;
    return QStringLiteral("所属未設定");
}

QString MissingSupportGroup::detailLine(int64_t minutesPerDay) const {
    const QString link =
        support ? QStringLiteral("外部応援マスター紐付け済み") : QStringLiteral("外部応援マスター未紐付け");
    // This is the rate in the master record now. The entries of the group have no applied rate,
    // which is why they are here.
    const QString rate = support && support->rate ? QStringLiteral("現在単価 ") + formatYen(*support->rate)
                                                  : QStringLiteral("現在単価 未設定");
    return link + kWideSpace + rate + kWideSpace + formatManDayText(manDays(minutes, minutesPerDay));
}

MissingSupportGroup::Action MissingSupportGroup::action() const {
    // The link is tested first because the rate can only be read through it. A group thus moves
    // from needsLink to needsRate to canApply as its data is completed.
    if (!support) return Action::needsLink;
    if (!support->rate) return Action::needsRate;
    return Action::canApply;
}

QString MissingSupportGroup::actionText() const {
    switch (action()) {
    case Action::needsLink: return QStringLiteral("紐付けが必要です");
    case Action::needsRate: return QStringLiteral("現在単価を設定してください");
    case Action::canApply: break;
    }
    return QString();
}

std::vector<MissingSupportGroup> missingSupportRates(const Data& data, const std::vector<LaborEntry>& pairs) {
    std::vector<MissingSupportGroup> groups;
    QHash<QString, size_t> byKey;
    for (const LaborEntry& pair : pairs) {
        for (const CompanionDetail& c : pair.work->companionDetails) {
            if (c.type != CompanionType::externalSupport || c.appliedRate) continue;
            // Ids win over written text, so entries with one externalSupportId share a group even
            // when their names are spelled differently. With neither id, name X and affiliation Y
            // give the key name:X:Y, so the same name under another affiliation forms its own
            // group.
            const QString key = c.externalSupportId ? *c.externalSupportId
                                : c.companionId     ? *c.companionId
                                                : QStringLiteral("name:") + c.name + QLatin1Char(':') + c.affiliation;
            auto it = byKey.find(key);
            if (it == byKey.end()) {
                // The size is read before the push below, so it is the position the new group will
                // get: 0 for the first, 1 for the second.
                it = byKey.insert(key, groups.size());
                MissingSupportGroup group;
                group.key = key;
                // A group keyed by companionId or by name keeps a null support, and action() then
                // answers needsLink.
                if (c.externalSupportId) group.support = findExternalSupport(data, *c.externalSupportId);
                groups.push_back(std::move(group));
            }
            // Taken only after the push, since growing the vector may move the groups and leave an
            // earlier reference dangling.
            MissingSupportGroup& group = groups[*it];
            group.entries.push_back(&c);
            group.minutes += c.workMinutes;
        }
    }
    return groups;
}

// ---- employees without rate ----

QString UnratedEmployee::detailLine(int64_t minutesPerDay) const {
    // The two link actions are handled first, so the employeeId test is reached only for persons
    // whose records carry a link. An empty employeeId there means that the linked employee was not
    // found.
    QString link;
    if (action == Action::linkWorker)
        link = QStringLiteral("社員マスター未紐付け（日報の作成者）");
    else if (action == Action::linkCompanion)
        link = QStringLiteral("社員マスター未紐付け（同行者）");
    else if (!employeeId)
        link = QStringLiteral("社員マスターが見つかりません");
    else
        link =
            QStringLiteral("社員マスター紐付け済み") + kWideSpace +
            (currentRate ? QStringLiteral("現在単価 ") + formatYen(*currentRate) : QStringLiteral("現在単価 未設定"));
    return link + kWideSpace + QStringLiteral("単価未設定 %1件").arg(entries) + kWideSpace +
           formatManDayText(manDays(minutes, minutesPerDay));
}

QString UnratedEmployee::actionLabel() const {
    // There is no default case, so a compiler that warns about unhandled enum values points here
    // when an action is added.
    switch (action) {
    case Action::linkWorker:
    case Action::linkCompanion: return QStringLiteral("社員に紐付ける");
    case Action::setRate: return QStringLiteral("単価を設定する");
    case Action::fillPast: return QStringLiteral("未設定分に適用");
    case Action::none: break;
    }
    return QString();
}

QString UnratedEmployee::actionNote() const {
    return action == Action::none ? QStringLiteral("紐付け先の社員がいません") : QString();
}

std::vector<UnratedEmployee> unratedEmployees(const Data& data, const std::vector<LaborEntry>& pairs) {
    std::vector<UnratedEmployee> result;
    QHash<QString, size_t> byKey;
    // Built over the whole data set and not over `pairs`, so the answer does not depend on whether
    // the selection holds the companion's own report.
    const DuplicateIndex index(data);
    // Books one unrated entry. The first entry of a key creates the person and fixes the name,
    // position and action; later entries only raise the entry count and the minutes.
    auto add = [&](const QString& key, const QString& name, const std::optional<QString>& employeeId,
                   UnratedEmployee::Action unlinked, const Report& report, int work, int detail, int64_t minutes) {
        auto it = byKey.find(key);
        if (it == byKey.end()) {
            it = byKey.insert(key, result.size());
            UnratedEmployee person;
            person.key = key;
            person.name = name;
            person.reportId = report.id;
            person.work = work;
            person.detail = detail;
            // Without a link, the action passed in applies. A link to an employee who is found
            // gives fillPast or setRate, depending on the current rate. A link that finds nobody
            // enters neither branch, so the written name and the default action none remain.
            if (!employeeId) {
                person.action = unlinked;
            } else if (const Employee* employee = findEmployee(data, *employeeId)) {
                person.employeeId = employee->id;
                person.name = employee->name;
                person.currentRate = employee->rate;
                person.action = employee->rate ? UnratedEmployee::Action::fillPast : UnratedEmployee::Action::setRate;
            }
            result.push_back(std::move(person));
        }
        UnratedEmployee& person = result[*it];
        ++person.entries;
        person.minutes += minutes;
    };
    for (const LaborEntry& pair : pairs) {
        const Report& report = *pair.report;
        const Work& work = *pair.work;
        // The pointer difference is the work's index only because pair.work points into the works
        // of this same report.
        const int workIndex = int(&work - report.works.data());
        // The rate is held by the report but the time by each work, so a report without a rate and
        // with two works in `pairs` adds two entries under one key.
        if (!report.appliedRate)
            add(unratedReporterKey(report), report.worker, report.employeeId, UnratedEmployee::Action::linkWorker,
                report, workIndex, -1, workMinutes(work));
        for (size_t d = 0; d < work.companionDetails.size(); ++d) {
            const CompanionDetail& c = work.companionDetails[d];
            // A companion covered by an own report is skipped, as are those who already have a
            // rate, so neither raises the number of open entries.
            if (c.type != CompanionType::employee || c.appliedRate || index.isDuplicate(report, work, c)) continue;
            // Minutes are limited to one day before they are added: -30 counts as 0 and 1500 as
            // 1440.
            add(unratedCompanionKey(c), c.name, c.employeeId, UnratedEmployee::Action::linkCompanion, report, workIndex,
                int(d), std::clamp<int64_t>(c.workMinutes, 0, 1440));
        }
    }
    return result;
}

}  // namespace saku
