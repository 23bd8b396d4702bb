/*
 * Shows one site in a modal dialog: its head data, a period, labour and cost figures, a table of
 * the work done and a strip of photos. The dialog keeps the site's id and the period and builds
 * its whole content anew from the store after each change, so the parts agree with one another.
 * Clicks inside the content are handled later, since their result may replace the widget that was
 * clicked. Cost figures that lack a rate lead to lists where the rate can be settled, after which
 * the figures are built again. The report list of one employee and the dialog for missing support
 * rates are here too.
 */
#include "screens/sites/site_detail.h"
#include "screens/widgets/screen_fit.h"

#include "core/clock.h"
#include "core/format.h"
#include "core/lookup.h"
#include "core/rate_backfill.h"
#include "core/shown_records.h"
#include "core/sites.h"
#include "platform/error.h"
#include "screens/frame/shell.h"
#include "screens/people/rate_backfill_dialog.h"
#include "screens/reports/output_actions.h"
#include "screens/reports/report_screens.h"
#include "screens/sites/site_maintenance_dialogs.h"
#include "screens/sites/unrated_employees_dialog.h"
#include "screens/widgets/action_cards.h"
#include "screens/widgets/activating_views.h"
#include "screens/widgets/clickable_frame.h"
#include "screens/widgets/flow_layout.h"
#include "screens/widgets/guarded_action.h"
#include "screens/widgets/icons.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/theme.h"
#include "screens/widgets/thumbnails.h"
#include "storage/store.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace saku {

namespace {

// Used for the rows and for the fixed height of the table in buildWorkTable; the two have to
// agree, or rows would be cut off or leave a gap.
constexpr int kTableRowHeight = 34;
const QColor kOrange(0xE6, 0x5C, 0x00);

// ---- work table ----

// A row keeps raw values; texts are made only for the rows that are shown.
struct WorkRow {
    QString reportId;
    DateTime date;
    QString worker;
    QString content;
    int64_t minutes;
    // None is shown as a text of its own, so a missing rate cannot be mistaken for a cost of zero
    // yen.
    std::optional<int64_t> cost;  // none while the report has no rate
};

// A fixed copy of the rows. It sends no change signals because it does not change: when the data
// does, the dialog builds a new table with a new model. Column numbers run from 0 to 4 and have to
// match the titles, the alignments and the widths set in buildWorkTable.
class WorkTableModel : public QAbstractTableModel {
public:
    WorkTableModel(std::vector<WorkRow> rows, int64_t minutesPerDay, QObject* parent)
        : QAbstractTableModel(parent), rows_(std::move(rows)), minutesPerDay_(minutesPerDay) {}
    // A valid parent is a cell, and cells of a flat table have no children, so the count is 0
    // there. The same goes for the columns.
    int rowCount(const QModelIndex& p) const override { return p.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex& p) const override { return p.isValid() ? 0 : 5; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const WorkRow& row = rows_[size_t(index.row())];
        if (role == Qt::DisplayRole) return cell(row, index.column());
        // The tooltip gives the content with its line breaks, while the cell shows it on one line
        // and cut to the column's width.
        if (role == Qt::ToolTipRole && index.column() == 2) return row.content;
        if (role == Qt::TextAlignmentRole)
            return index.column() >= 3 ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                       : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        // Answered for every column, so a click anywhere in a row leads to its report.
        if (role == Qt::UserRole) return row.reportId;
        return {};
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        static const QString titles[] = {QStringLiteral("日付"), QStringLiteral("社員"), QStringLiteral("作業内容"),
                                         QStringLiteral("人工"), QStringLiteral("人工代")};
        if (o == Qt::Horizontal && role == Qt::DisplayRole) return titles[section];
        if (o == Qt::Horizontal && role == Qt::TextAlignmentRole)
            return section >= 3 ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }

private:
    QString cell(const WorkRow& row, int column) const {
        switch (column) {
        case 0: return formatDate(row.date);
        case 1: return row.worker;
        // Works on a copy, because replace changes the string it is called on and the tooltip
        // still needs the line breaks.
        case 2: return QString(row.content).replace(QLatin1Char('\n'), QLatin1Char(' '));
        case 3: return formatManDays(manDays(row.minutes, minutesPerDay_));
        default: return row.cost ? formatYen(*row.cost) : QStringLiteral("未設定");
        }
    }
    std::vector<WorkRow> rows_;
    int64_t minutesPerDay_;
};

// ---- photo strip ----

struct PhotoTileData {
    QString file;  // on this computer, maybe not fetched yet; empty when the path cannot be shown
    QString path;  // as stored
    QString reportId;
    QString caption;  // trimmed description
};

// Like the work table, a fixed copy for one build of the dialog. The text roles give the caption;
// the photo roles give the delegate what it needs to find and draw the picture.
class PhotoStripModel : public QAbstractListModel {
public:
    PhotoStripModel(std::vector<PhotoTileData> tiles, QObject* parent)
        : QAbstractListModel(parent), tiles_(std::move(tiles)) {}
    int rowCount(const QModelIndex& p) const override { return p.isValid() ? 0 : int(tiles_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const PhotoTileData& t = tiles_[size_t(index.row())];
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return t.caption;
        // The report id is given under two roles: the click handler of the strip reads the general
        // one, while photoReportIdRole serves code that knows photo tiles.
        if (role == Qt::UserRole || role == photoReportIdRole) return t.reportId;
        if (role == photoFileRole) return t.file;
        if (role == photoPathRole) return t.path;
        return {};
    }

private:
    std::vector<PhotoTileData> tiles_;
};

// This computer's file of a photo, without fetching it (the thumbnail
// cache's workers do), or none when its path points outside the data folder.
QString photoFileOrNone(const Store& store, const Photo& photo) {
    try {
        return store.localPhotoFile(photo.path);
    } catch (const Error&) {
        return {};
    }
}

// ---- the dialog ----

QString slash(const DateTime& value) { return formatDate(value); }

// Remembers the site by id and looks it up for each build, because a save, a merge or a restore
// can change or remove the record. Handlers that may outlive the dialog hold a QPointer to it and
// check it before use.
class SiteDetailDialog : public QDialog {
public:
    SiteDetailDialog(ShellContext& ctx, const QString& siteId, QWidget* parent)
        : QDialog(parent), ctx_(ctx), siteId_(siteId), periodEnd_(clock::now()) {
        setObjectName(QStringLiteral("siteDetailDialog"));
        setModal(true);
        // Without a main window a size of 1400 x 900 is assumed, which gives the largest content,
        // 900 x 540.
        const QSize size = siteDetailContentSize(ctx.window() ? ctx.window()->size() : QSize(1400, 900));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 22, 24, 16);
        layout->setSpacing(12);
        scroll_ = new QScrollArea(this);
        scroll_->setObjectName(QStringLiteral("siteDetailContent"));
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setWidgetResizable(true);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The dialog's frame around the content: margins, the button row.
        scroll_->setFixedSize(size.boundedTo(screenRoom(this, {48, 100})));
        layout->addWidget(scroll_);

