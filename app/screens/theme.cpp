/*
 * Builds the colour scheme around one green seed and supplies the palette and fonts made from it.
 * The scheme is filled once, partly with fixed colours and partly through tone(), and palette()
 * then spreads it over Qt's colour roles. apply() installs style, palette and default locale on
 * the application, while font() asks fontFamily() for the family each time.
 */
#include "screens/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLocale>
#include <QStyleFactory>

namespace saku::theme {

QColor tone(const QColor& seed, double lightness, double chroma) {
    const QColor hsl = seed.toHsl();
    // The seed's saturation is about 0.88, so a chroma of 0.62 gives roughly 0.55. A grey seed
    // reports a hue of -1, which fromHslF does not accept, hence the lower bound of 0 below.
    const double saturation = std::clamp(hsl.hslSaturationF() * chroma, 0.0, 1.0);
    return QColor::fromHslF(std::max(0.0f, hsl.hslHueF()), saturation,
                            std::clamp(lightness / 100.0, 0.0, 1.0));
}

const Colors& colors() {
    static const Colors c = [] {
        Colors s;
        s.seed = QColor(0x08, 0x7F, 0x5B);
        s.primary = s.seed;
        s.onPrimary = Qt::white;
        s.primaryContainer = tone(s.seed, 87, 0.62);
        s.onPrimaryContainer = tone(s.seed, 12, 1.0);
        s.surface = Qt::white;
        s.background = QColor(0xF5, 0xF7, 0xF6);
        s.onSurface = tone(s.seed, 11, 0.12);
        s.onSurfaceVariant = tone(s.seed, 28, 0.10);
        s.outline = tone(s.seed, 48, 0.08);
        s.outlineVariant = tone(s.seed, 82, 0.10);
        s.error = QColor(0xBA, 0x1A, 0x1A);
        s.onError = Qt::white;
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
    p.setColor(QPalette::ToolTipBase, c.onSurface);
    p.setColor(QPalette::ToolTipText, c.surface);
    p.setColor(QPalette::Light, c.surface);
    p.setColor(QPalette::Midlight, c.background);
    p.setColor(QPalette::Mid, c.outlineVariant);
    p.setColor(QPalette::Dark, c.outline);
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, 60));
    const QColor disabled = tone(c.seed, 60, 0.05);
    // Setting a role without a group fills all groups, so these disabled colours must come after
    // the general ones or they would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

QString fontFamily() {
    static const QString bundled = QStringLiteral("Noto Sans JP");
    // Asking the font database is slow and screens ask on every paint; once
    // the bundled family is registered it stays for the life of the program.
    static bool registered = false;
    // Only a positive answer is kept. Until the family is registered, calls return the
    // application's own font and ask the database again.
    if (!registered) registered = QFontDatabase::hasFamily(bundled);
    return registered ? bundled : QApplication::font().family();
}

QFont font(int pixelSize, bool bold) {
    QFont f(fontFamily());
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

void apply(QApplication& app) {
    // The application takes ownership of the style. If Fusion cannot be created, the current style
    // stays.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
    app.setPalette(palette());
    // Dates and numbers are always formatted with ASCII digits.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

}  // namespace saku::theme
