/*
 * Asks the questions of the people screens in modal dialogs: a form with two text fields and a
 * menu of options. Each question builds its dialog as a local object over the window, runs it with
 * exec and returns an optional that is empty unless the user confirmed or chose something. Screens
 * reach the dialogs through peoplePrompts, which looks in the window's registry first and creates
 * the real ones only when none are registered.
 */
#include "screens/people/people_prompts.h"

#include "screens/frame/shell.h"
#include "screens/widgets/pieces.h"
#include "screens/widgets/theme.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace saku {

namespace {

// A labelled text field of a dialog.
QLineEdit* field(const QString& label, const QString& objectName, QDialog& dialog, QVBoxLayout* into) {
    // Caption and edit are children of the dialog, so the returned pointer is good only while the
    // dialog exists.
    auto* caption = new QLabel(label, &dialog);
    caption->setTextFormat(Qt::PlainText);
    caption->setFont(theme::font(13));
    auto* edit = new QLineEdit(&dialog);
    edit->setObjectName(objectName);
    edit->setMinimumHeight(36);
    edit->setPlaceholderText(label);
    caption->setBuddy(edit);
    into->addWidget(caption);
    into->addWidget(edit);
    into->addSpacing(6);
    return edit;
}

}  // namespace

PeoplePrompts::~PeoplePrompts() = default;

PeoplePrompts& peoplePrompts(ShellContext& ctx) {
    QWidget* window = ctx.window();
    return ctx.registry().findOrInstall<PeoplePrompts>(
        [window] { return std::make_unique<WidgetPeoplePrompts>(window); });
}

// The window is held by a QPointer, which turns null when the window is destroyed.
WidgetPeoplePrompts::WidgetPeoplePrompts(QWidget* window) : window_(window) {}

std::optional<PeoplePrompts::NewSupport> WidgetPeoplePrompts::addExternalSupport() {
    DialogFrame frame(window_, QStringLiteral("外部応援を追加"), QStringLiteral("addSupportDialog"));
    QLineEdit* name = field(QStringLiteral("氏名"), QStringLiteral("nameField"), frame.dialog, frame.content);
    QLineEdit* affiliation =
        field(QStringLiteral("所属／会社名"), QStringLiteral("affiliationField"), frame.dialog, frame.content);
    QPushButton* cancel = textButton(QStringLiteral("キャンセル"), &frame.dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* add = filledButton(QStringLiteral("追加"), std::nullopt, &frame.dialog);
    add->setObjectName(QStringLiteral("addButton"));
    // As the default button it is also pressed by Enter in either text field.
    add->setDefault(true);
    frame.buttons->addWidget(cancel);
    frame.buttons->addWidget(add);
    QObject::connect(cancel, &QPushButton::clicked, &frame.dialog, &QDialog::reject);
    QObject::connect(add, &QPushButton::clicked, &frame.dialog, &QDialog::accept);
    name->setFocus();
    if (frame.dialog.exec() != QDialog::Accepted) return std::nullopt;
    // The fields can still be read after exec, since the dialog lives until this function returns.
    // The texts are not checked or trimmed here, so an empty name comes back as an empty string.
    return NewSupport{name->text(), affiliation->text()};
}

std::optional<int> WidgetPeoplePrompts::choose(const QString& title, const std::vector<Option>& options) {
    const theme::Colors& c = theme::colors();
    DialogFrame frame(window_, title, QStringLiteral("menuDialog"));
    std::optional<int> chosen;
    for (int i = 0; i < int(options.size()); ++i) {
        const Option& option = options[size_t(i)];
        QPushButton* button = textButton(asButtonText(option.label), &frame.dialog, c.onSurface);
        button->setObjectName(QStringLiteral("menuOption"));
        button->setIcon(icons::icon(option.glyph, c.onSurfaceVariant, 20));
        button->setIconSize(QSize(20, 20));
        button->setMinimumHeight(44);
        // Appended to the button's present style, because setStyleSheet replaces the whole sheet.
        button->setStyleSheet(button->styleSheet() + QStringLiteral("QPushButton { text-align: left; }"));
        frame.content->addWidget(button);
        // `chosen` and `frame` are captured by reference, which holds because clicks arrive while
        // exec below is running; `i` is copied, as it changes with each turn.
        QObject::connect(button, &QPushButton::clicked, &frame.dialog, [&chosen, &frame, i] {
            chosen = i;
            frame.dialog.accept();
        });
        if (i == 0) button->setFocus();
    }
    frame.dialog.exec();
    // Set only by a click, so the dialog's result code is not needed: the third option gives 2,
    // closing the dialog gives nullopt.
    return chosen;
}

}  // namespace saku
