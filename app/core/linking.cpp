/*
 * Connects the workers, sites and companions named in reports to registered records.
 * linkAutomatically sets the links that an identity or a site name settles; for the others a
 * question function builds a LinkQuestion with its options and focus, and answerLink applies the
 * chosen option, logs it and saves. Linking an employee or external support also copies that
 * record's rate into the report. The open items in data.issues carry no reference to a work or
 * companion, so they are matched by report id and the text of their reason, and are removed as
 * links are made.
 */
#include "core/linking.h"

#include "core/clock.h"
#include "core/data_set.h"
#include "core/lookup.h"
#include "core/texts.h"

#include <functional>

namespace saku {

// The wording is also the key of stored items: linkStored compares the whole text and isWorkerItem
// the parts around the name. Items stored under an older wording would no longer be recognised.
QString workerItemReason(const QString& worker) { return QStringLiteral("社員「%1」の紐付けが必要です").arg(worker); }

// trimSiteItems searches for the leading 現場「…」 part of this text, so the two must be changed
// together.
QString siteItemReason(const QString& sourceSite) {
    return QStringLiteral("現場「%1」の紐付けが必要です").arg(sourceSite);
}

// Any kind but employee gets the 外部応援 wording, so call it just for the two kinds that can await a
// link. Both arguments go into one arg call, so a name containing "%2" is not itself replaced.
QString companionItemReason(const QString& name, CompanionType kind) {
    return QStringLiteral("同行者「%1」の%2紐付けが必要です")
        .arg(name, kind == CompanionType::employee ? QStringLiteral("社員") : QStringLiteral("外部応援"));
}

// Fills empty links only, so a rate applied with an earlier link is left alone. It changes the
// report and nothing else: removing items and saving are up to the caller.
void linkAutomatically(const Data& data, Report& report) {
    if (!report.employeeId) {
        if (const Employee* e = employeeWithIdentity(data, report.personId)) {
            report.employeeId = e->id;
            // The rate is stored in the report, so a later change to the employee's rate does not
            // alter this report's cost.
            report.appliedRate = e->rate;
        }
    }
    for (Work& work : report.works) {
        if (!work.siteId) {
            if (const Site* site = siteNamed(data, work.sourceSite)) work.siteId = site->id;
        }
        for (CompanionDetail& detail : work.companionDetails) {
            // Without an identity there is nothing to look up; such a companion waits for
            // companionQuestion.
            if (!detail.companionId) continue;
            if (detail.type == CompanionType::employee && !detail.employeeId) {
                if (const Employee* e = employeeWithIdentity(data, *detail.companionId)) {
                    detail.employeeId = e->id;
                    detail.appliedRate = e->rate;
                }
            } else if (detail.type == CompanionType::externalSupport && !detail.externalSupportId) {
                if (const ExternalSupport* s = externalSupportWithIdentity(data, *detail.companionId)) {
                    detail.externalSupportId = s->id;
                    detail.appliedRate = s->rate;
                }
            }
        }
    }
}

namespace {

const QString kNoAffiliation = QStringLiteral("所属未設定");
const QString kLater = QStringLiteral("後で確認する");

QString withoutSpaces(const QString& text) {
    QString stripped;
    stripped.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace()) stripped.append(c);
    return stripped;
}

// Collects the options of a question and where its focus goes: to the one
// record named as in the report, spaces ignored. Two records of that name
// are as good as any other, so they leave the focus on "後で確認する" too;
// so does a report without a name.
class Options {
public:
    // Holds a reference to the question, which must outlive this object. Add the options first and
    // call finish once at the end.
    Options(LinkQuestion& q, const QString& reportName) : q_(q), name_(withoutSpaces(reportName)) {}

