/*
 * Draws line icons as vectors and delivers them through a painter, as a pixmap or as a QIcon. The
 * draw functions work in a 24 by 24 coordinate space and take their colour from the painter's
 * current pen; paint() sets up that space and pen, picks the function for the glyph and restores
 * the painter afterwards. pixmap() and icon() build on paint(), and the navigation functions add a
 * round background and map an index to a glyph. A draw function called without paint() around it
 * would use whatever scale, pen and brush happen to be set.
 */
#include "screens/widgets/icons.h"

#include "screens/widgets/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace saku::icons {

namespace {

// Needs at least one point, since the first is read without a check. Closing adds the segment back
// to the start with a proper line join, where an open path would end in two caps.
QPainterPath polyline(std::initializer_list<QPointF> points, bool closed = false) {
    QPainterPath path;
    auto it = points.begin();
    path.moveTo(*it);
    for (++it; it != points.end(); ++it) path.lineTo(*it);
    if (closed) path.closeSubpath();
    return path;
}

void drawHouse(QPainter& p) {
    p.drawPath(polyline({{2.5, 11.5}, {12, 3}, {21.5, 11.5}}));
    p.drawPath(polyline({{5.5, 9.5}, {5.5, 21}, {18.5, 21}, {18.5, 9.5}}));
    p.drawPath(polyline({{10, 21}, {10, 15}, {14, 15}, {14, 21}}));
}

void drawDocument(QPainter& p) {
    p.drawPath(polyline({{6, 2.5}, {14, 2.5}, {19.5, 8}, {19.5, 21.5}, {6, 21.5}}, true));
    p.drawPath(polyline({{14, 2.5}, {14, 8}, {19.5, 8}}));
    p.drawLine(QPointF(9, 12.5), QPointF(16.5, 12.5));
    p.drawLine(QPointF(9, 16.5), QPointF(16.5, 16.5));
}

void drawApartment(QPainter& p) {
    p.drawRect(QRectF(4, 3, 10, 18));
    p.drawPath(polyline({{14, 9}, {20, 9}, {20, 21}}));
    p.drawLine(QPointF(2, 21), QPointF(22, 21));
    // The windows are solid: the pen's colour becomes the brush and the outline is switched off,
    // as it would make the small squares bigger. The restore brings the outline pen back.
    p.save();
    const QColor c = p.pen().color();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (double y : {6.0, 10.0, 14.0}) {
        p.drawRect(QRectF(6.5, y, 2, 2));
        p.drawRect(QRectF(9.5, y, 2, 2));
    }
    p.drawRect(QRectF(16, 12, 2, 2));
    p.drawRect(QRectF(16, 16, 2, 2));
    p.restore();
}

void drawPeople(QPainter& p) {
    p.drawEllipse(QPointF(9, 8), 3.2, 3.2);
    // Angles count in sixteenths of a degree from three o'clock, counter-clockwise. Half a turn
    // therefore draws the upper half of the circle, with its top at y = 14 and its ends at y = 20,
    // as shoulders.
    p.drawArc(QRectF(3, 14, 12, 12), 0, 180 * 16);
    p.drawEllipse(QPointF(16.5, 9), 2.6, 2.6);
    QPainterPath shoulder;
    shoulder.moveTo(16.5, 14.2);
    shoulder.cubicTo(19.5, 14.2, 21.5, 16.5, 21.5, 20);
    p.drawPath(shoulder);
}

void drawCalendar(QPainter& p) {
    p.drawRoundedRect(QRectF(3, 5, 18, 16), 2, 2);
    p.drawLine(QPointF(3, 10), QPointF(21, 10));
    p.drawLine(QPointF(8, 3), QPointF(8, 7));
    p.drawLine(QPointF(16, 3), QPointF(16, 7));
    p.save();
    const QColor c = p.pen().color();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (double y : {12.5, 16.5})
        for (double x : {6.0, 10.0, 14.0}) p.drawRect(QRectF(x, y, 2.2, 2.2));
    // A fourth day in the upper row, which the lower row lacks. It spans 17.8 to 20, just inside
    // the sheet's right edge at 21.
    p.drawRect(QRectF(18 - 0.2, 12.5, 2.2, 2.2));
    p.restore();
}

void drawPhoto(QPainter& p) {
    p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
    p.drawPath(polyline({{3.5, 17.5}, {8.5, 12}, {12.5, 16}, {15.5, 13}, {20.5, 17.5}}));
    p.drawEllipse(QPointF(15.5, 8.5), 1.5, 1.5);
}

void drawWarning(QPainter& p) {
    p.drawPath(polyline({{12, 3}, {22, 20.5}, {2, 20.5}}, true));
    p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
    p.save();
    const QColor c = p.pen().color();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(12, 17.2), 1.1, 1.1);
    p.restore();
}

