/*
 * Runs the rename, edit, merge and delete flows behind one site's management menu, together with
 * the dialogs they need. A flow looks the site up by id, notes in a ShownRecords what the question
 * shows, asks through the general prompts or SitePrompts, and makes the change inside runGuarded.
 * The note has to be taken before the question it belongs to, because the change is checked
 * against it. Merging and deleting also run inside a progress dialog for their backup. The
 * resulting SiteChange travels back through the menu entry to the callback given to
 * siteManageButton.
 */
#include "screens/sites/site_maintenance_dialogs.h"

#include "core/data_set.h"
#include "core/lookup.h"
#include "core/shown_records.h"
#include "core/site_maintenance.h"
#include "core/sites.h"
#include "core/texts.h"
#include "screens/frame/shell.h"
#include "screens/widgets/guarded_action.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/progress_dialog.h"
#include "screens/widgets/prompts.h"
#include "screens/widgets/theme.h"
#include "storage/store.h"

#include <QAction>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace saku {

namespace {

QString quoted(const QString& name) { return QStringLiteral("「") + name + QStringLiteral("」"); }

// A caption above a field of a dialog.
void addCaption(const QString& text, QWidget* buddy, QDialog& dialog, QVBoxLayout* into) {
    auto* caption = new QLabel(text, &dialog);
    caption->setTextFormat(Qt::PlainText);
    caption->setFont(theme::font(13));
    // The buddy links the caption to its field for mnemonics and for accessibility tools.
    caption->setBuddy(buddy);
    into->addWidget(caption);
}

// A choice in the merge picker: a full-width text button that Enter (or a
// click) chooses; the border is always there so the focus ring moves no text.
QPushButton* pickerOption(const QString& text, QWidget* parent) {
    auto* option = new QPushButton(asButtonText(text), parent);
    option->setObjectName(QStringLiteral("mergeTarget"));
    option->setCursor(Qt::PointingHandCursor);
    // A QDialog lets Enter press the focused button only if it is auto-default, so Enter takes the
    // option the arrow keys have reached.
    option->setAutoDefault(true);
    option->setMinimumHeight(40);
    option->setStyleSheet(theme::optionButtonStyle());
    return option;
}

}  // namespace

// ---- prompts ----

SitePrompts::~SitePrompts() = default;

SitePrompts& sitePrompts(ShellContext& ctx) {
    QWidget* window = ctx.window();
    return ctx.registry().findOrInstall<SitePrompts>([window] { return std::make_unique<WidgetSitePrompts>(window); });
}

// The window is held in a QPointer, which turns null when the window is destroyed, so this object
// never keeps a dangling pointer.
WidgetSitePrompts::WidgetSitePrompts(QWidget* window) : window_(window) {}