    void add(const QString& text, LinkOption::Action action, const QString& recordId = {}) {
        q_.options.push_back({text, action, recordId, {}});
    }
    void addRecord(const QString& text, const QString& recordId, const QStringList& names) {
        for (const QString& n : names) {
            if (name_.isEmpty() || withoutSpaces(n) != name_) continue;
            // The option is added after the loop, so the current size is the index it will get.
            namesakes_.push_back(int(q_.options.size()));
            // A record counts once even if its name and an alias both match; counted twice, it
            // would look like two namesakes and lose the focus.
            break;
        }
        add(text, LinkOption::Action::take, recordId);
    }
    // Adds "後で確認する" and sets the focus.
    void finish() {
        add(kLater, LinkOption::Action::later);
        // With the options create, A, B and "later", a match on B alone gives focus 2; no match,
        // or matches on both A and B, gives 3. The fallback relies on "later" being the last
        // option.
        q_.focus = namesakes_.size() == 1 ? namesakes_.front() : int(q_.options.size()) - 1;
    }

private:
    LinkQuestion& q_;
    QString name_;
    std::vector<int> namesakes_;
};

// Null when the report is not found or the index is out of range. The pointer leads into the data
// set and is good only until the reports or their works are added to or removed.
Work* findWork(Data& data, const QString& reportId, int work) {
    Report* r = findReport(data, reportId);
    if (!r || work < 0 || work >= int(r->works.size())) return nullptr;
    return &r->works[size_t(work)];
}

CompanionDetail* findDetail(Data& data, const QString& reportId, int work, int detail) {
    Work* w = findWork(data, reportId, work);
    if (!w || detail < 0 || detail >= int(w->companionDetails.size())) return nullptr;
    return &w->companionDetails[size_t(detail)];
}

// The cast is sound because the lookup changes nothing and the result is const again.
const CompanionDetail* findDetail(const Data& data, const QString& reportId, int work, int detail) {
    return findDetail(const_cast<Data&>(data), reportId, work, detail);
}

// Removes the report's items that `matches`, the oldest first, until `keep`
// of them are left: one item stands for each entry that is still unlinked.
void trimItems(Data& data, const QString& reportId, const std::function<bool(const QString&)>& matches, int keep) {
    // Counting first is what spares the newest items: with three matches and `keep` 1 the surplus
    // is 2, and the first two are erased. A `keep` above the count removes nothing, and items are
    // never added.
    int count = 0;
    for (const Issue& i : data.issues)
        if (i.file == reportId && matches(i.reason)) ++count;
    int surplus = count - keep;
    for (auto it = data.issues.begin(); it != data.issues.end() && surplus > 0;) {
        if (it->file == reportId && matches(it->reason)) {
            // erase returns the next element, so the iterator advances by hand only when nothing
            // was erased.
            it = data.issues.erase(it);
            --surplus;
        } else {
            ++it;
        }
    }
}

int unlinkedWorks(const Report& r, const QString& sourceSite) {
    int n = 0;
    for (const Work& w : r.works)
        if (!w.siteId && w.sourceSite == sourceSite) ++n;
    return n;
}

int awaitingCompanions(const Report& r, const QString& name, CompanionType kind) {
    int n = 0;
    for (const Work& w : r.works)
        for (const CompanionDetail& c : w.companionDetails)
            if (c.name == name && c.type == kind && awaitsLink(c)) ++n;
    return n;
}

// Leaves one site item per work of that name that is still unlinked.
void trimSiteItems(Data& data, const Report& r, const QString& sourceSite) {
    // The closing bracket is part of the search text, so the name "A" does not match an item for
    // "AB".
    const QString part = QStringLiteral("現場「%1」").arg(sourceSite);
    // The works are counted as they stand now, so a new link must be set before this is called.
    trimItems(
        data, r.id, [&](const QString& reason) { return reason.contains(part); }, unlinkedWorks(r, sourceSite));
}

// Leaves one item per companion of that name and kind still waiting; the
// items of a same-named companion of the other kind are not touched.
void trimCompanionItems(Data& data, const Report& r, const QString& name, CompanionType kind) {
    const QString reason = companionItemReason(name, kind);
    trimItems(
        data, r.id, [&](const QString& text) { return text == reason; }, awaitingCompanions(r, name, kind));
}

QString rateText(const std::optional<int64_t>& rate) {
    return rate ? QString::number(*rate) : QStringLiteral("未設定");
}

// Acts on take and create only. With any other action, or a record that cannot be linked,
// `employee` stays null and nothing is changed, logged or saved.
void answerWorker(DataSet& store, const LinkQuestion& q, const LinkOption::Action action, const QString& recordId) {
    Data& data = store.data;
    Report* r = findReport(data, q.reportId);
    if (!r) return;
    Employee* employee = nullptr;
    if (action == LinkOption::Action::take) {
        employee = linkableEmployee(data, recordId);
    } else if (action == LinkOption::Action::create) {
        data.employees.emplace_back(newUuid(), r->worker, clock::now());
        // The pointer is taken after the insertion, which may move the employees. The report is
        // held in another container, so `r` stays valid.
        employee = &data.employees.back();
    }
    if (!employee) return;
    // linkAutomatically looks employees up by this identity, so storing it here is what lets later
    // reports from the same person link without a question.
    if (!employee->identities.contains(r->personId)) employee->identities.append(r->personId);
    r->employeeId = employee->id;
    r->appliedRate = employee->rate;
    store.log(QStringLiteral("社員紐付け"), r->worker,
              QStringLiteral("→ %1 / 適用単価 %2").arg(employee->name, rateText(employee->rate)));
    // The worker's item goes; the companions' items stay until they are linked.
    settleItems(data, q.reportId);
    store.save();
}

// Applies a take or create to one work. Other works of the report with the same site name stay
// unlinked, each with its own item.
void answerSite(DataSet& store, const LinkQuestion& q, const LinkOption::Action action, const QString& recordId) {
    Data& data = store.data;
    Work* work = findWork(data, q.reportId, q.work);
    if (!work) return;
    const QString source = work->sourceSite;
    Site* site = nullptr;
    if (action == LinkOption::Action::create) {
        data.sites.emplace_back(newUuid(), source, clock::now(), work->address);
        site = &data.sites.back();
        // The condition also assigns `site`; an unknown record id leaves it null and ends in the
        // return below.
        store.log(QStringLiteral("現場新規登録"), site->name, site->address);
    } else if (action == LinkOption::Action::take && (site = findSite(data, recordId))) {
        // A name the site already carries needs no alias. A new one is added, and siteQuestion
        // compares aliases too, so the site can get the focus when that name is reported again.
        if (site->name == source || site->aliases.contains(source)) {
            store.log(QStringLiteral("現場紐付け"), source, QStringLiteral("→ ") + site->name);
        } else {
            site->aliases.append(source);
            store.log(QStringLiteral("現場Alias紐付け"), source, QStringLiteral("→ ") + site->name);
        }
    } else {
        return;
    }
    // Set before trimming, which counts the works still unlinked: if two works name this site and
    // one is answered, one item must remain. findReport succeeds below because findWork has
    // already found the same report.
    work->siteId = site->id;
    trimSiteItems(data, *findReport(data, q.reportId), source);
    store.save();
}

// Links one companion and copies the record's rate. An employee companion can only take a
// registered employee, and its question has no create option; an external support can be taken or
// created.
void answerCompanion(DataSet& store, const LinkQuestion& q, const LinkOption::Action action, const QString& recordId) {
    if (action != LinkOption::Action::take && action != LinkOption::Action::create) return;
    Data& data = store.data;
    CompanionDetail* d = findDetail(data, q.reportId, q.work, q.detail);
    if (!d) return;
    const QString name = d->name;
    const CompanionType kind = d->type;
    if (kind == CompanionType::employee) {
        Employee* employee = linkableEmployee(data, recordId);
        if (!employee) return;
        d->employeeId = employee->id;
        d->appliedRate = employee->rate;
        // The identity is kept on the record for linkAutomatically; a companion without one is
        // linked this time only.
        if (d->companionId && !employee->identities.contains(*d->companionId))
            employee->identities.append(*d->companionId);
        store.log(QStringLiteral("社員紐付け"), name, QStringLiteral("同行者 → ") + employee->name);
    } else if (kind == CompanionType::externalSupport) {
        ExternalSupport* support = nullptr;
        if (action == LinkOption::Action::create) {
            const QString affiliation = d->affiliation;
            const ExternalSupportCompany* company = ensureSupportCompany(data, affiliation);
            std::optional<QString> companyId;
            // The id is copied into an optional, so a support without a company is registered with
            // an empty companyId.
            if (company) companyId = company->id;
            data.externalSupports.emplace_back(newUuid(), name, affiliation, clock::now(), companyId);
            support = &data.externalSupports.back();
            store.log(QStringLiteral("外部応援新規登録"), support->name, support->affiliation);
        } else {
            support = linkableExternalSupport(data, recordId);
            if (!support) return;
        }
        // Both ways of getting a support meet here, so a new record's rate is applied just like an
        // existing one's.
        d->externalSupportId = support->id;
        d->appliedRate = support->rate;
        if (d->companionId && !support->identities.contains(*d->companionId))
            support->identities.append(*d->companionId);
        store.log(QStringLiteral("外部応援紐付け"), name, QStringLiteral("→ ") + support->name);
    } else {
        return;
    }
    // Runs after the link is set, so this companion is no longer counted among those waiting.
    trimCompanionItems(data, *findReport(data, q.reportId), name, kind);
    store.save();
}

}  // namespace

