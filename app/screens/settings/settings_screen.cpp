/*
 * Shows the company settings as a card of clickable rows and runs the dialog behind each row. A
 * click leaves the row's handler first, then the matching edit function asks through the prompts,
 * turns the answer into the stored form and saves it under the guarded action. The rows are plain
 * texts computed when the page is built, so a changed setting becomes visible with the next build
 * of the page. Cancelling a prompt ends the edit function before anything is applied.
 */
#include "screens/settings/settings_screen.h"

#include "core/company_settings.h"
#include "core/overview.h"
#include "core/texts.h"
#include "screens/frame/shell.h"
#include "screens/settings/home_choice_dialog.h"
#include "screens/widgets/guarded_action.h"
#include "screens/widgets/icons.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/prompts.h"
#include "screens/widgets/theme.h"
#include "storage/store.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace saku {

namespace {

// A clickable row of the settings card: title, subtitle and a pictogram.
QPushButton* settingRow(const char* objectName, const QString& title, const QString& subtitle, QWidget* parent) {
    QPushButton* row = textRowButton(objectName, title, subtitle, parent, 16);
    row->setMinimumHeight(60);
    // The cast relies on textRowButton giving its row a horizontal layout; if that changes, this
    // line has to change with it. Added last, the pencil stands at the right end.
    static_cast<QHBoxLayout*>(row->layout())
        ->addWidget(glyphLabel(icons::Glyph::pencil, theme::colors().onSurfaceVariant, row), 0, Qt::AlignVCenter);
    return row;
}

QWidget* fixedRow(const QString& title, const QString& subtitle, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("productRow"));
    QVBoxLayout* texts = rowTexts(title, subtitle, row);
    row->setLayout(texts);
    texts->setContentsMargins(12, 8, 12, 8);
    return row;
}

}  // namespace

QWidget* buildSettings(ShellContext& ctx) {
    const Data& data = ctx.store().data;
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("settings"));
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    ShellContext* context = &ctx;
    // Each dialog's answer rebuilds this screen: leave the row's handler first.
    auto addRow = [&](const char* objectName, const QString& title, const QString& subtitle,
                      void (*edit)(ShellContext&)) {
        // The row is the context of its own connection. The deferred call holds only the context
        // pointer and the edit function, nothing of the row, because the row may be gone by the
        // time the dialog has been answered.
        QPushButton* row = settingRow(objectName, title, subtitle, rows);
        QObject::connect(row, &QPushButton::clicked, row,
                         [context, edit] { context->afterThisEvent([context, edit] { edit(*context); }); });
        rowsLayout->addWidget(row);
    };
    addRow("laborBasisRow", QStringLiteral("1人工基準時間"), QStringLiteral("%1分").arg(data.laborMinutesPerDay),
           editLaborBasis);
    addRow("legalHolidayRow", QStringLiteral("法定休日"), legalHolidayText(data), editLegalHoliday);
    addRow("weekStartRow", QStringLiteral("週の起算日"), weekStartText(data), editWeekStart);
    addRow("agreementYearRow", QStringLiteral("36協定の起算月"), agreementYearStartText(data), editAgreementYearStart);
    addRow("officeNameRow", QStringLiteral("事業所名"), officeNameText(data), editOfficeName);
    addRow("dataHomeRow", QStringLiteral("データの保存先"), homeRowText(ctx.store()), editDataHome);
    rowsLayout->addWidget(fixedRow(kAppTitle, QStringLiteral("Mac / Windows対応・完全無料"), rows));
    QFrame* frame = surface(root);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(7, 7, 7, 7);
    frameLayout->addWidget(rows);
    rows->setParent(frame);
    column->addWidget(frame);
    column->addStretch(1);
    // A low window scrolls the card.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // The selector names the object name set above, so the transparent background applies to this
    // widget and is not inherited by the rows and the card.
    root->setStyleSheet(theme::transparentBackgroundStyle(QStringLiteral("QWidget#settings")));
    scroll->setWidget(root);
    return scroll;
}

