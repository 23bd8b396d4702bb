/*
 * Builds the month-end page: a bar with the month and a site filter above three tabs, each with a
 * table and output buttons. Month, site, company and open tab live in the ShellState, not in the
 * page. Changing one of the first three writes the state and asks for a rebuild, and the new page
 * reads its values from there; changing the tab only stores the index and fills the tab on its
 * first showing. An output button copies the figures out of the table's model during the click and
 * asks for the file afterwards, so a rebuild in between does not affect what is written.
 */
#include "screens/month_end/month_end_screen.h"

#include "core/clock.h"
#include "core/company_settings.h"
#include "core/month_end.h"
#include "formats/exporter.h"
#include "formats/month_end_csv.h"
#include "formats/month_end_files.h"
#include "screens/calendar/calendar_screen.h"
#include "screens/frame/shell.h"
#include "screens/month_end/month_end_tables.h"
#include "screens/reports/output_actions.h"
#include "screens/widgets/flow_layout.h"
#include "screens/widgets/guarded_action.h"
#include "screens/widgets/icons.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/theme.h"
#include "storage/store.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <array>
#include <functional>
#include <memory>

namespace saku {

namespace {

constexpr int kRowHeight = 28;

// The values are the tab positions and also index pages_, built_ and the title and name arrays, so
// the order has to agree everywhere. tabCount stays last, as it is the size of those arrays.
enum Tab { attendanceTab, statementTab, overtimeTab, tabCount };

// Turns any day into the first of its month, 17 March into 1 March, so that stepping by months
// never meets a day the target month lacks.
QDate firstOfMonth(const QDate& date) { return QDate(date.year(), date.month(), 1); }

// The month of the window state; the current month when none is set.
QDate shownMonth(const ShellState& state) {
    if (state.monthEndMonth.isValid()) return firstOfMonth(state.monthEndMonth);
    const DateTime now = clock::now();
    return QDate(now.year(), now.month(), 1);
}

// A table of fixed row heights and column widths: nothing is measured over
// the rows, so a month of many persons is laid out as fast as a few.
QTableView* tableView(QAbstractItemModel* model, const char* objectName, QWidget* parent) {
    auto* view = new QTableView(parent);
    view->setObjectName(QString::fromLatin1(objectName));
    // setModel() does not take ownership. The callers create the model without a parent, and this
    // line ties its life to the view.
    model->setParent(view);
    view->setModel(model);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows have a fixed height, so text that is too long is cut with an ellipsis instead of
    // wrapping out of sight.
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideRight);
    view->setCornerButtonEnabled(false);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(kRowHeight);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setStretchLastSection(false);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    view->setFont(theme::font(13));
    view->setMinimumHeight(120);
    return view;
}

// Sets the columns from the left: {44, 100, 100} sizes columns 0 to 2, and later ones keep their
// width.
void setWidths(QTableView* view, std::initializer_list<int> widths) {
    int column = 0;
    for (int w : widths) view->setColumnWidth(column++, w);
}

QPushButton* outputButton(const QString& text, const char* objectName, QWidget* parent) {
    QPushButton* button = outlinedButton(text, parent, icons::Glyph::table);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setAutoDefault(false);
    return button;
}

// The three kinds of output file: the save dialog's title, the suffix and
// the messages.
struct OutputKind {
    const char* title;
    const char* suffix;
    const char* failure;
    const char* done;
};
// The code tells the kinds apart by the address of these three objects, not by their content. They
// have to be passed on by reference or pointer: a copy of kXlsx would fail the comparison in the
// writers and end up as CSV.
const OutputKind kCsv{"CSVを保存", "csv", "CSVを保存できませんでした: ", "CSVを保存しました"};
const OutputKind kXlsx{"Excelを保存", "xlsx", "Excelを保存できませんでした: ", "Excelを保存しました"};
const OutputKind kPdf{"PDFを保存", "pdf", "PDFを保存できませんでした: ", "PDFを保存しました"};

// The proposed CSV name with the suffix of another kind.
QString nameFor(const QString& csvName, const OutputKind& kind) {
    QString name = csvName;
    // "a.csv" becomes "a.xlsx" for kXlsx. A name without the CSV ending just gets the suffix
    // added.
    if (name.endsWith(QLatin1String(".csv"))) name.chop(4);
    return name + QLatin1Char('.') + QString::fromUtf8(kind.suffix);
}

// Saves one output file through the save dialog; `write` writes it to the
// chosen path. A failure is shown in the snack bar.
void saveOutput(ShellContext& ctx, const OutputKind& kind, const QString& proposedCsvName,
                const std::function<void(const QString&)>& write) {
    const QString path = outputPrompts(ctx).saveFile(QString::fromUtf8(kind.title), nameFor(proposedCsvName, kind),
                                                     QString::fromUtf8(kind.suffix));
    // No path means there is nothing to write, and neither a success nor a failure message
    // appears.
    if (path.isEmpty()) return;
    // The success message depends on the result of runGuarded, which is also given the text that
    // introduces a failure.
    if (runGuarded(
            ctx, [&] { write(path); }, QString::fromUtf8(kind.failure)))
        ctx.snack(QString::fromUtf8(kind.done));
}

// What a click on an output button takes from the tab before the save
// dialog asks: the proposed name and a writer holding its own copy of the
// figures (the tab may be rebuilt while the dialog is open).
struct PreparedOutput {
    // Carries the CSV ending whatever kind was clicked; nameFor() exchanges it when the save
    // dialog opens.
    QString proposedCsvName;
    std::function<void(const OutputKind&, const QString&)> write;
};

// Output buttons of a tab: each prepares its output on the click and asks
// for the file after the click's event.
QList<QPushButton*> outputButtons(ShellContext& ctx, QWidget* tab, const char* objectPrefix,
                                  const QList<const OutputKind*>& kinds, std::function<PreparedOutput()> prepare) {
    QList<QPushButton*> buttons;
    // The handlers outlive this call, so they hold a pointer to the context by value. The kind
    // pointers can be kept as well, since they lead to constants that exist for the whole run.
    ShellContext* context = &ctx;
    for (const OutputKind* kind : kinds) {
        const QString label = kind == &kCsv    ? QStringLiteral("CSV出力")
                              : kind == &kXlsx ? QStringLiteral("Excel出力")
                                               : QStringLiteral("PDF出力");
        // The prefix "attendance" with kXlsx gives "attendanceXlsxButton".
        const QByteArray name = QByteArray(objectPrefix) + (kind == &kCsv    ? "CsvButton"
                                                            : kind == &kXlsx ? "XlsxButton"
                                                                             : "PdfButton");
        QPushButton* button = outputButton(label, name.constData(), tab);
        // The tab is the context object of the connection, so the handler goes away with it.
        // prepare() therefore runs only while the tab, and the model it reads, still exist.
        QObject::connect(button, &QPushButton::clicked, tab, [context, kind, prepare] {
            const PreparedOutput output = prepare();
            // Opening the dialog here would run its event loop inside the button's own click, and
            // a rebuild during that time could delete the button. The deferred part holds only the
            // context, the kind and the prepared output, nothing that belongs to the tab.
            context->afterThisEvent([context, kind, output] {
                saveOutput(*context, *kind, output.proposedCsvName,
                           [&](const QString& path) { output.write(*kind, path); });
            });
        });
        buttons.append(button);
    }
    return buttons;
}

// One instance shows one month: month_ is set in the constructor and not changed afterwards. The
// handlers for month, site and company write the window state and ask for a rebuild.
class MonthEndPage : public QWidget {
public:
    explicit MonthEndPage(ShellContext& ctx);

private:
    QWidget* monthBar();
    // Builds a tab's content the first time it is shown.
    void showTab(int index);
    void buildAttendance(QVBoxLayout* layout, QWidget* tab);
    void buildStatements(QVBoxLayout* layout, QWidget* tab);
    void buildOvertime(QVBoxLayout* layout, QWidget* tab);
    // The row above a tab's table: `lead` on the left (may be null), the
    // output buttons on the right.
    QWidget* toolRow(QWidget* tab, QWidget* lead, const QList<QPushButton*>& outputs);
    void goTo(const QDate& month);

