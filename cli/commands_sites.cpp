/*
 * Provides two commands that read the store and print from it: one lists the stored sites, the
 * other shows the figures of one site over a period. Both check their arguments before they open
 * the store, then write either JsonLine objects for --json or Japanese text. Wrong usage ends with
 * 2, an unknown site with 1 and success with 0. siteCommands() describes both as Command entries,
 * which tell the parser the accepted options and which function to run.
 */
#include "cli.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/sites.h"
#include "json_line.h"

#include <QDate>

namespace saku::cli {

namespace {

// Every site in stored order: id, name, status, address, aliases.
int sites(const Invocation& inv) {
    if (!inv.positional.isEmpty()) {
        err(QStringLiteral("sites は引数を取りません"));
        return 2;
    }
    auto store = openStore(inv);
    const bool json = inv.has(QStringLiteral("json"));
    // No sites means no output and still success. With --json each site is an object of its own
    // without an enclosing array, and the status is written as name(status); the text form shows
    // label(status) instead.
    for (const Site& s : store->data.sites) {
        if (json)
            out(JsonLine()
                    .text("id", s.id)
                    .text("name", s.name)
                    .text("status", QString::fromLatin1(name(s.status)))
                    .text("address", s.address)
                    .texts("aliases", s.aliases)
                    .str());
        else
            out(QStringList{s.id, s.name, label(s.status), s.address, s.aliases.join(QStringLiteral("、"))}.join(
                QLatin1Char('\t')));
    }
    return 0;
}

// A "yyyy-MM-dd" option as a local calendar day; nullopt and a message when malformed.
bool dayOption(const Invocation& inv, const QString& option, std::optional<DateTime>& result) {
    const QString text = inv.value(option);
    // An option that was not given leaves result untouched and is no error. `--from=` also reads
    // as empty text, but it has an entry in values, so it goes on to the date check and is
    // refused.
    if (text.isEmpty() && inv.values.count(option) == 0) return true;
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    // Text of the right shape can still fail here: 2024-02-30 is no calendar day.
    if (!date.isValid()) {
        err(QStringLiteral("日付は yyyy-MM-dd で指定してください: %1").arg(text));
        return false;
    }
    result = DateTime::local(date.year(), date.month(), date.day());
    return true;
}

// The site detail's figures for one site and period.
int site(const Invocation& inv) {
    if (inv.positional.size() != 1) {
        err(QStringLiteral("site には現場IDを1つ指定してください"));
        return 2;
    }
    std::optional<DateTime> from, to;
    // The || stops at the first malformed date, so only one message is printed.
    if (!dayOption(inv, QStringLiteral("from"), from) || !dayOption(inv, QStringLiteral("to"), to)) return 2;
    auto store = openStore(inv);
    const Data& data = store->data;
    const Site* s = findSite(data, inv.positional.first());
    if (!s) {
        err(QStringLiteral("現場が見つかりません: %1").arg(inv.positional.first()));
        return 1;
    }
    // Without --to the period ends at the current moment; without --from its start stays unset,
    // which the text output shows as 未設定.
    const SitePeriod period{from, to ? *to : clock::now()};
    const SiteFigures f = siteFigures(data, s->id, period);
    const LaborSummary& sum = f.summary;
    // An incomplete sum becomes an absent value, which JsonLine writes as null, so a reader can
    // tell it from a real zero: (false, 12000) gives null, (true, 0) gives 0.
    auto cost = [](bool complete, int64_t yen) { return complete ? std::optional<int64_t>(yen) : std::nullopt; };
    if (inv.has(QStringLiteral("json"))) {
        out(JsonLine()
                .integer("reports", f.reportCount)
                .integer("employees", int64_t(f.employeeIds.size()))
                .integer("companions", f.companionCount)
                .text("companyLabor", formatManDays(sum.companyLabor()))
                .text("supportLabor", formatManDays(sum.supportLabor()))
                .text("otherLabor", formatManDays(sum.otherLabor()))
                .text("totalLabor", formatManDays(sum.totalLabor()))
                .integer("companyCost", cost(f.companyCostComplete(), sum.companyCost()))
                .integer("supportCost", cost(f.supportCostComplete(), sum.supportCost))
                .integer("totalCost", cost(f.costComplete(), sum.totalCost()))
                .integer("unratedEmployees", int64_t(f.unrated.employees.size()))
                .integer("unratedSupports", int64_t(f.unrated.supports.size()))
                .boolean("possibleDuplicate", sum.possibleDuplicate)
                .str());
        return 0;
    }
    // Text counterpart of cost: an incomplete sum is replaced by words, never shown as an amount.
    auto yen = [](bool complete, int64_t value) { return complete ? formatYen(value) : QStringLiteral("算出未完了"); };
    out(s->name);
    out(QStringLiteral("集計期間：%1〜%2")
            .arg(from ? formatDate(*from) : QStringLiteral("未設定"), formatDate(period.end)));
    out(f.countsLine());
    out(QStringLiteral("自社人工 %1　応援人工 %2　その他 %3　総人工 %4")
            .arg(formatManDays(sum.companyLabor()), formatManDays(sum.supportLabor()), formatManDays(sum.otherLabor()),
                 formatManDays(sum.totalLabor())));
    QString total = f.costComplete() ? formatYen(sum.totalCost()) : f.incompleteTotalText();
    // The total is put into the single line of costs below, so line breaks in it are dropped.
    total.replace(QLatin1Char('\n'), QString());
    out(QStringLiteral("自社人工代 %1　応援人工代 %2　合計人工代 %3")
            .arg(yen(f.companyCostComplete(), sum.companyCost()), yen(f.supportCostComplete(), sum.supportCost),
                 total));
    if (sum.possibleDuplicate) out(QStringLiteral("人工が重複している可能性があります"));
    return 0;
}

}  // namespace

// The entries are filled by position: name, usage, options with a value, flags, function. The
// parser refuses options that are neither listed here nor common to all commands, so an option
// newly read by site() must also be added to the matching list.
std::vector<Command> siteCommands() {
    return {
        {QStringLiteral("sites"), QStringLiteral("sites [--json]"), {}, {QStringLiteral("json")}, sites},
        {QStringLiteral("site"),
         QStringLiteral("site SITE_ID [--from yyyy-MM-dd] [--to yyyy-MM-dd] [--json]"),
         {QStringLiteral("from"), QStringLiteral("to")},
         {QStringLiteral("json")},
         site},
    };
}

}  // namespace saku::cli
