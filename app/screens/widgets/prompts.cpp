/*
 * Puts the application's questions, choices, file picks and passing messages on screen as modal
 * dialogs over one window. The text and drop-down questions share askWithField(), which lends a
 * field made by the caller to a dialog, runs it and reports which button ended it; the caller then
 * reads the field. The confirmations go through confirmDialog() and messages through SnackBar. The
 * folder helpers keep one folder for each kind of file dialog in the user's settings, so
 * pickSakuFiles() reads it before opening and writes it after a choice.
 */
#include "screens/widgets/prompts.h"

#include "platform/save_folder.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/theme.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>

namespace saku {

namespace {

// The user's settings file, the one the main window keeps its size in.
QSettings userSettings() {
    // QSettings can be neither copied nor moved. Returning the temporary directly works because
    // C++17 builds it in the caller's place; a named local returned here would not compile.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("jp.sakumoru.manager"),
                     QStringLiteral("SakumoruManager"));
}

QString folderKey(const QString& kind) { return QStringLiteral("fileDialogs/") + kind; }

}  // namespace

QString lastDialogFolder(const QString& kind, const QString& fallback) {
    const QString folder = userSettings().value(folderKey(kind)).toString();
    // The stored folder is checked at each call, since it may have been deleted or its drive
    // removed since it was saved. The setting itself stays, so the folder counts again once it is
    // back.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : fallback;
}

void rememberDialogFolder(const QString& kind, const QString& folder) {
    // An empty folder leaves the last remembered one in place.
    if (folder.isEmpty()) return;
    QSettings settings = userSettings();
    // Stored in one tidy form: "/home/a/../b/" becomes "/home/b".
    settings.setValue(folderKey(kind), QDir::cleanPath(folder));
    settings.sync();
}

QString sakuFileFilter() { return QStringLiteral("サクモル日報パッケージ (*.saku)"); }

Prompts::~Prompts() = default;

// The window is held in a QPointer, which turns null when the window is destroyed, so this object
// may outlive it.
WidgetPrompts::WidgetPrompts(QWidget* window) : window_(window) {}

namespace {

// Asks with one field under its caption and the buttons キャンセル and 保存:
// true for 保存, false for キャンセル, none when the dialog was closed
// otherwise. The field has the focus.
std::optional<bool> askWithField(QWidget* window, const QString& title, const QString& objectName, const QString& label,
                                 QWidget* field) {
    const theme::Colors& c = theme::colors();
    DialogFrame frame(window, title, objectName);
    auto* caption = new QLabel(label, &frame.dialog);
    caption->setTextFormat(Qt::PlainText);
    caption->setFont(theme::font(12));
    caption->setStyleSheet(theme::textColorStyle(c.primary));
    // The field is a local variable of the caller, so the dialog may be its parent only while it
    // runs. The parent is taken away again before `frame` is destroyed; otherwise the dialog would
    // delete an object on the stack.
    field->setParent(&frame.dialog);
    field->setMinimumHeight(40);
    caption->setBuddy(field);
    frame.content->addWidget(caption);
    frame.content->addWidget(field);

    // Stays empty unless one of the two buttons is clicked, which is how Escape and the close
    // button are told apart from キャンセル.
    std::optional<bool> answer;
    QPushButton* cancel = textButton(QStringLiteral("キャンセル"), &frame.dialog, c.primary);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* save = textButton(QStringLiteral("保存"), &frame.dialog, c.primary);
    save->setObjectName(QStringLiteral("saveButton"));
    // As the default button it is also pressed by Enter in the text field.
    save->setDefault(true);
    frame.buttons->addWidget(cancel);
    frame.buttons->addWidget(save);
    QObject::connect(cancel, &QPushButton::clicked, &frame.dialog, [&] {
        answer = false;
        // キャンセル accepts the dialog too: the result code of exec() is not used, `answer` carries
        // the outcome.
        frame.dialog.accept();
    });
    QObject::connect(save, &QPushButton::clicked, &frame.dialog, [&] {
        answer = true;
        frame.dialog.accept();
    });
    field->setFocus();
    // Blocks until the dialog closes, so the references the two handlers hold to `answer` and
    // `frame` stay valid whenever they run.
    frame.dialog.exec();
    // The field goes with the dialog; the caller reads it before.
    field->setParent(nullptr);
    return answer;
}

}  // namespace

std::optional<bool> WidgetPrompts::input(const QString& title, const QString& label, QString& text) {
    QLineEdit field(text);
    field.setObjectName(QStringLiteral("inputField"));
    field.setStyleSheet(theme::textFieldStyle());
    field.selectAll();
    const std::optional<bool> answer = askWithField(window_, title, QStringLiteral("inputDialog"), label, &field);
    // Written back whatever the answer, so after キャンセル `text` still holds the edited words.
    // Callers must look at the answer before using it.
    text = field.text();
    return answer;
}

std::optional<int> WidgetPrompts::choose(const QString& title, const QString& label, const QStringList& options,
                                         int current) {
    QComboBox field;
    field.setObjectName(QStringLiteral("chooseField"));
    field.addItems(options);
    // Brings `current` into range: with three options, 7 selects the last (2) and -1 the first
    // (0). The inner max keeps the upper bound at 0 for an empty list, as clamp needs bounds in
    // order.
    field.setCurrentIndex(std::clamp(current, 0, std::max(0, int(options.size()) - 1)));
    const std::optional<bool> answer = askWithField(window_, title, QStringLiteral("chooseDialog"), label, &field);
    // With no options the index is -1, so even 保存 gives nullopt and a caller never gets a position
    // outside the list.
    if (answer.value_or(false) && field.currentIndex() >= 0) return field.currentIndex();
    return std::nullopt;
}

bool WidgetPrompts::confirmPermanentDelete(const QString& message) {
    return confirmDialog(window_, QStringLiteral("削除の確認"), QStringLiteral("confirmDeleteDialog"), message,
                         QStringLiteral("削除する"), QStringLiteral("deleteButton"), theme::colors().error);
}

bool WidgetPrompts::confirm(const QString& title, const QString& message, const QString& action) {
    return confirmDialog(window_, title, QStringLiteral("confirmDialog"), message, action,
                         QStringLiteral("confirmButton"), QColor(), true);
}

QStringList WidgetPrompts::pickSakuFiles() {
    QFileDialog dialog(window_, QStringLiteral("日報ファイルを選択"));
    dialog.setObjectName(QStringLiteral("openPackagesDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // The dialog matches the pattern in any mix of cases ("x.Saku" too).
    dialog.setNameFilter(sakuFileFilter());
    dialog.setDirectory(lastDialogFolder(QStringLiteral("package"), defaultSaveFolder()));
    if (dialog.exec() != QDialog::Accepted) return {};
    QStringList paths;
    for (const QString& p : dialog.selectedFiles())
        if (!p.isEmpty()) paths.append(p);
    // The folder of the first file is remembered, and only after a real choice; cancelling returns
    // earlier and leaves the setting alone.
    if (!paths.isEmpty()) rememberDialogFolder(QStringLiteral("package"), QFileInfo(paths.first()).absolutePath());
    return paths;
}

void WidgetPrompts::snack(const QString& message) {
    // Without a window there is nowhere to show the message, and it is dropped.
    if (window_) SnackBar::show(window_, message);
}

}  // namespace saku
