#include "screens/widgets/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLocale>
#include <QStyleFactory>

namespace saku::theme {

QColor tone(const QColor& seed, double lightness, double chroma) {
    const QColor hsl = seed.toHsl();
    const double saturation = std::clamp(hsl.hslSaturationF() * chroma, 0.0, 1.0);
    return QColor::fromHslF(std::max(0.0f, hsl.hslHueF()), saturation, std::clamp(lightness / 100.0, 0.0, 1.0));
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
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

QString fontFamily() {
    static const QString bundled = QStringLiteral("Noto Sans JP");
    // Asking the font database is slow and screens ask on every paint; once
    // the bundled family is registered it stays for the life of the program.
    static bool registered = false;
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
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
    app.setPalette(palette());
    // Dates and numbers are always formatted with ASCII digits.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

QString tint(const QColor& color, double alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(int(alpha * 255));
}

QString textColorStyle(const QColor& color) { return QStringLiteral("color: %1;").arg(color.name()); }

QString transparentListStyle() { return QStringLiteral("QListView { background: transparent; }"); }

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

QString textButtonStyle(const QColor& ink) {
    return QStringLiteral(
               "QPushButton { background: transparent; color: %1; border: 2px solid transparent;"
               " border-radius: 18px; padding: 0 12px; font-weight: 600; outline: none; }"
               "QPushButton:hover { background: %2; }"
               "QPushButton:focus { background: %2; border-color: %4; }"
               "QPushButton:disabled { color: %3; }")
        .arg(ink.name(), tint(ink, 0.10), colors().outline.name(), tint(ink, 0.6));
}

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

QString flatButtonStyle(int radius, const QString& more) {
    return QStringLiteral(
               "QPushButton { background: transparent; border: none; border-radius: %1px;%2 }"
               "QPushButton:hover, QPushButton:focus { background: %3; }")
        .arg(radius)
        .arg(more.isEmpty() ? QString() : QLatin1Char(' ') + more, colors().background.name());
}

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

QString chipLabelStyle(const QColor& background) {
    const Colors& c = colors();
    return QStringLiteral(
               "QLabel { background: %1; color: %2; border: 1px solid %3;"
               " border-radius: 8px; padding: 6px 12px; }")
        .arg(background.name(), c.onSurface.name(), c.outlineVariant.name());
}

}  // namespace saku::theme
