/*
 * Polls every 5 ms from the event loop, so the caller can arrange the answer first and then make
 * the call that blocks in a modal dialog.
 */
#include "widget_support.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

namespace saku::test {

void whenDialogOpens(std::function<void(QDialog*)> action, const QString& skip) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, action, skip] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            if (!skip.isEmpty() && dialog->objectName() == skip) return;
            if (dialog->objectName() == QLatin1String("progressDialog")) return;
            // Stopped before the action runs, so a dialog opened by the action itself is not
            // picked up.
            poll->stop();
            poll->deleteLater();
            // The dialog is the timer's context, so the call is dropped if the dialog is destroyed
            // earlier.
            QTimer::singleShot(3000, dialog, [dialog] { dialog->done(QDialog::Rejected); });
            action(dialog);
        }
    });
    poll->start();
}

}  // namespace saku::test
