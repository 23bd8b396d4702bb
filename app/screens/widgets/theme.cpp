/*
 * Derives the colour scheme from one seed and hands it out as a palette, fonts and style sheet
 * text. The seed goes through tone() into the table that colors() builds once; palette() and the
 * style functions read that table, so a change there reaches them all. apply() sets the
 * application-wide part, while the style functions only return strings and leave it to the caller
 * to set them on a widget. Their templates use numbered markers: an arg() call with several
 * strings fills them in one pass, and chained calls fill the lowest number left, so the order of
 * the calls matters.
 */
#include "screens/widgets/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLocale>
#include <QStyleFactory>

namespace saku::theme {

QColor tone(const QColor& seed, double lightness, double chroma) {
    const QColor hsl = seed.toHsl();
    // For the seed #087F5B the saturation is about 0.88, so a `chroma` of 0.62 gives about 0.55
    // and 0.10 an almost neutral grey with a hint of green. The clamp allows a `chroma` above 1.
    const double saturation = std::clamp(hsl.hslSaturationF() * chroma, 0.0, 1.0);
    // Qt reports the hue of a grey as -1; it is taken as 0, which does not show because the
    // saturation of a grey is 0. The seed's own lightness is ignored.
    return QColor::fromHslF(std::max(0.0f, hsl.hslHueF()), saturation, std::clamp(lightness / 100.0, 0.0, 1.0));
}

const Colors& colors() {
    // Built on the first call and never changed after, so the returned reference can be kept for
    // the life of the program.
    static const Colors c = [] {
        Colors s;
        s.seed = QColor(0x08, 0x7F, 0x5B);
        s.primary = s.seed;
        s.onPrimary = Qt::white;
        // The container and its text share the hue and get their contrast from lightness alone: 87
        // for the fill, 12 for the text on it.
        s.primaryContainer = tone(s.seed, 87, 0.62);
        s.onPrimaryContainer = tone(s.seed, 12, 1.0);
        s.surface = Qt::white;
        s.background = QColor(0xF5, 0xF7, 0xF6);
        // Texts and outlines step up in lightness as they matter less: 11 for main text, 28 for
        // secondary text, 48 for outlines, 82 for faint lines.
        s.onSurface = tone(s.seed, 11, 0.12);
        s.onSurfaceVariant = tone(s.seed, 28, 0.10);
        s.outline = tone(s.seed, 48, 0.08);
        s.outlineVariant = tone(s.seed, 82, 0.10);
        s.error = QColor(0xBA, 0x1A, 0x1A);
        s.onError = Qt::white;
        s.inverseSurface = QColor(0x31, 0x33, 0x32);
        s.inverseOnSurface = QColor(0xF1, 0xF4, 0xF2);
        return s;
    }();
    return c;
}

QPalette palette() {
    const Colors& c = colors();
    QPalette p;
    p.setColor(QPalette::Window, c.background);
    p.setColor(QPalette::WindowText, c.onSurface);
    p.setColor(QPalette::Base, c.surface);
    p.setColor(QPalette::AlternateBase, c.background);
    p.setColor(QPalette::Text, c.onSurface);
    p.setColor(QPalette::PlaceholderText, c.onSurfaceVariant);
    p.setColor(QPalette::Button, c.surface);
    p.setColor(QPalette::ButtonText, c.primary);
    p.setColor(QPalette::Highlight, c.primary);
    p.setColor(QPalette::HighlightedText, c.onPrimary);
    p.setColor(QPalette::Link, c.primary);
    // Tool tips swap the usual pair: light text on the dark text colour.
    p.setColor(QPalette::ToolTipBase, c.onSurface);
    p.setColor(QPalette::ToolTipText, c.surface);
    p.setColor(QPalette::Light, c.surface);
    p.setColor(QPalette::Midlight, c.background);
    p.setColor(QPalette::Mid, c.outlineVariant);
    p.setColor(QPalette::Dark, c.outline);
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, 60));
    const QColor disabled = tone(c.seed, 60, 0.05);
    // Must follow the calls above: setColor() without a group sets the role for every group, the
    // disabled one included, and would overwrite this grey.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