        auto* actions = new QHBoxLayout;
        actions->setSpacing(8);
        actions->addStretch(1);
        QPushButton* bundle = outlinedButton(QStringLiteral("一括出力"), this, icons::Glyph::zipFolder);
        bundle->setObjectName(QStringLiteral("bundleButton"));
        QPushButton* close = textButton(QStringLiteral("閉じる"), this);
        close->setObjectName(QStringLiteral("closeButton"));
        actions->addWidget(bundle);
        actions->addWidget(close);
        layout->addLayout(actions);
        connect(close, &QPushButton::clicked, this, &QDialog::accept);
        connect(bundle, &QPushButton::clicked, this, [this] {
            if (const Site* site = findSite(ctx_.store().data, siteId_)) {
                // A copy for the time the bundle dialog is open: the pointer leads into the data
                // set, which may change while that dialog runs.
                const Site copy = *site;
                openBundleDialog(ctx_, copy, ProposedPeriod{startOrFirstReport(), periodEnd_});
            }
        });
        // Rename, details, merge and delete: the dialog closes once the site
        // is gone and shows the new values otherwise.
        QPointer<SiteDetailDialog> self(this);
        // Inserted at position 0, before the stretch, so this button stands at the left and the
        // other two at the right. The handler checks the pointer first because the dialog may have
        // been closed by the time the change is reported.
        actions->insertWidget(0, siteManageButton(ctx_, siteId_, this, [self](SiteChange change) {
                                  if (!self) return;
                                  if (change == SiteChange::gone) self->done(QDialog::Accepted);
                                  if (change == SiteChange::changed) self->rebuild();
                              }));
        rebuild();
        // Every save shows here at once, also one made from a dialog opened
        // above this one (a co-worker linked from the site's report list).
        connect(&ctx_.store(), &Store::changed, this, [this] { rebuild(); });
    }

