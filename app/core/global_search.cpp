#include "core/global_search.h"

#include "core/format.h"
#include "core/texts.h"

#include <QHash>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <iterator>

namespace saku {

namespace {

const QString kJoin = QStringLiteral("、");
const QString kSeparator = QStringLiteral(" / ");

// Facts about UTF-16 units under lower-casing, computed once: whether the
// unit may change (or, for surrogate halves and U+0130, whose lower case is
// two units long, needs the whole text converted), and whether some other
// unit turns into it.
struct CaseTables {
    std::bitset<0x10000> changes;
    std::bitset<0x10000> fullConversion;
    std::bitset<0x10000> isTarget;

    CaseTables() {
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (QChar::isSurrogate(c)) {
                changes.set(c);
                fullConversion.set(c);
                isTarget.set(c);
                continue;
            }
            const char32_t lower = QChar::toLower(c);
            if (lower != c) {
                changes.set(c);
                isTarget.set(lower);
            }
        }
        // İ lower-cases to "i" and a combining dot above.
        changes.set(0x130);
        fullConversion.set(0x130);
        for (const QChar c : QStringLiteral("\u0130").toLower()) isTarget.set(c.unicode());
    }
};

const CaseTables& caseTables() {
    static const CaseTables tables;
    return tables;
}

// The texts the search looks at, one list per kind: matching and the index
// both walk it. `f` returns true to stop the walk.
template <typename F>
bool anyText(const QStringList& texts, F&& f) {
    for (const QString& t : texts)
        if (f(t)) return true;
    return false;
}
template <typename F>
bool anyText(const Site& s, F&& f) {
    return f(s.name) || f(s.address) || anyText(s.aliases, f);
}
template <typename F>
bool anyText(const Employee& e, F&& f) {
    return f(e.name) || anyText(e.identities, f);
}
template <typename F>
bool anyText(const ExternalSupport& s, F&& f) {
    return f(s.name) || f(s.affiliation) || anyText(s.identities, f);
}
template <typename F>
bool anyText(const ExternalSupportCompany& c, F&& f) {
    return f(c.name);
}
template <typename F>
bool anyText(const Work& w, F&& f) {
    if (f(w.sourceSite) || f(w.address) || f(w.content) || anyText(w.companions, f)) return true;
    for (const CompanionDetail& d : w.companionDetails)
        if (f(d.name) || f(d.affiliation)) return true;
    return false;
}
// A report's own texts; its works' texts come with the works.
template <typename F>
bool anyOwnText(const Report& r, F&& f) {
    return f(r.id) || f(r.worker);
}

template <typename T>
bool matchesAny(const SearchMatcher& m, const T& record) {
    return anyText(record, [&m](const QString& t) { return m.matches(t); });
}

// The records of `all` to look at: every one, or only the candidates.
template <typename T, typename F>
void forEach(const std::vector<T>& all, const std::vector<uint32_t>* only, F&& f) {
    if (!only) {
        for (const T& x : all) f(x);
        return;
    }
    for (uint32_t i : *only) f(all[i]);
}

void searchSites(const Data& data, const SearchMatcher& m, std::vector<SearchHit>& hits,
                 const std::vector<uint32_t>* only = nullptr) {
    forEach<Site>(data.sites, only, [&](const Site& s) {
        if (!matchesAny(m, s)) return;
        QString subtitle = s.address;
        if (!s.aliases.isEmpty()) subtitle += QStringLiteral(" / Alias: ") + s.aliases.join(kJoin);
        hits.push_back({SearchKind::site, s.id, s.name, subtitle.trimmed()});
    });
}

void searchEmployees(const Data& data, const SearchMatcher& m, std::vector<SearchHit>& hits,
                     const std::vector<uint32_t>* only = nullptr) {
    forEach<Employee>(data.employees, only, [&](const Employee& e) {
        if (e.mergedIntoPersonId) return;
        if (!matchesAny(m, e)) return;
        hits.push_back({SearchKind::employee, e.id, e.name, label(e.status)});
    });
}

void searchExternalSupports(const Data& data, const SearchMatcher& m, std::vector<SearchHit>& hits,
                            const std::vector<uint32_t>* only = nullptr) {
    forEach<ExternalSupport>(data.externalSupports, only, [&](const ExternalSupport& s) {
        if (s.mergedIntoPersonId) return;
        if (!matchesAny(m, s)) return;
        const QString subtitle = s.affiliation.isEmpty() ? QStringLiteral("所属なし") : s.affiliation;
        hits.push_back({SearchKind::externalSupport, s.id, s.name, subtitle});
    });
}

void searchCompanies(const Data& data, const SearchMatcher& m, std::vector<SearchHit>& hits,
                     const std::vector<uint32_t>* only = nullptr) {
    forEach<ExternalSupportCompany>(data.externalSupportCompanies, only, [&](const ExternalSupportCompany& c) {
        if (!matchesAny(m, c)) return;
        hits.push_back({SearchKind::supportCompany, c.id, c.name, QStringLiteral("外部応援会社")});
    });
}

void searchReports(const Data& data, const SearchMatcher& m, std::vector<SearchHit>& hits,
                   const std::vector<uint32_t>* only = nullptr) {
    // Many reports share a date; its text is made once per search.
    QHash<int64_t, QString> dates;
    forEach<Report>(data.reports, only, [&](const Report& r) {
        // The first matching work stands for the report; a report found by
        // its id or worker alone shows its first work.
        const Work* matchingWork = nullptr;
        for (const Work& w : r.works) {
            if (matchesAny(m, w)) {
                matchingWork = &w;
                break;
            }
        }
        if (!matchingWork && !anyOwnText(r, [&m](const QString& t) { return m.matches(t); })) return;
        const Work* shown = matchingWork ? matchingWork : (r.works.empty() ? nullptr : &r.works.front());

        auto known = dates.constFind(r.date.micros());
        if (known == dates.cend()) known = dates.insert(r.date.micros(), formatDate(r.date));
        const QString date = *known;

        // One allocation each for the title and the subtitle.
        QString subtitle;
        subtitle.reserve(date.size() + (shown ? shown->sourceSite.size() + shown->content.size() + 32 : 0));
        subtitle += date;
        if (shown) {
            for (const QString* part : {&shown->sourceSite, &shown->content}) {
                if (part->isEmpty()) continue;
                subtitle += kSeparator;
                subtitle += *part;
            }
            bool first = true;
            for (const CompanionDetail& d : shown->companionDetails) {
                if (!m.matches(d.name)) continue;
                subtitle += first ? kSeparator + QStringLiteral("同行: ") : kJoin;
                subtitle += d.name;
                first = false;
            }
        }
        QString title;
        title.reserve(date.size() + 1 + r.worker.size());
        title += date;
        title += kWideSpace;
        title += r.worker;
        hits.push_back({SearchKind::report, r.id, std::move(title), std::move(subtitle)});
    });
}

}  // namespace

