/*
 * Builds the backup page and runs its two flows, a backup on request and a restore from a chosen
 * archive. The flows ask and show progress through BackupPrompts, do their work inside runGuarded,
 * and announce success with a short message in the window. While the archive is written or
 * restored, a ProgressScope keeps the progress dialog open and an ArrivalHold keeps newly arriving
 * files waiting. The page's buttons hold plain pointers to the context and the prompts, so both
 * have to outlive the page. installBackupScreen registers the prompts, which the page's builder
 * looks up each time it runs.
 */
#include "screens/backup/backup_screen.h"
#include "screens/widgets/screen_fit.h"

#include "core/format.h"
#include "screens/frame/shell.h"
#include "screens/widgets/guarded_action.h"
#include "screens/widgets/icons.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/theme.h"
#include "storage/backup.h"
#include "storage/restore.h"
#include "storage/store.h"

#include <QDateTime>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace saku {

namespace {

const QString kChooseTitle = QStringLiteral("復元するバックアップを選択");
const QString kConfirmTitle = QStringLiteral("バックアップから復元しますか？");
const QString kConfirmText =
    QStringLiteral("現在の状態を安全バックアップしてから復元します。破損がある場合は変更しません。");
const QString kErrorTitle = QStringLiteral("復元できませんでした");

using Frame = DialogFrame;

// The progress dialog, open while this is in scope (however the work ends).
class ProgressScope {
public:
    ProgressScope(BackupPrompts& prompts, const QString& title) : prompts_(prompts) { prompts_.beginProgress(title); }
    ~ProgressScope() { prompts_.endProgress(); }
    // A copy would call endProgress a second time for one beginProgress, so copying is ruled out.
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

