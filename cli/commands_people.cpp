#include "cli.h"
#include "core/people_list.h"
#include "json_line.h"

namespace saku::cli {

namespace {

QString kindName(PeopleRow::Kind kind) {
    switch (kind) {
    case PeopleRow::Kind::employee: return QStringLiteral("employee");
    case PeopleRow::Kind::company: return QStringLiteral("company");
    case PeopleRow::Kind::support: break;
    }
    return QStringLiteral("support");
}

// The rows of the people list with every company group unfolded, in screen
// order: "title　subtitle" per line, or one JSON object per line.
int people(const Invocation& inv) {
    if (!inv.positional.isEmpty()) {
        err(QStringLiteral("people は引数を取りません"));
        return 2;
    }
    auto store = openStore(inv);
    const bool json = inv.has(QStringLiteral("json"));
    for (const PeopleRow& row : peopleListUnfolded(store->data).rows()) {
        if (json) {
            out(JsonLine()
                    .text("kind", kindName(row.kind))
                    .text("id", row.id)
                    .text("title", row.title)
                    .text("subtitle", row.subtitle)
                    .text("companyId", row.companyId)
                    .str());
        } else {
            const QString indent = row.companyId ? QStringLiteral("    ") : QString();
            out(indent + row.title + QStringLiteral("　") + row.subtitle);
        }
    }
    return 0;
}

}  // namespace

std::vector<Command> peopleCommands() {
    return {
        {QStringLiteral("people"), QStringLiteral("people [--json]"), {}, {QStringLiteral("json")}, people},
    };
}

}  // namespace saku::cli
