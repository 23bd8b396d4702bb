/*
 * Tracks a left press from mousePressEvent to mouseReleaseEvent and emits activated() if the
 * release lands inside the frame; the opening keys emit it directly.
 */
#include "screens/widgets/clickable_frame.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace saku {

ClickableFrame::ClickableFrame(QWidget* parent) : QFrame(parent) { setActive(true); }

void ClickableFrame::setActive(bool active) {
    active_ = active;
    // Forgets a press in progress, so releasing the button after a switch to inactive emits
    // nothing.
    pressed_ = false;
    setFocusPolicy(active ? Qt::StrongFocus : Qt::NoFocus);
    if (active)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void ClickableFrame::mousePressEvent(QMouseEvent* event) {
    if (!active_ || event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    event->accept();
}

void ClickableFrame::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    event->accept();
    // Emitted last, with pressed_ already cleared, because no member may be touched once a
    // receiver has deleted the frame.
    if (rect().contains(event->position().toPoint())) Q_EMIT activated();
}

void ClickableFrame::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (active_ && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        event->accept();
        Q_EMIT activated();
        return;
    }
    QFrame::keyPressEvent(event);
}

}  // namespace saku