    ShellContext& ctx_;
    // The first day of the shown month, whether it comes from the window state or from the clock.
    QDate month_;
    // Created by monthBar() and used by showTab(), so the bar has to be built before a tab is
    // shown.
    QComboBox* siteFilter_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    // Each page exists from the start with an empty vertical layout; built_ records which ones
    // have been given their content.
    std::array<QWidget*, tabCount> pages_{};
    std::array<bool, tabCount> built_{};
};

MonthEndPage::MonthEndPage(ShellContext& ctx) : ctx_(ctx), month_(shownMonth(ctx.state())) {
    setObjectName(QStringLiteral("monthEnd"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Has to come before showTab() below, which dereferences the site filter created here.
    layout->addWidget(monthBar());

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("monthEndTabs"));
    tabs_->setDocumentMode(true);
    const QString titles[tabCount] = {QStringLiteral("出面表"), QStringLiteral("応援会社別明細"),
                                      QStringLiteral("時間外の目安")};
    const char* names[tabCount] = {"attendanceTab", "statementTab", "overtimeTab"};
    for (int i = 0; i < tabCount; ++i) {
        pages_[size_t(i)] = new QWidget;
        pages_[size_t(i)]->setObjectName(QString::fromLatin1(names[i]));
        auto* tabLayout = new QVBoxLayout(pages_[size_t(i)]);
        tabLayout->setContentsMargins(0, 8, 0, 0);
        tabLayout->setSpacing(8);
        tabs_->addTab(pages_[size_t(i)], titles[i]);
    }
    layout->addWidget(tabs_, 1);
    // A stored index outside the tabs is moved to the nearest one: -1 opens the first tab, 7 the
    // last.
    const int tab = std::clamp(ctx.state().monthEndTab, 0, tabCount - 1);
    tabs_->setCurrentIndex(tab);
    // Called directly because the signal is connected only afterwards. It could not be relied on
    // anyway: the first tab is already current once added, so selecting index 0 emits nothing.
    showTab(tab);
    QObject::connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        // Remembered so that a page rebuilt for another month or site opens on the same tab.
        // Switching tabs itself needs no rebuild.
        ctx_.state().monthEndTab = index;
        showTab(index);
    });
}

