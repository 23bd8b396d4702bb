/*
 * Asks whether past records without a rate should take a person's new or current rate, then runs
 * the edit or the fill that follows from the answer. Both flow functions keep one order: compare
 * the shown records with the store, ask, then hand the plan and the same shown records to the core
 * functions that change and save. The question goes through an interface found in the window's
 * registry, so the flows themselves touch no widgets. The dialog's texts are built apart from its
 * layout and joined to it by position.
 */
#include "screens/people/rate_backfill_dialog.h"

#include "core/format.h"
#include "core/labor.h"
#include "core/person_maintenance.h"
#include "core/texts.h"
#include "screens/frame/shell.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/theme.h"
#include "storage/store.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace saku {

namespace {

// Each end of the period is tested by itself, so one side can read 不明 while the other shows a day.
QString dayOrUnknown(const std::optional<DateTime>& date) { return date ? formatDate(*date) : QStringLiteral("不明"); }

}  // namespace

// chooseRateBackfill() picks these lines by index, 0 to 6, so adding, removing or reordering one
// here needs the same change there.
QStringList rateBackfillLines(const RateBackfillPlan& plan, int64_t rate) {
    return {
        plan.personName() + QStringLiteral("さんには単価未設定の過去実績があります。"),
        QStringLiteral("対象件数") + kWideSpace + QString::number(plan.count()) + QStringLiteral("件"),
        QStringLiteral("対象期間") + kWideSpace + dayOrUnknown(plan.firstDate()) + QStringLiteral("〜") +
            dayOrUnknown(plan.lastDate()),
        QStringLiteral("対象人工") + kWideSpace + formatManDayText(plan.totalLabor()),
        QStringLiteral("適用単価") + kWideSpace + QStringLiteral("1人工 ") + formatYen(rate),
        QStringLiteral("適用後人工代") + kWideSpace + formatYen(plan.projectedCost(rate)),
        QStringLiteral("既に単価が保存されている過去実績は変更しません。"),
    };
}

RateBackfillPrompts::~RateBackfillPrompts() = default;

WidgetRateBackfillPrompts::WidgetRateBackfillPrompts(QWidget* window) : window_(window) {}

RateBackfillDecision WidgetRateBackfillPrompts::chooseRateBackfill(const RateBackfillPlan& plan, int64_t rate) {
    const theme::Colors& c = theme::colors();
    const QStringList lines = rateBackfillLines(plan, rate);
    DialogFrame frame(window_, QStringLiteral("過去の単価未設定実績"), QStringLiteral("rateBackfillDialog"));

    auto* column = new QWidget(&frame.dialog);
    column->setFixedWidth(480);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto addLine = [&](const QString& text, int size = 14) {
        auto* label = new QLabel(text, column);
        // Plain text keeps a person's name that contains markup characters from being rendered as
        // rich text.
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(QStringLiteral("rateBackfillLine"));
        label->setFont(theme::font(size));
        label->setWordWrap(true);
        layout->addWidget(label);
    };
    addLine(lines[0]);
    layout->addSpacing(12);
    addLine(lines[1]);
    addLine(lines[2]);
    addLine(lines[3]);
    auto* divider = new QFrame(column);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(theme::textColorStyle(c.outlineVariant));
    layout->addWidget(divider);
    addLine(lines[4]);
    addLine(lines[5], 16);
    layout->addSpacing(12);
    addLine(lines[6]);
    frame.content->addWidget(column);

    // Escape or the window's close button reject the dialog: that is cancel.
    RateBackfillDecision decision = RateBackfillDecision::cancel;
    QPushButton* cancel = textButton(QStringLiteral("キャンセル"), &frame.dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* future = textButton(QStringLiteral("今後だけ適用する"), &frame.dialog);
    future->setObjectName(QStringLiteral("futureOnlyButton"));
    QPushButton* apply = filledButton(QStringLiteral("未設定分に適用する"), std::nullopt, &frame.dialog);
    apply->setObjectName(QStringLiteral("applyButton"));
    // A push button in a QDialog is auto-default unless told otherwise, so without this Enter
    // could land on the button that fills past records.
    apply->setAutoDefault(false);
    frame.buttons->addWidget(cancel);
    frame.buttons->addWidget(future);
    frame.buttons->addWidget(apply);
    // The result code of exec() is not read: all three buttons close through accept(), cancel
    // included, and differ only in the decision stored here first.
    auto answer = [&](RateBackfillDecision d) {
        decision = d;
        frame.dialog.accept();
    };
    QObject::connect(cancel, &QPushButton::clicked, &frame.dialog, [&] { answer(RateBackfillDecision::cancel); });
    QObject::connect(future, &QPushButton::clicked, &frame.dialog, [&] { answer(RateBackfillDecision::futureOnly); });
    QObject::connect(apply, &QPushButton::clicked, &frame.dialog, [&] { answer(RateBackfillDecision::apply); });
    // Cancel has the focus, so a stray Enter changes nothing.
    cancel->setFocus();
    frame.dialog.exec();
    return decision;
}

RateBackfillPrompts& rateBackfillPrompts(ShellContext& ctx) {
    QWidget* window = ctx.window();
    return ctx.registry().findOrInstall<RateBackfillPrompts>(
        [window] { return std::make_unique<WidgetRateBackfillPrompts>(window); });
}

RateBackfillDecision askRateBackfill(RateBackfillPrompts& prompts, const RateBackfillPlan& plan,
                                     std::optional<int64_t> newRate) {
    // Only a missing rate skips the question, not a rate of 0: newRate 0 with a filled plan still
    // asks, while newRate 18000 with an empty plan gives futureOnly without a dialog.
    if (!newRate || plan.isEmpty()) return RateBackfillDecision::futureOnly;
    return prompts.chooseRateBackfill(plan, *newRate);
}

RateBackfillDecision editWithRateBackfill(Store& store, RateBackfillPrompts& prompts, RateBackfillPlan& plan,
                                          std::optional<int64_t> newRate, const std::function<QString()>& applyEdit,
                                          const ShownRecords& shown) {
    // Checked before asking, so that nobody answers a question about outdated records. The data
    // can change again while the dialog is open, which is why `shown` also goes to the commit.
    shown.ensureUnchanged(store.data);
    const RateBackfillDecision decision = askRateBackfill(prompts, plan, newRate);
    // Reached for every decision, cancel included, so leaving the data alone on cancel is up to
    // commitRateEdit().
    commitRateEdit(store, plan, newRate, decision, applyEdit, shown);
    return decision;
}

RateBackfillDecision backfillCurrentRate(Store& store, RateBackfillPrompts& prompts, RateBackfillPlan& plan,
                                         int64_t rate, const QString& workerName, const ShownRecords& shown) {
    shown.ensureUnchanged(store.data);
    // Asks directly, without the shortcut of askRateBackfill(), so an empty plan would open the
    // dialog too.
    const RateBackfillDecision decision = prompts.chooseRateBackfill(plan, rate);
    // futureOnly writes nothing here, just like cancel: the rate is already the person's current
    // one, so no edit is left to make.
    if (decision == RateBackfillDecision::apply) backfillRate(store, plan, rate, workerName, shown);
    return decision;
}

}  // namespace saku