const char* name(SearchKind kind) {
    switch (kind) {
    case SearchKind::site: return "site";
    case SearchKind::report: return "report";
    case SearchKind::employee: return "employee";
    case SearchKind::externalSupport: return "externalSupport";
    case SearchKind::supportCompany: return "supportCompany";
    }
    return "site";
}

QString label(SearchKind kind) {
    switch (kind) {
    case SearchKind::site: return QStringLiteral("現場");
    case SearchKind::report: return QStringLiteral("日報");
    case SearchKind::employee: return QStringLiteral("自社社員");
    case SearchKind::externalSupport: return QStringLiteral("外部応援");
    case SearchKind::supportCompany: return QStringLiteral("応援会社");
    }
    return QString();
}

std::vector<SearchGroup> groupByKind(const std::vector<SearchHit>& hits) {
    std::vector<SearchGroup> groups;
    for (const SearchHit& hit : hits) {
        auto it = std::find_if(groups.begin(), groups.end(), [&](const SearchGroup& g) { return g.kind == hit.kind; });
        if (it == groups.end()) it = groups.insert(groups.end(), SearchGroup{hit.kind, {}});
        it->hits.push_back(hit);
    }
    return groups;
}

SearchMatcher::SearchMatcher(const QString& query) : needle_(query.trimmed().toLower()) {
    // A query of units that nothing else lower-cases into (most Japanese
    // text) is found in a text exactly where it is found in its lower case.
    const CaseTables& t = caseTables();
    caseless_ = std::none_of(needle_.cbegin(), needle_.cend(), [&](QChar c) { return t.isTarget.test(c.unicode()); });
}

namespace {

// Substring search that looks for the needle's first unit with the
// library's vectorised character scan and compares the rest only there.
bool containsText(QStringView text, QStringView needle) {
    const qsizetype n = needle.size();
    if (n > text.size()) return false;
    const QChar head = needle.front();
    const QStringView tail = needle.sliced(1);
    const qsizetype last = text.size() - n;
    qsizetype from = 0;
    while (from <= last) {
        const qsizetype at = text.first(last + 1).indexOf(head, from);
        if (at < 0) return false;
        if (text.sliced(at + 1, n - 1) == tail) return true;
        from = at + 1;
    }
    return false;
}

}  // namespace

bool SearchMatcher::matches(QStringView text) const {
    if (needle_.isEmpty()) return false;
    if (caseless_) return containsText(text, needle_);
    const CaseTables& t = caseTables();
    const char16_t* units = text.utf16();
    const qsizetype n = text.size();
    qsizetype first = 0;
    while (first < n && !t.changes.test(units[first])) ++first;
    if (first == n) return containsText(text, needle_);  // already lower case throughout

    for (qsizetype i = first; i < n; ++i)
        if (t.fullConversion.test(units[i])) return containsText(text.toString().toLower(), needle_);

    buffer_.resize(n);
    char16_t* out = reinterpret_cast<char16_t*>(buffer_.data());
    std::copy(units, units + first, out);
    for (qsizetype i = first; i < n; ++i)
        out[i] = t.changes.test(units[i]) ? char16_t(QChar::toLower(char32_t(units[i]))) : units[i];
    return containsText(buffer_, needle_);
}