// Keeps the order of `options`, so an index into this list can be passed to answerLink as the
// choice.
QStringList LinkQuestion::optionTexts() const {
    QStringList texts;
    for (const LinkOption& o : options) texts.append(o.text);
    return texts;
}

// True only for the two kinds that link to a record; other and unknown have no link to wait for.
bool awaitsLink(const CompanionDetail& d) {
    return (d.type == CompanionType::employee && !d.employeeId) ||
           (d.type == CompanionType::externalSupport && !d.externalSupportId);
}

// Wider than awaitsLink: for other and unknown the open step is choosing a kind, through
// companionKindQuestion, rather than a record.
bool companionNeedsAction(const CompanionDetail& d) {
    return d.type == CompanionType::other || d.type == CompanionType::unknown || awaitsLink(d);
}

// Empty when the report no longer exists. The question only reads the data; changes happen in
// answerLink.
std::optional<LinkQuestion> workerQuestion(const Data& data, const QString& reportId) {
    const Report* r = findReport(data, reportId);
    if (!r) return std::nullopt;
    LinkQuestion q;
    q.subject = LinkQuestion::Subject::worker;
    q.reportId = reportId;
    // Notes what the question was built from, for the ensureUnchanged check in answerLink. The
    // other question functions do the same for their work or companion.
    q.shown.report(data, reportId);
    q.title = QStringLiteral("「%1」を社員に紐付け").arg(r->worker);
    Options options(q, r->worker);
    // May come before the records, because Options takes its indexes from the current list size.
    options.add(QStringLiteral("＋ 新しい社員として登録"), LinkOption::Action::create);
    for (const Employee* e : offeredEmployees(data)) options.addRecord(e->name, e->id, {e->name});
    options.finish();
    return q;
}

