#pragma once

// The destination "月次集計": a month, a site filter and three tabs — the
// attendance sheet ("出面表"), the support company statements ("応援会社別
// 明細") and the overtime watch ("時間外の目安") — each with its outputs.

#include <QDate>
#include <QString>

class QWidget;

namespace saku {

class Shell;
class ShellContext;

// The screen of the month, site, tab and company in the window state.
QWidget* buildMonthEnd(ShellContext& ctx);

// Proposed CSV names: "出面表_2025-05.csv", "応援会社別明細_2025-05.csv" (with
// one company "応援会社別明細_<company>_2025-05.csv") and
// "時間外の目安_2025-05.csv".
QString proposedAttendanceCsvName(const QDate& month);
QString proposedStatementCsvName(const QDate& month, const QString& companyName = QString());
QString proposedOvertimeCsvName(const QDate& month);

// Registers the screen as the month-end destination.
void installMonthEndScreen(Shell& shell);

}  // namespace saku