void drawHistory(QPainter& p) {
    // A clock face whose rim turns back into an arrow on the left.
    const QRectF rim(5, 4, 16, 16);
    // A negative span runs clockwise: from 200° through 320° to 240°, which leaves a gap of 40° at
    // the lower left. The rim has centre (13, 12) and radius 8, so its point at 200° is 13 - 7.5 =
    // 5.5 and 12 + 2.7 = 14.7, where the arrowhead sits.
    p.drawArc(rim, 200 * 16, -320 * 16);
    const QPointF end(5.5, 14.7);  // where the rim stops (angle 200°)
    p.drawPath(polyline({{end.x() - 2.6, end.y() - 2.4}, end, {end.x() + 2.6, end.y() - 2.0}}));
    p.drawPath(polyline({{13, 8}, {13, 12}, {16, 14}}));
}

void drawBackup(QPainter& p) {
    QPainterPath cloud;
    cloud.addEllipse(QPointF(7.5, 15), 4.5, 4.5);
    cloud.addEllipse(QPointF(12.5, 10.5), 5.5, 5.5);
    cloud.addEllipse(QPointF(17.5, 14.5), 4.5, 5.0);
    cloud.addRect(QRectF(7.5, 13, 10, 6.5));
    // The three ellipses and the rectangle overlap. Winding fill counts the overlaps as inside,
    // and simplified() merges the shapes into one outline; stroking the raw path would also show
    // the edges within the cloud.
    cloud.setFillRule(Qt::WindingFill);
    p.drawPath(cloud.simplified());
    p.drawLine(QPointF(12.5, 17.5), QPointF(12.5, 11));
    p.drawPath(polyline({{10, 13.5}, {12.5, 11}, {15, 13.5}}));
}

void drawSettings(QPainter& p) {
    QPainterPath gear;
    const QPointF c(12, 12);
    const double inner = 7.0, outer = 9.5;
    bool first = true;
    // Eight teeth, 45° apart, with four corners each: up from the inner radius at -15° to the
    // outer at -9°, across to +9° and down at +15°. The first tooth ends at 15° and the next
    // begins at 30°, and the line between them forms the valley.
    for (int k = 0; k < 8; ++k) {
        const double mid = k * 45.0;
        for (auto [r, a] :
             {std::pair{inner, mid - 15.0}, {outer, mid - 9.0}, {outer, mid + 9.0}, {inner, mid + 15.0}}) {
            const QPointF pt(c.x() + r * qCos(qDegreesToRadians(a)), c.y() + r * qSin(qDegreesToRadians(a)));
            // The first corner starts the path; a lineTo there would draw a stray line from the
            // origin.
            if (first) {
                gear.moveTo(pt);
                first = false;
            } else {
                gear.lineTo(pt);
            }
        }
    }
    gear.closeSubpath();
    p.drawPath(gear);
    p.drawEllipse(c, 3, 3);
}

void drawSearch(QPainter& p) {
    p.drawEllipse(QPointF(10, 10), 6, 6);
    QPen thick = p.pen();
    // The handle is a fifth heavier than the lens, 2.16 units against the 1.8 that paint() sets.
    thick.setWidthF(thick.widthF() * 1.2);
    p.save();
    p.setPen(thick);
    p.drawLine(QPointF(14.5, 14.5), QPointF(20.5, 20.5));
    p.restore();
}

