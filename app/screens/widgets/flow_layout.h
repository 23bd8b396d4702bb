#pragma once

// A layout that places its items left to right and wraps them into further
// rows when the width runs out (the figure cards of the dashboard).

#include <QLayout>
#include <QList>

namespace saku {

class FlowLayout : public QLayout {
public:
    // `gap` is both the horizontal and the vertical distance between items.
    explicit FlowLayout(QWidget* parent = nullptr, int gap = 12);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items inside `rect` (or only measures); returns the height used.
    int place(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int gap_;
};

}  // namespace saku
