#pragma once

// The month-end sheets as CSV texts, like the ledger's.

#include "core/month_end.h"

#include <QString>

namespace saku {

class DataSet;

// Texts like the ledger's: BOM, every field quoted, lines joined by CR LF.

QString attendanceCsv(const AttendanceSheet& sheet);
QString statementCsv(const SupportStatement& statement);
// Several statements one after the other, each after a line with its
// company's name and month and separated by an empty line; without any,
// the heading and the zero total of an empty statement.
QString statementsCsv(const std::vector<SupportStatement>& statements);
QString overtimeCsv(const OvertimeWatch& watch);

// Writes a CSV text in UTF-8 to `path` as the ledger is written: never over
// the data the store manages, replacing the file only once the new content
// is completely on disk. Throws Error.
void writeMonthEndCsv(const QString& path, const DataSet& store, const QString& text);

}  // namespace saku