void drawFileOpen(QPainter& p) {
    p.drawPath(polyline({{3, 19.5}, {3, 5}, {9, 5}, {11, 7.5}, {19, 7.5}, {19, 10.5}}));
    p.drawPath(polyline({{3, 19.5}, {6.5, 10.5}, {22, 10.5}, {18.5, 19.5}}, true));
}

void drawPlus(QPainter& p) {
    p.drawLine(QPointF(12, 5), QPointF(12, 19));
    p.drawLine(QPointF(5, 12), QPointF(19, 12));
}

void drawTable(QPainter& p) {
    p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
    p.drawLine(QPointF(3, 9.5), QPointF(21, 9.5));
    p.drawLine(QPointF(3, 14.75), QPointF(21, 14.75));
    p.drawLine(QPointF(9, 4), QPointF(9, 20));
}

void drawZipFolder(QPainter& p) {
    p.drawPath(polyline({{3, 6}, {9, 6}, {11, 8}, {21, 8}, {21, 19}, {3, 19}}, true));
    for (double y : {10.0, 13.0, 16.0}) p.drawLine(QPointF(14, y), QPointF(16, y));
}

void drawPdf(QPainter& p) {
    p.drawPath(polyline({{6, 2.5}, {14, 2.5}, {19.5, 8}, {19.5, 21.5}, {6, 21.5}}, true));
    // The font is not put back here; the restore() at the end of paint() does that. The text is
    // drawn under the same scaling as the outline, so it grows and shrinks with the icon.
    p.setFont(theme::font(6, true));
    p.drawText(QRectF(5, 11, 16, 8), Qt::AlignCenter, QStringLiteral("PDF"));
}

void drawArrowLeft(QPainter& p) {
    p.drawLine(QPointF(19, 12), QPointF(5, 12));
    p.drawPath(polyline({{11.5, 5.5}, {5, 12}, {11.5, 18.5}}));
}

void drawArrowRight(QPainter& p) {
    p.drawLine(QPointF(5, 12), QPointF(19, 12));
    p.drawPath(polyline({{12.5, 5.5}, {19, 12}, {12.5, 18.5}}));
}

void drawChevronRight(QPainter& p) { p.drawPath(polyline({{9, 5.5}, {15.5, 12}, {9, 18.5}})); }

void drawPencil(QPainter& p) {
    p.drawPath(polyline({{4, 20}, {4.5, 15.5}, {15.5, 4.5}, {19.5, 8.5}, {8.5, 19.5}}, true));
    p.drawLine(QPointF(13, 7), QPointF(17, 11));
}

// Two branches joining into one arrow pointing down.
void drawMerge(QPainter& p) {
    p.drawPath(polyline({{6, 3}, {12, 10}, {18, 3}}));
    p.drawLine(QPointF(12, 10), QPointF(12, 21));
    p.drawPath(polyline({{8.5, 17.5}, {12, 21}, {15.5, 17.5}}));
}

void drawBin(QPainter& p) {
    p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
    p.drawPath(polyline({{9, 6.5}, {9, 3.5}, {15, 3.5}, {15, 6.5}}));
    p.drawPath(polyline({{6, 6.5}, {7, 21}, {17, 21}, {18, 6.5}}));
    p.drawLine(QPointF(10, 10.5), QPointF(10, 17));
    p.drawLine(QPointF(14, 10.5), QPointF(14, 17));
}

