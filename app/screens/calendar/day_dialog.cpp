/*
 * Shows everything about one day in a modal dialog: holidays, who has submitted, sites, labour and
 * the list of reports. showCalendarDayDetail builds the dialog around a CalendarDayPanel and
 * blocks until it closes. The panel keeps no copy of the data: refresh reads the store and
 * rebuilds the whole content, once at construction and again on each Store::changed. Actions
 * therefore only change the store or open another dialog, and the display follows through that
 * signal.
 */
#include "screens/calendar/day_dialog.h"

#include "core/calendar_logic.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/labor.h"
#include "core/lookup.h"
#include "screens/calendar/calendar_screen.h"
#include "screens/calendar/calendar_style.h"
#include "screens/frame/shell.h"
#include "screens/widgets/clickable_frame.h"
#include "screens/widgets/guarded_action.h"
#include "screens/widgets/icons.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/theme.h"
#include "storage/store.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <vector>

namespace saku {

using namespace calendar;

namespace {}  // namespace

// The letters start at Monday because QDate::dayOfWeek() runs from 1 for Monday to 7 for Sunday,
// so Sunday reads letters[6]. An invalid date has day of week 0 and would index before the array,
// so it returns an empty title first.
QString calendarDayTitle(const DateTime& day) {
    static const QString letters[7] = {QStringLiteral("月"), QStringLiteral("火"), QStringLiteral("水"),
                                       QStringLiteral("木"), QStringLiteral("金"), QStringLiteral("土"),
                                       QStringLiteral("日")};
    const QDate d = localDate(day);
    if (!d.isValid()) return {};
    return QStringLiteral("%1年%2月%3日（%4）")
        .arg(d.year())
        .arg(d.month())
        .arg(d.day())
        .arg(letters[d.dayOfWeek() - 1]);
}

// The day is reduced to its local day once, so the lookups in refresh and toggleHoliday work on
// the same value. CalendarDialogs is abstract and kept by reference, so the object passed in must
// outlive the panel.
CalendarDayPanel::CalendarDayPanel(ShellContext& ctx, const DateTime& day, CalendarDialogs& dialogs, QWidget* parent)
    : QWidget(parent), ctx_(ctx), day_(day.localDay()), dialogs_(dialogs) {
    setObjectName(QStringLiteral("calendarDayPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("calendarDayContent"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The holder follows the width of the viewport, which lets the long name lines wrap; there is
    // no horizontal scroll bar to reach cut text.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // 680 × 520 when the screen has room (the dialog opens at that size);
    // on a smaller screen the dialog shrinks and the list scrolls.
    scroll->setMinimumSize(240, 120);
    // Created without a parent because setWidget below hands it to the scroll area.
    auto* holder = new QWidget;
    contentLayout_ = new QVBoxLayout(holder);
    contentLayout_->setContentsMargins(0, 0, 12, 0);
    contentLayout_->setSpacing(0);
    scroll->setWidget(holder);
    layout->addWidget(scroll);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    // Starts without text; refresh sets the caption and the enabled state from the day's holidays.
    holidayButton_ = textButton(QString(), this);
    holidayButton_->setObjectName(QStringLiteral("companyHolidayButton"));
    connect(holidayButton_, &QPushButton::clicked, this, &CalendarDayPanel::toggleHoliday);
    actions->addWidget(holidayButton_);
    QPushButton* close = textButton(QStringLiteral("閉じる"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    // The panel finds its dialog through window(), so in a window that is not a QDialog this
    // button does nothing.
    connect(close, &QPushButton::clicked, this, [this] {
        if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->accept();
    });
    actions->addWidget(close);
    layout->addLayout(actions);

    // Must come after contentLayout_ and holidayButton_ are created, since refresh writes to both.
    refresh();
    // Every saved change (this dialog's own, or one made from a report opened
    // here) shows at once.
    connect(&ctx_.store(), &Store::changed, this, &CalendarDayPanel::refresh);
}

void CalendarDayPanel::refresh() {
    const theme::Colors& colors = theme::colors();
    const Data& dataSet = ctx_.store().data;
    const DateTime now = clock::now();

    // No employee filter is passed here, while the grid cells pass theirs, so the dialog can list
    // more reports than the cell counted.
    const std::vector<const Report*> reports = reportsOnDay(dataSet, day_);
    // A set, so two reports by one employee count as one submission. A report without an employee
    // id marks nobody as submitted but still appears in the list below.
    QSet<QString> reportedIds;
    for (const Report* r : reports)
        if (r->employeeId) reportedIds.insert(*r->employeeId);
    const bool due = isSubmissionRequired(dataSet.companyHolidays, day_, dataSet.introducedAt, now);
    QStringList submitted;
    QStringList missing;
    // Employees who are not active are in neither list, even if they reported. When no submission
    // is due, the missing list stays empty.
    for (const Employee& e : dataSet.employees) {
        if (e.status != EmployeeStatus::active) continue;
        if (reportedIds.contains(e.id))
            submitted.append(e.name);
        else if (due)
            missing.append(e.name);
    }
    std::vector<LaborEntry> entries;
    QStringList sites;
    for (const Report* r : reports) {
        for (const Work& w : r->works) {
            // The entries point into the store's data, so the loop variables must stay references;
            // a copy of the work would leave a dangling pointer.
            entries.push_back({r, &w});
            const QString name = siteName(dataSet, w);
            // Distinct names in order of first appearance; the count in the chip relies on this.
            if (!sites.contains(name)) sites.append(name);
        }
    }
    const LaborSummary labor = summarizeLabor(dataSet, entries);
    const std::optional<QString> national = JapaneseHolidayCalendar::name(day_);
    const CompanyHoliday* company = companyHolidayOn(dataSet.companyHolidays, day_);

    // The old content is hidden at once but deleted from the event loop, so a row that is still
    // handling an event is not destroyed under its own handler.
    if (content_) {
        contentLayout_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    // The parent is the holder inside the scroll area, the widget that contentLayout_ lays out.
    content_ = new QWidget(contentLayout_->parentWidget());
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    if (national) {
        QLabel* line =
            calendarLabel(QStringLiteral("日本の祝日：") + *national, 15, content_, QStringLiteral("nationalHoliday"));
        line->setStyleSheet(theme::textColorStyle(kRed));
        column->addWidget(line);
    }
    if (company) {
        QLabel* line =
            // A holiday left with the default name says so once.
            calendarLabel(company->name == QStringLiteral("会社休日") ? company->name
                                                                      : QStringLiteral("会社休日：") + company->name,
                          15, content_, QStringLiteral("companyHoliday"));
        line->setStyleSheet(theme::textColorStyle(kRed));
        column->addWidget(line);
    }

    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    // The counts come from the same lists that are spelled out below, so two names under "提出済み社員："
    // always go with "提出済み 2人".
    const QString chipTexts[] = {
        QStringLiteral("提出済み %1人").arg(submitted.size()),
        QStringLiteral("未提出 %1人").arg(missing.size()),
        QStringLiteral("稼働現場 %1件").arg(sites.size()),
        QStringLiteral("総人工 ") + formatManDays(labor.totalLabor(), 2),
    };
    for (const QString& text : chipTexts) {
        QLabel* chip = calendarLabel(text, 13, content_, QStringLiteral("chip"));
        chip->setStyleSheet(theme::chipLabelStyle(colors.background));
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);

    column->addWidget(divider(content_));
    // Captures by reference, which is fine only because it is called within this refresh and never
    // stored.
    auto listLine = [&](const QString& caption, const QStringList& names, const QString& objectName) {
        QLabel* line =
            calendarLabel(caption + (names.isEmpty() ? QStringLiteral("なし") : names.join(QStringLiteral("、"))), 14,
                          content_, objectName);
        line->setWordWrap(true);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(line);
    };
    listLine(QStringLiteral("提出済み社員："), submitted, QStringLiteral("submittedEmployees"));
    listLine(QStringLiteral("未提出社員："), missing, QStringLiteral("missingEmployees"));
    listLine(QStringLiteral("稼働現場："), sites, QStringLiteral("daySites"));

    column->addWidget(divider(content_));
    QLabel* heading = textLabel(QStringLiteral("日報一覧"), 18, content_, QColor(), true);
    column->addWidget(heading);

    if (reports.empty()) {
        column->addWidget(calendarLabel(QStringLiteral("日報はありません"), 14, content_, QStringLiteral("noReports")));
    }
    for (const Report* r : reports) {
        // The handler keeps the id, not the pointer, because the report may have moved or gone by
        // the time of the click.
        const QString id = r->id;
        auto* row = new ClickableFrame(content_);
        connect(row, &ClickableFrame::activated, this, [this, id] {
            // The detail opens from the event loop, so this row may be
            // rebuilt while it is open.
            runLater(this, [this, id] {
                // Looked up again at the moment of opening; if the report no longer exists,
                // nothing opens.
                if (const Report* report = findReport(ctx_.store().data, id)) dialogs_.showReport(ctx_, *report);
            });
        });
        row->setObjectName(QStringLiteral("reportRow"));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(8, 8, 8, 8);
        rowLayout->setSpacing(14);
        auto* icon = new QLabel(row);
        icon->setPixmap(icons::pixmap(icons::Glyph::document, colors.onSurfaceVariant, 24, devicePixelRatioF()));
        rowLayout->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // Unlike the site summary above, this keeps duplicates: two works at one site name it
        // twice.
        QStringList workSites;
        for (const Work& w : r->works) workSites.append(siteName(dataSet, w));
        // The title is the name written in the report, not the one in the employee list.
        texts->addWidget(calendarLabel(r->worker.isEmpty() ? QStringLiteral("氏名未設定") : r->worker, 15, row,
                                       QStringLiteral("reportTitle")));
        QLabel* subtitle =
            calendarLabel(workSites.join(QStringLiteral("、")), 13, row, QStringLiteral("reportSubtitle"));
        subtitle->setStyleSheet(theme::textColorStyle(colors.onSurfaceVariant));
        texts->addWidget(subtitle);
        rowLayout->addLayout(texts, 1);
        auto* arrow = new QLabel(row);
        arrow->setPixmap(icons::icon(icons::Glyph::chevronRight, colors.onSurfaceVariant, 20).pixmap(20, 20));
        rowLayout->addWidget(arrow);
        column->addWidget(row);
    }
    // Takes up the spare height, so a short list stays at the top.
    column->addStretch(1);
    contentLayout_->addWidget(content_);
    // A child created under a parent that is already visible starts hidden, which is the case on
    // every refresh while the dialog is open.
    content_->show();

    holidayButton_->setText(company ? QStringLiteral("会社休日を解除") : QStringLiteral("会社休日にする"));
    // On a national holiday the button is disabled even if a company holiday is also set, matching
    // the check in toggleHoliday.
    holidayButton_->setEnabled(!national);
}

// Redraws nothing itself; the caption and the holiday line change when Store::changed runs
// refresh.
void CalendarDayPanel::toggleHoliday() {
    // A national holiday is a day off already; it never becomes a company holiday.
    if (JapaneseHolidayCalendar::name(day_)) return;
    // On failure the change and its log entry stay in memory; the data file is as it was.
    runGuarded(
        ctx_, [this] { toggleCompanyHoliday(ctx_.store(), day_); }, QStringLiteral("会社休日を保存できませんでした: "));
}

// Blocks until the dialog is closed. A call made meanwhile, possible because exec() runs its own
// event loop, returns at once without a dialog.
void showCalendarDayDetail(ShellContext& ctx, const DateTime& day, CalendarDialogs& dialogs) {
    // Clicks queued before the first dialog appeared open nothing more.
    static bool open = false;
    if (open) return;
    open = true;
    // Clears the flag on every way out, an exception included; if it stayed set, no day could be
    // opened again.
    struct Reset {
        ~Reset() { open = false; }
    } reset;

    const QString title = calendarDayTitle(day);
    // The QPointer becomes null if the parent window destroys the dialog during exec(), which
    // makes the delete at the end harmless.
    QPointer<QDialog> dialog = new QDialog(ctx.window());
    dialog->setObjectName(QStringLiteral("calendarDayDialog"));
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(16);
    QLabel* heading = textLabel(title, 20, dialog, QColor(), true);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    layout->addWidget(heading);
    auto* panel = new CalendarDayPanel(ctx, day, dialogs, dialog);
    layout->addWidget(panel, 1);
    const QMargins margins = layout->contentsMargins();
    // Adds up what surrounds the list so that the list itself gets its 680 × 520: the width is 680
    // + 24 + 24 = 728, the height 630 plus the heading. Margins and spacings are read from the
    // layouts, so changing them above keeps the sum right.
    dialog->resize(680 + margins.left() + margins.right(), 520 + heading->sizeHint().height() + layout->spacing() +
                                                               margins.top() + margins.bottom() +
                                                               panel->layout()->spacing() + 40);
    dialog->exec();
    delete dialog.data();  // already gone when the window closed meanwhile
}

}  // namespace saku