std::optional<LinkQuestion> siteQuestion(const Data& data, const QString& reportId, int work) {
    // The cast only allows the shared lookup to be used; the work is read through a const pointer.
    const Work* w = findWork(const_cast<Data&>(data), reportId, work);
    if (!w) return std::nullopt;
    LinkQuestion q;
    q.subject = LinkQuestion::Subject::site;
    q.reportId = reportId;
    q.work = work;
    q.shown.work(data, reportId, work);
    q.title = QStringLiteral("「%1」の登録先\n%2")
                  .arg(w->sourceSite, w->address.isEmpty() ? QStringLiteral("住所情報なし") : w->address);
    Options options(q, w->sourceSite);
    options.add(QStringLiteral("＋ 新しい現場として登録"), LinkOption::Action::create);
    // The name and the aliases are all compared with the reported name, though the option shows
    // just name and address.
    for (const Site& s : data.sites)
        options.addRecord(s.name + kWideSpace + s.address, s.id, QStringList{s.name} + s.aliases);
    options.finish();
    return q;
}

// Empty for a companion whose kind is other or unknown, as well as for one that is not found;
// those need companionKindQuestion first.
std::optional<LinkQuestion> companionQuestion(const Data& data, const QString& reportId, int work, int detail) {
    const CompanionDetail* d = findDetail(data, reportId, work, detail);
    if (!d) return std::nullopt;
    LinkQuestion q;
    q.subject = LinkQuestion::Subject::companion;
    q.reportId = reportId;
    q.work = work;
    q.detail = detail;
    q.shown.companion(data, reportId, work, detail);
    Options options(q, d->name);
    if (d->type == CompanionType::employee) {
        q.title = QStringLiteral("同行者「%1」を社員に紐付け").arg(d->name);
        for (const Employee* e : offeredEmployees(data)) options.addRecord(e->name, e->id, {e->name});
    } else if (d->type == CompanionType::externalSupport) {
        q.title = QStringLiteral("外部応援「%1」の登録先\n%2")
                      .arg(d->name, d->affiliation.isEmpty() ? kNoAffiliation : d->affiliation);
        options.add(QStringLiteral("＋ 新しい外部応援として登録"), LinkOption::Action::create);
        for (const ExternalSupport* s : offeredExternalSupports(data)) {
            // A support that is not active is not offered, even if its name matches.
            if (s->status != ExternalSupportStatus::active) continue;
            options.addRecord(s->name + kWideSpace + (s->affiliation.isEmpty() ? kNoAffiliation : s->affiliation),
                              s->id, {s->name});
        }
    } else {
        return std::nullopt;
    }
    options.finish();
    return q;
}

