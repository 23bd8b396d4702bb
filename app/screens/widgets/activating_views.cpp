/*
 * Turns clicks and opening keys on list and table views into one opened() signal. Clicks are
 * forwarded by a signal connection, keys by keyPressEvent.
 */
#include "screens/widgets/activating_views.h"

#include <QKeyEvent>

namespace saku {

bool opensItem(const QKeyEvent* event) {
    const int key = event->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

ActivatingListView::ActivatingListView(QWidget* parent) : QListView(parent) {
    connect(this, &QAbstractItemView::clicked, this, &ActivatingListView::opened);
}

void ActivatingListView::keyPressEvent(QKeyEvent* event) {
    // Without a valid current item the key goes to the base class, so opened() from a key carries
    // a valid index.
    if (opensItem(event) && currentIndex().isValid()) {
        event->accept();
        Q_EMIT opened(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}

ActivatingTableView::ActivatingTableView(QWidget* parent) : QTableView(parent) {
    connect(this, &QAbstractItemView::clicked, this, &ActivatingTableView::opened);
}

void ActivatingTableView::keyPressEvent(QKeyEvent* event) {
    if (opensItem(event) && currentIndex().isValid()) {
        event->accept();
        Q_EMIT opened(currentIndex());
        return;
    }
    QTableView::keyPressEvent(event);
}

}  // namespace saku