    // Builds the content again from the data set.
    void rebuild() {
        const Site* site = findSite(ctx_.store().data, siteId_);
        // Without a site the old content stays until the postponed reject closes the dialog.
        // Rebuild can be called from a signal of the store, so the dialog is not ended from inside
        // that call.
        if (!site) {
            // The site went away (a restore); nothing left to show.
            runLater(this, [this] { reject(); });
            return;
        }
        setWindowTitle(site->name);
        // Read before the content is taken out, since replacing it resets the scroll range. Put
        // back at the end, the value is limited to the new range, so a shorter content shows its
        // end.
        const int scrollTop = scroll_->verticalScrollBar()->value();
        QWidget* old = scroll_->takeWidget();
        // takeWidget hands the old content over to the caller, so it has to be deleted here. It is
        // deleted later because one of its own widgets may have started this rebuild.
        if (old) old->deleteLater();
        scroll_->setWidget(buildContent(*site));
        scroll_->verticalScrollBar()->setValue(scrollTop);
    }

private:
    SitePeriod period() const { return SitePeriod{periodStart_, periodEnd_}; }

    QWidget* buildContent(const Site& site);
    QWidget* buildSummary(const SiteFigures& f);
    QWidget* buildWorkTable(const SiteFigures& f, int width);
    QWidget* buildPhotoStrip(const SiteFigures& f);

    void changeStatus(SiteStatus status) {
        // A failed save keeps the change in memory and the file as it was.
        if (runGuarded(
                ctx_, [&] { setSiteStatus(ctx_.store(), siteId_, status); }, QString()))
            rebuild();
    }

    // The period's start, or while it has none the date of the site's first
    // report (today when there is none).
    DateTime startOrFirstReport() const {
        // This date is a proposal for the pickers and the bundle output. The figures use
        // periodStart_ itself, which stays empty until the user picks a start.
        if (periodStart_) return *periodStart_;
        return firstSiteReportDate(ctx_.store().data, siteId_).value_or(clock::now().localDay());
    }

    void pickStart() {
        const DateTime today = clock::now().localDay();
        const DateTime first = DateTime::local(2000, 1, 1);
        // The picker offers 2000-01-01 to today, and the proposed date has to lie in that range: a
        // first report from 1999 makes it open at 2000-01-01. A cancelled picker leaves the period
        // as it was.
        const DateTime initial = std::clamp(startOrFirstReport().localDay(), first, today);
        if (const auto chosen = outputPrompts(ctx_).pickDate(first, today, initial)) {
            periodStart_ = *chosen;
            rebuild();
        }
    }

    void pickEnd() {
        const DateTime today = clock::now().localDay();
        const DateTime first = periodStart_ ? periodStart_->localDay() : DateTime::local(2000, 1, 1);
        // std::clamp needs a lower bound that is not above the upper one. The inner min ensures
        // this even when the chosen start is later than today, as after the clock was set back.
        const DateTime initial = std::clamp(periodEnd_.localDay(), std::min(first, today), today);
        if (const auto chosen = outputPrompts(ctx_).pickDate(first, today, initial)) {
            periodEnd_ = *chosen;
            rebuild();
        }
    }

    // The employees counted as without rate, each with what settles it; the
    // figures are built again when the list closes.
    void openUnratedEmployees() {
        QPointer<SiteDetailDialog> self(this);
        Store* store = &ctx_.store();
        const QString siteId = siteId_;
        const SitePeriod p = period();
        // The entries are passed as a function so that the list can compute them again after a
        // change. It captures the store, the id and the period, not the dialog, so it does not
        // depend on the dialog still being there.
        showUnratedEmployees(ctx_, [store, siteId, p] { return siteFigures(store->data, siteId, p).pairs; });
        // Runs when the list has closed, whether or not something was settled there. The dialog
        // may have gone meanwhile, hence the check.
        if (self) self->rebuild();
    }

    void openMissingSupportRates() {
        QPointer<SiteDetailDialog> self(this);
        Store* store = &ctx_.store();
        const QString siteId = siteId_;
        const SitePeriod p = period();
        // Unlike the list of employees, this one takes a callback for a rate that was applied, so
        // the figures behind it are renewed while it is still open, and closing it without a
        // change builds nothing.
        showMissingSupportRates(
            ctx_, [store, siteId, p] { return siteFigures(store->data, siteId, p).pairs; },
            [self] {
                if (self) self->rebuild();
            });
    }