std::optional<SitePrompts::Details> WidgetSitePrompts::editDetails(const QString& siteName, const Details& current) {
    DialogFrame frame(window_, QStringLiteral("住所・別名を編集"), QStringLiteral("siteDetailsDialog"));
    QLabel* which = textLabel(siteName, 14, &frame.dialog, theme::colors().onSurfaceVariant);
    which->setObjectName(QStringLiteral("siteName"));
    frame.content->addWidget(which);
    frame.content->addSpacing(6);

    auto* address = new QLineEdit(current.address, &frame.dialog);
    address->setObjectName(QStringLiteral("addressField"));
    address->setMinimumHeight(36);
    address->setMinimumWidth(420);
    addCaption(QStringLiteral("住所"), address, frame.dialog, frame.content);
    frame.content->addWidget(address);
    frame.content->addSpacing(6);

    auto* aliases = new QPlainTextEdit(&frame.dialog);
    aliases->setObjectName(QStringLiteral("aliasesField"));
    aliases->setPlainText(current.aliases.join(QLatin1Char('\n')));
    // Tab moves on to the next field instead of putting a tab character into an alias.
    aliases->setTabChangesFocus(true);
    aliases->setMinimumHeight(120);
    addCaption(QStringLiteral("別名（1行に1つ）"), aliases, frame.dialog, frame.content);
    frame.content->addWidget(aliases);
    QLabel* note =
        wrappingLabel(QStringLiteral("日報の現場名が名前か別名のどれかと一致すると、この現場に自動で紐付きます。"), 12,
                      &frame.dialog, theme::colors().onSurfaceVariant);
    frame.content->addWidget(note);

    QPushButton* cancel = textButton(QStringLiteral("キャンセル"), &frame.dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* save = filledButton(QStringLiteral("保存"), std::nullopt, &frame.dialog);
    save->setObjectName(QStringLiteral("saveButton"));
    frame.buttons->addWidget(cancel);
    frame.buttons->addWidget(save);
    QObject::connect(cancel, &QPushButton::clicked, &frame.dialog, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, &frame.dialog, &QDialog::accept);
    address->setFocus();
    if (frame.dialog.exec() != QDialog::Accepted) return std::nullopt;
    // Nothing is trimmed or dropped here. The split keeps empty parts: an untouched empty field
    // returns one empty string, and "A", a blank line and "B" return three entries.
    return Details{address->text(), aliases->toPlainText().split(QLatin1Char('\n'))};
}

std::optional<int> WidgetSitePrompts::chooseMergeTarget(const QString& title, const QStringList& options) {
    DialogFrame frame(window_, title, QStringLiteral("siteMergePicker"));
    auto* scroll = new QScrollArea(&frame.dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    // The list is stretched to the width of the viewport, which makes the options full width and
    // leaves nothing to scroll sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);  // the arrows go straight to the options
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Stays empty unless an option is clicked, so cancelling and closing the dialog both return
    // nullopt without a look at the result of exec().
    std::optional<int> answer;
    QPushButton* first = nullptr;
    for (int i = 0; i < options.size(); ++i) {
        QPushButton* option = pickerOption(options[i], list);
        // Capturing answer and frame by reference works because clicks arrive only while exec()
        // below is running, when both still exist. The index is captured by value, since i changes
        // with each round.
        QObject::connect(option, &QPushButton::clicked, &frame.dialog, [&answer, &frame, i] {
            answer = i;
            frame.dialog.accept();
        });
        column->addWidget(option);
        if (!first) first = option;
    }
    // Takes up the spare height, so a short list stays at the top and its options are not spread
    // out.
    column->addStretch(1);
    // The list was created without a parent and belongs to the scroll area from here on. Its
    // layout must already be set, or the scroll area would not show it.
    scroll->setWidget(list);
    // Each option counts 40 pixels plus 4 for the whole list: 3 options ask for 124, 10 for 404,
    // and 11 would need 444 but are held at 420 and scroll.
    scroll->setMinimumSize(420, std::min(420, int(options.size()) * 40 + 4));
    frame.content->addWidget(scroll);
    QPushButton* cancel = textButton(QStringLiteral("キャンセル"), &frame.dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Keeps this button from becoming the dialog's default, which would let it take Enter from the
    // options.
    cancel->setAutoDefault(false);
    frame.buttons->addWidget(cancel);
    QObject::connect(cancel, &QPushButton::clicked, &frame.dialog, &QDialog::reject);
    if (first) first->setFocus();
    frame.dialog.exec();
    return answer;
}

// ---- flows ----

SiteChange renameSiteFlow(ShellContext& ctx, const QString& siteId) {
    const Site* site = findSite(ctx.store().data, siteId);
    if (!site) return SiteChange::none;
    // The prompt edits this copy in place, starting from the current name. After the prompt the
    // flow works by siteId and no longer touches the record.
    QString text = site->name;
    ShownRecords shown;
    shown.site(ctx.store().data, siteId);
    if (ctx.prompts().input(QStringLiteral("現場名を変更"), QStringLiteral("現場名（旧名は別名として残ります）"),
                            text) != true)
        return SiteChange::none;
    // The text is passed on as typed; an empty or unchanged name is not filtered out in this flow.
    const bool done = runGuarded(
        ctx, [&] { renameSite(ctx.store(), siteId, text, shown); }, QString());
    return done ? SiteChange::changed : SiteChange::none;
}

SiteChange editSiteDetailsFlow(ShellContext& ctx, const QString& siteId) {
    const Site* site = findSite(ctx.store().data, siteId);
    if (!site) return SiteChange::none;
    ShownRecords shown;
    shown.site(ctx.store().data, siteId);
    // The record only supplies the starting values. Once the dialog is open, the flow relies on
    // siteId and the note taken above.
    const std::optional<SitePrompts::Details> edited =
        sitePrompts(ctx).editDetails(site->name, {site->address, site->aliases});
    if (!edited) return SiteChange::none;
    const bool done = runGuarded(
        ctx, [&] { setSiteDetails(ctx.store(), siteId, edited->address, edited->aliases, shown); }, QString());
    return done ? SiteChange::changed : SiteChange::none;
}

SiteChange mergeSiteFlow(ShellContext& ctx, const QString& siteId) {
    // Ids, not records: the list may change while a dialog is open.
    QString sourceName;
    // Parallel to options: candidates[i] is the id behind options[i], so both must be appended
    // together. With sites A, B and C and B as the source, they hold A and C, and a picked index
    // of 1 means C.
    QStringList candidates;
    QStringList options;
    {
        // The inner block ends the life of these references before the picker opens.
        const Data& data = ctx.store().data;
        const Site* source = findSite(data, siteId);
        if (!source) return SiteChange::none;
        sourceName = source->name;
        for (const Site& s : data.sites) {
            if (s.id == siteId) continue;
            candidates.append(s.id);
            options.append(s.address.isEmpty() ? s.name : s.name + kWideSpace + s.address);
        }
    }
    if (candidates.isEmpty()) {
        ctx.snack(QStringLiteral("統合先にできる現場がありません"));
        return SiteChange::none;
    }
    const std::optional<int> picked =
        sitePrompts(ctx).chooseMergeTarget(quoted(sourceName) + QStringLiteral("の統合先を選択"), options);
    // The index comes from an exchangeable SitePrompts, so its range is checked before it is used
    // on the list.
    if (!picked || *picked < 0 || *picked >= int(candidates.size())) return SiteChange::none;
    const QString targetId = candidates[*picked];

    const Data& data = ctx.store().data;
    // Looked up afresh by id, because pointers from before the picker may no longer be valid.
    const Site* source = findSite(data, siteId);
    const Site* target = findSite(data, targetId);
    if (!source || !target) {
        // Both were in the picker: only another computer takes them away.
        ctx.snack(DataConflictError().message());
        return SiteChange::none;
    }
    // Both sites as the confirmation names them, with the works it counts.
    ShownRecords shown;
    // Noted after the picker has closed, so a change made while it was open is already part of
    // what the confirmation shows; only later changes count as a conflict.
    shown.site(data, siteId).site(data, targetId);
    const QString from = quoted(source->name);
    const QString to = quoted(target->name);
    // The call to arg() applies only to the short literal in front of it, not to the joined text.
    // A site name containing "%1" is therefore shown as it is and does not swallow the count.
    const QString message = from + QStringLiteral("を") + to + QStringLiteral("へ統合します。\n") + from +
                            QStringLiteral("の作業 %1件は").arg(siteWorkCount(data, siteId)) + to +
                            QStringLiteral("に移り、") + from + QStringLiteral("の名前と別名は") + to +
                            QStringLiteral("の別名になります。\n") + from +
                            QStringLiteral("は現場一覧から消えます。統合の前にバックアップを作成します。");
    if (!ctx.prompts().confirm(QStringLiteral("現場統合の確認"), message, QStringLiteral("統合する")))
        return SiteChange::none;

    const QString targetName = target->name;
    bool merged = false;
    runGuarded(
        ctx,
        [&] {
            // A refusal comes before the backup's progress.
            shown.ensureUnchanged(ctx.store().data);
            // The outcome is taken from withProgress rather than from runGuarded, so a merge that
            // was cancelled or broken off leaves merged false and no success message appears.
            merged = withProgress(progressPrompts(ctx), QStringLiteral("統合前の安全バックアップ"), true,
                                  [&](const ProgressSession& session) {
                                      // The note is passed along as well, since the check above
                                      // was made before the backup started.
                                      mergeSite(ctx.store(), siteId, targetId, session.photoSteps(), shown);
                                  });
        },
        QString());
    if (!merged) return SiteChange::none;
    ctx.snack(quoted(sourceName) + QStringLiteral("を") + quoted(targetName) + QStringLiteral("に統合しました"));
    return SiteChange::gone;
}

// Whether works refer to the site decides which question is asked: a used site is offered
// archiving, an unused one permanent deletion.
SiteChange deleteSiteFlow(ShellContext& ctx, const QString& siteId) {
    const Site* site = findSite(ctx.store().data, siteId);
    if (!site) return SiteChange::none;
    const QString name = site->name;
    ShownRecords shown;
    shown.site(ctx.store().data, siteId);
    if (siteIsUsed(ctx.store().data, siteId)) {
        if (!ctx.prompts().confirm(QStringLiteral("完全削除できません"),
                                   QStringLiteral("この現場には日報の作業が紐付いています。\n"
                                                  "過去の日報・人工集計を保持するため、完全削除できません。\n"
                                                  "同じ現場の別名なら「他の現場に統合」を使ってください。"),
                                   QStringLiteral("保管にする")))
            return SiteChange::none;
        // Archiving only sets the status and the site remains, so the result is changed and not
        // gone.
        const bool done = runGuarded(
            ctx, [&] { setSiteStatus(ctx.store(), siteId, SiteStatus::archived, shown); }, QString());
        return done ? SiteChange::changed : SiteChange::none;
    }
    if (!ctx.prompts().confirmPermanentDelete(name + QStringLiteral("を削除しますか？\nこの操作は元に戻せません。")))
        return SiteChange::none;
    bool deleted = false;
    runGuarded(
        ctx,
        [&] {
            shown.ensureUnchanged(ctx.store().data);
            withProgress(progressPrompts(ctx), QStringLiteral("削除前の安全バックアップ"), true,
                         [&](const ProgressSession& session) {
                             // The use check above dates from before the question, so the answer
                             // of deleteSiteIfUnused is what decides whether the site counts as
                             // deleted.
                             deleted = deleteSiteIfUnused(ctx.store(), siteId, session.photoSteps(), shown);
                         });
        },
        QString());
    if (!deleted) {
        // Used meanwhile, cancelled or failed: the site is still there.
        return SiteChange::none;
    }
    return SiteChange::gone;
}

// The parent owns the button and the button owns its menu. The context is captured by pointer and
// must outlive them.
QToolButton* siteManageButton(ShellContext& ctx, const QString& siteId, QWidget* parent,
                              std::function<void(SiteChange)> after) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("siteManageButton"));
    button->setText(QStringLiteral("管理"));
    button->setToolTip(QStringLiteral("現場の管理"));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMinimumHeight(36);
    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("siteManageMenu"));
    using Flow = SiteChange (*)(ShellContext&, const QString&);
    // The order here is the order in the menu. The texts are narrow literals read back with
    // fromUtf8, so they have to be compiled as UTF-8.
    const std::pair<const char*, Flow> entries[] = {
        {"現場名を変更", &renameSiteFlow},
        {"住所・別名を編集", &editSiteDetailsFlow},
        {"他の現場に統合", &mergeSiteFlow},
        {"削除", &deleteSiteFlow},
    };
    ShellContext* context = &ctx;
    for (const auto& [text, flow] : entries) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        // The flow runs once the menu has closed, from the event loop.
        QObject::connect(action, &QAction::triggered, button, [button, context, siteId, after, flow = flow] {
            // With the button as the timer's context, the flow is not started if the button is
            // destroyed before the event loop gets to it.
            QTimer::singleShot(0, button, [context, siteId, after, flow] {
                const SiteChange change = flow(*context, siteId);
                // Called for none too, so the callback has to tell the outcomes apart itself.
                if (after) after(change);
            });
        });
    }
    button->setMenu(menu);
    return button;
}

}  // namespace saku
