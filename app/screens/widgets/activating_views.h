#pragma once

// Item views whose items open like buttons: a click, or Enter, Return or
// Space on the current item.

#include <QListView>
#include <QTableView>

class QKeyEvent;

namespace saku {

// True for the keys that open the current item of an activating view.
bool opensItem(const QKeyEvent* event);

class ActivatingListView : public QListView {
    Q_OBJECT
public:
    explicit ActivatingListView(QWidget* parent = nullptr);

Q_SIGNALS:
    // A click on `index`, or an opening key while it is the current item.
    void opened(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class ActivatingTableView : public QTableView {
    Q_OBJECT
public:
    explicit ActivatingTableView(QWidget* parent = nullptr);

Q_SIGNALS:
    // A click on `index`, or an opening key while it is the current item.
    void opened(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace saku