QString fontFamily() {
    static const QString bundled = QStringLiteral("Noto Sans JP");
    // Asking the font database is slow and screens ask on every paint; once
    // the bundled family is registered it stays for the life of the program.
    static bool registered = false;
    // Only a hit is remembered. Until the family is registered, each call asks again and falls
    // back to the application's font, so fonts registered later are still picked up.
    if (!registered) registered = QFontDatabase::hasFamily(bundled);
    return registered ? bundled : QApplication::font().family();
}

QFont font(int pixelSize, bool bold) {
    // The family is settled here, so a QFont made before the bundled family is registered keeps
    // the fallback.
    QFont f(fontFamily());
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

void apply(QApplication& app) {
    // The application takes ownership of the style. If Fusion cannot be created, the current style
    // stays and the palette is set all the same.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
    app.setPalette(palette());
    // Dates and numbers are always formatted with ASCII digits.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// The alpha is cut to a whole number from 0 to 255: the primary colour at 0.08 gives 20.4 and so
// "rgba(8, 127, 91, 20)". The alpha `color` itself carries is ignored.
QString tint(const QColor& color, double alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(int(alpha * 255));
}

// A bare declaration without a selector, so widgets inside the styled one take it as well. name()
// gives "#rrggbb" and drops any alpha; tint() is the way to a translucent colour.
QString textColorStyle(const QColor& color) { return QStringLiteral("color: %1;").arg(color.name()); }

QString transparentListStyle() { return QStringLiteral("QListView { background: transparent; }"); }

// The rules for the states weigh the same, so the later one wins: pressed has to come after hover
// to show while the mouse is over the button. The radius of 20px needs a button at least 40px
// high, because Qt draws square corners when a radius is more than half the side.
QString filledButtonStyle() {
    const Colors& c = colors();
    // The border is always there, so the focus ring moves nothing.
    return QStringLiteral(
               "QPushButton { background: %1; color: %2; border: 2px solid transparent; border-radius: 20px;"
               " padding: 0 20px 0 16px; font-weight: 600; outline: none; }"
               "QPushButton:hover { background: %3; }"
               "QPushButton:focus { border-color: %7; }"
               "QPushButton:pressed { background: %4; }"
               "QPushButton:disabled { background: %5; color: %6; }")
        .arg(c.primary.name(), c.onPrimary.name(), c.primary.lighter(115).name(), c.primary.darker(115).name(),
             c.outlineVariant.name(), c.outline.name(), c.onPrimaryContainer.name());
}

// Hover, focus fill and ring are all tints of `ink`, so a button in the error colour lights up in
// that colour too. The disabled text is the same outline grey whatever the ink.
QString textButtonStyle(const QColor& ink) {
    return QStringLiteral(
               "QPushButton { background: transparent; color: %1; border: 2px solid transparent;"
               " border-radius: 18px; padding: 0 12px; font-weight: 600; outline: none; }"
               "QPushButton:hover { background: %2; }"
               "QPushButton:focus { background: %2; border-color: %4; }"
               "QPushButton:disabled { color: %3; }")
        .arg(ink.name(), tint(ink, 0.10), colors().outline.name(), tint(ink, 0.6));
}

// The first arg() call fills %1 to %3 and the second the right padding, %4. With a pictogram the
// right side gets 21px against 17px on the left, without one both get 17px.
QString outlinedButtonStyle(bool withGlyph) {
    const Colors& c = colors();
    return QStringLiteral(
               "QPushButton { background: transparent; color: %1; border: 2px solid %2;"
               " border-radius: 20px; padding: 0 %4px 0 17px; font-weight: 600; outline: none; }"
               "QPushButton:hover { background: %3; }"
               "QPushButton:focus { background: %3; border-color: %1; }")
        .arg(c.primary.name(), c.outlineVariant.name(), tint(c.primary, 0.08))
        .arg(withGlyph ? 21 : 17);
}

// The radius must be filled first, as it is %1; the next call then fills %2 and %3 together.
// `more` lands inside the braces of the base rule, so it may hold declarations but no selectors,
// and it does not change the hover and focus rule.
QString flatButtonStyle(int radius, const QString& more) {
    return QStringLiteral(
               "QPushButton { background: transparent; border: none; border-radius: %1px;%2 }"
               "QPushButton:hover, QPushButton:focus { background: %3; }")
        .arg(radius)
        .arg(more.isEmpty() ? QString() : QLatin1Char(' ') + more, colors().background.name());
}

// Puts the colour in front of `more`, so a "color" in `more` would win. With "padding: 4px;" and
// the primary ink, the added text is "color: #087f5b; padding: 4px;".
QString flatButtonStyle(int radius, const QColor& ink, const QString& more) {
    return flatButtonStyle(
        radius, QStringLiteral("color: %1;").arg(ink.name()) + (more.isEmpty() ? QString() : QLatin1Char(' ') + more));
}

QString menuRowStyle() {
    return QStringLiteral(
               "QPushButton { background: transparent; border: none;"
               " border-radius: 6px; text-align: left; }"
               "QPushButton:hover { background: %1; }")
        .arg(colors().background.name());
}

// Round only on a button of 40 × 40 pixels, twice the radius. The transparent border holds the
// room of the focus ring, so the pictogram does not shift.
QString roundIconButtonStyle() {
    const Colors& c = colors();
    return QStringLiteral(
               "QPushButton { background: transparent; border: 2px solid transparent; border-radius: 20px; }"
               "QPushButton:hover { background: %1; }"
               "QPushButton:focus { border-color: %2; }")
        .arg(c.background.name(), c.primary.name());
}

// The name is repeated in each selector, after the comma as well; without it there, the focus fill
// would reach every push button inside the styled widget.
QString chipButtonStyle(const QString& objectName) {
    const Colors& c = colors();
    return QStringLiteral(
               "QPushButton#%5 { background: %1; border: 1px solid %2;"
               " border-radius: 8px; padding: 0 12px; color: %3; }"
               "QPushButton#%5:hover, QPushButton#%5:focus"
               " { background: %4; }")
        .arg(c.surface.name(), c.outline.name(), c.onSurface.name(), c.primaryContainer.name(), objectName);
}

// The arg() calls go strictly by number: text colour, then red, green and blue, then the ring. The
// fills are the primary colour at alpha 20 and 36 of 255, about 8% and 14%, so the focus shows
// more strongly than the mouse.
QString optionButtonStyle() {
    const Colors& c = colors();
    return QStringLiteral(
               "QPushButton { text-align: left; background: transparent;"
               " border: 2px solid transparent; border-radius: 8px;"
               " padding: 0 10px; color: %1; outline: none; }"
               "QPushButton:hover { background: rgba(%2, %3, %4, 20); }"
               "QPushButton:focus { background: rgba(%2, %3, %4, 36);"
               " border-color: %5; }")
        .arg(c.onSurface.name())
        .arg(c.primary.red())
        .arg(c.primary.green())
        .arg(c.primary.blue())
        .arg(c.primary.name());
}

QString textFieldStyle() {
    const Colors& c = colors();
    return QStringLiteral(
               "QLineEdit { border: 1px solid %1; border-radius: 4px; padding: 0 10px; }"
               "QLineEdit:focus { border: 2px solid %2; }")
        .arg(c.outline.name(), c.primary.name());
}

// A pill at a height of 40px, twice the radius.
QString searchFieldStyle() {
    const Colors& c = colors();
    return QStringLiteral(
               "QLineEdit { background: %1; border: 1px solid %2; border-radius: 20px;"
               " padding: 0 10px 0 4px; }"
               "QLineEdit:focus { border: 2px solid %3; }")
        .arg(c.background.name(), c.outlineVariant.name(), c.primary.name());
}

// The fill is written without its alpha, so a translucent `background` comes out opaque.
QString chipLabelStyle(const QColor& background) {
    const Colors& c = colors();
    return QStringLiteral(
               "QLabel { background: %1; color: %2; border: 1px solid %3;"
               " border-radius: 8px; padding: 6px 12px; }")
        .arg(background.name(), c.onSurface.name(), c.outlineVariant.name());
}

QString placeholderLabelStyle() {
    const Colors& c = colors();
    return QStringLiteral("QLabel { background: %1; border: 1px solid %2; color: %3; }")
        .arg(c.background.name(), c.outlineVariant.name(), c.onSurfaceVariant.name());
}

QString transparentBackgroundStyle(const QString& selector) {
    const QString declaration = QStringLiteral("background: transparent;");
    // The bare form is inherited by everything inside the widget; pass a selector where children
    // must keep their own backgrounds.
    if (selector.isEmpty()) return declaration;
    return selector + QStringLiteral(" { ") + declaration + QStringLiteral(" }");
}

// Matches labels by object name, so they must be called "rowTitle" and "rowSubtitle" exactly; a
// label renamed elsewhere silently loses its colour.
QString rowTextsStyle() {
    const Colors& c = colors();
    return QStringLiteral("QLabel#rowTitle { color: %1; } QLabel#rowSubtitle { color: %2; }")
        .arg(c.onSurface.name(), c.onSurfaceVariant.name());
}

QString roundedFrameStyle(const QString& objectName, const QColor& background, int radius, bool focusRing) {
    QString style = QStringLiteral("QFrame#%1 { background: %2; border-radius: %3px; }")
                        .arg(objectName, background.name())
                        .arg(radius);
    // The ring's template has its own numbering and is filled before it is appended. It can only
    // show on a frame whose focus policy lets it take the focus.
    if (focusRing)
        style += QStringLiteral("QFrame#%1:focus { border: 2px solid %2; }").arg(objectName, colors().primary.name());
    return style;
}

// The object name matters: QLabel derives from QFrame, so a plain "QFrame" selector would also
// outline each label inside.
QString outlinedFrameStyle(const QString& objectName) {
    return QStringLiteral("QFrame#%1 { border: 1px solid %2; }").arg(objectName, colors().outlineVariant.name());
}

QString listRowStyle(const QString& objectName) {
    const Colors& c = colors();
    return QStringLiteral(
               "QFrame#%3 { background: transparent; border-bottom: 1px solid %1; }"
               "QFrame#%3:hover, QFrame#%3:focus { background: %2; }")
        .arg(c.outlineVariant.name(), c.background.name(), objectName);
}

// One arg() call replaces both %1 markers, which keeps the header texts in line with the cells
// below them.
QString plainTableStyle(int cellPadding) {
    return QStringLiteral(
               "QTableView { background: transparent; border: none; }"
               "QTableView::item { padding-left: %1px; }"
               "QHeaderView::section { background: transparent; border: none;"
               " font-weight: 600; padding-left: %1px; }")
        .arg(cellPadding);
}

// Hovered and selected rows name the dark text colour again because their fill is light; the
// palette's text for selections is white, meant for the primary colour.
QString choiceListStyle() {
    const Colors& c = colors();
    return QStringLiteral(
               "QListWidget::item { min-height: 44px; padding: 0 12px; color: %1;"
               " border-radius: 6px; }"
               "QListWidget::item:hover, QListWidget::item:selected { background: %2;"
               " color: %1; }")
        .arg(c.onSurface.name(), c.background.name());
}

// Zero-height line buttons remove the arrows and the transparent pages remove the track. The
// minimum of 24px keeps the handle large enough to grab in very long lists, and its 3px radius is
// half the width, for round ends.
QString thinScrollBarStyle() {
    return QStringLiteral(
               "QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
               "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
               "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
        .arg(colors().outlineVariant.name());
}

// The label rule carries no name, so it colours all labels inside the bar, while the fill applies
// to the named frame alone.
QString snackBarStyle(const QString& objectName) {
    const Colors& c = colors();
    return QStringLiteral(
               "QFrame#%1 { background: %2; border-radius: 6px; }"
               "QLabel { color: %3; }")
        .arg(objectName, c.inverseSurface.name(), c.inverseOnSurface.name());
}

}  // namespace saku::theme
