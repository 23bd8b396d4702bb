/*
 * Writes reports to files: the CSV and Excel ledgers, the photo ZIP, the PDF of one report and the
 * bundle of one site and period. The handlers check their arguments, make the target path
 * absolute, open the store and pass it to the writer. They then print where the result went. The
 * ledgers and the ZIP cover all reports and can be narrowed to one site, while the other two look
 * up a record by its ID and return 1 if there is none.
 */
#include "cli.h"

#include "formats/exporter.h"
#include "formats/ledger.h"
#include "formats/pdf_service.h"

#include <QDate>
#include <QFileInfo>

namespace saku::cli {

namespace {

// No value means that --site was not given and nothing is filtered. An option given with an empty
// text is still passed on as a site ID.
std::optional<QString> siteOption(const Invocation& inv) {
    if (inv.values.count(QStringLiteral("site")) == 0) return std::nullopt;
    return inv.value(QStringLiteral("site"));
}

QString absolute(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

// A "yyyy-MM-dd" argument as a local calendar day.
std::optional<DateTime> dayArgument(const QString& text) {
    // Dates that do not exist are refused as well: 2024-02-30 has the right form but gives an
    // invalid QDate, and so no value.
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) return std::nullopt;
    return DateTime::local(date.year(), date.month(), date.day());
}

// The CSV ledger of all reports (of one site's works with --site).
int csv(const Invocation& inv) {
    if (inv.positional.size() != 1) {
        err(QStringLiteral("csv には出力するファイルを1つ指定してください"));
        return 2;
    }
    const QString target = absolute(inv.positional.first());
    auto store = openStore(inv);
    Exporter::writeCsv(target, *store, allReports(store->data), siteOption(inv));
    out(target);
    return 0;
}

// The ledger as an Excel file (of one site's works with --site).
int xlsx(const Invocation& inv) {
    if (inv.positional.size() != 1) {
        err(QStringLiteral("xlsx には出力するファイルを1つ指定してください"));
        return 2;
    }
    const QString target = absolute(inv.positional.first());
    auto store = openStore(inv);
    writeLedgerXlsx(target, *store, allReports(store->data), siteOption(inv));
    out(target);
    return 0;
}

// The photo ZIP of all reports (of one site's works with --site).
int photoZip(const Invocation& inv) {
    if (inv.positional.size() != 1) {
        err(QStringLiteral("photo-zip には出力するファイルを1つ指定してください"));
        return 2;
    }
    const QString target = absolute(inv.positional.first());
    auto store = openStore(inv);
    Exporter::writePhotoZip(target, *store, allReports(store->data), siteOption(inv));
    out(target);
    return 0;
}

// The PDF of one report, named by its id.
int pdf(const Invocation& inv) {
    if (inv.positional.size() != 2) {
        err(QStringLiteral("pdf には日報IDと出力するファイルを指定してください"));
        return 2;
    }
    const QString id = inv.positional.at(0);
    const QString target = absolute(inv.positional.at(1));
    auto store = openStore(inv);
    // The ID must match exactly, and the first match ends the search. When the loop runs out, no
    // file has been written.
    for (const Report& report : store->data.reports) {
        if (report.id != id) continue;
        ReportPdfService::write(target, *store, report);
        out(target);
        return 0;
    }
    err(QStringLiteral("日報が見つかりません: %1").arg(id));
    return 1;
}

// Everything of one site and period in a new folder inside DIR.
int bundle(const Invocation& inv) {
    if (inv.positional.size() != 4) {
        err(QStringLiteral("bundle には現場ID、開始日、終了日、出力先フォルダを指定してください"));
        return 2;
    }
    const std::optional<DateTime> start = dayArgument(inv.positional.at(1));
    const std::optional<DateTime> end = dayArgument(inv.positional.at(2));
    // The start is judged before the end, so two bad dates give only the message about the start.
    // Past this loop both hold a value, which the dereferences in the bundle call rely on.
    for (const auto& [value, text] : {std::pair{start, inv.positional.at(1)}, std::pair{end, inv.positional.at(2)}}) {
        if (!value) {
            err(QStringLiteral("日付は yyyy-MM-dd で指定してください: %1").arg(text));
            return 2;
        }
    }
    const QString siteId = inv.positional.at(0);
    const QString folder = absolute(inv.positional.at(3));
    auto store = openStore(inv);
    for (const Site& site : store->data.sites) {
        if (site.id != siteId) continue;
        // The bundle call also receives the store, so it gets its own copy of the site, which
        // stays valid even if the list of sites changes meanwhile.
        const Site copy = site;
        // The two dates are not next to each other in this call: the start comes first and the end
        // last. What is printed is the text the call returns, not the folder argument.
        out(Exporter::bundle(*start, folder, copy, *store, *end));
        return 0;
    }
    err(QStringLiteral("現場が見つかりません: %1").arg(siteId));
    return 1;
}

}  // namespace

// Only the commands that call siteOption list "site" among their value options; pdf and bundle
// take their ID as a plain argument.
std::vector<Command> outputCommands() {
    return {
        {QStringLiteral("csv"),
         QStringLiteral("csv [--data-dir DIR] [--site ID] OUT"),
         {QStringLiteral("site")},
         {},
         csv},
        {QStringLiteral("xlsx"),
         QStringLiteral("xlsx [--data-dir DIR] [--site ID] OUT"),
         {QStringLiteral("site")},
         {},
         xlsx},
        {QStringLiteral("photo-zip"),
         QStringLiteral("photo-zip [--data-dir DIR] [--site ID] OUT"),
         {QStringLiteral("site")},
         {},
         photoZip},
        {QStringLiteral("pdf"), QStringLiteral("pdf [--data-dir DIR] REPORT_ID OUT"), {}, {}, pdf},
        {QStringLiteral("bundle"),
         QStringLiteral("bundle [--data-dir DIR] SITE_ID START END DIR (dates as yyyy-MM-dd)"),
         {},
         {},
         bundle},
    };
}

}  // namespace saku::cli
