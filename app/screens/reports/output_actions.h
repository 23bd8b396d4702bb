#pragma once

// The outputs started from the screens: the report PDF, the CSV ledger, the
// photo ZIP (each with its save dialog) and the per-site bundle dialog.

#include "core/datetime.h"
#include "core/models.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace saku {

class OutputPrompts;
class ShellContext;

// "PDF出力": save dialog "日報PDFを保存", then the report's PDF.
void saveReportPdf(ShellContext& ctx, const Report& report);
// "CSV出力": save dialog "CSVを保存", then the CSV ledger of the reports.
void saveCsvLedger(ShellContext& ctx, const std::vector<const Report*>& reports);
// "Excel出力": save dialog "Excelを保存", then the ledger of the reports as an
// Excel file.
void saveXlsxLedger(ShellContext& ctx, const std::vector<const Report*>& reports);
// "写真ZIP": save dialog "写真ZIPを保存", then the photo ZIP of the reports.
void savePhotoZip(ShellContext& ctx, const std::vector<const Report*>& reports);
// A period that a caller proposes to the bundle dialog.
struct ProposedPeriod {
    DateTime start;
    DateTime end;
};
// The per-site bundle dialog (period pickers and folder chooser). It opens
// with `proposed` when given, else with the current month up to today.
void openBundleDialog(ShellContext& ctx, const Site& site,
                      const std::optional<ProposedPeriod>& proposed = std::nullopt);

// Proposed file names: "日報_yyyyMMdd_<worker>.pdf", "日報台帳_yyyyMMdd.csv",
// "日報台帳_yyyyMMdd.xlsx" and "日報写真_yyyyMMdd.zip" (all but the first with
// today's date).
QString proposedPdfName(const Report& report);
QString proposedCsvName(const DateTime& today);
QString proposedXlsxName(const DateTime& today);
QString proposedZipName(const DateTime& today);

// The period of the bundle dialog while it is open: from the first day of
// the current month to today, changed through the two date pickers.
class BundlePeriod {
public:
    explicit BundlePeriod(const DateTime& now);
    // Opens with the days of the proposed period, each kept within 1 January
    // 2000 … today.
    BundlePeriod(const DateTime& now, const ProposedPeriod& proposed);

    DateTime start() const { return start_; }
    DateTime end() const { return end_; }
    DateTime today() const { return today_; }

    // "開始日": a picker from 1 January 2000 to today, starting at the start.
    // "終了日": a picker from the start to today, starting at the end (at the
    // start when the end lies before it). A picked date replaces the value;
    // a start after the end is allowed and leaves the end as it is.
    void pickStart(OutputPrompts& prompts);
    void pickEnd(OutputPrompts& prompts);

private:
    DateTime start_, end_, today_;
};

// The dialogs of the output actions. The flows talk to this interface so
// tests can script the answers.
class OutputPrompts {
public:
    virtual ~OutputPrompts();

    // The save-file dialog titled `title`, proposing `proposedName`; `suffix`
    // ("pdf") is added to a typed name without one. The chosen path, or empty
    // when cancelled.
    virtual QString saveFile(const QString& title, const QString& proposedName, const QString& suffix) = 0;
    // The folder chooser; empty when cancelled.
    virtual QString chooseFolder(const QString& title) = 0;
    // A date picker limited to `first` … `last` (calendar days), starting at
    // `initial`. The picked day at local midnight, or nullopt when closed.
    virtual std::optional<DateTime> pickDate(const DateTime& first, const DateTime& last, const DateTime& initial) = 0;
    // The bundle dialog titled `title`, showing `period`; its rows call
    // period.pickStart / pickEnd with these prompts. True for "出力先を選ぶ".
    virtual bool bundleDialog(const QString& title, BundlePeriod& period) = 0;
};

// Real dialogs over a window.
class WidgetOutputPrompts : public OutputPrompts {
public:
    // `companyHolidays` gives the company holidays the date picker marks,
    // read each time it opens.
    using CompanyHolidays = std::function<std::vector<CompanyHoliday>()>;
    explicit WidgetOutputPrompts(QWidget* window, CompanyHolidays companyHolidays = {});

    QString saveFile(const QString& title, const QString& proposedName, const QString& suffix) override;
    QString chooseFolder(const QString& title) override;
    std::optional<DateTime> pickDate(const DateTime& first, const DateTime& last, const DateTime& initial) override;
    bool bundleDialog(const QString& title, BundlePeriod& period) override;

private:
    QPointer<QWidget> window_;
    CompanyHolidays companyHolidays_;
};

// The output dialogs of a main window, found in its dialog registry (the real
// ones are registered on first use).
OutputPrompts& outputPrompts(ShellContext& ctx);

}  // namespace saku
