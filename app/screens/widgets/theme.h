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
    QColor inverseSurface;    // transient messages over the window
    QColor inverseOnSurface;  // text on inverseSurface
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
// The same with its text in `ink`.
QString flatButtonStyle(int radius, const QColor& ink, const QString& more);
// A flat, left-aligned push button (a row of a menu) that lights up under the
// mouse only.
QString menuRowStyle();
// A round button holding only a pictogram: it lights up under the mouse and
// shows a ring with the focus.
QString roundIconButtonStyle();
// The push buttons named `objectName` inside the styled widget as chips:
// outlined, rounded, lit up under the mouse and with the focus.
QString chipButtonStyle(const QString& objectName);
// A left-aligned choice in a list of options (a merge target, an import choice).
QString optionButtonStyle();
// A line edit with an outline that thickens in the primary colour with the focus.
QString textFieldStyle();
// The search field of the header: a pill on the window background.
QString searchFieldStyle();
// A label shown as a chip: outlined, rounded, on `background`.
QString chipLabelStyle(const QColor& background);
// A label standing in for a picture that cannot be shown: outlined, in the
// secondary text colour on the window background.
QString placeholderLabelStyle();

// A transparent background: for the rule of the widget `selector` names
// ("QWidget#content"), or, without one, a bare declaration that the widget
// and everything inside it take.
QString transparentBackgroundStyle(const QString& selector = QString());
// The title and subtitle colours of the rows made by rowTexts() inside the
// styled widget.
QString rowTextsStyle();
// A frame named `objectName` filled with `background` with corners of
// `radius`; with `focusRing`, a ring in the primary colour shows the focus.
QString roundedFrameStyle(const QString& objectName, const QColor& background, int radius, bool focusRing = false);
// A frame named `objectName` with a thin outline.
QString outlinedFrameStyle(const QString& objectName);
// A row of a list named `objectName`: a line below it, lit up under the mouse
// and with the focus.
QString listRowStyle(const QString& objectName);
// A table view without a frame or background, its cells and header sections
// indented by `cellPadding`.
QString plainTableStyle(int cellPadding);
// The items of a list widget as rows of choices, lit up under the mouse and
// when selected.
QString choiceListStyle();
// A narrow vertical scroll bar: a rounded handle, no arrows, no track.
QString thinScrollBarStyle();
// The snack bar named `objectName` and its text.
QString snackBarStyle(const QString& objectName);

}  // namespace saku::theme