QWidget* MonthEndPage::monthBar() {
    const theme::Colors& colors = theme::colors();
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("monthEndBar"));
    auto* flow = new FlowLayout(bar, 8);
    flow->setContentsMargins(0, 0, 0, 0);

    // The month: previous, the title (opens the month picker), next.
    auto* monthGroup = new QWidget(bar);
    auto* monthRow = new QHBoxLayout(monthGroup);
    monthRow->setContentsMargins(0, 0, 0, 0);
    monthRow->setSpacing(6);
    QPushButton* previous = outlinedButton(QStringLiteral("前月"), monthGroup);
    previous->setObjectName(QStringLiteral("previousMonth"));
    previous->setIcon(icons::icon(icons::Glyph::arrowLeft, colors.primary, 18));
    auto* picker = new QPushButton(monthTitle(month_), monthGroup);
    picker->setObjectName(QStringLiteral("monthPickerButton"));
    picker->setToolTip(QStringLiteral("年月を選択"));
    picker->setCursor(Qt::PointingHandCursor);
    picker->setFlat(true);
    picker->setAutoDefault(false);
    picker->setFont(theme::font(20, true));
    picker->setStyleSheet(theme::flatButtonStyle(8, QStringLiteral("QPushButton { padding: 2px 8px; }")));
    QPushButton* next = outlinedButton(QStringLiteral("次月"), monthGroup);
    next->setObjectName(QStringLiteral("nextMonth"));
    next->setIcon(icons::icon(icons::Glyph::arrowRight, colors.primary, 18));
    // Mirrors the button's layout so that the arrow stands to the right of the text.
    next->setLayoutDirection(Qt::RightToLeft);
    for (QPushButton* b : {previous, next}) {
        // Appended to the style the button already has, because setStyleSheet() replaces the whole
        // sheet and would drop its outline.
        b->setAutoDefault(false);
        b->setStyleSheet(b->styleSheet() + QStringLiteral("QPushButton { padding: 0 10px; }"));
    }
    monthRow->addWidget(previous);
    monthRow->addWidget(picker);
    monthRow->addWidget(next);
    flow->addWidget(monthGroup);

    // month_ is the first of a month, so the step is exact, also across the year: January leads to
    // December of the year before.
    QObject::connect(previous, &QPushButton::clicked, this, [this] { goTo(month_.addMonths(-1)); });
    QObject::connect(next, &QPushButton::clicked, this, [this] { goTo(month_.addMonths(1)); });
    QObject::connect(picker, &QPushButton::clicked, this, [this] {
        // The deferred call takes the context and a copy of the month instead of this, because the
        // page may have been replaced by the time it runs.
        ShellContext& ctx = ctx_;
        const QDate month = month_;
        ctx.afterThisEvent([&ctx, month] {
            const std::optional<DateTime> chosen =
                ctx.dialogs<CalendarDialogs>().pickMonth(ctx, DateTime::local(month.year(), month.month(), 1));
            // Closing the picker without a choice leaves the state alone and skips the rebuild.
            if (!chosen) return;
            ctx.state().monthEndMonth = QDate(chosen->year(), chosen->month(), 1);
            ctx.rebuild();
        });
    });

    // The site filter of the attendance sheet.
    auto* siteGroup = new QWidget(bar);
    auto* siteRow = new QHBoxLayout(siteGroup);
    siteRow->setContentsMargins(0, 0, 0, 0);
    siteRow->setSpacing(6);
    siteRow->addWidget(textLabel(QStringLiteral("現場："), 14, siteGroup));
    siteFilter_ = new QComboBox(siteGroup);
    siteFilter_->setObjectName(QStringLiteral("siteFilter"));
    siteFilter_->setMinimumHeight(36);
    siteFilter_->setMinimumWidth(160);
    siteFilter_->setMaximumWidth(280);
    siteFilter_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    siteFilter_->setToolTip(QStringLiteral("出面表の現場を絞り込みます"));
    // The entry for all sites carries an invalid QVariant. The change handler recognises it by
    // that and clears the filter instead of storing an id.
    siteFilter_->addItem(QStringLiteral("すべての現場"), QVariant());
    int selected = 0;
    for (const Site& site : ctx_.store().data.sites) {
        siteFilter_->addItem(site.name, site.id);
        // The entry just added is the last one, so its index is count() - 1. A stored site that is
        // no longer in the list matches nothing, and the selection stays at 0, all sites.
        if (ctx_.state().monthEndSite == site.id && selected == 0) selected = siteFilter_->count() - 1;
    }
    siteFilter_->setCurrentIndex(selected);
    // Connected after the stored selection is restored. Otherwise restoring it would emit the
    // signal and ask for a rebuild while the page is still being built, and the next page would do
    // the same.
    QObject::connect(siteFilter_, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QVariant id = siteFilter_->itemData(index);
        if (id.isValid())
            ctx_.state().monthEndSite = id.toString();
        else
            ctx_.state().monthEndSite.reset();
        ctx_.rebuild();
    });
    siteRow->addWidget(siteFilter_);
    flow->addWidget(siteGroup);
    return bar;
}

