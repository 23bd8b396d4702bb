/*
 * Finds ledger records whose text contains a query and turns them into hits for display.
 * GlobalSearch::search builds one SearchMatcher, which holds the query trimmed and in lower case,
 * and passes it with one shared hit list through a search function per record kind. These test a
 * record's fields one at a time, so the query is one phrase that must lie whole inside a single
 * field. Hits keep the order of the search calls and of the data.
 */
#include "global_search.h"

#include <algorithm>

namespace saku {

namespace {

const QString kWideSpace = QStringLiteral("　");
const QString kJoin = QStringLiteral("、");
const QString kSeparator = QStringLiteral(" / ");

// Whether lower-casing may change the unit or the length of the text at it:
// surrogate halves (characters outside the basic plane) and U+0130, whose
// lower case is two units long.
bool needsFullConversion(char16_t c) { return QChar::isSurrogate(c) || c == 0x130; }

// Below 0x80 only A to Z change, so a range test spares the Unicode lookup. Above it, units
// needing a full conversion count as changing too, so the scan in matches stops at the first of
// them.
bool changesUnderLowerCase(char16_t c) {
    if (c < 0x80) return c >= u'A' && c <= u'Z';
    return needsFullConversion(c) || QChar::toLower(c) != c;
}

// The report date as the ledger shows it: its local calendar day.
QString dateText(const DateTime& value) {
    // The conversion comes before the day is read, since the day can differ: 20:00 UTC on 4 March
    // is 5 March at UTC+9, shown with zero padding as 03/05.
    const DateTime date = value.toLocal();
    return QString::asprintf("%04d/%02d/%02d", date.year(), date.month(), date.day());
}

bool anyMatches(const SearchMatcher& m, const QStringList& texts) {
    for (const QString& t : texts)
        if (m.matches(t)) return true;
    return false;
}

bool workMatches(const SearchMatcher& m, const Work& w) {
    if (m.matches(w.sourceSite) || m.matches(w.address) || m.matches(w.content)) return true;
    if (anyMatches(m, w.companions)) return true;
    for (const CompanionDetail& d : w.companionDetails)
        if (m.matches(d.name) || m.matches(d.affiliation)) return true;
    return false;
}

void searchSites(const Data& data, const SearchMatcher& m, std::vector<SearchHit>& hits) {
    for (const Site& s : data.sites) {
        if (!m.matches(s.name) && !m.matches(s.address) && !anyMatches(m, s.aliases)) continue;
        QString subtitle = s.address;
        if (!s.aliases.isEmpty()) subtitle += QStringLiteral(" / Alias: ") + s.aliases.join(kJoin);
        hits.push_back({SearchKind::site, s.id, s.name, subtitle.trimmed()});
    }
}

void searchEmployees(const Data& data, const SearchMatcher& m, std::vector<SearchHit>& hits) {
    for (const Employee& e : data.employees) {
        // A record merged into another person gives no hit of its own, even when its name matches.
        if (e.mergedIntoPersonId) continue;
        if (!m.matches(e.name) && !anyMatches(m, e.identities)) continue;
        hits.push_back({SearchKind::employee, e.id, e.name, label(e.status)});
    }
}

void searchExternalSupports(const Data& data, const SearchMatcher& m, std::vector<SearchHit>& hits) {
    for (const ExternalSupport& s : data.externalSupports) {
        if (s.mergedIntoPersonId) continue;
        if (!m.matches(s.name) && !m.matches(s.affiliation) && !anyMatches(m, s.identities)) continue;
        const QString subtitle = s.affiliation.isEmpty() ? QStringLiteral("所属なし") : s.affiliation;
        hits.push_back({SearchKind::externalSupport, s.id, s.name, subtitle});
    }
}

void searchCompanies(const Data& data, const SearchMatcher& m, std::vector<SearchHit>& hits) {
    for (const ExternalSupportCompany& c : data.externalSupportCompanies) {
        if (!m.matches(c.name)) continue;
        hits.push_back({SearchKind::supportCompany, c.id, c.name, QStringLiteral("外部応援会社")});
    }
}

void searchReports(const Data& data, const SearchMatcher& m, std::vector<SearchHit>& hits) {
    for (const Report& r : data.reports) {
        // The first matching work stands for the report; a report found by
        // its id or worker alone shows its first work.
        const Work* matchingWork = nullptr;
        for (const Work& w : r.works) {
            if (workMatches(m, w)) {
                matchingWork = &w;
                break;
            }
        }
        if (!matchingWork && !m.matches(r.id) && !m.matches(r.worker)) continue;
        // Null only when the report has no works and was found by id or worker; the subtitle is
        // then the date alone.
        const Work* shown = matchingWork ? matchingWork : (r.works.empty() ? nullptr : &r.works.front());

        const QString date = dateText(r.date);
        QStringList parts{date};
        if (shown) {
            if (!shown->sourceSite.isEmpty()) parts.append(shown->sourceSite);
            if (!shown->content.isEmpty()) parts.append(shown->content);
            QStringList companions;
            // Names are tested against the query again, so a work found by its site or a
            // companion's affiliation alone lists no companions.
            for (const CompanionDetail& d : shown->companionDetails)
                if (m.matches(d.name)) companions.append(d.name);
            if (!companions.isEmpty()) parts.append(QStringLiteral("同行: ") + companions.join(kJoin));
        }
        hits.push_back({SearchKind::report, r.id, date + kWideSpace + r.worker, parts.join(kSeparator)});
    }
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

// Groups appear in the order their kind first occurs, and hits keep their order inside a group:
// site, report, site gives a site group of two, then a report group of one.
std::vector<SearchGroup> groupByKind(const std::vector<SearchHit>& hits) {
    std::vector<SearchGroup> groups;
    for (const SearchHit& hit : hits) {
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const SearchGroup& g) { return g.kind == hit.kind; });
        if (it == groups.end()) it = groups.insert(groups.end(), SearchGroup{hit.kind, {}});
        it->hits.push_back(hit);
    }
    return groups;
}

// trimmed also drops full-width blanks, so a query of those alone becomes empty.
SearchMatcher::SearchMatcher(const QString& query) : needle_(query.trimmed().toLower()) {}

bool SearchMatcher::matches(QStringView text) const {
    if (needle_.isEmpty()) return false;
    const char16_t* units = text.utf16();
    const qsizetype n = text.size();
    qsizetype first = 0;
    while (first < n && !changesUnderLowerCase(units[first])) ++first;
    if (first == n) return text.contains(needle_);  // already lower case throughout

    // The scan can start at first, as any such unit earlier would have ended the loop above. One
    // is enough to send the whole text through QString's conversion, which may change its length.
    for (qsizetype i = first; i < n; ++i)
        if (needsFullConversion(units[i])) return text.toString().toLower().contains(needle_);

    // Each remaining unit maps to exactly one unit, so n fits. The buffer is kept between calls,
    // so one matcher must not run on two threads at once. For "abCD", first is 2: "ab" is copied
    // and "cd" written behind it.
    buffer_.resize(n);
    char16_t* out = reinterpret_cast<char16_t*>(buffer_.data());
    std::copy(units, units + first, out);
    for (qsizetype i = first; i < n; ++i) out[i] = char16_t(QChar::toLower(char32_t(units[i])));
    return QStringView(buffer_).contains(needle_);
}

std::vector<SearchHit> GlobalSearch::search(const Data& data, const QString& query) {
    std::vector<SearchHit> hits;
    const SearchMatcher m(query);
    if (m.isEmpty()) return hits;
    // This order decides the order of the groups that groupByKind makes: sites first, reports
    // last.
    searchSites(data, m, hits);
    searchEmployees(data, m, hits);
    searchExternalSupports(data, m, hits);
    searchCompanies(data, m, hits);
    searchReports(data, m, hits);
    return hits;
}

}  // namespace saku
