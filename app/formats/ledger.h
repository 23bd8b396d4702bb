#pragma once

// The ledger ("日報台帳"): one line per work entry with the figures of its
// report. The CSV (Exporter::csv) and the Excel file show these lines.

#include "core/datetime.h"
#include "core/models.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace saku {

class DataSet;

struct LedgerLine {
    DateTime date;     // the report's date ("日付": its local day)
    QString employee;  // the linked employee's name, else the worker
    QString site;      // the linked site's name, else the name written
    QString content;
    double manDays = 0;           // the entry's own time
    std::optional<int64_t> cost;  // of the entry's own time; none without a rate
    DateTime receivedAt;          // shown to the minute
    double selfManDays = 0;
    double companyCompanionManDays = 0;
    double supportManDays = 0;
    double otherManDays = 0;
    double totalManDays = 0;
    int64_t companyCost = 0;
    std::optional<int64_t> supportCost;  // none while a support rate is missing
    std::optional<int64_t> totalCost;    // likewise
};

// The column titles, left to right.
const QStringList& ledgerColumns();

// The lines of the reports' work entries (of the site `siteId` only, when
// given), in stored order.
std::vector<LedgerLine> ledgerLines(const DataSet& store, const std::vector<const Report*>& reports,
                                    const std::optional<QString>& siteId = std::nullopt);

// The ledger as an Excel file at `path`: a sheet "日報台帳" with the CSV's
// columns and values, dates as dates, man-days and yen as numbers. Refuses a
// path over the managed data; replaces the file only once the new one is
// complete. Throws Error.
void writeLedgerXlsx(const QString& path, const DataSet& store, const std::vector<const Report*>& reports,
                     const std::optional<QString>& siteId = std::nullopt);

}  // namespace saku
