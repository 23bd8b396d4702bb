#pragma once

// The report ledger ("日報台帳"), the report list shared by other screens and
// the report detail dialog.

#include "models.h"

#include <QString>
#include <vector>

class QWidget;

namespace saku {

class Shell;
class ShellContext;

// The destination "日報台帳".
QWidget* buildReportLedger(ShellContext& ctx);
// A card holding one row per report, in the given order; a click opens the detail.
QWidget* buildReportList(ShellContext& ctx, const std::vector<const Report*>& reports);
// The modal detail dialog of a report; returns when it closes.
void showReportDetail(ShellContext& ctx, const Report& report);
// The same, by report id (does nothing when no report has that id).
void showReportDetail(ShellContext& ctx, const QString& reportId);

// Registers the ledger page with the main window.
void installReportScreens(Shell& shell);

}  // namespace saku
