#pragma once

// The always-extended navigation rail of the main window: the application's
// title at its head, then one row per destination with its pictogram and label.

#include <QAbstractButton>
#include <QList>
#include <QStringList>
#include <QWidget>

namespace saku {

class NavigationRailItem : public QAbstractButton {
    Q_OBJECT
public:
    NavigationRailItem(int index, const QString& label, QWidget* parent = nullptr);

    int index() const { return index_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int index_;
    bool selected_ = false;
    bool hovered_ = false;
};

class NavigationRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int railWidth = 200;

    // One row: the destination's number (its pictogram, the item's name
    // "navItem<index>" and what destinationChosen reports) and its label.
    struct Destination {
        int index = 0;
        QString label;
    };

    // The rows in the order given.
    NavigationRail(const QString& title, const QList<Destination>& destinations, QWidget* parent = nullptr);

    void setSelected(int index);
    int selected() const { return selected_; }
    // Puts the keyboard focus on the selected destination.
    void focusSelected();
    NavigationRailItem* item(int index) const { return items_.value(index); }

Q_SIGNALS:
    void destinationChosen(int index);

private:
    QList<NavigationRailItem*> items_;
    int selected_ = -1;
};

}  // namespace saku