    ShellContext& ctx_;
    QString siteId_;
    std::optional<DateTime> periodStart_;
    DateTime periodEnd_;
    QScrollArea* scroll_ = nullptr;
};

QWidget* SiteDetailDialog::buildContent(const Site& site) {
    const theme::Colors& c = theme::colors();
    const Data& dataSet = ctx_.store().data;
    // Computed once per build and handed to the summary, the table and the strip, so that they
    // show the same entries of the same period.
    const SiteFigures f = siteFigures(dataSet, siteId_, period());
    // Leaves room for the vertical scroll bar whether or not it is shown, so the choice of column
    // widths does not depend on how long the content turns out.
    const int width = scroll_->width() - scroll_->verticalScrollBar()->sizeHint().width() - 4;

    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("siteDetailBody"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 8, 8);
    layout->setSpacing(12);

    QLabel* title = textLabel(site.name, 24, root, QColor(), true);
    title->setObjectName(QStringLiteral("siteTitle"));
    title->setWordWrap(true);
    layout->addWidget(title);

    // Head row: address and aliases, the status drop-down.
    auto* head = new QHBoxLayout;
    QLabel* where =
        textLabel(QStringLiteral("住所：") + (site.address.isEmpty() ? QStringLiteral("未設定") : site.address) +
                      QLatin1Char('\n') + QStringLiteral("Alias：") +
                      (site.aliases.isEmpty() ? QStringLiteral("なし") : site.aliases.join(QStringLiteral("、"))),
                  14, root, c.onSurfaceVariant);
    where->setObjectName(QStringLiteral("siteHead"));
    where->setWordWrap(true);
    head->addWidget(where, 1);
    auto* status = new QComboBox(root);
    status->setObjectName(QStringLiteral("statusBox"));
    for (SiteStatus s : allSiteStatuses()) status->addItem(label(s), int(s));
    // Each item carries its status as data, and the current one is found by that value, so the
    // order of the list does not have to follow the numbers of the enumeration.
    status->setCurrentIndex(status->findData(int(site.status)));
    // activated is sent for a choice by the user, not for the setCurrentIndex above, so building
    // the box saves nothing. The change runs later because a successful one rebuilds the content
    // and with it discards this box.
    connect(status, &QComboBox::activated, this, [this, status](int index) {
        const auto chosen = SiteStatus(status->itemData(index).toInt());
        runLater(this, [this, chosen] { changeStatus(chosen); });
    });
    head->addWidget(status, 0, Qt::AlignTop);
    layout->addLayout(head);

    // Period line.
    auto* periodRow = new QHBoxLayout;
    periodRow->setSpacing(4);
    periodRow->addWidget(textLabel(QStringLiteral("集計期間："), 14, root));
    QPushButton* start =
        textButton(QStringLiteral("開始 ") + (periodStart_ ? slash(*periodStart_) : QStringLiteral("未設定")), root);
    start->setObjectName(QStringLiteral("periodStartButton"));
    QPushButton* end = textButton(QStringLiteral("終了 ") + slash(periodEnd_), root);
    end->setObjectName(QStringLiteral("periodEndButton"));
    // Both pickers run after the click has been handled, since a chosen date replaces the whole
    // content, these buttons included.
    connect(start, &QPushButton::clicked, this, [this] { runLater(this, [this] { pickStart(); }); });
    connect(end, &QPushButton::clicked, this, [this] { runLater(this, [this] { pickEnd(); }); });
    periodRow->addWidget(start);
    periodRow->addWidget(textLabel(QStringLiteral("〜"), 14, root));
    periodRow->addWidget(end);
    periodRow->addStretch(1);
    layout->addLayout(periodRow);

    layout->addWidget(buildSummary(f));

    if (!f.employeeIds.isEmpty()) {
        auto* chips = new QWidget(root);
        chips->setObjectName(QStringLiteral("employeeChips"));
        auto* flow = new FlowLayout(chips, 8);
        chips->setStyleSheet(theme::chipButtonStyle(QStringLiteral("employeeChip")));
        for (const QString& id : f.employeeIds) {
            // An entry can name an employee who is no longer in the data. The chip is then still
            // shown, under a substitute name, and keeps the id for its report list.
            const Employee* employee = findEmployee(dataSet, id);
            const QString name = employee ? employee->name : QStringLiteral("不明");
            auto* chip = new QPushButton(asButtonText(name), chips);
            chip->setObjectName(QStringLiteral("employeeChip"));
            chip->setCursor(Qt::PointingHandCursor);
            // Push buttons in a dialog are automatic default buttons unless told otherwise, so
            // Enter could press a chip. This turns that off.
            chip->setAutoDefault(false);
            chip->setMinimumHeight(32);
            connect(chip, &QPushButton::clicked, this,
                    [this, id] { runLater(this, [this, id] { showSiteReports(ctx_, siteId_, id); }); });
            flow->addWidget(chip);
        }
        layout->addWidget(chips);
    }

    layout->addWidget(divider(root));
    layout->addWidget(textLabel(QStringLiteral("日報一覧"), 18, root, QColor(), true));
    layout->addWidget(buildWorkTable(f, width));
    layout->addWidget(divider(root));
    layout->addWidget(textLabel(QStringLiteral("写真一覧"), 18, root, QColor(), true));
    layout->addWidget(buildPhotoStrip(f));
    layout->addStretch(1);
    return root;
}

// Builds two rows of cells: the man-days, and the costs below them. A cost that lacks rates is
// replaced by a warning text and its cell becomes the way to the missing rates, so no partial sum
// is presented as the full one.
QWidget* SiteDetailDialog::buildSummary(const SiteFigures& f) {
    const theme::Colors& c = theme::colors();
    const LaborSummary& s = f.summary;
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("summaryBox"));
    box->setAttribute(Qt::WA_StyledBackground, true);
    box->setStyleSheet(theme::roundedFrameStyle(box->objectName(), theme::tone(c.seed, 94, 0.15), 12));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);
    QLabel* counts = textLabel(f.countsLine(), 12, box, c.onSurfaceVariant);
    counts->setObjectName(QStringLiteral("summaryCounts"));
    layout->addWidget(counts);

    auto* labor = new QHBoxLayout;
    labor->setSpacing(8);
    labor->addWidget(siteSummaryCell(QStringLiteral("自社人工"), formatManDays(s.companyLabor()), {}, box), 1);
    labor->addWidget(siteSummaryCell(QStringLiteral("応援人工"), formatManDays(s.supportLabor()), {}, box), 1);
    labor->addWidget(siteSummaryCell(QStringLiteral("その他"), formatManDays(s.otherLabor()), {}, box), 1);
    SummaryCellOptions emphasized;
    emphasized.emphasized = true;
    labor->addWidget(siteSummaryCell(QStringLiteral("総人工"), formatManDays(s.totalLabor()), emphasized, box), 1);
    layout->addLayout(labor);

    QPointer<SiteDetailDialog> self(this);
    // The two handlers hold a guarded pointer to the dialog, not a plain one, because the cells
    // keep copies and call them some time after the click.
    auto unratedEmployees = [self] {
        if (self) self->openUnratedEmployees();
    };
    auto missingRates = [self] {
        if (self) self->openMissingSupportRates();
    };
    const QString supportAction = QStringLiteral("未設定の過去実績を確認する ›");
    auto* cost = new QHBoxLayout;
    cost->setSpacing(8);
    if (f.companyCostComplete()) {
        cost->addWidget(siteSummaryCell(QStringLiteral("自社人工代"), formatYen(s.companyCost()), {}, box), 1);
    } else {
        SummaryCellOptions o;
        o.warning = true;
        o.onTap = unratedEmployees;
        cost->addWidget(siteSummaryCell(QStringLiteral("自社人工代"), QStringLiteral("算出未完了"), o, box), 1);
    }
    if (f.supportCostComplete()) {
        cost->addWidget(siteSummaryCell(QStringLiteral("応援人工代"), formatYen(s.supportCost), {}, box), 1);
    } else {
        SummaryCellOptions o;
        o.warning = true;
        o.onTap = missingRates;
        o.actionLabel = supportAction;
        cost->addWidget(siteSummaryCell(QStringLiteral("応援人工代"), QStringLiteral("算出未完了"), o, box), 1);
    }
    SummaryCellOptions total;
    total.emphasized = true;
    // The total can lack rates on both sides but has one click target. Missing support rates come
    // first: if both are open, the click leads there, and once they are settled the rebuilt cell
    // leads to the employees.
    if (!f.costComplete()) {
        total.warning = true;
        if (f.supportCostComplete()) {
            total.onTap = unratedEmployees;
        } else {
            total.onTap = missingRates;
            total.actionLabel = supportAction;
        }
    }
    cost->addWidget(siteSummaryCell(QStringLiteral("合計人工代"),
                                    f.costComplete() ? formatYen(s.totalCost()) : f.incompleteTotalText(), total, box),
                    1);
    layout->addLayout(cost);

    if (s.possibleDuplicate) {
        QLabel* warning = textLabel(QStringLiteral("人工が重複している可能性があります"), 13, box, kOrange);
        warning->setObjectName(QStringLiteral("duplicateWarning"));
        layout->addWidget(warning);
        // The general warning is followed by one line for each duplicate entry, so the reader can
        // see which ones are meant.
        QStringList entries;
        for (const DuplicateCompanion& d : f.duplicates) entries.append(d.text());
        QLabel* named = textLabel(entries.join(QLatin1Char('\n')), 12, box, kOrange);
        named->setObjectName(QStringLiteral("duplicateEntries"));
        named->setWordWrap(true);
        layout->addWidget(named);
    }
    return box;
}

