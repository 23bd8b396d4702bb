#pragma once

// Pictograms drawn with QPainter on a 24 × 24 grid (no icon theme needed).

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace saku::icons {

enum class Glyph {
    house,
    document,
    apartment,
    people,
    calendar,
    photo,
    warning,
    history,
    backup,
    settings,
    search,
    fileOpen,
    plus,
    table,
    zipFolder,
    pdf,
    arrowLeft,
    arrowRight,
    chevronRight,
    pencil,
    merge,
    bin,
    manage,
    person,
    handshake,
    officeBuilding,
    close,
    chevronDown,
    subArrow,
    openInNew,
};

// Draws the pictogram scaled into `box`.
void paint(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& color);

QPixmap pixmap(Glyph glyph, const QColor& color, int size, qreal devicePixelRatio = 1.0);

// An icon with 1× and 2× renderings.
QIcon icon(Glyph glyph, const QColor& color, int size = 24);

// The pictogram of a navigation destination by its number (0 home … 9
// settings, 10 month-end).
Glyph destinationGlyph(int index);

// A destination's pictogram (size 22) centred in a 40 × 40 circle that is
// filled with the primary-container colour when selected.
void paintNavigationIcon(QPainter& painter, const QPointF& topLeft, int index, bool selected, bool hovered = false);
QPixmap navigationIcon(int index, bool selected, qreal devicePixelRatio = 1.0);

}  // namespace saku::icons
