#pragma once

// The month-end sheets as files: Excel workbooks (numbers as numbers with
// their formats, dates as dates, a frozen header, A4 pages one page wide) and
// PDF documents (A4, the bundled Japanese font, names as plain text).
//
// Every writer refuses a path over the data the data set manages, puts the
// file in place only once it is complete (a failure leaves nothing new under
// the name and an existing file as it was) and throws Error with a message
// naming the file.

#include "core/month_end.h"

#include <QString>
#include <vector>

namespace saku {

class DataSet;

// The attendance sheet on one landscape sheet: 区分, 会社, 氏名, one column of
// man-days per day (the header coloured as the calendar marks the day),
// 出面日数, 人工計, 人工代 ("算出未完了" while unrated), and a totals row.
void writeAttendanceXlsx(const QString& path, const DataSet& data, const AttendanceSheet& sheet);
// One sheet per company: the lines, the subtotals per worker and per site,
// the total and the count of unrated lines left out of it.
void writeStatementsXlsx(const QString& path, const DataSet& data, const std::vector<SupportStatement>& statements);
// The overtime table in the order the screen lists it, minutes as h:mm.
void writeOvertimeXlsx(const QString& path, const DataSet& data, const OvertimeWatch& watch);

// The attendance sheet on A4 landscape pages, every day of the month on the
// page's width; the title and the header rows are repeated on every page,
// the totals row ends the last one. `officeName` is shown when not empty.
void writeAttendancePdf(const QString& path, const DataSet& data, const AttendanceSheet& sheet,
                        const QString& officeName);
// The statements on A4 portrait pages, each company starting on a new page
// with its name, the month and `officeName` (when not empty) above its lines,
// then the subtotals per worker and per site, the total and the count of
// unrated lines left out of it.
void writeStatementsPdf(const QString& path, const DataSet& data, const std::vector<SupportStatement>& statements,
                        const QString& officeName);

}  // namespace saku
