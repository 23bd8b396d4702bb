/*
 * Asks whether the data set is kept in the local folder or on a database server and stores the
 * answer for the next start. The flow reads the stored choice, gets an answer through the
 * HomePrompts interface and writes it down only if it differs or the old one could not be read.
 * Throughout, a connection string stands for the server and an empty string for the folder. The
 * dialog stores nothing itself; it can try a connection on a worker thread, and its controls are
 * kept in step by one update function.
 */
#include "screens/settings/home_choice_dialog.h"

#include "platform/background.h"
#include "platform/error.h"
#include "screens/frame/shell.h"
#include "screens/widgets/guarded_action.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/theme.h"
#include "storage/database/pg_connection.h"
#include "storage/home_choice.h"
#include "storage/store.h"

#include <QButtonGroup>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace saku {

namespace {

const char* const kEnvironmentVariable = "SAKU_MANAGER_DATABASE_URL";

QString folderText() { return QStringLiteral("このパソコンのフォルダ"); }

// The home of a connection string as the row names it.
QString homeText(const QString& connection) {
    if (connection.isEmpty()) return folderText();
    return QStringLiteral("データベースサーバー（%1）").arg(PgConnection::describe(connection));
}

QRadioButton* radio(const QString& text, const QString& objectName, QWidget* parent) {
    auto* button = new QRadioButton(text, parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(32);
    return button;
}

}  // namespace

HomePrompts::~HomePrompts() = default;

HomePrompts& homePrompts(ShellContext& ctx) {
    QWidget* window = ctx.window();
    // The factory runs only if no HomePrompts is registered yet, so a scripted one has to be
    // registered before the first call.
    return ctx.registry().findOrInstall<HomePrompts>([window] { return std::make_unique<WidgetHomePrompts>(window); });
}

WidgetHomePrompts::WidgetHomePrompts(QWidget* window) : window_(window) {}

std::optional<QString> WidgetHomePrompts::chooseHome(const QString& connection, bool environmentDecides) {
    const theme::Colors& c = theme::colors();
    DialogFrame frame(window_, QStringLiteral("データの保存先"), QStringLiteral("homeChoiceDialog"));
    QDialog* dialog = &frame.dialog;

    if (environmentDecides) {
        QLabel* note = wrappingLabel(QStringLiteral("環境変数 %1 が設定されているため、保存先はその値で決まります。"
                                                    "ここでの選択は、環境変数がないときに使われます。")
                                         .arg(QLatin1String(kEnvironmentVariable)),
                                     13, dialog, c.onSurface);
        note->setObjectName(QStringLiteral("environmentNote"));
        frame.content->addWidget(note);
        frame.content->addSpacing(4);
    }

    QRadioButton* folder = radio(folderText(), QStringLiteral("folderChoice"), dialog);
    QRadioButton* server = radio(QStringLiteral("データベースサーバー"), QStringLiteral("serverChoice"), dialog);
    auto* group = new QButtonGroup(dialog);
    group->addButton(folder);
    group->addButton(server);
    frame.content->addWidget(folder);
    frame.content->addWidget(server);

    // Filled with the stored string even when it is empty. The text stays in the field, merely
    // disabled, when the folder is chosen, so switching back to the server loses nothing typed.
    auto* field = new QLineEdit(connection, dialog);
    field->setObjectName(QStringLiteral("connectionField"));
    field->setPlaceholderText(QStringLiteral("host=server dbname=saku user=office"));
    field->setMinimumHeight(36);
    field->setAccessibleName(QStringLiteral("接続文字列"));
    frame.content->addWidget(field);
    QLabel* hint = wrappingLabel(
        QStringLiteral("パスワードはここに書かず、PostgreSQL のパスワードファイル（~/.pgpass）に書きます。"), 12,
        dialog, c.onSurfaceVariant);
    hint->setObjectName(QStringLiteral("passwordHint"));
    frame.content->addWidget(hint);
    frame.content->addSpacing(4);

    QPushButton* test = outlinedButton(QStringLiteral("接続テスト"), dialog);
    test->setObjectName(QStringLiteral("testButton"));
    frame.content->addWidget(test, 0, Qt::AlignLeft);
    QLabel* result = wrappingLabel(QString(), 13, dialog);
    result->setObjectName(QStringLiteral("testResult"));
    result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    frame.content->addWidget(result);
    // A result of several lines makes the dialog taller, never cut off.
    auto showResult = [dialog, result](const QString& text, const QColor& color) {
        result->setStyleSheet(theme::textColorStyle(color));
        result->setText(text);
        // The layout is activated first so that the height asked for next already counts the new
        // text. The dialog only grows: a shorter result later leaves its height as it is.
        dialog->layout()->activate();
        const int needed = dialog->layout()->hasHeightForWidth()
                               ? dialog->layout()->totalHeightForWidth(dialog->width())
                               : dialog->layout()->totalSizeHint().height();
        if (needed > dialog->height()) dialog->resize(dialog->width(), needed);
    };

    QPushButton* cancel = textButton(QStringLiteral("キャンセル"), dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* save = filledButton(QStringLiteral("保存"), std::nullopt, dialog);
    save->setObjectName(QStringLiteral("saveButton"));
    frame.buttons->addWidget(cancel);
    frame.buttons->addWidget(save);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, dialog, &QDialog::accept);

    // Shared by reference between update and the test handler. It keeps the test button disabled
    // while a connection is being tried, even if the user types or switches the choice, since both
    // call update.
    bool testing = false;
    // The field and the test belong to the server; the server needs a string.
    auto update = [&] {
        const bool serverChosen = server->isChecked();
        const bool given = !field->text().trimmed().isEmpty();
        field->setEnabled(serverChosen);
        test->setEnabled(serverChosen && given && !testing);
        // The folder needs no further input, so it can be saved at once; the server can be saved
        // only with a text that is more than blanks. A successful test is not required.
        save->setEnabled(!serverChosen || given);
    };
    QObject::connect(group, &QButtonGroup::buttonToggled, dialog, [&] {
        // A result belongs to the string that was tried, so it is removed as soon as the choice or
        // the text changes.
        result->clear();
        update();
    });
    QObject::connect(field, &QLineEdit::textChanged, dialog, [&] {
        result->clear();
        update();
    });
    // The connection is tried on a worker thread: the window keeps painting
    // and "キャンセル" still works; the dialog cannot go before it is through.
    QObject::connect(test, &QPushButton::clicked, dialog, [&] {
        testing = true;
        update();
        showResult(QStringLiteral("接続しています…"), c.onSurfaceVariant);
        // The string is taken before the worker starts, so the worker reads this copy and not the
        // field, which belongs to the window's thread and may be edited meanwhile.
        const QString tried = field->text().trimmed();
        QString found;
        std::optional<QString> failure;
        {
            ModalInputScope input;
            // Turns an error thrown by the test into a text. Either failure is set or found holds
            // the answer; found is read only after the background call has ended.
            failure = failureOf([&] { runInBackground([&] { found = testDatabaseConnection(tried); }); });
        }
        testing = false;
        update();
        showResult(failure ? *failure : found, failure ? c.error : c.onSurface);
    });

    (connection.isEmpty() ? folder : server)->setChecked(true);
    update();
    (connection.isEmpty() ? static_cast<QWidget*>(folder) : field)->setFocus();
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    // The folder gives an empty string even if the field still holds a connection. That differs
    // from nullopt above, which means that nothing was decided.
    return server->isChecked() ? field->text().trimmed() : QString();
}

QString homeRowText(const Store& store) {
    const QString inUse = store.usesDatabase() ? store.homeName() : folderText();
    QString chosen;
    try {
        chosen = homeText(chosenDatabase(store.root()));
    } catch (const Error&) {
        // If the stored choice cannot be read there is nothing to compare, so the row names the
        // home in use and the settings page can still be built.
        return inUse;
    }
    // Compares the names as shown, not the connection strings. While the program runs on the
    // folder and a server is stored, the row shows that server as the home from the next start.
    if (chosen == inUse) return inUse;
    return QStringLiteral("次回の起動から: %1").arg(chosen);
}

void editDataHome(ShellContext& ctx) {
    const QString root = ctx.store().root();
    QString stored;
    // An unreadable choice is shown and replaced by whatever is saved now.
    const std::optional<QString> unreadable = failureOf([&] { stored = storedDatabaseChoice(root); });
    if (unreadable) ctx.snack(*unreadable);
    // A variable that is unset, empty or only blanks counts as not deciding.
    const bool environmentDecides = !qEnvironmentVariable(kEnvironmentVariable).trimmed().isEmpty();
    const std::optional<QString> answer = homePrompts(ctx).chooseHome(stored, environmentDecides);
    // An unreadable choice leaves stored empty, just like the folder. Without the second
    // condition, choosing the folder would look unchanged and the unreadable choice would stay in
    // place.
    if (!answer || (*answer == stored && !unreadable)) return;
    const QString chosen = *answer;
    if (!runGuarded(
            ctx, [&] { storeDatabaseChoice(root, chosen); }, QString()))
        return;
    // Reached only after the choice was stored. The rebuild makes the settings row call
    // homeRowText again and show the pending change.
    ctx.rebuild();
    ctx.snack(QStringLiteral("データの保存先を変更しました。次回の起動から切り替わります。"));
}

}  // namespace saku
