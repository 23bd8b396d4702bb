#pragma once

// Colours and fonts of the application, derived from one seed colour.

#include <QColor>
#include <QFont>
#include <QPalette>

class QApplication;

namespace saku::theme {

struct Colors {
    QColor seed;
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor surface;             // cards, header bar
    QColor background;          // window background
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor outline;
    QColor outlineVariant;
    QColor error;
    QColor onError;
};

// The scheme of the seed #087F5B on the window background #F5F7F6.
const Colors& colors();

// A colour of the seed's hue at the given lightness (0 black … 100 white)
// with the seed's saturation scaled by `chroma`.
QColor tone(const QColor& seed, double lightness, double chroma = 1.0);

QPalette palette();

// The application font family when the bundled fonts are installed.
QString fontFamily();

// The application font at a size in logical pixels.
QFont font(int pixelSize, bool bold = false);

// Sets style, palette and locale of the application.
void apply(QApplication& app);

}  // namespace saku::theme
