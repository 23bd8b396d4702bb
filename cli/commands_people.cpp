#include "cli.h"
#include "core/lookup.h"
#include "core/people_list.h"
#include "core/person_maintenance.h"
#include "core/rate_backfill.h"
#include "json_line.h"
#include "platform/error.h"

#include <type_traits>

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

// The name of the person a merged-away record went into: of the same kind,
// else the bare id.
template <typename Record>
QString mergeTargetName(const Record* target, const QString& targetId) {
    return target ? target->name : targetId;
}

// What the edit dialog does when only the rate field changed and "保存" is
// pressed: the name, affiliation and status are kept, the back-fill is
// answered by --backfill ("未設定分に適用する") or left out ("今後だけ適用する").
template <typename Record, typename Change>
int setRate(Store& store, const Record& person, std::optional<int64_t> rate, bool backfill, bool json,
            const Change& change) {
    const QString id = person.id;
    QString name = person.name;
    RateBackfillPlan plan = [&] {
        if constexpr (std::is_same_v<Record, Employee>)
            return RateBackfillPlan::forEmployee(store.data, person);
        else
            return RateBackfillPlan::forExternalSupport(store.data, person);
    }();
    // The dialog asks only for a rate and records to fill; otherwise its
    // answer counts as "今後だけ適用する".
    const int unrated = rate ? plan.count() : 0;
    const bool apply = backfill && unrated > 0;
    change(plan, apply ? RateBackfillDecision::apply : RateBackfillDecision::futureOnly);
    const int filled = apply ? unrated : 0;

    const Record* after = nullptr;
    if constexpr (std::is_same_v<Record, Employee>)
        after = findEmployee(store.data, id);
    else
        after = findExternalSupport(store.data, id);
    if (after) name = after->name;
    if (json) {
        out(JsonLine().text("id", id).text("name", name).integer("rate", rate).integer("filled", filled).str());
        return 0;
    }
    QString line = rate ? QStringLiteral("「%1」の単価を %2 に設定しました。").arg(name, rateLabel(rate))
                        : QStringLiteral("「%1」の単価を未設定にしました。").arg(name);
    if (apply)
        line += QStringLiteral("単価未設定の過去実績 %1件に適用しました。").arg(filled);
    else if (unrated > 0)
        line += QStringLiteral("単価未設定の過去実績 %1件はそのままです（--backfill で適用できます）。").arg(unrated);
    out(line);
    return 0;
}

// Sets the current rate of an employee or an external support worker.
int rate(const Invocation& inv) {
    if (inv.positional.size() != 2) {
        err(QStringLiteral("rate には人物IDと単価を指定してください"));
        return 2;
    }
    const QString id = inv.positional.at(0);
    // Clearing a rate is the dialog's business; on the command line an
    // empty amount is more likely an empty variable than a wish.
    if (inv.positional.at(1).trimmed().isEmpty()) {
        err(QStringLiteral("単価を指定してください（例: 18000）"));
        return 2;
    }
    std::optional<int64_t> newRate;
    try {
        newRate = readEditedRate(inv.positional.at(1));
    } catch (const Error& e) {
        err(e.message());
        return 2;
    }
    const bool backfill = inv.has(QStringLiteral("backfill"));
    const bool json = inv.has(QStringLiteral("json"));
    auto store = openStore(inv);
    Data& data = store->data;
    const auto refuseMerged = [&](const QString& name, const QString& targetName) {
        err(QStringLiteral("「%1」は「%2」に統合済みのため、単価を設定できません。統合先の単価を設定してください。")
                .arg(name, targetName));
        return 1;
    };
    if (const Employee* e = findEmployee(data, id)) {
        if (e->mergedIntoPersonId)
            return refuseMerged(e->name,
                                mergeTargetName(findEmployee(data, *e->mergedIntoPersonId), *e->mergedIntoPersonId));
        // Read and saved at once: nothing was shown to anyone meanwhile, so
        // the change checks no shown records.
        const EmployeeEdit edit{e->name, newRate, e->status};
        return setRate(*store, *e, newRate, backfill, json, [&](RateBackfillPlan& plan, RateBackfillDecision decision) {
            changeEmployee(*store, id, edit, plan, decision);
        });
    }
    if (const ExternalSupport* s = findExternalSupport(data, id)) {
        if (s->mergedIntoPersonId)
            return refuseMerged(
                s->name, mergeTargetName(findExternalSupport(data, *s->mergedIntoPersonId), *s->mergedIntoPersonId));
        const SupportEdit edit{s->name, supportCompanyText(data, *s), newRate, s->status};
        return setRate(*store, *s, newRate, backfill, json, [&](RateBackfillPlan& plan, RateBackfillDecision decision) {
            changeSupport(*store, id, edit, plan, decision);
        });
    }
    err(QStringLiteral("社員・外部応援者が見つかりません: %1").arg(id));
    return 1;
}

}  // namespace

std::vector<Command> peopleCommands() {
    return {
        {QStringLiteral("people"), QStringLiteral("people [--json]"), {}, {QStringLiteral("json")}, people},
        {QStringLiteral("rate"),
         QStringLiteral("rate PERSON_ID YEN [--backfill] [--json]"),
         {},
         {QStringLiteral("backfill"), QStringLiteral("json")},
         rate},
    };
}

}  // namespace saku::cli