// A person with a small gear at the lower right.
void drawManage(QPainter& p) {
    p.drawEllipse(QPointF(9.5, 7.5), 3.5, 3.5);
    QPainterPath body;
    body.moveTo(3, 20);
    body.cubicTo(3, 15.5, 6, 13.5, 9.5, 13.5);
    body.cubicTo(10.5, 13.5, 11.5, 13.7, 12.3, 14);
    p.drawPath(body);
    const QPointF c(17.5, 17.5);
    p.drawEllipse(c, 2, 2);
    // Six separate strokes, 60° apart, stand for the teeth. They run from 2.9 to 4.2 units from
    // the centre, clear of the ring of radius 2; the first goes from x = 20.4 to 21.7.
    for (int k = 0; k < 6; ++k) {
        const double a = qDegreesToRadians(k * 60.0);
        p.drawLine(QPointF(c.x() + 2.9 * qCos(a), c.y() + 2.9 * qSin(a)),
                   QPointF(c.x() + 4.2 * qCos(a), c.y() + 4.2 * qSin(a)));
    }
}

void drawPerson(QPainter& p) {
    p.drawEllipse(QPointF(12, 8), 3.8, 3.8);
    QPainterPath body;
    body.moveTo(4.5, 21);
    // The second curve mirrors the first about x = 12, so a change to one needs the same change in
    // the other.
    body.cubicTo(4.5, 16, 8, 14, 12, 14);
    body.cubicTo(16, 14, 19.5, 16, 19.5, 21);
    p.drawPath(body);
}

void drawHandshake(QPainter& p) {
    // Two forearms meeting in a clasp.
    p.drawPath(polyline({{1.5, 9}, {5, 8}, {9, 10}}));
    p.drawPath(polyline({{22.5, 9}, {19, 8}, {14, 7}, {9.5, 9.5}, {11.5, 11.5}, {14, 10}}));
    p.drawPath(polyline({{5, 8}, {5, 15}, {10.5, 19.5}, {12, 18.5}}));
    p.drawPath(polyline({{19, 8}, {19, 15}, {14.5, 19}, {13, 17.5}}));
    p.drawLine(QPointF(8.5, 16.5), QPointF(11, 14.5));
    p.drawLine(QPointF(16.5, 16.5), QPointF(14, 14.5));
}

void drawOfficeBuilding(QPainter& p) {
    p.drawRect(QRectF(5, 3, 14, 18));
    p.drawLine(QPointF(2.5, 21), QPointF(21.5, 21));
    p.drawRect(QRectF(10.5, 16.5, 3, 4.5));
    p.save();
    const QColor c = p.pen().color();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Three rows of three windows; the last row ends at y = 15, above the door that starts at
    // 16.5.
    for (double y : {6.0, 9.5, 13.0})
        for (double x : {7.5, 11.0, 14.5}) p.drawRect(QRectF(x, y, 2, 2));
    p.restore();
}

void drawClose(QPainter& p) {
    p.drawLine(QPointF(6, 6), QPointF(18, 18));
    p.drawLine(QPointF(18, 6), QPointF(6, 18));
}

void drawChevronDown(QPainter& p) { p.drawPath(polyline({{5.5, 9}, {12, 15.5}, {18.5, 9}})); }

void drawSubArrow(QPainter& p) {
    p.drawPath(polyline({{6, 4}, {6, 15}, {19, 15}}));
    p.drawPath(polyline({{14.5, 10.5}, {19, 15}, {14.5, 19.5}}));
}

void drawOpenInNew(QPainter& p) {
    p.drawPath(polyline({{11, 4.5}, {4.5, 4.5}, {4.5, 19.5}, {19.5, 19.5}, {19.5, 13}}));
    p.drawPath(polyline({{14, 3.5}, {20.5, 3.5}, {20.5, 10}}));
    p.drawLine(QPointF(20.5, 3.5), QPointF(11, 13));
}

}  // namespace