// Only the state changes; this page keeps its own month until the rebuild replaces it.
void MonthEndPage::goTo(const QDate& month) {
    ctx_.state().monthEndMonth = firstOfMonth(month);
    ctx_.rebuild();
}

void MonthEndPage::showTab(int index) {
    // QTabWidget reports -1 when it has no current tab, which must not reach the arrays below.
    if (index < 0 || index >= tabCount) return;
    // The site filter applies to the attendance sheet only.
    siteFilter_->setEnabled(index == attendanceTab);
    // Comes after the filter has been switched on or off, so that happens on each change of tab
    // while the content is built once.
    if (built_[size_t(index)]) return;
    built_[size_t(index)] = true;
    QWidget* tab = pages_[size_t(index)];
    // The cast holds because the constructor gives each page a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(tab->layout());
    switch (index) {
    case attendanceTab: buildAttendance(layout, tab); break;
    case statementTab: buildStatements(layout, tab); break;
    default: buildOvertime(layout, tab); break;
    }
}

QWidget* MonthEndPage::toolRow(QWidget* tab, QWidget* lead, const QList<QPushButton*>& outputs) {
    auto* row = new QWidget(tab);
    auto* flow = new FlowLayout(row, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    if (lead) flow->addWidget(lead);
    for (QPushButton* b : outputs) flow->addWidget(b);
    return row;
}

void MonthEndPage::buildAttendance(QVBoxLayout* layout, QWidget* tab) {
    const Data& dataSet = ctx_.store().data;
    std::optional<QString> site = ctx_.state().monthEndSite;
    // A stored site that no longer exists counts as no filter, in line with the combo box, which
    // then shows all sites. The state keeps its value.
    if (site && std::none_of(dataSet.sites.begin(), dataSet.sites.end(), [&](const Site& s) { return s.id == *site; }))
        site.reset();
    auto* model = new AttendanceTableModel(attendanceSheet(dataSet, month_, site), nullptr);
    QTableView* view = tableView(model, "attendanceTable", tab);
    view->horizontalHeader()->setMinimumHeight(44);
    setWidths(view, {44, 100, 100});
    const int days = int(model->sheet().days.size());
    // Days are counted from 1 here, and the model translates a day into its column.
    for (int d = 1; d <= days; ++d) view->setColumnWidth(model->dayColumn(d), 46);
    // The first column after the days. With 30 days it is kLeadingColumns + 30, and it moves with
    // the length of the month, so the three closing columns are sized from here.
    const int trailing = AttendanceTableModel::kLeadingColumns + days;
    view->setColumnWidth(trailing, 72);
    view->setColumnWidth(trailing + 1, 72);
    view->setColumnWidth(trailing + 2, 100);

    ShellContext* ctx = &ctx_;
    const QList<QPushButton*> outputs = outputButtons(ctx_, tab, "attendance", {&kXlsx, &kPdf, &kCsv}, [ctx, model] {
        // Copied once during the click and then shared: copying the std::function around copies
        // only the pointer, not the sheet.
        auto sheet = std::make_shared<const AttendanceSheet>(model->sheet());
        return PreparedOutput{
            proposedAttendanceCsvName(sheet->month), [ctx, sheet](const OutputKind& kind, const QString& path) {
                // The figures are those of the click, while the store and the office name are read
                // when the file is written.
                if (&kind == &kXlsx)
                    writeAttendanceXlsx(path, ctx->store(), *sheet);
                else if (&kind == &kPdf)
                    writeAttendancePdf(path, ctx->store(), *sheet, officeName(ctx->store().data).value_or(QString()));
                else
                    writeMonthEndCsv(path, ctx->store(), attendanceCsv(*sheet));
            }};
    });
    layout->addWidget(toolRow(tab, nullptr, outputs));
    layout->addWidget(view, 1);
}

void MonthEndPage::buildStatements(QVBoxLayout* layout, QWidget* tab) {
    const Data& dataSet = ctx_.store().data;
    auto* companyGroup = new QWidget(tab);
    auto* companyRow = new QHBoxLayout(companyGroup);
    companyRow->setContentsMargins(0, 0, 0, 0);
    companyRow->setSpacing(6);
    companyRow->addWidget(textLabel(QStringLiteral("会社："), 14, companyGroup));
    auto* company = new QComboBox(companyGroup);
    company->setObjectName(QStringLiteral("companyFilter"));
    company->setMinimumHeight(36);
    company->setMinimumWidth(160);
    company->setMaximumWidth(280);
    company->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    company->addItem(QStringLiteral("すべての会社"), QVariant());
    int selected = 0;
    for (const ExternalSupportCompany& c : dataSet.externalSupportCompanies) {
        company->addItem(c.name, c.id);
        if (ctx_.state().monthEndCompany == c.id && selected == 0) selected = company->count() - 1;
    }
    company->setCurrentIndex(selected);
    companyRow->addWidget(company);
    // Connected after the selection is restored, for the same reason as the site filter.
    QObject::connect(company, &QComboBox::currentIndexChanged, this, [this, company](int index) {
        const QVariant id = company->itemData(index);
        if (id.isValid())
            ctx_.state().monthEndCompany = id.toString();
        else
            ctx_.state().monthEndCompany.reset();
        ctx_.rebuild();
    });

    // Read from the combo box instead of the state, so a stored company that is no longer listed
    // falls back to all companies.
    const QVariant chosen = company->currentData();
    std::vector<SupportStatement> statements;
    // A chosen company gives a list with exactly one statement, so the table and the writers can
    // handle both cases as a list.
    if (chosen.isValid())
        statements.push_back(supportStatement(dataSet, chosen.toString(), month_));
    else
        statements = supportStatements(dataSet, month_);
    auto* model = new StatementTableModel(std::move(statements), nullptr);
    QTableView* view = tableView(model, "statementTable", tab);
    setWidths(view, {100, 130, 100, 100, 76, 64, 84, 96});
    // Headings and notes run across the row.
    for (int r = 0; r < model->rowCount(); ++r) {
        const auto kind = model->kindAt(r);
        if (kind == StatementTableModel::LineKind::heading || kind == StatementTableModel::LineKind::unratedNote)
            view->setSpan(r, 0, 1, model->columnCount());
    }

    ShellContext* ctx = &ctx_;
    // Copied into locals so that the button handlers capture plain values and do not need the
    // page.
    const bool one = chosen.isValid();
    const QDate month = month_;
    const QList<QPushButton*> outputs =
        outputButtons(ctx_, tab, "statement", {&kXlsx, &kPdf, &kCsv}, [ctx, model, one, month] {
            auto list = std::make_shared<const std::vector<SupportStatement>>(model->statements());
            // The check for an empty list guards the calls to front() below. For all companies the
            // name passed on is empty, and the proposed file name carries only the month.
            const bool single = one && !list->empty();
            return PreparedOutput{proposedStatementCsvName(month, single ? list->front().companyName : QString()),
                                  [ctx, list, single](const OutputKind& kind, const QString& path) {
                                      // Excel and PDF take the list in both cases; only the CSV
                                      // has a separate form for a single company.
                                      if (&kind == &kXlsx)
                                          writeStatementsXlsx(path, ctx->store(), *list);
                                      else if (&kind == &kPdf)
                                          writeStatementsPdf(path, ctx->store(), *list,
                                                             officeName(ctx->store().data).value_or(QString()));
                                      else
                                          writeMonthEndCsv(path, ctx->store(),
                                                           single ? statementCsv(list->front()) : statementsCsv(*list));
                                  }};
        });
    layout->addWidget(toolRow(tab, companyGroup, outputs));
    // The message is placed above the table, which is still added below with no rows.
    if (model->rowCount() == 0) {
        QLabel* empty =
            textLabel(QStringLiteral("この月の応援会社の記録はありません"), 14, tab, theme::colors().onSurfaceVariant);
        empty->setObjectName(QStringLiteral("statementEmpty"));
        layout->addWidget(empty);
    }
    layout->addWidget(view, 1);
}

void MonthEndPage::buildOvertime(QVBoxLayout* layout, QWidget* tab) {
    const Data& dataSet = ctx_.store().data;
    QLabel* note = wrappingLabel(overtimeNote(), 13, tab, theme::colors().onSurfaceVariant);
    note->setObjectName(QStringLiteral("overtimeNote"));
    layout->addWidget(note);
    auto* model = new OvertimeTableModel(overtimeWatch(dataSet, month_, overtimeRules(dataSet)), nullptr);
    QTableView* view = tableView(model, "overtimeTable", tab);
    setWidths(view, {110, 72, 72, 72, 130, 72, 104, 320});

    ShellContext* ctx = &ctx_;
    // PDF is not offered on this tab, and the writer depends on that: whatever is not kXlsx is
    // written as CSV.
    const QList<QPushButton*> outputs = outputButtons(ctx_, tab, "overtime", {&kXlsx, &kCsv}, [ctx, model] {
        auto watch = std::make_shared<const OvertimeWatch>(model->watch());
        return PreparedOutput{proposedOvertimeCsvName(watch->month),
                              [ctx, watch](const OutputKind& kind, const QString& path) {
                                  if (&kind == &kXlsx)
                                      writeOvertimeXlsx(path, ctx->store(), *watch);
                                  else
                                      writeMonthEndCsv(path, ctx->store(), overtimeCsv(*watch));
                              }};
    });
    layout->addWidget(toolRow(tab, nullptr, outputs));
    layout->addWidget(view, 1);
}

}  // namespace