void editLaborBasis(ShellContext& ctx) {
    const int64_t old = ctx.store().data.laborMinutesPerDay;
    QString text = QString::number(old);
    const std::optional<bool> answer = ctx.prompts().input(QStringLiteral("1人工基準時間"), QStringLiteral("分"), text);
    // True for both no answer and a negative one: an empty optional compares unequal to true.
    if (answer != true) return;
    // Every figure is computed from this setting, past months included: a
    // change is made only once the user has read that.
    const std::optional<int64_t> value = laborBasisOf(text);
    // The question is put only for a readable value that differs. Going from 480 to 450 asks
    // first; confirming 480 again does not. A text that gives no value skips the question as well
    // and goes on to applyLaborBasis, so that its refusal is reported by the guarded action.
    if (value && *value != old &&
        !ctx.prompts().confirm(QStringLiteral("1人工基準時間の変更"),
                               QStringLiteral("1人工基準時間を%1分から%2分に変更します。\n"
                                              "過去の日報を含むすべての人工と人工代が、新しい基準で計算し直されます。")
                                   .arg(old)
                                   .arg(*value),
                               QStringLiteral("変更する")))
        return;
    // The text itself is passed, not the number parsed above, so applyLaborBasis decides on the
    // input as typed. Capturing locals by reference is enough because runGuarded hands back its
    // result before this function ends.
    runGuarded(
        ctx, [&ctx, &text] { applyLaborBasis(ctx.store(), text); }, QStringLiteral("設定を保存できませんでした: "));
}

namespace {

// A weekday setting: the drop-down of the seven days, saved when one is chosen.
void editWeekday(ShellContext& ctx, const QString& title, int current, bool (*apply)(DataSet&, int)) {
    // The drop-down works with positions, the settings with weekday numbers. choiceOfWeekday and
    // weekdayOfChoice translate between the two and have to agree with the order of
    // weekdayChoices, or the wrong day would be preselected or saved.
    const std::optional<int> choice =
        ctx.prompts().choose(title, QStringLiteral("曜日"), weekdayChoices(), choiceOfWeekday(current));
    if (!choice) return;
    const int weekday = weekdayOfChoice(*choice);
    runGuarded(
        ctx, [&ctx, apply, weekday] { apply(ctx.store(), weekday); }, QStringLiteral("設定を保存できませんでした: "));
}

}  // namespace

void editLegalHoliday(ShellContext& ctx) {
    editWeekday(ctx, QStringLiteral("法定休日"), overtimeRules(ctx.store().data).legalHoliday, applyLegalHoliday);
}

void editWeekStart(ShellContext& ctx) {
    editWeekday(ctx, QStringLiteral("週の起算日"), overtimeRules(ctx.store().data).weekStart, applyWeekStart);
}

void editAgreementYearStart(ShellContext& ctx) {
    QStringList months;
    for (int m = 1; m <= 12; ++m) months.append(monthName(m));
    // Months count from 1 and list positions from 0. A stored April, 4, preselects position 3, and
    // choosing position 3 gives 3 + 1 = 4 again. The list has to stay complete and in calendar
    // order for this to hold.
    const std::optional<int> choice =
        ctx.prompts().choose(QStringLiteral("36協定の起算月"), QStringLiteral("月"), months,
                             overtimeRules(ctx.store().data).agreementYearStartMonth - 1);
    if (!choice) return;
    const int month = *choice + 1;
    runGuarded(
        ctx, [&ctx, month] { applyAgreementYearStart(ctx.store(), month); },
        QStringLiteral("設定を保存できませんでした: "));
}

void editOfficeName(ShellContext& ctx) {
    // A name that was never set starts as an empty field. The prompt writes the edited text back
    // into this variable, which is why it is not const.
    QString text = ctx.store().data.officeName.value_or(QString());
    const std::optional<bool> answer =
        ctx.prompts().input(QStringLiteral("事業所名"), QStringLiteral("事業所名"), text);
    if (answer != true) return;
    runGuarded(
        ctx, [&ctx, &text] { applyOfficeName(ctx.store(), text); }, QStringLiteral("設定を保存できませんでした: "));
}

void installSettingsScreen(Shell& shell) {
    shell.setPage(Page::settings, [](ShellContext& ctx) { return buildSettings(ctx); });
}

}  // namespace saku