void paint(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Moving before scaling keeps the offset in the caller's units; the other way round, the box
    // position would be scaled too.
    painter.translate(box.topLeft());
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // Closed shapes stay hollow unless a draw function sets a brush itself.
    painter.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::house: drawHouse(painter); break;
    case Glyph::document: drawDocument(painter); break;
    case Glyph::apartment: drawApartment(painter); break;
    case Glyph::people: drawPeople(painter); break;
    case Glyph::calendar: drawCalendar(painter); break;
    case Glyph::photo: drawPhoto(painter); break;
    case Glyph::warning: drawWarning(painter); break;
    case Glyph::history: drawHistory(painter); break;
    case Glyph::backup: drawBackup(painter); break;
    case Glyph::settings: drawSettings(painter); break;
    case Glyph::search: drawSearch(painter); break;
    case Glyph::fileOpen: drawFileOpen(painter); break;
    case Glyph::plus: drawPlus(painter); break;
    case Glyph::table: drawTable(painter); break;
    case Glyph::zipFolder: drawZipFolder(painter); break;
    case Glyph::pdf: drawPdf(painter); break;
    case Glyph::arrowLeft: drawArrowLeft(painter); break;
    case Glyph::arrowRight: drawArrowRight(painter); break;
    case Glyph::chevronRight: drawChevronRight(painter); break;
    case Glyph::pencil: drawPencil(painter); break;
    case Glyph::merge: drawMerge(painter); break;
    case Glyph::bin: drawBin(painter); break;
    case Glyph::manage: drawManage(painter); break;
    case Glyph::person: drawPerson(painter); break;
    case Glyph::handshake: drawHandshake(painter); break;
    case Glyph::officeBuilding: drawOfficeBuilding(painter); break;
    case Glyph::close: drawClose(painter); break;
    case Glyph::chevronDown: drawChevronDown(painter); break;
    case Glyph::subArrow: drawSubArrow(painter); break;
    case Glyph::openInNew: drawOpenInNew(painter); break;
    }
    painter.restore();
}

QPixmap pixmap(Glyph glyph, const QColor& color, int size, qreal devicePixelRatio) {
    // The pixmap holds device pixels while the painter works in logical ones: size 24 at ratio 2
    // gives 48 by 48 pixels, still painted as 0 to 24.
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined content, so it is cleared before painting.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(p, glyph, QRectF(0, 0, size, size), color);
    return pm;
}

QIcon icon(Glyph glyph, const QColor& color, int size) {
    QIcon result;
    // Two renderings, for ratios 1 and 2, let Qt choose a sharp one on ordinary and high-density
    // screens.
    result.addPixmap(pixmap(glyph, color, size, 1.0));
    result.addPixmap(pixmap(glyph, color, size, 2.0));
    return result;
}

Glyph destinationGlyph(int index) {
    // The position in this table is the index callers pass, so reordering it changes their icons.
    // Index 0 gives the house and 10 the table; -1 or 11 falls back to settings.
    static constexpr Glyph glyphs[] = {Glyph::house,    Glyph::document, Glyph::apartment, Glyph::people,
                                       Glyph::calendar, Glyph::photo,    Glyph::warning,   Glyph::history,
                                       Glyph::backup,   Glyph::settings, Glyph::table};
    return (index >= 0 && index < int(std::size(glyphs))) ? glyphs[index] : Glyph::settings;
}

void paintNavigationIcon(QPainter& painter, const QPointF& topLeft, int index, bool selected, bool hovered) {
    const theme::Colors& c = theme::colors();
    const QRectF box(topLeft, QSizeF(40, 40));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Selection wins over hovering: a selected entry gets the full colour, a merely hovered one
    // the same colour at 45% opacity. Radius 20 on a box of 40 makes the background a circle.
    if (selected || hovered) {
        QColor fill = c.primaryContainer;
        if (!selected) fill.setAlphaF(0.45f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 20, 20);
    }
    painter.restore();
    const QColor ink = selected ? c.onPrimaryContainer : c.onSurfaceVariant;
    // The glyph is 22 wide and centred, so it covers 9 to 31 of the box's 40 units.
    paint(painter, destinationGlyph(index), QRectF(box.center() - QPointF(11, 11), QSizeF(22, 22)), ink);
}

QPixmap navigationIcon(int index, bool selected, qreal devicePixelRatio) {
    QPixmap pm(QSize(40, 40) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // No hover state is passed: the pixmap tells apart selected and unselected entries.
    paintNavigationIcon(p, QPointF(0, 0), index, selected);
    return pm;
}

}  // namespace saku::icons