// Turns the entries of the period into rows and sizes the table to show them all, leaving the
// vertical scrolling to the dialog. Width is the room inside the scroll area and decides between
// the wide and the narrow columns.
QWidget* SiteDetailDialog::buildWorkTable(const SiteFigures& f, int width) {
    const Data& dataSet = ctx_.store().data;
    std::vector<WorkRow> rows;
    rows.reserve(f.pairs.size());
    for (const LaborEntry& pair : f.pairs) {
        const int64_t minutes = workMinutes(*pair.work);
        std::optional<int64_t> cost;
        // The cost comes from the rate stored in the report, not from the employee's present one,
        // so a later change of rate leaves old rows alone until it is applied to them. Without a
        // rate the cost stays empty.
        if (pair.report->appliedRate) cost = laborCost(minutes, *pair.report->appliedRate, dataSet.laborMinutesPerDay);
        rows.push_back({pair.report->id, pair.report->date, pair.report->worker, pair.work->content, minutes, cost});
    }
    const WorkTableMetrics metrics = WorkTableMetrics::forWidth(width);
    auto* view = new ActivatingTableView;
    view->setObjectName(QStringLiteral("workTable"));
    // A view does not own its model. Making the view its parent lets both go together at the next
    // rebuild.
    view->setModel(new WorkTableModel(std::move(rows), dataSet.laborMinutesPerDay, view));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideRight);
    view->setShowGrid(false);
    view->setCursor(Qt::PointingHandCursor);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(kTableRowHeight);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setStretchLastSection(false);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Fixed widths: the content box as the rules say, each column padded
    // by the column spacing.
    const int widths[] = {86, 110, metrics.contentWidth, 64, 96};
    for (int i = 0; i < 5; ++i) view->setColumnWidth(i, widths[i] + metrics.spacing);
    view->setStyleSheet(theme::plainTableStyle(metrics.spacing / 2));
    const int header = view->horizontalHeader()->sizeHint().height();
    // Has to follow the column widths, because length() is their sum. Ten rows need the header
    // plus 10 * 34 + 4, and the height of the horizontal scroll bar is added only when the columns
    // are wider than the room, so that the bar does not cover the last row.
    view->setFixedHeight(
        header + int(f.pairs.size()) * kTableRowHeight + 4 +
        (view->horizontalHeader()->length() > width ? view->horizontalScrollBar()->sizeHint().height() : 0));
    ShellContext* ctx = &ctx_;
    QPointer<SiteDetailDialog> self(this);
    connect(view, &ActivatingTableView::opened, view, [ctx, self](const QModelIndex& index) {
        // The id is read at once, since the index is good only while this view and its model
        // exist. The report then opens later and through the context pointer, without need of the
        // view.
        const QString id = index.data(Qt::UserRole).toString();
        if (self) runLater(self, [ctx, id] { showReportDetail(*ctx, id); });
    });
    return view;
}