// The name has to end in ".csv", because nameFor() removes exactly that ending before it adds the
// one of another kind.
QString proposedAttendanceCsvName(const QDate& month) {
    return QStringLiteral("出面表_") + monthText(month) + QStringLiteral(".csv");
}

QString proposedStatementCsvName(const QDate& month, const QString& companyName) {
    // A long company name is shortened, never the month.
    QString stem = QStringLiteral("応援会社別明細");
    if (!companyName.isEmpty()) stem += QLatin1Char('_') + Exporter::safe(companyName);
    // The month and the ending are passed separately from the stem, so shortening can be confined
    // to the part that holds the company name.
    return Exporter::fileName(stem, QLatin1Char('_') + monthText(month) + QStringLiteral(".csv"));
}

QString proposedOvertimeCsvName(const QDate& month) {
    return QStringLiteral("時間外の目安_") + monthText(month) + QStringLiteral(".csv");
}

// The page is created without a parent, so the caller takes it over.
QWidget* buildMonthEnd(ShellContext& ctx) { return new MonthEndPage(ctx); }

void installMonthEndScreen(Shell& shell) {
    // Registers a function instead of a finished page, so each call builds a new page from the
    // current window state.
    shell.setPage(Page::monthEnd, [](ShellContext& ctx) { return buildMonthEnd(ctx); });
}

}  // namespace saku
