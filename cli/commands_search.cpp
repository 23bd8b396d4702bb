#include "cli.h"
#include "core/global_search.h"
#include "json_line.h"

namespace saku::cli {

namespace {

// The hits of the global search in result order: with --json one object per
// line, else grouped under the panel's headings.
int search(const Invocation& inv) {
    if (inv.positional.size() != 1) {
        err(QStringLiteral("検索する文字列を1つ指定してください"));
        return 2;
    }
    auto store = openStore(inv);
    const std::vector<SearchHit> hits = GlobalSearch::search(store->data, inv.positional.first());
    if (inv.has(QStringLiteral("json"))) {
        for (const SearchHit& h : hits)
            out(JsonLine()
                    .text("kind", QString::fromLatin1(name(h.kind)))
                    .text("id", h.recordId)
                    .text("title", h.title)
                    .text("subtitle", h.subtitle)
                    .str());
        return 0;
    }
    if (hits.empty()) {
        out(QStringLiteral("該当するデータがありません"));
        return 0;
    }
    bool first = true;
    for (const SearchGroup& g : groupByKind(hits)) {
        if (!first) out(QString());
        first = false;
        out(QStringLiteral("%1（%2件）").arg(label(g.kind)).arg(g.hits.size()));
        for (const SearchHit& h : g.hits) {
            out(QStringLiteral("  ") + h.title);
            // A subtitle may hold line breaks (work content); keep them indented.
            if (!h.subtitle.isEmpty())
                out(QStringLiteral("    ") + QString(h.subtitle).replace(QLatin1Char('\n'), QStringLiteral("\n    ")));
        }
    }
    return 0;
}

}  // namespace

std::vector<Command> searchCommands() {
    return {
        {QStringLiteral("search"), QStringLiteral("search QUERY [--json]"), {}, {QStringLiteral("json")}, search},
    };
}

}  // namespace saku::cli