// The options are fixed and name no records, so the Options helper is not used.
std::optional<LinkQuestion> companionKindQuestion(const Data& data, const QString& reportId, int work, int detail) {
    const CompanionDetail* d = findDetail(data, reportId, work, detail);
    if (!d) return std::nullopt;
    LinkQuestion q;
    q.subject = LinkQuestion::Subject::companionKind;
    q.reportId = reportId;
    q.work = work;
    q.detail = detail;
    q.shown.companion(data, reportId, work, detail);
    q.title = QStringLiteral("「%1」の区分を選択").arg(d->name);
    q.options = {
        {QStringLiteral("自社社員"), LinkOption::Action::setKind, {}, CompanionType::employee},
        {QStringLiteral("外部応援"), LinkOption::Action::setKind, {}, CompanionType::externalSupport},
        {QStringLiteral("その他"), LinkOption::Action::setKind, {}, CompanionType::other},
        {QStringLiteral("キャンセル"), LinkOption::Action::later, {}, {}},
    };
    // The focus is on キャンセル, the last of the four options (index 3). It carries the action later,
    // so choosing it changes nothing.
    q.focus = int(q.options.size()) - 1;
    return q;
}

// A missing or out-of-range choice counts as later, and each branch below leaves the data
// untouched for that action. The return value is a follow-up question, or empty when the exchange
// is finished.
std::optional<LinkQuestion> answerLink(DataSet& store, const LinkQuestion& q, std::optional<int> choice) {
    LinkOption::Action action = LinkOption::Action::later;
    QString recordId;
    CompanionType kind = CompanionType::unknown;
    if (choice && *choice >= 0 && *choice < int(q.options.size())) {
        const LinkOption& o = q.options[size_t(*choice)];
        action = o.action;
        recordId = o.recordId;
        kind = o.kind;
    }
    // Checked before anything is written: the question refers to works and companions by index,
    // and in a changed report the same index could mean another entry.
    if (action != LinkOption::Action::later) q.shown.ensureUnchanged(store.data);
    switch (q.subject) {
    case LinkQuestion::Subject::worker: answerWorker(store, q, action, recordId); break;
    case LinkQuestion::Subject::site: answerSite(store, q, action, recordId); break;
    case LinkQuestion::Subject::companion: answerCompanion(store, q, action, recordId); break;
    case LinkQuestion::Subject::companionKind: {
        if (action != LinkOption::Action::setKind) break;
        CompanionDetail* d = findDetail(store.data, q.reportId, q.work, q.detail);
        if (!d) break;
        d->type = kind;
        store.log(QStringLiteral("同行者区分変更"), d->name, label(kind));
        store.save();
        // The new kind is already saved, so postponing the follow-up question keeps it. Only these
        // two kinds have a record to link to.
        if (kind == CompanionType::employee || kind == CompanionType::externalSupport)
            return companionQuestion(store.data, q.reportId, q.work, q.detail);
        break;
    }
    }
    return std::nullopt;
}