// Makes one tile for each photo, in the order of the entries and of the photos within them. A
// photo whose path cannot be used still gets its tile, with an empty file, so it does not vanish
// from the count.
QWidget* SiteDetailDialog::buildPhotoStrip(const SiteFigures& f) {
    std::vector<PhotoTileData> tiles;
    for (const LaborEntry& pair : f.pairs)
        for (const Photo& photo : pair.work->photos)
            tiles.push_back(
                {photoFileOrNone(ctx_.store(), photo), photo.path, pair.report->id, photo.description.trimmed()});
    // Without photos a label with no text takes the strip's place under a name of its own. It has
    // no parent yet; the layout it is added to gives it one.
    if (tiles.empty()) {
        QLabel* none = textLabel(QString(), 13, nullptr);
        none->setObjectName(QStringLiteral("photoStripEmpty"));
        return none;
    }
    auto* view = new ActivatingListView;
    view->setObjectName(QStringLiteral("photoStrip"));
    view->setFlow(QListView::LeftToRight);
    view->setWrapping(false);
    // Lets the view measure one tile and use that size for the rest, which keeps long strips quick
    // to lay out.
    view->setUniformItemSizes(true);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setFrameShape(QFrame::NoFrame);
    view->setCursor(Qt::PointingHandCursor);
    view->setStyleSheet(theme::transparentListStyle());
    view->viewport()->setAutoFillBackground(false);
    view->setModel(new PhotoStripModel(std::move(tiles), view));
    // The main window's cache: thumbnails decoded for the photo wall show
    // here at once, and a photo that could not be read is tried again.
    ThumbnailCache& cache = ThumbnailCache::of(ctx_.window() ? ctx_.window() : this, ctx_.store());
    cache.forgetMissing();
    auto* delegate = new PhotoTileDelegate(cache, PhotoTileDelegate::Look::strip, view);
    view->setItemDelegate(delegate);
    repaintTilesWhenReady(cache, view);
    // One row of tiles plus room for the horizontal scroll bar. The size is asked with an empty
    // option and index, so the strip's tile size must not depend on the single photo.
    view->setFixedHeight(delegate->sizeHint({}, {}).height() + view->horizontalScrollBar()->sizeHint().height() + 4);
    ShellContext* ctx = &ctx_;
    QPointer<SiteDetailDialog> self(this);
    connect(view, &ActivatingListView::opened, view, [ctx, self](const QModelIndex& index) {
        const QString id = index.data(Qt::UserRole).toString();
        if (self) runLater(self, [ctx, id] { showReportDetail(*ctx, id); });
    });
    return view;
}