std::vector<SearchHit> GlobalSearch::search(const Data& data, const QString& query) {
    std::vector<SearchHit> hits;
    const SearchMatcher m(query);
    if (m.isEmpty()) return hits;
    searchSites(data, m, hits);
    searchEmployees(data, m, hits);
    searchExternalSupports(data, m, hits);
    searchCompanies(data, m, hits);
    searchReports(data, m, hits);
    return hits;
}

namespace {

// Ends each text of a record in the index; no query holds it.
constexpr char16_t kFieldEnd = 0x0001;

class BlockWriter {
public:
    explicit BlockWriter(SearchIndex::Block& block) : block_(block) {}

private:
    // A visitor of the text lists that copies each text, lower-cased.
    auto adder() {
        return [this](const QString& text) {
            block_.text += text.toLower();
            block_.text += QChar(kFieldEnd);
            return false;
        };
    }
    void endRecord() { block_.ends.push_back(block_.text.size()); }

public:
    // Every text the search looks at in `record`, then the record's end.
    template <typename T>
    void addRecord(const T& record) {
        anyText(record, adder());
        endRecord();
    }
    void addRecord(const Report& r) {
        anyOwnText(r, adder());
        for (const Work& w : r.works) anyText(w, adder());
        endRecord();
    }

private:
    SearchIndex::Block& block_;
};

// The records whose texts hold the needle, in record order.
std::vector<uint32_t> candidates(const SearchIndex::Block& block, const QString& needle) {
    std::vector<uint32_t> found;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = block.text.indexOf(needle, from);
        if (at < 0) break;
        const auto record = std::upper_bound(block.ends.begin(), block.ends.end(), at);
        if (record == block.ends.end()) break;
        found.push_back(uint32_t(record - block.ends.begin()));
        from = *record;  // on to the next record
    }
    return found;
}

}  // namespace

SearchIndex::SearchIndex(const Data& data) {
    auto fill = [](Block& block, const auto& records) {
        BlockWriter w(block);
        for (const auto& record : records) w.addRecord(record);
    };
    reports_.text.reserve(qsizetype(data.reports.size()) * 160);
    fill(sites_, data.sites);
    fill(employees_, data.employees);
    fill(supports_, data.externalSupports);
    fill(companies_, data.externalSupportCompanies);
    fill(reports_, data.reports);
}

bool SearchIndex::isCurrentFor(const Data& data) const {
    return sites_.ends.size() == data.sites.size() && employees_.ends.size() == data.employees.size() &&
           supports_.ends.size() == data.externalSupports.size() &&
           companies_.ends.size() == data.externalSupportCompanies.size() &&
           reports_.ends.size() == data.reports.size();
}

std::vector<SearchHit> SearchIndex::search(const Data& data, const QString& query) const {
    std::vector<SearchHit> hits;
    for (GroupSummary& group : summary(data, query, SIZE_MAX))
        std::move(group.first.begin(), group.first.end(), std::back_inserter(hits));
    return hits;
}

std::vector<SearchIndex::GroupSummary> SearchIndex::summary(const Data& data, const QString& query,
                                                            size_t perGroup) const {
    std::vector<GroupSummary> groups;
    const SearchMatcher m(query);
    if (m.isEmpty()) return groups;
    if (!isCurrentFor(data) || m.needle().contains(QChar(kFieldEnd))) {
        for (SearchGroup& g : groupByKind(GlobalSearch::search(data, query))) {
            GroupSummary s{g.kind, g.hits.size(), std::move(g.hits)};
            if (s.first.size() > perGroup) s.first.resize(perGroup);
            groups.push_back(std::move(s));
        }
        return groups;
    }
    // A record holds the query in one of its texts exactly when the index
    // holds it in that record's part; only merged persons are left out
    // besides. So the candidates are the hits, counted without making them.
    auto add = [&](SearchKind kind, std::vector<uint32_t> records, auto make) {
        if (records.empty()) return;
        GroupSummary s{kind, records.size(), {}};
        if (records.size() > perGroup) records.resize(perGroup);
        make(data, m, s.first, &records);
        groups.push_back(std::move(s));
    };
    auto unmerged = [](const auto& people, std::vector<uint32_t> records) {
        std::erase_if(records, [&](uint32_t i) { return bool(people[i].mergedIntoPersonId); });
        return records;
    };
    add(SearchKind::site, candidates(sites_, m.needle()), searchSites);
    add(SearchKind::employee, unmerged(data.employees, candidates(employees_, m.needle())), searchEmployees);
    add(SearchKind::externalSupport, unmerged(data.externalSupports, candidates(supports_, m.needle())),
        searchExternalSupports);
    add(SearchKind::supportCompany, candidates(companies_, m.needle()), searchCompanies);
    add(SearchKind::report, candidates(reports_, m.needle()), searchReports);
    return groups;
}

}  // namespace saku
