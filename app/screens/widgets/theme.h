#pragma once

// Colours and fonts of the application, derived from one seed colour.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;

namespace saku::theme {

struct Colors {
    QColor seed;
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor surface;     // cards, header bar
    QColor background;  // window background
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

// ---- style sheet fragments ----
// Style sheets only where a palette cannot say it (hover, focus, rounded
// borders); long lists paint themselves instead.

// A colour as a style sheet value with the given opacity (0 … 1).
QString tint(const QColor& color, double alpha);

// "color: …;" for a label's text.
QString textColorStyle(const QColor& color);

// A list view that lets the card under it show through.
QString transparentListStyle();

// A push button filled with the primary colour, with a focus ring.
QString filledButtonStyle();
// A flat push button with its text in `ink`.
QString textButtonStyle(const QColor& ink);
// A push button with a thin outline; room for a leading pictogram when `withGlyph`.
QString outlinedButtonStyle(bool withGlyph);
// A flat push button that lights up under the mouse and with the focus, with
// corners of `radius`; `more` adds declarations to the button's rule.
QString flatButtonStyle(int radius, const QString& more = QString());
// A left-aligned choice in a list of options (a merge target, an import choice).
QString optionButtonStyle();
// A line edit with an outline that thickens in the primary colour with the focus.
QString textFieldStyle();
// A label shown as a chip: outlined, rounded, on `background`.
QString chipLabelStyle(const QColor& background);

}  // namespace saku::theme
