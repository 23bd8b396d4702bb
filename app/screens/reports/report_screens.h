#pragma once

// The report ledger ("日報台帳"), the report list shared by other screens and
// the report detail dialog.

#include "core/models.h"

#include <QString>
#include <cstdint>
#include <vector>

class QDialog;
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
// The detail dialog, built but not shown (the caller owns it). It keeps a
// copy of the report, so it stays valid whatever happens to the data set.
QDialog* buildReportDetail(ShellContext& ctx, const Report& report, QWidget* parent);

// Registers the ledger page with the main window.
void installReportScreens(Shell& shell);

// Roles of the report list's model, beside the title in Qt::DisplayRole.
enum ReportListRole {
    reportIdRole = 0x0100 + 1,  // Qt::UserRole + 1
    reportSubtitleRole,
    reportDayRole,
};

}  // namespace saku