    BackupProgress report() const {
        // The callback captures the prompts themselves and not this object, so it depends only on
        // the lifetime of the prompts.
        BackupPrompts* prompts = &prompts_;
        return [prompts](const QString& stage, int done, int total) { prompts->updateProgress(stage, done, total); };
    }

private:
    BackupPrompts& prompts_;
};

QLabel* line(const QString& text, const QString& objectName, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // QLabel otherwise guesses the format, and a folder name containing something like <b> could
    // be taken for markup.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(objectName);
    label->setFont(theme::font(14));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// ---- texts ----

QList<BackupChoice> backupChoices(const QStringList& files) {
    QList<BackupChoice> choices;
    for (const BackupListEntry& entry : backupList(files)) {
        const QString& file = entry.path;
        const QFileInfo info(file);
        BackupChoice c;
        c.path = file;
        c.origin = backupOriginText(entry.origin);
        // This time comes from the list entry and goes into the restore question, while the title
        // below shows the file's modification time. The two can differ, for instance after a file
        // has been copied.
        c.time = DateTime::fromMillis(entry.millis);
        c.title = formatDateTime(DateTime::fromMillis(info.lastModified().toMSecsSinceEpoch()));
        // The part after the last slash: "/a/b.zip" has it at index 2, so mid(3) gives "b.zip".
        // Without a slash lastIndexOf gives -1, and the sum 0 keeps the whole string.
        c.subtitle =
            formatGrouped(info.size()) + QStringLiteral(" bytes　") + file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
        choices.append(c);
    }
    return choices;
}

QString restoreQuestion(bool sharedServer, const DateTime& archiveTime) {
    // Without a shared server no other computer is affected, so the archive's time is not
    // mentioned and the general sentence stands alone.
    if (!sharedServer) return kConfirmText;
    return QStringLiteral("すべてのパソコンのデータが%1のバックアップの内容に戻ります。")
               .arg(formatLocal(archiveTime, u"yyyy年M月d日 HH:mm")) +
           QLatin1Char('\n') + kConfirmText;
}

QString lastRunText(const std::optional<DateTime>& lastBackupAt) {
    if (!lastBackupAt) return QStringLiteral("最終実行: 未実施");
    // To the second, as every instant on the screens; fractions of a second
    // say nothing to the office.
    return QStringLiteral("最終実行: ") + formatDateTime(*lastBackupAt);
}

// ---- prompts ----

BackupPrompts::~BackupPrompts() = default;

WidgetBackupPrompts::WidgetBackupPrompts(QWidget* window)
    : window_(window), progress_(window, QStringLiteral("backupProgressDialog")) {}

WidgetBackupPrompts::~WidgetBackupPrompts() = default;

std::optional<QString> WidgetBackupPrompts::chooseBackup(const QList<BackupChoice>& choices) {
    const theme::Colors& c = theme::colors();
    Frame frame(window_, kChooseTitle, QStringLiteral("chooseBackupDialog"));
    std::optional<QString> chosen;
    // Without backups the dialog still opens, with its title and the cancel button but no list.
    if (!choices.isEmpty()) {
        auto* list = new QListWidget(&frame.dialog);
        list->setObjectName(QStringLiteral("backupList"));
        list->setFrameShape(QFrame::NoFrame);
        list->setMinimumWidth(460);
        // About 60 pixels an entry, capped at 420 and at the room screenRoom reports: three
        // entries ask for 188, while seven would ask for 428 and get at most 420.
        list->setMinimumHeight(
            std::min({420, 60 * int(choices.size()) + 8, screenRoom(&frame.dialog, {0, 170}).height()}));
        for (const BackupChoice& choice : choices) {
            auto* item = new QListWidgetItem(list);
            // The path travels with the item, so the handlers below need no index into the
            // choices.
            item->setData(Qt::UserRole, choice.path);
            item->setText(choice.title + QStringLiteral("　") + choice.origin + QLatin1Char('\n') + choice.subtitle);
            // Created without a parent: setItemWidget below hands the row over to the list.
            auto* row = new QWidget;
            auto* rowLayout = new QVBoxLayout(row);
            rowLayout->setContentsMargins(12, 8, 12, 8);
            rowLayout->setSpacing(2);
            auto* titleRow = new QHBoxLayout;
            titleRow->setSpacing(10);
            auto* title = new QLabel(choice.title, row);
            title->setTextFormat(Qt::PlainText);
            title->setFont(theme::font(15));
            auto* origin = new QLabel(choice.origin, row);
            origin->setObjectName(QStringLiteral("backupOrigin"));
            origin->setTextFormat(Qt::PlainText);
            origin->setFont(theme::font(12, true));
            origin->setStyleSheet(theme::textColorStyle(c.primary));
            titleRow->addWidget(title);
            titleRow->addWidget(origin);
            titleRow->addStretch(1);
            auto* subtitle = new QLabel(choice.subtitle, row);
            subtitle->setTextFormat(Qt::PlainText);
            subtitle->setFont(theme::font(12));
            subtitle->setStyleSheet(theme::textColorStyle(c.onSurfaceVariant));
            rowLayout->addLayout(titleRow);
            rowLayout->addWidget(subtitle);
            // The item does not take its height from the row widget, so the hint is copied over.
            // It is read after the labels are in the layout; earlier it would not include them.
            item->setSizeHint(row->sizeHint());
            // The row widget draws the texts; the item's own text stays for accessibility.
            item->setForeground(Qt::transparent);
            list->setItemWidget(item, row);
        }
        // The handlers capture locals by reference, which works because exec() below does not
        // return before the dialog has ended.
        QObject::connect(list, &QListWidget::itemClicked, &frame.dialog, [&](QListWidgetItem* item) {
            chosen = item->data(Qt::UserRole).toString();
            frame.dialog.accept();
        });
        // Activation adds the keyboard's way to choose, with Enter. Where the platform activates
        // on a click as well, both handlers run and store the same path.
        QObject::connect(list, &QListWidget::itemActivated, &frame.dialog, [&](QListWidgetItem* item) {
            chosen = item->data(Qt::UserRole).toString();
            frame.dialog.accept();
        });
        frame.content->addWidget(list);
    }
    QPushButton* cancel = textButton(QStringLiteral("キャンセル"), &frame.dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    frame.buttons->addWidget(cancel);
    QObject::connect(cancel, &QPushButton::clicked, &frame.dialog, &QDialog::reject);
    // Blocks in a nested event loop; cancelling or closing the dialog leaves the choice empty.
    frame.dialog.exec();
    return chosen;
}

bool WidgetBackupPrompts::confirmRestore(const QString& question) {
    return confirmDialog(window_, kConfirmTitle, QStringLiteral("confirmRestoreDialog"), question,
                         QStringLiteral("復元する"), QStringLiteral("restoreButton"));
}

void WidgetBackupPrompts::showRestoreError(const QString& message) {
    const theme::Colors& c = theme::colors();
    Frame frame(window_, kErrorTitle, QStringLiteral("restoreErrorDialog"));
    auto* body = new QLabel(message, &frame.dialog);
    // Shown as it is, so that markup-like characters in a path or message are not interpreted.
    body->setTextFormat(Qt::PlainText);
    body->setObjectName(QStringLiteral("dialogMessage"));
    body->setWordWrap(true);
    body->setMaximumWidth(520);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    frame.content->addWidget(body);
    QPushButton* close = textButton(QStringLiteral("閉じる"), &frame.dialog, c.primary);
    close->setObjectName(QStringLiteral("closeButton"));
    frame.buttons->addWidget(close);
    QObject::connect(close, &QPushButton::clicked, &frame.dialog, &QDialog::accept);
    frame.dialog.exec();
}

QString WidgetBackupPrompts::progressText(const QString& stage, int done, int total) {
    // The qualification is needed: inside the class the plain name finds this three-parameter
    // member, which hides the free function with four.
    return saku::progressText(stage, Counted::photos, done, total);
}

// The dialog of a backup or restore has no buttons: neither may stop halfway.
void WidgetBackupPrompts::beginProgress(const QString& title) { progress_.begin(title, false); }

void WidgetBackupPrompts::updateProgress(const QString& stage, int done, int total) {
    // The text and the two numbers come from the same report, so the label and the bar agree.
    progress_.update(progressText(stage, done, total), done, total);
}

void WidgetBackupPrompts::endProgress() { progress_.end(); }

// ---- screen and flows ----

void backupNow(ShellContext& context, BackupPrompts& prompts) {
    // A failure shows nothing (a saku::Error included); the last-run line stays as it was.
    // An import meanwhile would be torn across the archive.
    const ArrivalHold hold = context.holdArrivals();
    const bool done = runGuarded(
        context,
        [&] {
            // Lives inside the guarded function, so the dialog is closed before the success
            // message below, and also when backup() throws.
            const ProgressScope progress(prompts, QStringLiteral("バックアップ"));
            backup(context.store(), QLatin1String(kRegularBackupPrefix), progress.report());
        },
        FailureHandler([](const QString&) {}));
    if (done) context.snack(QStringLiteral("バックアップしました"));
}

void chooseBackup(ShellContext& context, BackupPrompts& prompts) {
    // The selection dialog runs an event loop in which the window can be destroyed; the weak
    // pointer reveals that before the flow goes on.
    QPointer<QWidget> window(context.window());
    const QList<BackupChoice> choices = backupChoices(availableBackups(context.store()));
    const std::optional<QString> file = prompts.chooseBackup(choices);
    if (!file || !window) return;
    // The chosen archive's entry as the list showed it (or, for a file from
    // elsewhere, as the list would).
    auto chosen = std::find_if(choices.begin(), choices.end(), [&](const BackupChoice& c) { return c.path == *file; });
    // A path not on the list gets its time from a list built for it alone. value(0) gives a
    // default entry should that list come out empty, where direct indexing would be out of range.
    const DateTime made = chosen != choices.end() ? chosen->time : backupChoices(QStringList{*file}).value(0).time;
    // Asked before the hold below is taken, so arrivals are not kept waiting while the question is
    // open.
    if (!prompts.confirmRestore(restoreQuestion(context.store().usesDatabase(), made))) return;
    // Files handed over meanwhile are imported into the restored data set,
    // not into the one the restore replaces.
    const ArrivalHold hold = context.holdArrivals();
    // Declared outside the guarded function because the warning is needed afterwards; it is read
    // only when runGuarded reports success, when restore() has filled it.
    std::optional<RestoreResult> result;
    const bool restored = runGuarded(
        context,
        [&] {
            // Unwinding ends this scope before an exception reaches a handler outside the
            // function, so the progress dialog is gone when the error dialog opens.
            const ProgressScope progress(prompts, QStringLiteral("復元"));
            result = restore(context.store(), *file, progress.report());
        },
        [&prompts](const QString& message) { prompts.showRestoreError(message); });
    // A restore can succeed and still carry a warning, which then takes the place of the plain
    // success message.
    if (restored) context.snack(result->warning().value_or(QStringLiteral("復元しました")));
}

QWidget* backupScreen(ShellContext& context, BackupPrompts& prompts) {
    auto* screen = new QWidget;
    screen->setObjectName(QStringLiteral("backupScreen"));
    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const Store& store = context.store();
    column->addWidget(line(QStringLiteral("保存先: ") + store.root(), QStringLiteral("storePath"), content));
    // Read once while the page is built; a later backup time appears when the screen is built
    // again.
    column->addWidget(line(lastRunText(store.lastBackupAt()), QStringLiteral("lastRun"), content));

    // The two actions stand one below the other, each as wide as its text.
    QPushButton* now = filledButton(QStringLiteral("今すぐバックアップ"), icons::Glyph::backup, content);
    now->setObjectName(QStringLiteral("backupNowButton"));
    // This local name hides the function restore() for the remainder of the page's construction;
    // the restore itself is called in chooseBackup.
    QPushButton* restore = outlinedButton(QStringLiteral("バックアップから復元"), content, icons::Glyph::history);
    restore->setObjectName(QStringLiteral("restoreFromBackupButton"));
    column->addWidget(now, 0, Qt::AlignLeft);
    column->addWidget(restore, 0, Qt::AlignLeft);

    auto* note =
        line(QStringLiteral("24時間ごと・7世代を安全に保持します。"), QStringLiteral("retentionNote"), content);
    note->setStyleSheet(theme::textColorStyle(theme::colors().onSurfaceVariant));
    column->addWidget(note);

    // The flows outlive this widget: a save rebuilds the screen.
    ShellContext* ctx = &context;
    BackupPrompts* p = &prompts;
    // The page is the context object, so both connections end with it. The lambdas copy the two
    // pointers and refer to no local of this function, which has returned by the time of a click.
    QObject::connect(now, &QPushButton::clicked, screen, [ctx, p] { backupNow(*ctx, *p); });
    QObject::connect(restore, &QPushButton::clicked, screen, [ctx, p] { chooseBackup(*ctx, *p); });

    outer->addWidget(card(QStringLiteral("バックアップ"), content, screen));
    // Takes up the spare height, so the card stays at the top instead of being stretched.
    outer->addStretch(1);
    return screen;
}

void installBackupScreen(Shell& shell) {
    // Registered under the interface type, which is also what the page's builder asks for, so
    // another implementation can be put in place without changing the page. The registry receives
    // ownership, and the prompts do not depend on a single built page.
    shell.registry().install<BackupPrompts>(std::make_unique<WidgetBackupPrompts>(&shell));
    shell.setPage(Page::backup,
                  [](ShellContext& context) { return backupScreen(context, context.dialogs<BackupPrompts>()); });
}

}  // namespace saku
