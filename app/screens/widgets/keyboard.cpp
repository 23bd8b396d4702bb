/*
 * Two event filters give buttons extra keys. One sits on the application and turns Enter into a
 * click on the focused button; the other belongs to a single list and moves the focus on Up, Down,
 * Home and End. They share no state: the list filter only moves the focus, and a later Enter
 * reaches the application filter, which looks up the focus afresh.
 */
#include "screens/widgets/keyboard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>

namespace saku {

namespace {

// The keypad's Enter carries KeypadModifier, so that bit is masked out first; Enter with Ctrl,
// Shift or Alt still fails the test.
bool isEnter(const QKeyEvent* key) {
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier;
}

// Check boxes and radio buttons keep their own keys: Enter there belongs to
// the dialog's default button.
bool pressesOnEnter(const QAbstractButton* button) {
    return !qobject_cast<const QCheckBox*>(button) && !qobject_cast<const QRadioButton*>(button);
}

class ButtonKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        // An ignored key press travels on to the parent widgets and passes this filter again, so
        // only the widget holding the focus counts.
        if (!button || button->window()->focusWidget() != button || !button->isEnabled() || !pressesOnEnter(button))
            return false;
        if (!isEnter(static_cast<QKeyEvent*>(event))) return false;
        // The click may close the dialog and delete the button.
        button->click();
        // Ends the key press here; passed on, it could also press a dialog's default button.
        return true;
    }
};

QList<QAbstractButton*> focusableButtons(QWidget* list) {
    QList<QAbstractButton*> buttons;
    for (QAbstractButton* b : list->findChildren<QAbstractButton*>()) {
        if (b->isVisibleTo(list) && b->isEnabled() && (b->focusPolicy() & Qt::TabFocus)) buttons.append(b);
    }
    return buttons;
}

class ArrowNavigation : public QObject {
public:
    // Only buttons that exist now get the filter, so the list must be filled first.
    explicit ArrowNavigation(QWidget* list) : QObject(list), list_(list) {
        for (QAbstractButton* b : list->findChildren<QAbstractButton*>()) b->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Home && key != Qt::Key_End) return false;
        // Collected anew at each key press, so buttons hidden or disabled meanwhile are skipped.
        const QList<QAbstractButton*> buttons = focusableButtons(list_);
        if (buttons.isEmpty()) return false;
        const qsizetype at = buttons.indexOf(static_cast<QAbstractButton*>(watched));
        if (at < 0) return false;
        qsizetype next = at;
        switch (key) {
        case Qt::Key_Up: next = std::max<qsizetype>(0, at - 1); break;
        // With three buttons and the last focused, min(2, 3) keeps index 2.
        case Qt::Key_Down: next = std::min<qsizetype>(buttons.size() - 1, at + 1); break;
        case Qt::Key_Home: next = 0; break;
        default: next = buttons.size() - 1; break;
        }
        QAbstractButton* target = buttons[next];
        target->setFocus(Qt::OtherFocusReason);
        // Inside a scrolling list the newly focused button comes into view.
        for (QWidget* w = list_; w; w = w->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
                scroll->ensureWidgetVisible(target, 0, 8);
                break;
            }
        }
        return true;
    }

private:
    QWidget* list_;
};

}  // namespace

void installButtonKeys() {
    static QPointer<QObject> installed;
    // The QPointer turns null when the application deletes the filter, so repeated calls install
    // nothing while one lives.
    if (installed || !qApp) return;
    installed = new ButtonKeys(qApp);
    qApp->installEventFilter(installed);
}

void enableArrowNavigation(QWidget* list) {
    if (list) new ArrowNavigation(list);
}

}  // namespace saku
