#pragma once

// The outputs started from the screens: the report PDF, the CSV ledger, the
// photo ZIP (each with its save dialog) and the per-site bundle dialog.

#include "models.h"

#include <vector>

namespace saku {

class ShellContext;

// "PDF出力": save dialog "日報PDFを保存", then the report's PDF.
void saveReportPdf(ShellContext& ctx, const Report& report);
// "CSV出力": save dialog "CSVを保存", then the CSV ledger of the reports.
void saveCsvLedger(ShellContext& ctx, const std::vector<const Report*>& reports);
// "写真ZIP": save dialog "写真ZIPを保存", then the photo ZIP of the reports.
void savePhotoZip(ShellContext& ctx, const std::vector<const Report*>& reports);
// The per-site bundle dialog (period pickers and folder chooser).
void openBundleDialog(ShellContext& ctx, const Site& site);

}  // namespace saku
