#include "screens/widgets/screen_fit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace saku {

namespace {

// Room left for a window manager's title bar and borders.
constexpr int kFrameAllowance = 32;

class DialogFit : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show) return false;
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (!dialog || !dialog->isWindow()) return false;
        fitWindowToScreen(dialog);
        // The layout may still grow the dialog on its first pass.
        QPointer<QDialog> guard(dialog);
        QTimer::singleShot(0, dialog, [guard] {
            if (guard) fitWindowToScreen(guard);
        });
        return false;
    }
};

}  // namespace

QSize screenRoom(const QWidget* near, QSize reserved) {
    const QScreen* screen = near && near->screen() ? near->screen() : QGuiApplication::primaryScreen();
    const QSize free = screen ? screen->availableGeometry().size() : QSize(1024, 768);
    return QSize(std::max(160, free.width() - kFrameAllowance / 2 - reserved.width()),
                 std::max(120, free.height() - kFrameAllowance - reserved.height()));
}

void fitWindowToScreen(QWidget* window) {
    if (!window || (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    // The frame the window system adds; before it is known, an allowance.
    QSize frame = window->frameGeometry().size() - window->size();
    if (frame.isEmpty()) frame = QSize(kFrameAllowance / 4, kFrameAllowance);
    const QSize room(std::max(200, free.width() - frame.width()), std::max(150, free.height() - frame.height()));
    const QSize fitted = window->size().boundedTo(room).expandedTo(window->minimumSize().boundedTo(room));
    if (fitted != window->size()) window->resize(fitted);
    // Inside the free area, as near to where it was as possible; pos() is
    // where the frame starts.
    const QSize outer = fitted + frame;
    QPoint at = window->pos();
    at.setX(std::clamp(at.x(), free.left(), std::max(free.left(), free.right() + 1 - outer.width())));
    at.setY(std::clamp(at.y(), free.top(), std::max(free.top(), free.bottom() + 1 - outer.height())));
    if (at != window->pos()) window->move(at);
}

void installDialogFit() {
    static QPointer<QObject> installed;
    if (installed || !qApp) return;
    installed = new DialogFit(qApp);
    qApp->installEventFilter(installed);
}

}  // namespace saku