// ---- missing support rates ----

class MissingSupportDialog {
public:
    MissingSupportDialog(ShellContext& ctx, std::function<std::vector<LaborEntry>()> pairs, std::function<void()> after)
        : ctx_(ctx),
          pairs_(std::move(pairs)),
          after_(std::move(after)),
          dialog_(ctx.window(),
                  {QStringLiteral("応援単価の未適用実績"), QStringLiteral("missingSupportRatesDialog"),
                   QStringLiteral("この現場に単価未適用の応援実績はありません。"), QStringLiteral("noMissingRates")},
                  [this] { return cards(); }) {}

    void exec() { dialog_.exec(); }

private:
    // Makes one card for each group of entries that lack a support rate. The entries are fetched
    // anew through pairs_, so after a rate was applied the next call no longer works from the old
    // list.
    std::vector<ActionCard> cards() {
        const Data& data = ctx_.store().data;
        std::vector<ActionCard> cards;
        for (const MissingSupportGroup& g : missingSupportRates(data, pairs_())) {
            ActionCard card;
            card.title = g.title();
            card.titleName = QStringLiteral("groupTitle");
            card.lines = {{g.affiliationLine(), QStringLiteral("groupAffiliation")},
                          {g.detailLine(data.laborMinutesPerDay), QStringLiteral("groupDetail"), true}};
            if (g.action() == MissingSupportGroup::Action::canApply) {
                card.buttonText = QStringLiteral("未設定分に適用");
                card.buttonName = QStringLiteral("applyRateButton");
                // Copied because the group lives only for one turn of the loop, while the card's
                // action runs when the button is clicked.
                const QString supportId = g.support->id;
                // The worker as the card shows it, with the rate it offers.
                ShownRecords shown;
                shown.externalSupport(data, supportId);
                card.action = [this, supportId, shown] { backfill(supportId, shown); };
            } else {
                // A group that cannot be settled from here gets no button, just a text saying what
                // is needed.
                card.note = g.actionText();
                card.noteName = QStringLiteral("groupAction");
            }
            cards.push_back(std::move(card));
        }
        return cards;
    }

    void backfill(const QString& supportId, const ShownRecords& shown) {
        Store& store = ctx_.store();
        // Becomes true only if the user went through with it. Finding no worker or no rate leaves
        // the guarded part early, which counts as completed but not as applied.
        bool applied = false;
        const bool completed = runGuarded(
            ctx_,
            [&] {
                // Refused when another computer changed the worker since
                // the card was built.
                shown.ensureUnchanged(store.data);
                const ExternalSupport* support = findExternalSupport(store.data, supportId);
                if (!support || !support->rate) return;
                // A copy, because the save inside the backfill can change the data set to which
                // the pointer leads.
                const ExternalSupport worker = *support;
                RateBackfillPlan plan = RateBackfillPlan::forExternalSupport(store.data, worker);
                applied = backfillCurrentRate(store, rateBackfillPrompts(ctx_), plan, *worker.rate, worker.name,
                                              shown) == RateBackfillDecision::apply;
            },
            QString());
        // Reports back only after a rate was really applied; a refusal, an error or a cancelled
        // question leaves the figures behind this dialog untouched. The callback may be empty.
        if (completed && applied && after_) after_();
    }

    ShellContext& ctx_;
    std::function<std::vector<LaborEntry>()> pairs_;
    std::function<void()> after_;
    // Declared last so that the other members exist before it is built: its callback goes through
    // this object and reads them. For the same reason an object of this class must stay where it
    // was made.
    ActionCardDialog dialog_;
};

}  // namespace

QSize siteDetailContentSize(const QSize& window) {
    // Takes the window less 80 in width and 160 in height, within fixed limits. A window of 1400 x
    // 900 gives 900 x 540, one of 800 x 500 gives 720 x 360, where the height of 340 was raised to
    // the minimum.
    return QSize(std::clamp(window.width() - 80, 620, 900), std::clamp(window.height() - 160, 360, 540));
}

WorkTableMetrics WorkTableMetrics::forWidth(int available) {
    // From 760 on the columns are spaced by 22 with a content box of 250, below that by 12 with a
    // box of 160. A width of 759 already gets the narrow form.
    return available >= 760 ? WorkTableMetrics{22, 250} : WorkTableMetrics{12, 160};
}

