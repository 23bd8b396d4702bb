/*
 * Paints and wires the rail's rows, and passes clicks on by destination number, not by row
 * position. A click runs from the item's clicked signal through a lambda to destinationChosen and
 * marks nothing by itself. The highlight moves when the owner calls setSelected, which keeps the
 * number and tells the items. Keyboard focus is separate from that selection until focusSelected
 * joins the two.
 */
#include "screens/frame/navigation_rail.h"

#include "screens/widgets/icons.h"
#include "screens/widgets/keyboard.h"
#include "screens/widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace saku {

namespace {
constexpr int itemHeight = 56;
constexpr int iconLeft = 16;
constexpr int iconBox = 40;
constexpr int labelGap = 12;
constexpr int labelWidth = 112;
}  // namespace

NavigationRailItem::NavigationRailItem(int index, const QString& label, QWidget* parent)
    : QAbstractButton(parent), index_(index) {
    setObjectName(QStringLiteral("navItem%1").arg(index));
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the item but a mouse click does not, so clicking a destination leaves the
    // keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void NavigationRailItem::setSelected(bool selected) {
    // The rail calls this on its items at each change, so the early return spares the rows whose
    // state stays the same a repaint.
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

// 16 + 40 + 12 + 112 gives 180, which fits the rail's fixed width of 200; the expanding policy
// stretches the row over the rest.
QSize NavigationRailItem::sizeHint() const { return {iconLeft + iconBox + labelGap + labelWidth, itemHeight}; }

void NavigationRailItem::paintEvent(QPaintEvent*) {
    const theme::Colors& c = theme::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Centres the 40 high icon box in the row: at the height of 56 it starts 8 below the top.
    const QPointF iconAt(iconLeft, (height() - iconBox) / 2.0);
    icons::paintNavigationIcon(p, iconAt, index_, selected_, hovered_ || isDown());
    if (hasFocus()) {
        p.setPen(QPen(c.primary, 2));
        p.setBrush(Qt::NoBrush);
        // The 40 box grown by 2 on each side is 44 wide, so a radius of 22 turns the focus ring
        // into a full circle.
        p.drawRoundedRect(QRectF(iconAt, QSizeF(iconBox, iconBox)).adjusted(-2, -2, 2, 2), 22, 22);
    }
    const QRect labelBox(iconLeft + iconBox + labelGap, 0, labelWidth, height());
    p.setFont(theme::font(14, selected_));
    p.setPen(selected_ ? c.onSurface : c.onSurfaceVariant);
    // Measured after setFont, because the selected row's font differs and may need the cut at
    // another place.
    const QString shown = p.fontMetrics().elidedText(text(), Qt::ElideRight, labelBox.width());
    p.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter, shown);
}

void NavigationRailItem::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void NavigationRailItem::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

NavigationRail::NavigationRail(const QString& title, const QList<Destination>& destinations, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("navRail"));
    setFixedWidth(railWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setObjectName(QStringLiteral("railTitle"));
    heading->setFont(theme::font(17, true));
    QPalette headingPalette = heading->palette();
    headingPalette.setColor(QPalette::WindowText, theme::colors().primary);
    heading->setPalette(headingPalette);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(iconLeft + 4, 24, 8, 20);
    head->addWidget(heading);
    layout->addLayout(head);

    // The destinations scroll when the window is too low to show them all.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->verticalScrollBar()->setStyleSheet(theme::thinScrollBarStyle());
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 12);
    listLayout->setSpacing(2);
    for (const Destination& d : destinations) {
        // Copied out of the loop variable, since the lambda below outlives the list of
        // destinations.
        const int i = d.index;
        auto* item = new NavigationRailItem(i, d.label, list);
        connect(item, &QAbstractButton::clicked, this, [this, i] { Q_EMIT destinationChosen(i); });
        listLayout->addWidget(item);
        items_.append(item);
    }
    listLayout->addStretch(1);
    // Up and Down walk the destinations; Enter opens the focused one.
    enableArrowNavigation(list);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
}

void NavigationRail::focusSelected() {
    // Compares the items' own numbers because rows may stand in another order; before the first
    // setSelected the number is -1.
    for (NavigationRailItem* item : items_)
        if (item->index() == selected_) item->setFocus(Qt::OtherFocusReason);
}

void NavigationRail::setSelected(int index) {
    selected_ = index;
    for (NavigationRailItem* item : items_) item->setSelected(item->index() == index);
}

}  // namespace saku
