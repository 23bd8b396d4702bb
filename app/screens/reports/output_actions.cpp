/*
 * Saves reports as PDF, CSV, Excel or photo ZIP and exports a site's period as a folder bundle,
 * asking the user where the output goes. Each flow copies its arguments first, then asks through
 * the OutputPrompts held in the context's registry, and stops silently on an empty answer. Writing
 * runs inside runGuarded with a failure text, and the success message follows only when it returns
 * true. The ZIP and the bundle are written in the background from a store snapshot; the other
 * three write directly. BundlePeriod holds the range that the bundle dialog edits and calls back
 * into the same prompts for its dates.
 */
#include "screens/reports/output_actions.h"

#include "core/clock.h"
#include "core/format.h"
#include "formats/exporter.h"
#include "formats/ledger.h"
#include "formats/pdf_service.h"
#include "platform/background.h"
#include "platform/save_folder.h"
#include "screens/calendar/day_marks.h"
#include "screens/frame/shell.h"
#include "screens/widgets/guarded_action.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/progress_dialog.h"
#include "screens/widgets/prompts.h"
#include "screens/widgets/theme.h"
#include "storage/store.h"

#include <QCalendarWidget>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>

namespace saku {

namespace {

// Gives the start of the picked day in local time, as the period's other bounds are built.
DateTime fromQDate(const QDate& date) { return DateTime::local(date.year(), date.month(), date.day()); }

// Auto-default is turned off because a push button in a QDialog has it on, and Enter would then
// click a button the user did not choose.
QPushButton* dialogButton(const QString& text, const QString& objectName, bool filled, QWidget* parent) {
    QPushButton* button = filled ? filledButton(text, std::nullopt, parent) : textButton(text, parent);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// ---- flows ----

QString proposedPdfName(const Report& report) {
    // The worker's name is the free text in this name, so it goes through Exporter::safe before it
    // is joined to the rest.
    return Exporter::fileName(
        QStringLiteral("日報_") + formatFileDate(report.date) + QLatin1Char('_') + Exporter::safe(report.worker),
        QStringLiteral(".pdf"));
}

// The date in the name is the day passed in, which the flows take from the clock when saving; it
// says nothing about the dates of the reports inside.
QString proposedCsvName(const DateTime& today) {
    return QStringLiteral("日報台帳_") + formatFileDate(today) + QStringLiteral(".csv");
}

QString proposedXlsxName(const DateTime& today) {
    return QStringLiteral("日報台帳_") + formatFileDate(today) + QStringLiteral(".xlsx");
}

QString proposedZipName(const DateTime& today) {
    return QStringLiteral("日報写真_") + formatFileDate(today) + QStringLiteral(".zip");
}

// Asks for the path, then writes with the store as it is at that moment, but with the report as it
// was when the flow began.
void saveReportPdf(ShellContext& ctx, const Report& report) {
    const Report copy = report;  // the data set may change while the dialog is open
    const QString path =
        outputPrompts(ctx).saveFile(QStringLiteral("日報PDFを保存"), proposedPdfName(copy), QStringLiteral("pdf"));
    if (path.isEmpty()) return;
    if (runGuarded(
            ctx, [&] { ReportPdfService::write(path, ctx.store(), copy); },
            QStringLiteral("PDFを保存できませんでした: ")))
        ctx.snack(QStringLiteral("PDFを保存しました"));
}

// The pointers lead to reports owned elsewhere, and the file dialog runs an event loop in which
// they could change or go. The reports are therefore copied by value before the dialog opens.
void saveCsvLedger(ShellContext& ctx, const std::vector<const Report*>& reports) {
    std::vector<Report> copies;
    for (const Report* r : reports) copies.push_back(*r);
    const QString path =
        outputPrompts(ctx).saveFile(QStringLiteral("CSVを保存"), proposedCsvName(clock::now()), QStringLiteral("csv"));
    if (path.isEmpty()) return;
    // Pointers into copies are taken only now that it has stopped growing; a later push_back could
    // move its elements and leave the list dangling.
    std::vector<const Report*> list;
    for (const Report& r : copies) list.push_back(&r);
    if (runGuarded(
            ctx, [&] { Exporter::writeCsv(path, ctx.store(), list); }, QStringLiteral("CSVを保存できませんでした: ")))
        ctx.snack(QStringLiteral("CSVを保存しました"));
}

// Same order as the CSV flow: copy, ask, build the pointer list, write. The order of the reports
// given is kept in the list.
void saveXlsxLedger(ShellContext& ctx, const std::vector<const Report*>& reports) {
    std::vector<Report> copies;
    for (const Report* r : reports) copies.push_back(*r);
    const QString path = outputPrompts(ctx).saveFile(QStringLiteral("Excelを保存"), proposedXlsxName(clock::now()),
                                                     QStringLiteral("xlsx"));
    if (path.isEmpty()) return;
    std::vector<const Report*> list;
    for (const Report& r : copies) list.push_back(&r);
    if (runGuarded(
            ctx, [&] { writeLedgerXlsx(path, ctx.store(), list); }, QStringLiteral("Excelを保存できませんでした: ")))
        ctx.snack(QStringLiteral("Excelを保存しました"));
}

// Two results decide the message: runGuarded tells whether the work failed, and written whether it
// ran to its end. A cancelled run passes the first but not the second, so nothing is announced.
void savePhotoZip(ShellContext& ctx, const std::vector<const Report*>& reports) {
    std::vector<Report> copies;
    for (const Report* r : reports) copies.push_back(*r);
    const QString path = outputPrompts(ctx).saveFile(QStringLiteral("写真ZIPを保存"), proposedZipName(clock::now()),
                                                     QStringLiteral("zip"));
    if (path.isEmpty()) return;
    std::vector<const Report*> list;
    for (const Report& r : copies) list.push_back(&r);
    // Written off the window's thread from a copy of the data set; the
    // archive appears under its name only when complete, so a cancel leaves
    // nothing.
    bool written = false;
    if (runGuarded(
            ctx,
            [&] {
                // Taken before the background work starts, so the worker thread reads this copy
                // and not the store that the window may go on changing.
                const std::unique_ptr<Store> snapshot = ctx.store().snapshot();
                written = withProgress(
                    progressPrompts(ctx), QStringLiteral("写真ZIP"), true, [&](const ProgressSession& session) {
                        const WorkProgress steps = session.steps();
                        // The work borrows path, snapshot, list and steps by reference, so they
                        // have to stay alive until it has ended.
                        runInBackground([&] { Exporter::writePhotoZip(path, *snapshot, list, std::nullopt, steps); });
                    });
            },
            QStringLiteral("写真ZIPを保存できませんでした: ")) &&
        written)
        ctx.snack(QStringLiteral("写真ZIPを保存しました"));
}

// Asks two questions in order, the period and then the folder; giving up on either ends the flow
// before anything is written. The site is copied because it has to outlast both dialogs and the
// export.
void openBundleDialog(ShellContext& ctx, const Site& site, const std::optional<ProposedPeriod>& proposed) {
    const Site copy = site;
    OutputPrompts& prompts = outputPrompts(ctx);
    // Passed by reference to the dialog, which changes it in place; the export below reads the
    // final start and end from it.
    BundlePeriod period = proposed ? BundlePeriod(clock::now(), *proposed) : BundlePeriod(clock::now());
    if (!prompts.bundleDialog(copy.name + QStringLiteral("　一括出力"), period)) return;
    const QString folder = prompts.chooseFolder(QStringLiteral("出力先を選ぶ"));
    if (folder.isEmpty()) return;
    // Written off the window's thread from a copy of the data set; a cancel
    // removes the new folder.
    QString base;
    bool written = false;
    if (runGuarded(
            ctx,
            [&] {
                const std::unique_ptr<Store> snapshot = ctx.store().snapshot();
                written = withProgress(progressPrompts(ctx), copy.name + QStringLiteral("　一括出力"), true,
                                       [&](const ProgressSession& session) {
                                           const WorkProgress steps = session.steps();
                                           runInBackground([&] {
                                               // The start comes first but the end only after the
                                               // snapshot, so the two dates are easily misplaced.
                                               // The returned text is stored from the background
                                               // and shown in the success message.
                                               base = Exporter::bundle(period.start(), folder, copy, *snapshot,
                                                                       period.end(), steps);
                                           });
                                       });
            },
            QStringLiteral("一括出力できませんでした: ")) &&
        written)
        ctx.snack(QStringLiteral("一括出力しました: ") + base);
}

// ---- the period ----

BundlePeriod::BundlePeriod(const DateTime& now) {
    // Defaults to the current month so far: on 15 May the period is 1 May to 15 May, and on the
    // first of a month it is that single day.
    today_ = now.localDay();
    const DateTime local = now.toLocal();
    start_ = DateTime::local(local.year(), local.month(), 1);
    end_ = today_;
}

// Both ends are forced into 1 January 2000 to today, each on its own. A proposal of 1 to 31 May
// opened on 15 May becomes 1 to 15 May, and one wholly in the future shrinks to today. A proposal
// in order stays in order. std::clamp needs its lower bound not above the upper, so today_ is set
// first and must not lie before 2000.
BundlePeriod::BundlePeriod(const DateTime& now, const ProposedPeriod& proposed) {
    today_ = now.localDay();
    const DateTime first = DateTime::local(2000, 1, 1);
    start_ = std::clamp(proposed.start.localDay(), first, today_);
    end_ = std::clamp(proposed.end.localDay(), first, today_);
}

// A cancelled picker leaves the start as it was. The end is not moved along, so the start may come
// to lie after it; pickEnd allows for that. The upper limit of today_ keeps the range offered by
// pickEnd from being reversed.
void BundlePeriod::pickStart(OutputPrompts& prompts) {
    if (std::optional<DateTime> picked = prompts.pickDate(DateTime::local(2000, 1, 1), today_, start_))
        start_ = *picked;
}

void BundlePeriod::pickEnd(OutputPrompts& prompts) {
    // The end may lie before the start after pickStart, and the calendar has to open on a day
    // within its range. With start 20 May and end 10 May it opens on 20 May.
    const DateTime initial = end_.isBefore(start_) ? start_ : end_;
    if (std::optional<DateTime> picked = prompts.pickDate(start_, today_, initial)) end_ = *picked;
}

// ---- prompts ----

OutputPrompts::~OutputPrompts() = default;

// The widget version is built only when the registry holds no OutputPrompts yet; later calls get
// the same object. It keeps the window and store as plain pointers, so both must outlive it. The
// holidays are read through the function at each date picker, so changes to them show up without a
// new install.
OutputPrompts& outputPrompts(ShellContext& ctx) {
    QWidget* window = ctx.window();
    const Store* store = &ctx.store();
    return ctx.registry().findOrInstall<OutputPrompts>([window, store] {
        return std::make_unique<WidgetOutputPrompts>(window, [store] { return store->data.companyHolidays; });
    });
}

// The holiday function may be empty; pickDate then marks the calendar with an empty list.
WidgetOutputPrompts::WidgetOutputPrompts(QWidget* window, CompanyHolidays companyHolidays)
    : window_(window), companyHolidays_(std::move(companyHolidays)) {}

// Returns an empty string when the dialog is cancelled, which the flows take as the sign to stop.
QString WidgetOutputPrompts::saveFile(const QString& title, const QString& proposedName, const QString& suffix) {
    QFileDialog dialog(window_, title);
    dialog.setObjectName(QStringLiteral("saveFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Added by Qt when the typed name has no suffix: "may" with "pdf" becomes "may.pdf".
    dialog.setDefaultSuffix(suffix);
    dialog.setNameFilter(QStringLiteral("%1 (*.%2)").arg(suffix.toUpper(), suffix));
    // Each kind of output (PDF, CSV, ZIP) opens where the last one was saved.
    const QString kind = QStringLiteral("save-") + suffix;
    // A full path sets both the folder shown and the proposed name.
    dialog.selectFile(QDir(lastDialogFolder(kind, defaultSaveFolder())).filePath(proposedName));
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return {};
    // Reached only after a confirmed choice, so a cancelled dialog does not change the remembered
    // folder.
    rememberDialogFolder(kind, QFileInfo(files.first()).absolutePath());
    return files.first();
}

// Remembers its folder under a kind of its own, apart from the "save-" kinds of saveFile. What is
// stored is the chosen folder itself, not its parent.
QString WidgetOutputPrompts::chooseFolder(const QString& title) {
    QFileDialog dialog(window_, title);
    dialog.setObjectName(QStringLiteral("folderDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    const QString kind = QStringLiteral("outputFolder");
    dialog.setDirectory(lastDialogFolder(kind, defaultSaveFolder()));
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList folders = dialog.selectedFiles();
    if (folders.isEmpty()) return {};
    rememberDialogFolder(kind, folders.first());
    return folders.first();
}

// Returns the chosen day at local midnight, or nothing when cancelled. The dialog lives on the
// stack and owns the calendar and buttons, so the date is read before the function returns.
std::optional<DateTime> WidgetOutputPrompts::pickDate(const DateTime& first, const DateTime& last,
                                                      const DateTime& initial) {
    QDialog dialog(window_);
    dialog.setObjectName(QStringLiteral("datePicker"));
    dialog.setWindowTitle(QStringLiteral("日付を選択"));
    dialog.setModal(true);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(20, 18, 20, 14);
    auto* calendar = new QCalendarWidget(&dialog);
    calendar->setObjectName(QStringLiteral("calendar"));
    calendar->setLocale(QLocale(QLocale::Japanese, QLocale::Japan));
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setDateRange(localDate(first), localDate(last));
    calendar->setSelectedDate(localDate(initial));
    // Days off in the calendar screen's colours.
    calendar::markDaysOff(calendar, companyHolidays_ ? companyHolidays_() : std::vector<CompanyHoliday>{});
    layout->addWidget(calendar);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel = dialogButton(QStringLiteral("キャンセル"), QStringLiteral("cancelButton"), false, &dialog);
    QPushButton* ok = dialogButton(QStringLiteral("OK"), QStringLiteral("okButton"), false, &dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    // Qt sends activated on a double click or Enter on a date, so a day can be taken without
    // pressing OK.
    QObject::connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return fromQDate(calendar->selectedDate());
}

// Returns true only through the choose button. The period is edited directly, so changed dates
// stay in the caller's object even when the dialog is cancelled.
bool WidgetOutputPrompts::bundleDialog(const QString& title, BundlePeriod& period) {
    const theme::Colors& c = theme::colors();
    QDialog dialog(window_);
    dialog.setObjectName(QStringLiteral("bundleDialog"));
    dialog.setWindowTitle(title);
    dialog.setModal(true);
    dialog.setMinimumWidth(420);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(12);
    auto* heading = new QLabel(title, &dialog);
    // The title contains the site's name; plain text keeps QLabel from reading markup characters
    // in it as formatting.
    heading->setTextFormat(Qt::PlainText);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setFont(theme::font(20, true));
    layout->addWidget(heading);

    // A clickable row: the label on the left, the date on the right.
    auto dateRow = [&](const QString& label, const QString& objectName) {
        auto* row = new QPushButton(&dialog);
        row->setObjectName(objectName);
        row->setCursor(Qt::PointingHandCursor);
        row->setMinimumHeight(44);
        row->setAutoDefault(false);
        row->setStyleSheet(theme::menuRowStyle());
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(12, 0, 12, 0);
        auto* name = new QLabel(label, row);
        name->setTextFormat(Qt::PlainText);
        name->setFont(theme::font(15));
        auto* value = new QLabel(row);
        value->setTextFormat(Qt::PlainText);
        // The date label's name comes from its row: "startRow" gives "startRowValue".
        value->setObjectName(objectName + QStringLiteral("Value"));
        value->setFont(theme::font(15, true));
        // The labels lie on top of the button; this lets the mouse through, so the whole row acts
        // as one click target.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        value->setAttribute(Qt::WA_TransparentForMouseEvents);
        rowLayout->addWidget(name);
        rowLayout->addStretch(1);
        rowLayout->addWidget(value);
        layout->addWidget(row);
        return std::make_pair(row, value);
    };
    auto [startRow, startValue] = dateRow(QStringLiteral("開始日"), QStringLiteral("startRow"));
    auto [endRow, endValue] = dateRow(QStringLiteral("終了日"), QStringLiteral("endRow"));
    // The label pointers are copied by name because structured bindings cannot be captured by
    // reference before C++20. The period is held by reference, so each call shows its current
    // dates.
    auto refresh = [&, startValue = startValue, endValue = endValue] {
        startValue->setText(formatDate(period.start()));
        endValue->setText(formatDate(period.end()));
    };
    refresh();
    // The date picker opens on top of this dialog and returns before refresh runs. Capturing the
    // locals by reference works because the dialog, and with it the connection, ends before they
    // do.
    QObject::connect(startRow, &QPushButton::clicked, &dialog, [&] {
        period.pickStart(*this);
        refresh();
    });
    QObject::connect(endRow, &QPushButton::clicked, &dialog, [&] {
        period.pickEnd(*this);
        refresh();
    });

    auto* note = new QLabel(QStringLiteral("PDF / CSV / Photos フォルダへ整理して出力します。"), &dialog);
    note->setTextFormat(Qt::PlainText);
    note->setObjectName(QStringLiteral("bundleNote"));
    note->setWordWrap(true);
    note->setStyleSheet(theme::textColorStyle(c.onSurfaceVariant));
    layout->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    QPushButton* cancel = dialogButton(QStringLiteral("キャンセル"), QStringLiteral("cancelButton"), false, &dialog);
    QPushButton* choose = dialogButton(QStringLiteral("出力先を選ぶ"), QStringLiteral("chooseButton"), true, &dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(choose);
    layout->addLayout(buttons);
    // Set by the choose button alone, so Escape, the close box and the cancel button all leave it
    // false; the result of exec is not needed.
    bool chosen = false;
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(choose, &QPushButton::clicked, &dialog, [&] {
        chosen = true;
        dialog.accept();
    });
    dialog.exec();
    return chosen;
}

}  // namespace saku
