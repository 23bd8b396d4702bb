/*
 * Turns reports into ledger lines, one for each work entry, and writes them as a spreadsheet.
 * ledgerLines() does the lookups and labor sums, and writeLedgerXlsx() only rounds and lays out
 * what it returns. Amounts that lack a rate stay unset in the lines, and the sheet shows them as
 * an empty cell or a text instead of zero. The header and the cells are matched by position alone.
 */
#include "formats/ledger.h"

#include "core/data_set.h"
#include "core/format.h"
#include "core/labor.h"
#include "formats/output_paths.h"
#include "formats/xlsx_book.h"

#include <QHash>

namespace saku {

// The order here must match the order in which writeLedgerXlsx() adds cells to a row. The list is
// built on the first call and shared afterwards.
const QStringList& ledgerColumns() {
    static const QStringList columns = {
        QStringLiteral("日付"),       QStringLiteral("社員"),       QStringLiteral("現場"),
        QStringLiteral("作業内容"),   QStringLiteral("人工"),       QStringLiteral("人工代"),
        QStringLiteral("受信日時"),   QStringLiteral("本人人工"),   QStringLiteral("自社同行人工"),
        QStringLiteral("応援人工"),   QStringLiteral("その他人工"), QStringLiteral("総人工"),
        QStringLiteral("自社人工代"), QStringLiteral("応援人工代"), QStringLiteral("合計人工代")};
    return columns;
}

// Lines follow the order of the reports and, within each, of its works; a report with no matching
// work adds none. The report pointers are dereferenced unchecked, so none may be null.
std::vector<LedgerLine> ledgerLines(const DataSet& store, const std::vector<const Report*>& reports,
                                    const std::optional<QString>& siteId) {
    const Data& data = store.data;
    // First record of each id wins, as a search in stored order would find it.
    QHash<QString, QString> employeeNames;
    for (const Employee& e : data.employees)
        if (!employeeNames.contains(e.id)) employeeNames.insert(e.id, e.name);
    QHash<QString, QString> siteNames;
    for (const Site& s : data.sites)
        if (!siteNames.contains(s.id)) siteNames.insert(s.id, s.name);
    // Built once over the whole data and reused for each summary in the loop.
    const DuplicateIndex duplicates(data);
    const int64_t perDay = data.laborMinutesPerDay;

    std::vector<LedgerLine> lines;
    for (const Report* report : reports) {
        QString employee;
        bool prepared = false;
        for (const Work& work : report->works) {
            // With a site given, works that have no site id are skipped too, as an empty optional
            // never equals a set one.
            if (siteId.has_value() && work.siteId != siteId) continue;
            // The name is looked up once per report, and only when a work passes the filter.
            if (!prepared) {
                employee = report->worker;
                // An id without a record falls back to the name in the report; the site below does
                // the same with sourceSite.
                if (report->employeeId.has_value()) employee = employeeNames.value(*report->employeeId, report->worker);
                prepared = true;
            }
            LedgerLine line;
            line.date = report->date;
            line.employee = employee;
            line.site = work.siteId.has_value() ? siteNames.value(*work.siteId, work.sourceSite) : work.sourceSite;
            line.content = work.content;
            const int64_t minutes = workMinutes(work);
            line.manDays = manDays(minutes, perDay);
            // Computed from the minutes, not from the man-days. Without an applied rate the cost
            // stays unset, which is distinct from zero.
            if (report->appliedRate.has_value()) line.cost = laborCost(minutes, *report->appliedRate, perDay);
            line.receivedAt = report->receivedAt;
            // Passing a single report and work pair limits the sums to this line.
            const LaborSummary s = summarizeLabor(data, {{report, &work}}, duplicates);
            line.selfManDays = manDays(s.selfMinutes, s.minutesPerDay);
            line.companyCompanionManDays = manDays(s.companyCompanionMinutes, s.minutesPerDay);
            line.supportManDays = s.supportLabor();
            line.otherManDays = s.otherLabor();
            line.totalManDays = s.totalLabor();
            line.companyCost = s.companyCost();
            // The total includes support, so a missing support rate leaves both amounts unset,
            // while the company cost is still given.
            if (!s.supportRateMissing) {
                line.supportCost = s.supportCost;
                line.totalCost = s.totalCost();
            }
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

void writeLedgerXlsx(const QString& path, const DataSet& store, const std::vector<const Report*>& reports,
                     const std::optional<QString>& siteId) {
    checkOutputPath(store, path);
    const std::vector<LedgerLine> lines = ledgerLines(store, reports, siteId);
    const QString unrated = QStringLiteral("単価未設定");
    // Man-days as the CSV rounds them, so both files hold the same values.
    auto manDaysOf = [](double value) { return formatManDays(value).toDouble(); };
    // The received time to the minute, as the CSV shows it.
    auto received = [](const DateTime& value) {
        // Seconds are dropped, so 09:30:45 becomes 09:30. The local clock time is labelled UTC so
        // that Qt applies no zone or daylight shift to it.
        const DateTime local = value.toLocal();
        return QDateTime(QDate(local.year(), local.month(), local.day()), QTime(local.hour(), local.minute()), Qt::UTC);
    };

    XlsxBook book;
    XlsxSheet& sheet = book.addSheet(QStringLiteral("日報台帳"));
    sheet.setOrientation(XlsxSheet::Orientation::landscape);
    sheet.header(ledgerColumns());
    for (const LedgerLine& line : lines) {
        XlsxRow row = sheet.row();
        row.date(localDate(line.date)).text(line.employee).text(line.site).text(line.content);
        row.manDays(manDaysOf(line.manDays));
        // Both branches add exactly one cell; otherwise the later columns would slide under the
        // wrong headings.
        if (line.cost)
            row.yen(*line.cost);
        else
            row.empty();
        row.dateTime(received(line.receivedAt));
        row.manDays(manDaysOf(line.selfManDays))
            .manDays(manDaysOf(line.companyCompanionManDays))
            .manDays(manDaysOf(line.supportManDays))
            .manDays(manDaysOf(line.otherManDays))
            .manDays(manDaysOf(line.totalManDays))
            .yen(line.companyCost);
        // Support cost comes before total, as in the header, and each takes one cell even when
        // unset.
        for (const std::optional<int64_t>& cost : {line.supportCost, line.totalCost}) {
            if (cost)
                row.yen(*cost);
            else
                row.text(unrated);
        }
    }
    book.save(path);
}

}  // namespace saku
