#pragma once

// The search over the whole data set behind the main window's search field:
// sites, employees, external support workers, their companies and reports
// that mention a text, as one ordered list of hits.

#include "core/models.h"

#include <QString>
#include <QStringView>
#include <vector>

namespace saku {

// Declared in the order in which the panel knows the kinds.
enum class SearchKind { site, report, employee, externalSupport, supportCompany };
// How many kinds there are; each is one of 0 … kSearchKindCount − 1.
inline constexpr size_t kSearchKindCount = size_t(SearchKind::supportCompany) + 1;

// The kind's name in machine-readable output ("site", "externalSupport", …).
const char* name(SearchKind kind);
// The heading of the kind's group of hits ("現場", "日報", …).
QString label(SearchKind kind);

struct SearchHit {
    SearchKind kind = SearchKind::site;
    QString recordId;  // the found record's id
    QString title;
    QString subtitle;

    bool operator==(const SearchHit&) const = default;
};

// The match test of one search: a field matches when its lower-cased text
// contains the lower-cased, trimmed query. Nothing but case is folded.
class SearchMatcher {
public:
    explicit SearchMatcher(const QString& query);

    // The normalised query; empty when the query is blank.
    const QString& needle() const { return needle_; }
    bool isEmpty() const { return needle_.isEmpty(); }

    // Lower-cases into a buffer kept by the matcher, so the common case
    // allocates nothing.
    bool matches(QStringView text) const;

private:
    QString needle_;
    bool caseless_ = false;
    mutable QString buffer_;
};

// A lower-cased copy of every searchable text of a data set, one contiguous
// block per kind, so that a query scans plain memory and only the records
// whose texts hold it are looked at closely. search() gives exactly the hits
// of GlobalSearch::search for the data set the index was built from (a data
// set whose record counts differ is searched the plain way).
class SearchIndex {
public:
    explicit SearchIndex(const Data& data);
    std::vector<SearchHit> search(const Data& data, const QString& query) const;

    // The hits grouped by kind (in hit order) with every group's number of
    // hits, but only its first `perGroup` hits made: what a short list of
    // results shows, without making the titles of thousands of hits.
    struct GroupSummary {
        SearchKind kind = SearchKind::site;
        size_t total = 0;
        std::vector<SearchHit> first;
    };
    std::vector<GroupSummary> summary(const Data& data, const QString& query, size_t perGroup) const;

    // The texts of one kind: record i's texts end at ends[i].
    struct Block {
        QString text;
        std::vector<qsizetype> ends;
    };

private:
    bool isCurrentFor(const Data& data) const;

    Block sites_, employees_, supports_, companies_, reports_;
};

// The hits of one kind, in hit order.
struct SearchGroup {
    SearchKind kind = SearchKind::site;
    std::vector<SearchHit> hits;
};

// Groups hits by kind; groups follow the order in which their kind first
// occurs in `hits`.
std::vector<SearchGroup> groupByKind(const std::vector<SearchHit>& hits);

class GlobalSearch {
public:
    // Every hit for `query` (the raw text of the search field): sites,
    // employees, external support workers, companies, then reports, each in
    // stored order. Merged persons are never found. Pure: reads `data` only.
    static std::vector<SearchHit> search(const Data& data, const QString& query);
};

}  // namespace saku