namespace {

// Whether `reason` is the text `form` makes of some name: the reason
// builders above made of an empty name give the text around it.
bool madeBy(const QString& reason, const QString& form) {
    // An empty name leaves the brackets side by side: 社員「」の… splits into the head 社員「 and the tail
    // 」の…. The size check stops a shorter reason from matching with head and tail overlapping.
    const qsizetype cut = form.indexOf(QStringLiteral("」"));
    const QString head = form.left(cut), tail = form.mid(cut);
    return reason.size() >= head.size() + tail.size() && reason.startsWith(head) && reason.endsWith(tail);
}

// Whether a reason is the worker's item (whatever name it carries: an
// earlier version of the report may have named the worker otherwise).
bool isWorkerItem(const QString& reason) { return madeBy(reason, workerItemReason(QString())); }

// Whether a reason is the item of a work's site or of a companion.
bool isEntryItem(const QString& reason) {
    // The companion text names its kind, so each kind needs a form of its own.
    return madeBy(reason, siteItemReason(QString())) ||
           madeBy(reason, companionItemReason(QString(), CompanionType::employee)) ||
           madeBy(reason, companionItemReason(QString(), CompanionType::externalSupport));
}

}  // namespace

// Removes the report's items that no longer apply and returns whether any went. Unlike trimItems
// it does not count: while one entry still lacks a link, each item with its reason stays.
bool settleItems(Data& data, const QString& reportId) {
    const Report* r = findReport(data, reportId);
    if (!r) return false;
    const bool workerLinked = r->employeeId.has_value();
    // Holds the exact reasons still justified, so an item naming a site or companion that the
    // report no longer contains goes too.
    QSet<QString> missing;
    for (const Work& w : r->works) {
        if (!w.siteId) missing.insert(siteItemReason(w.sourceSite));
        for (const CompanionDetail& c : w.companionDetails)
            if (awaitsLink(c)) missing.insert(companionItemReason(c.name, c.type));
    }
    const size_t before = data.issues.size();
    std::erase_if(data.issues, [&](const Issue& i) {
        if (i.file != reportId) return false;
        // Decided by the link alone, not by the name in the text.
        if (isWorkerItem(i.reason)) return workerLinked;
        // A reason in none of the known forms is kept, since nothing here can tell whether it is
        // settled.
        return isEntryItem(i.reason) && !missing.contains(i.reason);
    });
    return data.issues.size() != before;
}

namespace {

// Cheap test that spares fully linked reports the copy made in linkStored.
bool hasUnlinked(const Report& r) {
    if (!r.employeeId) return true;
    for (const Work& w : r.works) {
        if (!w.siteId) return true;
        for (const CompanionDetail& c : w.companionDetails)
            if (awaitsLink(c)) return true;
    }
    return false;
}

bool linkStored(Data& data, Report* r) {
    const QString reportId = r->id;
    // linkAutomatically does not say what it linked, so the report is compared with this copy.
    // Comparing by index works because linking adds and removes no works or companions.
    const Report before = *r;
    linkAutomatically(data, *r);
    bool changed = false;
    if (!before.employeeId && r->employeeId) {
        const QString reason = workerItemReason(r->worker);
        // Keeps none, because a report has a single worker.
        trimItems(
            data, reportId, [&](const QString& text) { return text == reason; }, 0);
        changed = true;
    }
    for (size_t w = 0; w < r->works.size(); ++w) {
        const Work& now = r->works[w];
        const Work& was = before.works[w];
        if (!was.siteId && now.siteId) {
            trimSiteItems(data, *r, now.sourceSite);
            changed = true;
        }
        for (size_t d = 0; d < now.companionDetails.size(); ++d) {
            // The kind does not change during automatic linking, so a companion that stops waiting
            // has just been linked.
            if (awaitsLink(was.companionDetails[d]) && !awaitsLink(now.companionDetails[d])) {
                trimCompanionItems(data, *r, now.companionDetails[d].name, now.companionDetails[d].type);
                changed = true;
            }
        }
    }
    return changed;
}

}  // namespace

// Returns false for an unknown report or when nothing was linked. Neither overload logs or saves,
// so the caller must save when the result is true.
bool linkStoredAutomatically(Data& data, const QString& reportId) {
    Report* r = findReport(data, reportId);
    return r && linkStored(data, r);
}

bool linkStoredAutomatically(Data& data, const QSet<QString>& reportIds) {
    bool changed = false;
    // linkStored comes last because it changes data and must run only for the chosen reports.
    // `changed` is not part of the condition, so one success does not stop the rest from being
    // linked.
    for (Report& r : data.reports)
        if (hasUnlinked(r) && reportIds.contains(r.id) && linkStored(data, &r)) changed = true;
    return changed;
}

}  // namespace saku
