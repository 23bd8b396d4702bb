/*
 * Produces the month-end results: the attendance sheet, a support company's statement and the
 * overtime watch. Each handler checks the argument count, the month and the file options before it
 * opens the store, and then computes its result once from the store's data. That single result
 * goes to a file if one was asked for, else to JSON lines with --json, else to tab-separated text.
 * Malformed calls return 2, and an unknown site or company returns 1.
 */
#include "cli.h"
#include "core/company_settings.h"
#include "core/format.h"
#include "core/lookup.h"
#include "core/month_end.h"
#include "formats/month_end_csv.h"
#include "formats/month_end_files.h"
#include "json_line.h"

#include <QFileInfo>

namespace saku::cli {

namespace {

// The month argument; nothing and a message when it is not "YYYY-MM".
std::optional<QDate> monthArgument(const QString& text) {
    const std::optional<QDate> month = parseMonth(text);
    if (!month) err(QStringLiteral("月は YYYY-MM で指定してください: %1").arg(text));
    return month;
}

// The file outputs of the attendance sheet and the statement, each an
// option with the file's path ("--xlsx OUT"); one at most per run. The
// overtime watch has no PDF.
const QStringList kFileOutputs{QStringLiteral("xlsx"), QStringLiteral("pdf"), QStringLiteral("csv")};
const QStringList kOvertimeOutputs{QStringLiteral("xlsx"), QStringLiteral("csv")};

// Which file output of `options` was asked for ("" for none); false and a
// message when more than one was.
bool fileOutput(const Invocation& inv, QString& chosen, const QStringList& options = kFileOutputs) {
    // Collected in the order of options, not of the command line. With both --csv and --xlsx
    // given, the list is xlsx, csv and the message ends in "--xlsx --csv", because the first pair
    // of dashes stands in the text and the others come from the join.
    QStringList given;
    for (const QString& option : options)
        if (inv.values.count(option) > 0) given << option;
    if (given.size() > 1) {
        err(QStringLiteral("出力先は1つだけ指定してください: --%1").arg(given.join(QStringLiteral(" --"))));
        return false;
    }
    // An empty choice is a success too: it tells the handlers to print the result instead of
    // writing a file.
    chosen = given.isEmpty() ? QString() : given.first();
    return true;
}

// How one sheet is written to each kind of file.
struct FileWriters {
    // These two write the whole file at the path they get. Calling an empty std::function throws,
    // so a command may leave one unset only if its option list excludes that kind.
    std::function<void(const QString&)> xlsx;
    std::function<void(const QString&)> pdf;
    // Returns only the text; writeFileOutput passes it to writeMonthEndCsv, which gets the target
    // path and the store.
    std::function<QString()> csvText;
};

// Writes a file output as the ledger's outputs are written and prints its path.
int writeFileOutput(const Invocation& inv, const QString& option, const Store& store, const FileWriters& writers) {
    // A relative path is resolved against the current directory, and the full path is what gets
    // printed. The option has to be one of the three names below, which holds because callers pass
    // a non-empty choice of fileOutput.
    const QString target = QFileInfo(inv.value(option)).absoluteFilePath();
    if (option == QStringLiteral("csv"))
        writeMonthEndCsv(target, store, writers.csvText());
    else if (option == QStringLiteral("xlsx"))
        writers.xlsx(target);
    else if (option == QStringLiteral("pdf"))
        writers.pdf(target);
    out(target);
    return 0;
}

// The attendance sheet of a month, of one site with --site.
int demen(const Invocation& inv) {
    if (inv.positional.size() != 1) {
        err(QStringLiteral("demen には月（YYYY-MM）を1つ指定してください"));
        return 2;
    }
    const std::optional<QDate> month = monthArgument(inv.positional.first());
    QString output;
    // A bad month skips the check of the file options, so at most one of the two messages appears.
    // From here on month holds a value and can be dereferenced.
    if (!month || !fileOutput(inv, output)) return 2;
    auto store = openStore(inv);
    const Data& data = store->data;
    // Stays without a value when --site is absent, which asks for the sheet of all sites. An ID
    // that is given must exist, so a mistyped one ends with 1 instead of giving an empty sheet.
    std::optional<QString> siteId;
    if (inv.values.count(QStringLiteral("site")) > 0) {
        siteId = inv.value(QStringLiteral("site"));
        if (!findSite(data, *siteId)) {
            err(QStringLiteral("現場が見つかりません: %1").arg(*siteId));
            return 1;
        }
    }
    const AttendanceSheet sheet = attendanceSheet(data, *month, siteId);
    // A file output wins over --json when both are given. The writers capture store and sheet by
    // reference, which works because they are called before this function returns.
    if (!output.isEmpty())
        return writeFileOutput(inv, output, *store,
                               {[&](const QString& path) { writeAttendanceXlsx(path, *store, sheet); },
                                [&](const QString& path) {
                                    writeAttendancePdf(path, *store, sheet,
                                                       officeName(store->data).value_or(QString()));
                                },
                                [&] { return attendanceCsv(sheet); }});

    // Only the rows are printed as JSON; the totals line belongs to the text form.
    if (inv.has(QStringLiteral("json"))) {
        for (const AttendanceRow& row : sheet.rows)
            out(JsonLine()
                    .text("kind", QString::fromLatin1(name(row.kind)))
                    .text("key", row.key)
                    .text("name", row.name)
                    .text("company", row.company)
                    .integers("minutes", row.minutes)
                    .integer("days", row.days)
                    .text("manDays", sheet.manDayTotalText(row.totalMinutes))
                    .integer("cost", row.cost)
                    .str());
        return 0;
    }
    // Six columns: kind, company, name, days, man-days and cost.
    for (const AttendanceRow& row : sheet.rows)
        out(QStringList{label(row.kind), row.company, row.name, QStringLiteral("%1日").arg(row.days),
                        formatManDayText(sheet.manDays(row.totalMinutes)), AttendanceSheet::costText(row)}
                .join(QLatin1Char('\t')));
    // Empty strings fill the company, name and cost columns, so the total's days and man-days stay
    // under those of the rows.
    out(QStringList{QStringLiteral("合計"), QString(), QString(), QStringLiteral("%1日").arg(sheet.totals.days),
                    formatManDayText(sheet.manDays(sheet.totals.totalMinutes)), QString()}
            .join(QLatin1Char('\t')));
    return 0;
}

// One support company's statement of a month.
int statement(const Invocation& inv) {
    if (inv.positional.size() != 2) {
        err(QStringLiteral("statement には応援会社IDと月（YYYY-MM）を指定してください"));
        return 2;
    }
    // The month is the second argument here, after the company ID.
    const std::optional<QDate> month = monthArgument(inv.positional.at(1));
    QString output;
    if (!month || !fileOutput(inv, output)) return 2;
    auto store = openStore(inv);
    const Data& data = store->data;
    const QString companyId = inv.positional.at(0);
    // Looked up before the statement is built, so an unknown ID is reported instead of giving a
    // statement without lines.
    if (!findSupportCompany(data, companyId)) {
        err(QStringLiteral("応援会社が見つかりません: %1").arg(companyId));
        return 1;
    }
    const SupportStatement st = supportStatement(data, companyId, *month);
    // The statement writers take a list of statements, so the single one is wrapped in braces; the
    // CSV function takes it directly.
    if (!output.isEmpty())
        return writeFileOutput(inv, output, *store,
                               {[&](const QString& path) { writeStatementsXlsx(path, *store, {st}); },
                                [&](const QString& path) {
                                    writeStatementsPdf(path, *store, {st}, officeName(store->data).value_or(QString()));
                                },
                                [&] { return statementCsv(st); }});

    if (inv.has(QStringLiteral("json"))) {
        for (const StatementLine& line : st.lines)
            out(JsonLine()
                    .text("date", line.date.toString(QStringLiteral("yyyy-MM-dd")))
                    .text("siteName", line.siteName)
                    .text("name", line.name)
                    .text("reporter", line.reporter)
                    .integer("minutes", line.minutes)
                    .text("manDays", formatManDays(st.manDays(line.minutes)))
                    .integer("rate", line.rate)
                    .integer("amount", line.amount)
                    .str());
        return 0;
    }
    out(st.companyName + QStringLiteral("　") + monthTitle(st.month));
    // A missing rate is shown as 未設定 and a missing amount as an empty column. A rate of 0 is a set
    // value and is printed as an amount in yen.
    for (const StatementLine& line : st.lines)
        out(QStringList{formatDate(line.date), line.siteName, line.name, line.reporter,
                        formatHoursMinutes(line.minutes), formatManDays(st.manDays(line.minutes)),
                        line.rate ? formatYen(*line.rate) : QStringLiteral("未設定"),
                        line.amount ? formatYen(*line.amount) : QString()}
                .join(QLatin1Char('\t')));
    // The three texts are filled in by one arg call, so a percent sign in one of them is not read
    // as a placeholder for the next.
    QString total =
        QStringLiteral("合計　%1　%2人工　%3")
            .arg(formatHoursMinutes(st.minutes), formatManDays(st.manDays(st.minutes)), formatYen(st.amount));
    // Tells the reader how many lines without a rate the total amount leaves out. With none, the
    // note is dropped.
    if (st.unratedLines > 0) total += QStringLiteral("（単価未設定の%1件を除く）").arg(st.unratedLines);
    out(total);
    return 0;
}

// The overtime watch of a month with the rules the data set holds.
int overtime(const Invocation& inv) {
    if (inv.positional.size() != 1) {
        err(QStringLiteral("overtime には月（YYYY-MM）を1つ指定してください"));
        return 2;
    }
    const std::optional<QDate> month = monthArgument(inv.positional.first());
    QString output;
    // The shorter list keeps "pdf" from ever being chosen, which is what allows the empty PDF
    // writer below.
    if (!month || !fileOutput(inv, output, kOvertimeOutputs)) return 2;
    auto store = openStore(inv);
    const OvertimeWatch watch = overtimeWatch(store->data, *month, overtimeRules(store->data));
    if (!output.isEmpty())
        return writeFileOutput(inv, output, *store,
                               {[&](const QString& path) { writeOvertimeXlsx(path, *store, watch); },
                                {},
                                [&] { return overtimeCsv(watch); }});
    if (inv.has(QStringLiteral("json"))) {
        for (const OvertimeRow& row : watch.rows) {
            QStringList flags;
            // JSON carries the flags by their name, while the table further down uses the texts of
            // flagTexts.
            for (OvertimeFlag f : row.flags) flags << QString::fromLatin1(name(f));
            out(JsonLine()
                    .text("employeeId", row.employeeId)
                    .text("name", row.name)
                    .integer("overtimeMinutes", row.overtimeMinutes)
                    .integer("holidayMinutes", row.holidayMinutes)
                    .integer("maxAverageMinutes", row.maxAverageMinutes)
                    .integer("yearOvertimeMinutes", row.yearOvertimeMinutes)
                    .integer("monthsOver45", row.monthsOver45)
                    .texts("flags", flags)
                    .str());
        }
        return 0;
    }
    out(overtimeNote());
    // The table follows tableOrder, whereas the JSON lines keep the order of watch.rows. The
    // entries are pointers, so watch has to stay alive during the loop.
    for (const OvertimeRow* row : watch.tableOrder())
        out(QStringList{row->name, formatHoursMinutes(row->overtimeMinutes), formatHoursMinutes(row->holidayMinutes),
                        formatHoursMinutes(row->totalMinutes()), formatHoursMinutes(row->maxAverageMinutes),
                        formatHoursMinutes(row->yearOvertimeMinutes), QString::number(row->monthsOver45),
                        row->flagTexts().join(QStringLiteral("、"))}
                .join(QLatin1Char('\t')));
    return 0;
}

}  // namespace

// In each entry the first list names the options that carry a value and the second the plain
// switches. The value options must cover what the handler passes to fileOutput, since that looks
// only in inv.values; a new file kind therefore needs the list, the usage text and a writer.
std::vector<Command> monthEndCommands() {
    return {
        {QStringLiteral("demen"),
         QStringLiteral("demen YYYY-MM [--site ID] [--json] [--xlsx OUT | --pdf OUT | --csv OUT]"),
         QStringList{QStringLiteral("site")} + kFileOutputs,
         {QStringLiteral("json")},
         demen},
        {QStringLiteral("statement"),
         QStringLiteral("statement COMPANY_ID YYYY-MM [--json] [--xlsx OUT | --pdf OUT | --csv OUT]"),
         kFileOutputs,
         {QStringLiteral("json")},
         statement},
        {QStringLiteral("overtime"),
         QStringLiteral("overtime YYYY-MM [--json] [--xlsx OUT | --csv OUT]"),
         kOvertimeOutputs,
         {QStringLiteral("json")},
         overtime},
    };
}

}  // namespace saku::cli
