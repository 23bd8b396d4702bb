/*
 * Shows one external support worker or one support company in a modal dialog, with figures, sites
 * and report entries computed from the store, and runs the rename, retire and delete flows of a
 * company. The worker dialog is filled once, in its constructor; the company dialog replaces its
 * content when the store changes, a period date is picked or a dialog opened from it returns.
 * Buttons that lead to managing or editing close their dialog first and start the next flow after
 * the current event. The company flows record the company before asking and pass that record on
 * with the change.
 */
#include "screens/people/support_screens.h"

#include "core/clock.h"
#include "core/company_maintenance.h"
#include "core/format.h"
#include "core/labor.h"
#include "core/lookup.h"
#include "core/people_list.h"
#include "core/shown_records.h"
#include "core/texts.h"
#include "screens/frame/shell.h"
#include "screens/people/people_prompts.h"
#include "screens/people/people_rows.h"
#include "screens/people/person_dialogs.h"
#include "screens/reports/output_actions.h"
#include "screens/reports/report_screens.h"
#include "screens/widgets/guarded_action.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/progress_dialog.h"
#include "screens/widgets/prompts.h"
#include "screens/widgets/theme.h"
#include "storage/store.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace saku {

namespace {

constexpr int kSupportWidth = 600;
constexpr int kSupportHeight = 480;
constexpr int kCompanyWidth = 720;
constexpr int kCompanyHeight = 540;

// The man-day figure for the company's chips, based on the data set's own minutes per day; the
// rows and the worker dialog use manDayText() instead.
QString manDayNumber(int64_t minutes, const Data& data) {
    return formatManDays(manDays(minutes, data.laborMinutesPerDay));
}

// Runs a flow that may fail to save; the failure is shown in a snack bar.
void guarded(ShellContext& ctx, const std::function<void()>& flow) { runGuarded(ctx, flow, QString()); }

QLabel* plainLabel(const QString& text, int size, QWidget* parent, const QString& objectName, bool bold = false) {
    QLabel* label = wrappingLabel(text, size, parent, QColor(), bold);
    label->setObjectName(objectName);
    return label;
}

// A rounded chip holding a short text.
QLabel* chip(const QString& text, QWidget* parent) {
    const theme::Colors& c = theme::colors();
    QLabel* label = plainLabel(text, 13, parent, QStringLiteral("chip"));
    // plainLabel() makes a wrapping label, but a chip has to stay on one line.
    label->setWordWrap(false);
    label->setStyleSheet(theme::chipLabelStyle(c.surface));
    return label;
}

// The frame of both detail dialogs: a title row with buttons, a scrolling
// column, and a row of actions.
struct DetailFrame {
    // The dialog owns all three through Qt's parent tree; the struct only hands them to the
    // constructor that fills them.
    QHBoxLayout* titleRow;
    QScrollArea* scroll;
    QHBoxLayout* actions;
};

DetailFrame detailFrame(QDialog& dialog, const QString& objectName, int width, int height) {
    dialog.setObjectName(objectName);
    dialog.setModal(true);
    dialog.resize(width, height);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(4);
    layout->addLayout(titleRow);
    auto* scroll = new QScrollArea(&dialog);
    // CompanyDetailDialog::rebuild() finds the scroll area by this name, so both strings must stay
    // equal.
    scroll->setObjectName(QStringLiteral("detailScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so with the horizontal bar switched off long
    // texts wrap instead of running out sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(scroll, 1);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    // The stretch comes first, so the buttons added later line up at the right edge.
    actions->addStretch(1);
    layout->addLayout(actions);
    return {titleRow, scroll, actions};
}

// CompanyDetailDialog::rebuild() looks the title up by this object name to show a changed company
// name.
QLabel* dialogTitle(const QString& text, QWidget* parent) {
    QLabel* title = plainLabel(text, 20, parent, QStringLiteral("dialogTitle"), true);
    title->setWordWrap(false);
    return title;
}

// One row per site name with its man-days at the right.
void addSiteRows(QVBoxLayout* column, QWidget* parent, const SupportFigures& figures, const Data& data) {
    for (const SiteMinutes& site : figures.sites) {
        auto* row = new PeopleRowWidget(site.name, QString(), parent);
        row->setObjectName(QStringLiteral("siteRow"));
        row->setTrailingText(manDayText(site.minutes, data));
        column->addWidget(row);
    }
}

// Opens the report detail above `over`.
void openReport(ShellContext& ctx, QWidget* over, const QString& reportId) {
    // The report is searched by id at the time of the click, because it may have been removed
    // since the row was built; then nothing opens.
    for (const Report& r : ctx.store().data.reports) {
        if (r.id != reportId) continue;
        // The dialog has `over` as its parent but is deleted here as soon as exec() returns, so
        // closed report dialogs don't pile up under a detail that stays open.
        std::unique_ptr<QDialog> dialog(buildReportDetail(ctx, r, over));
        dialog->exec();
        // The loop must not go on after exec(): a change to the reports while the dialog was open
        // could have invalidated its iterators.
        return;
    }
}

// The entry rows of a detail; `withName` adds the companion's name to the date.
void addEntryRows(ShellContext& ctx, QDialog* dialog, QVBoxLayout* column, QWidget* parent,
                  const std::vector<SupportEntry>& entries, bool withName) {
    const Data& data = ctx.store().data;
    ShellContext* context = &ctx;
    // Turns null when the dialog is destroyed, so a row action that runs late does nothing instead
    // of using a dead parent.
    QPointer<QDialog> guard(dialog);
    for (const SupportEntry& e : entries) {
        QString title = formatDate(e.report->date);
        if (withName) title += kWideSpace + e.detail->name;
        const QString site = siteName(data, *e.work);
        auto* row = new PeopleRowWidget(title, site, parent);
        row->setObjectName(QStringLiteral("entryRow"));
        row->setTrailingText(manDayText(e.detail->workMinutes, data));
        // The action keeps the id by value, since e.report may no longer be valid once the store's
        // data changes.
        const QString reportId = e.report->id;
        row->setAction([context, guard, reportId] {
            if (guard) openReport(*context, guard, reportId);
        });
        column->addWidget(row);
    }
}

}  // namespace

// ---- worker detail ----

SupportDetailDialog::SupportDetailDialog(ShellContext& ctx, const ExternalSupport& support, QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
    const Data& dataSet = ctx.store().data;
    // The button handlers below use this copy and never `support`, which may be gone from the
    // store by the time one is clicked. What the dialog shows is likewise read once and doesn't
    // follow later changes.
    const QString supportId = support.id;
    setWindowTitle(support.name);
    DetailFrame frame = detailFrame(*this, QStringLiteral("supportDetailDialog"), kSupportWidth, kSupportHeight);

    ShellContext* context = &ctx;
    // The dialog closes first and the menu opens after the click has been handled, so the menu
    // doesn't run inside a handler of a closing dialog. The inner lambda must not capture `this`,
    // because the dialog may be destroyed by then.
    auto manage = [this, context, supportId] {
        done(QDialog::Accepted);
        context->afterThisEvent([context, supportId] { manageSupport(*context, supportId); });
    };
    frame.titleRow->addWidget(dialogTitle(support.name, this), 1);
    QToolButton* manageIcon =
        iconButton(icons::Glyph::manage, QStringLiteral("管理"), QStringLiteral("manageIcon"), this);
    connect(manageIcon, &QToolButton::clicked, this, manage);
    frame.titleRow->addWidget(manageIcon);

    const std::vector<SupportEntry> entries = supportEntries(dataSet, supportId);
    // The figures come from the same entries that are listed below, so the totals, the site rows
    // and the history cover the same records.
    const SupportFigures figures = supportFigures(dataSet, entries);
    // A worker without a company id and one whose company can't be found both end up with null
    // here and read 未設定.
    const ExternalSupportCompany* company =
        support.companyId ? findSupportCompany(dataSet, *support.companyId) : nullptr;

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("detailContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(6);
    column->addWidget(plainLabel(QStringLiteral("所属会社　") + (company ? company->name : QStringLiteral("未設定")),
                                 15, content, QStringLiteral("companyLine")));
    column->addWidget(
        plainLabel(QStringLiteral("状態　") + label(support.status), 15, content, QStringLiteral("statusLine")));
    // Only an absent rate reads 未設定; a stored rate of 0 is formatted as an amount.
    column->addWidget(
        plainLabel(QStringLiteral("1人工単価　") + (support.rate ? formatYen(*support.rate) : QStringLiteral("未設定")),
                   15, content, QStringLiteral("rateLine")));
    column->addWidget(plainLabel(QStringLiteral("累計人工　") + manDayText(figures.minutes, dataSet), 15, content,
                                 QStringLiteral("manDaysLine")));
    // When the figures are incomplete, the amount in figures.cost is withheld, so it can't be
    // taken for the full cost.
    column->addWidget(plainLabel(figures.incomplete ? QStringLiteral("累計人工代　算出未完了")
                                                    : QStringLiteral("累計人工代　") + formatYen(figures.cost),
                                 15, content, QStringLiteral("costLine")));
    column->addSpacing(6);
    column->addWidget(divider(content));
    column->addWidget(peopleHeading(QStringLiteral("参加現場"), content));
    addSiteRows(column, content, figures, dataSet);
    column->addSpacing(6);
    column->addWidget(divider(content));
    column->addWidget(peopleHeading(QStringLiteral("参加履歴"), content));
    addEntryRows(ctx, this, column, content, entries, false);
    column->addStretch(1);
    // The content was created without a parent; from here on the scroll area owns it.
    frame.scroll->setWidget(content);

    QPushButton* manageButton = outlinedButton(QStringLiteral("管理"), this, icons::Glyph::manage);
    manageButton->setObjectName(QStringLiteral("manageButton"));
    connect(manageButton, &QPushButton::clicked, this, manage);
    QPushButton* edit = outlinedButton(QStringLiteral("個人情報を編集"), this);
    edit->setObjectName(QStringLiteral("editButton"));
    connect(edit, &QPushButton::clicked, this, [this, context, supportId] {
        done(QDialog::Accepted);
        context->afterThisEvent([context, supportId] { editSupport(*context, supportId); });
    });
    QPushButton* close = textButton(QStringLiteral("閉じる"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    frame.actions->addWidget(manageButton);
    frame.actions->addWidget(edit);
    frame.actions->addWidget(close);
    // The first key press then lands on the button that changes nothing.
    close->setFocus();
}

void showSupportDetail(ShellContext& ctx, const QString& supportId) {
    const ExternalSupport* support = findExternalSupport(ctx.store().data, supportId);
    if (!support) return;
    // A worker can be opened from a member row of the company dialog. Taking the active modal
    // dialog as the parent places the new one above it, not above the main window behind it.
    QWidget* parent = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : ctx.window();
    SupportDetailDialog dialog(ctx, *support, parent);
    dialog.exec();
}

// ---- company detail ----

CompanyDetailDialog::CompanyDetailDialog(ShellContext& ctx, const QString& companyId, QWidget* parent)
    : QDialog(parent), ctx_(ctx), companyId_(companyId) {
    // The end of the period has a value from the start, while the beginning may stay unset; the
    // later code therefore tests only period_.start.
    period_.end = clock::now();
    DetailFrame frame = detailFrame(*this, QStringLiteral("companyDetailDialog"), kCompanyWidth, kCompanyHeight);
    // Left empty because rebuild() sets the text, both at first and after a rename.
    QLabel* title = dialogTitle(QString(), this);
    frame.titleRow->addWidget(title, 1);
    ShellContext* context = &ctx;
    QToolButton* rename =
        iconButton(icons::Glyph::pencil, QStringLiteral("会社名を編集"), QStringLiteral("renameIcon"), this);
    // Rebuilds whatever the rename returned, so a company that has disappeared in the meantime
    // closes the dialog here too.
    connect(rename, &QToolButton::clicked, this, [this, context] {
        renameExternalSupportCompany(*context, companyId_);
        rebuild();
    });
    auto manage = [this, context] {
        done(QDialog::Accepted);
        // companyId_ goes away with the dialog, so the deferred call needs a copy of its own.
        const QString id = companyId_;
        context->afterThisEvent([context, id] { manageExternalSupportCompany(*context, id); });
    };
    QToolButton* manageIcon =
        iconButton(icons::Glyph::manage, QStringLiteral("管理"), QStringLiteral("manageIcon"), this);
    connect(manageIcon, &QToolButton::clicked, this, manage);
    frame.titleRow->addWidget(rename);
    frame.titleRow->addWidget(manageIcon);

    // An empty placeholder: the rebuild() further down in this constructor replaces it with the
    // real content.
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("detailContent"));
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(0, 0, 8, 0);
    column_->setSpacing(6);
    frame.scroll->setWidget(content_);

    QPushButton* manageButton = outlinedButton(QStringLiteral("管理"), this, icons::Glyph::manage);
    manageButton->setObjectName(QStringLiteral("manageButton"));
    connect(manageButton, &QPushButton::clicked, this, manage);
    QPushButton* close = textButton(QStringLiteral("閉じる"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    frame.actions->addWidget(manageButton);
    frame.actions->addWidget(close);
    rebuild();
    close->setFocus();
    // With this dialog as the receiver, Qt drops the connection when the dialog is destroyed, so a
    // later store change can't reach it.
    connect(&ctx.store(), &Store::changed, this, &CompanyDetailDialog::rebuild);
}

// Offers the days from the start of 2000 up to today and opens on today while no start is set. A
// dismissed picker leaves the period and the content as they are.
void CompanyDetailDialog::pickStart() {
    const DateTime today = clock::now().localDay();
    const DateTime initial = period_.start ? *period_.start : today;
    if (std::optional<DateTime> picked = outputPrompts(ctx_).pickDate(DateTime::local(2000, 1, 1), today, initial)) {
        period_.start = *picked;
        rebuild();
    }
}

void CompanyDetailDialog::pickEnd() {
    const DateTime today = clock::now().localDay();
    // A chosen start becomes the first day offered: with a start on the 10th, the picker gets the
    // 10th as its lower limit, so the end can't fall before it.
    const DateTime first = period_.start ? *period_.start : DateTime::local(2000, 1, 1);
    if (std::optional<DateTime> picked = outputPrompts(ctx_).pickDate(first, today, period_.end)) {
        period_.end = *picked;
        rebuild();
    }
}

void CompanyDetailDialog::rebuild() {
    const Data& dataSet = ctx_.store().data;
    const ExternalSupportCompany* company = findSupportCompany(dataSet, companyId_);
    // The company can be deleted while its dialog is open. The dialog then closes, and returning
    // here keeps the code below from using a null company.
    if (!company) {
        reject();
        return;
    }
    setWindowTitle(company->name);
    if (auto* title = findChild<QLabel*>(QStringLiteral("dialogTitle"))) title->setText(company->name);

    // The old content goes as a whole; the new one is built beside it.
    QWidget* old = content_;
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("detailContent"));
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(0, 0, 8, 0);
    column_->setSpacing(6);
    QWidget* c = content_;

    // The two queries differ in scope: the members don't depend on the period, while the entries,
    // and with them the man-days, cost and sites, cover only the chosen period.
    const std::vector<const ExternalSupport*> members = companyMembers(dataSet, companyId_);
    const std::vector<SupportEntry> entries = companyEntries(dataSet, companyId_, period_);
    const SupportFigures figures = supportFigures(dataSet, entries);

    column_->addWidget(plainLabel(QStringLiteral("状態　") + externalSupportCompanyStatus(company->status), 15, c,
                                  QStringLiteral("statusLine")));

    auto* periodRow = new QHBoxLayout;
    periodRow->setSpacing(4);
    periodRow->addWidget(plainLabel(QStringLiteral("集計期間："), 14, c, QStringLiteral("periodLabel")));
    QPushButton* start = textButton(
        QStringLiteral("開始 ") + (period_.start ? formatDate(*period_.start) : QStringLiteral("未設定")), c);
    start->setObjectName(QStringLiteral("startButton"));
    // Picking a date ends in rebuild(), which discards this very button, so the picker is started
    // after the click has been handled. The end button does the same.
    connect(start, &QPushButton::clicked, this, [this] { runLater(this, [this] { pickStart(); }); });
    QPushButton* end = textButton(QStringLiteral("終了 ") + formatDate(period_.end), c);
    end->setObjectName(QStringLiteral("endButton"));
    connect(end, &QPushButton::clicked, this, [this] { runLater(this, [this] { pickEnd(); }); });
    periodRow->addWidget(start);
    periodRow->addWidget(plainLabel(QStringLiteral("〜"), 14, c, QStringLiteral("periodDash")));
    periodRow->addWidget(end);
    periodRow->addStretch(1);
    column_->addLayout(periodRow);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    chips->addWidget(chip(QStringLiteral("所属応援者 %1人").arg(members.size()), c));
    chips->addWidget(chip(QStringLiteral("累計人工 ") + manDayNumber(figures.minutes, dataSet), c));
    chips->addWidget(chip(figures.incomplete ? QStringLiteral("累計人工代 算出未完了")
                                             : QStringLiteral("累計人工代 ") + formatYen(figures.cost),
                          c));
    chips->addStretch(1);
    column_->addLayout(chips);

    column_->addSpacing(6);
    column_->addWidget(divider(c));
    column_->addWidget(peopleHeading(QStringLiteral("所属応援者"), c));
    ShellContext* context = &ctx_;
    for (const ExternalSupport* m : members) {
        auto* row = new PeopleRowWidget(m->name, label(m->status) + kWideSpace + peopleRateText(m->rate), c);
        row->setObjectName(QStringLiteral("memberRow"));
        row->setLeading(icons::Glyph::handshake);
        row->setTrailingGlyph(icons::Glyph::chevronRight);
        // `m` points into the store's data, which can change during the life of the row, so the
        // action holds the id by value.
        const QString id = m->id;
        QPointer<CompanyDetailDialog> guard(this);
        row->setAction([context, id, guard] {
            showSupportDetail(*context, id);
            // The worker's dialog has run to its end by now, and its edits may have changed the
            // figures here. This dialog may be gone as well, which the guard shows as null.
            if (guard) guard->rebuild();
        });
        column_->addWidget(row);
    }
    column_->addSpacing(6);
    column_->addWidget(divider(c));
    column_->addWidget(peopleHeading(QStringLiteral("参加現場"), c));
    addSiteRows(column_, c, figures, dataSet);
    column_->addSpacing(6);
    column_->addWidget(divider(c));
    column_->addWidget(peopleHeading(QStringLiteral("日報／参加履歴"), c));
    // The history of a company mixes the entries of several workers, so each row carries the name:
    // the date, a wide space, then the worker.
    addEntryRows(ctx_, this, column_, c, entries, true);
    column_->addStretch(1);

    auto* scroll = findChild<QScrollArea*>(QStringLiteral("detailScroll"));
    // The position is read before the swap and set again after it, so a refresh doesn't throw the
    // reader back to the top. The scroll bar itself limits a value that is too large for shorter
    // content.
    const int keep = scroll->verticalScrollBar() ? scroll->verticalScrollBar()->value() : 0;
    // setWidget() deletes the widget the area still holds. Taking the old content out first keeps
    // it alive, because the event that led here may come from one of its rows.
    scroll->takeWidget();
    scroll->setWidget(content_);
    scroll->verticalScrollBar()->setValue(keep);
    // Deletion waits until control is back in the event loop, when no handler of the old rows is
    // still running.
    if (old) old->deleteLater();
}

void showCompanyDetail(ShellContext& ctx, const QString& companyId) {
    // This has to be tested before the dialog is built: rebuild() in the constructor would reject
    // it, but the exec() that follows would still open it.
    if (!findSupportCompany(ctx.store().data, companyId)) return;
    QWidget* parent = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : ctx.window();
    CompanyDetailDialog dialog(ctx, companyId, parent);
    dialog.exec();
}

void reviewSupportCompany(ShellContext& ctx) {
    // Anything but exactly "1" does nothing, an unset variable included. With it, the first
    // company in stored order opens, and an empty list opens none.
    if (qEnvironmentVariable("SAKU_MANAGER_REVIEW_SUPPORT_COMPANY") != QLatin1String("1")) return;
    const std::vector<ExternalSupportCompany>& companies = ctx.store().data.externalSupportCompanies;
    if (!companies.empty()) showCompanyDetail(ctx, companies.front().id);
}

void reviewSupportDetail(ShellContext& ctx) {
    // Works like reviewSupportCompany(), but with a variable of its own and the first worker in
    // stored order.
    if (qEnvironmentVariable("SAKU_MANAGER_REVIEW_SUPPORT_DETAIL") != QLatin1String("1")) return;
    const std::vector<ExternalSupport>& supports = ctx.store().data.externalSupports;
    if (!supports.empty()) showSupportDetail(ctx, supports.front().id);
}

// ---- company management ----

bool renameExternalSupportCompany(ShellContext& ctx, const QString& companyId) {
    const ExternalSupportCompany* company = findSupportCompany(ctx.store().data, companyId);
    if (!company) return false;
    QString text = company->name;
    ShownRecords shown;
    // Recorded before the input opens, so the rename can compare the stored company with the one
    // whose name the user began to edit.
    shown.company(ctx.store().data, companyId);
    if (ctx.prompts().input(QStringLiteral("外部応援会社名を編集"), QStringLiteral("会社名"), text) != true)
        return false;
    // Set only when renameSupportCompany() returns, so a failure reported by guarded() gives the
    // caller false, just like a dismissed input.
    bool renamed = false;
    guarded(ctx, [&] { renamed = renameSupportCompany(ctx.store(), companyId, text, shown); });
    return renamed;
}

void manageExternalSupportCompany(ShellContext& ctx, const QString& companyId) {
    const ExternalSupportCompany* company = findSupportCompany(ctx.store().data, companyId);
    if (!company) return;
    // Copied because the data may change while the menu is open, and `company` could then point to
    // nothing valid.
    const QString name = company->name;
    // The company as the questions below name it.
    ShownRecords shown;
    shown.company(ctx.store().data, companyId);
    // The answer is an index into this list, 0 for the rename and 1 for the status or deletion, so
    // a new order of entries needs a new test below.
    const std::optional<int> choice = peoplePrompts(ctx).choose(
        name + QStringLiteral("の管理"), {{QStringLiteral("会社名を編集"), icons::Glyph::pencil},
                                          {QStringLiteral("状態変更・削除"), icons::Glyph::bin}});
    if (!choice) return;
    if (*choice == 0) {
        // The rename makes its own record of the company; `shown` from above serves only the
        // retire and delete paths.
        renameExternalSupportCompany(ctx, companyId);
        return;
    }
    // Decides between the two outcomes: a company in use can only be retired, so past totals keep
    // their company, while an unused one may be deleted for good. It is tested after the menu
    // closes and so sees the current data.
    if (supportCompanyIsUsed(ctx.store(), companyId)) {
        if (!personPrompts(ctx).confirmRetire(
                QStringLiteral("この会社には所属者または過去の実績があります。\n"
                               "過去の所属情報と集計を保持するため、完全削除できません。"),
                QStringLiteral("利用終了にする")))
            return;
        guarded(ctx, [&] { retireSupportCompany(ctx.store(), companyId, shown); });
        return;
    }
    if (!ctx.prompts().confirmPermanentDelete(name + QStringLiteral("を削除しますか？\nこの操作は元に戻せません。")))
        return;
    // If the check throws, guarded() reports it and the backup never starts. The deletion receives
    // `shown` again, because the data can change between this check and the actual removal.
    guarded(ctx, [&] {
        shown.ensureUnchanged(ctx.store().data);  // before the backup's progress
        withProgress(progressPrompts(ctx), QStringLiteral("削除前の安全バックアップ"), true,
                     [&](const ProgressSession& session) {
                         deleteSupportCompany(ctx.store(), companyId, session.photoSteps(), shown);
                     });
    });
}

}  // namespace saku