QWidget* siteSummaryCell(const QString& label, const QString& value, const SummaryCellOptions& options,
                         QWidget* parent) {
    const theme::Colors& c = theme::colors();
    auto* cell = new ClickableFrame(parent);
    // The presence of a tap handler decides three things: whether the frame reacts, whether the
    // click is connected and whether the action text is shown below.
    cell->setActive(bool(options.onTap));
    if (options.onTap)
        QObject::connect(cell, &ClickableFrame::activated, cell, [cell, tap = options.onTap] { runLater(cell, tap); });
    cell->setObjectName(QStringLiteral("summaryCell"));
    cell->setAttribute(Qt::WA_StyledBackground, true);
    cell->setStyleSheet(
        theme::roundedFrameStyle(cell->objectName(), options.emphasized ? c.primaryContainer : c.surface, 10, true));
    cell->setMinimumWidth(0);
    // The width the text would like is ignored, so the equal stretch factors in the summary rows
    // give equal cells, however long the amounts are. Long values wrap instead.
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(cell);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(2);
    QLabel* caption = textLabel(label, 12, cell, c.onSurfaceVariant);
    caption->setObjectName(QStringLiteral("cellLabel"));
    QLabel* shown = textLabel(value, options.emphasized ? 17 : 15, cell, options.warning ? c.error : c.onSurface, true);
    shown->setObjectName(QStringLiteral("cellValue"));
    shown->setWordWrap(true);
    layout->addWidget(caption);
    layout->addWidget(shown);
    if (options.onTap) {
        QLabel* action = textLabel(options.actionLabel, 12, cell, c.primary);
        action->setObjectName(QStringLiteral("cellAction"));
        action->setWordWrap(true);
        layout->addWidget(action);
    }
    // Cells in a row share the height of the tallest one; the stretch keeps caption and value at
    // the top in those without an action text.
    layout->addStretch(1);
    return cell;
}

// Returns null when the site does not exist. Otherwise the dialog is not yet shown, and the caller
// runs it and deletes it unless the parent does so first.
QDialog* buildSiteDetail(ShellContext& ctx, const QString& siteId, QWidget* parent) {
    if (!findSite(ctx.store().data, siteId)) return nullptr;
    return new SiteDetailDialog(ctx, siteId, parent);
}

void showSiteDetail(ShellContext& ctx, const QString& siteId) {
    QDialog* dialog = buildSiteDetail(ctx, siteId, ctx.window());
    if (!dialog) return;
    dialog->exec();
    // The main window is the parent and would keep the closed dialog, still listening to the
    // store, until the window itself goes.
    delete dialog;
}

void showSiteReports(ShellContext& ctx, const QString& siteId, const QString& employeeId) {
    const Data& data = ctx.store().data;
    const Site* site = findSite(data, siteId);
    if (!site) return;
    const Employee* employee = findEmployee(data, employeeId);
    // An employee missing from the data gives an empty name; the list is still opened, since the
    // reports are found by the id.
    const QString name = employee ? employee->name : QString();
    DialogFrame frame(ctx.window(), site->name + QStringLiteral(" / ") + name, QStringLiteral("siteReportsDialog"));
    // Site and employee are pointers into the data set and are not used beyond this point, so a
    // save made from a report opened in the list cannot leave them dangling here.
    QWidget* list = buildReportList(ctx, siteReportsOf(data, siteId, employeeId));
    list->setParent(&frame.dialog);
    list->setFixedSize(QSize(560, 420).boundedTo(screenRoom(list, {48, 170})));
    frame.content->addWidget(list);
    QPushButton* close = textButton(QStringLiteral("閉じる"), &frame.dialog);
    close->setObjectName(QStringLiteral("closeButton"));
    frame.buttons->addWidget(close);
    QObject::connect(close, &QPushButton::clicked, &frame.dialog, &QDialog::accept);
    frame.dialog.exec();
}

void showMissingSupportRates(ShellContext& ctx, std::function<std::vector<LaborEntry>()> pairs,
                             std::function<void()> afterBackfill) {
    // A local object is enough, because exec() returns only when the dialog has closed.
    MissingSupportDialog dialog(ctx, std::move(pairs), std::move(afterBackfill));
    dialog.exec();
}

// Opens the first site's details when the environment variable is exactly "1"; with another value,
// or with no sites, it does nothing.
void reviewSiteDetail(ShellContext& ctx) {
    if (qEnvironmentVariable("SAKU_MANAGER_REVIEW_SITE_DETAIL") != QLatin1String("1")) return;
    const std::vector<Site>& sites = ctx.store().data.sites;
    if (sites.empty()) return;
    showSiteDetail(ctx, sites.front().id);
}

}  // namespace saku
