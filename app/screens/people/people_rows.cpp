/*
 * Draws the clickable rows of the people lists by hand and supplies the icon buttons and headings
 * that go with them. A row's setters store its parts and ask for a repaint; paintEvent then places
 * the glyphs and the trailing text from the outer edges inwards and leaves the remaining width to
 * title and subtitle. The action decides whether a row is interactive: setAction stores it, the
 * base class signals activated, and activate runs it. Fonts and button icons are created once and
 * shared.
 */
#include "screens/people/people_rows.h"

#include "screens/widgets/pieces.h"
#include "screens/widgets/theme.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QPainter>

namespace saku {

namespace {

constexpr int kSide = 16;
constexpr int kIconSize = 24;
constexpr int kIconGap = 16;
constexpr int kTwoLineHeight = 62;
constexpr int kOneLineHeight = 48;
constexpr int kTrailingGap = 12;

struct RowFonts {
    QFont title = theme::font(15);
    QFont subtitle = theme::font(13);
    QFont trailing = theme::font(14);
};

// Created on the first call rather than at program start, since fonts need the application object,
// and then kept unchanged for the rest of the run.
const RowFonts& rowFonts() {
    static const RowFonts fonts;
    return fonts;
}

}  // namespace

PeopleRowWidget::PeopleRowWidget(const QString& title, const QString& subtitle, QWidget* parent)
    : ClickableFrame(parent), title_(title), subtitle_(subtitle) {
    setObjectName(QStringLiteral("peopleRow"));
    // A row starts out inactive and becomes clickable only when setAction gives it something to
    // run.
    setActive(false);
    connect(this, &ClickableFrame::activated, this, &PeopleRowWidget::activate);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The texts are painted and not held by labels, so assistive tools get them from this name.
    setAccessibleName(subtitle.isEmpty() ? title : title + QLatin1Char(' ') + subtitle);
}

// Returns the row, like the other setters, so calls can be chained after construction.
PeopleRowWidget* PeopleRowWidget::setLeading(icons::Glyph glyph) {
    leading_ = glyph;
    update();
    return this;
}

PeopleRowWidget* PeopleRowWidget::setTrailingGlyph(icons::Glyph glyph) {
    trailingGlyph_ = glyph;
    update();
    return this;
}

PeopleRowWidget* PeopleRowWidget::setTrailingText(const QString& text) {
    trailingText_ = text;
    update();
    return this;
}

PeopleRowWidget* PeopleRowWidget::setIndent(int indent) {
    indent_ = indent;
    updateGeometry();
    update();
    return this;
}

// An empty function is allowed and makes the row inactive again.
PeopleRowWidget* PeopleRowWidget::setAction(std::function<void()> action) {
    action_ = std::move(action);
    setActive(bool(action_));
    return this;
}

void PeopleRowWidget::activate() {
    if (!action_) return;
    // The action may rebuild the screen and delete this row; keep it alive.
    const std::function<void()> action = action_;
    // No member may be used after this call.
    action();
}

// The vertical size policy is fixed, so this height is the row's height: 48 with a title alone, 62
// with a subtitle. The width is only a preference, as the row expands.
QSize PeopleRowWidget::sizeHint() const { return {320, subtitle_.isEmpty() ? kOneLineHeight : kTwoLineHeight}; }

QSize PeopleRowWidget::minimumSizeHint() const { return {120, sizeHint().height()}; }

void PeopleRowWidget::paintEvent(QPaintEvent*) {
    const theme::Colors& c = theme::colors();
    const RowFonts& f = rowFonts();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Rows without an action show no tint. Focus takes precedence over hover and gives the
    // stronger one.
    if (action_ && (hovered_ || hasFocus())) {
        QColor tint = c.primaryContainer;
        tint.setAlphaF(hasFocus() ? 0.55f : 0.3f);
        p.fillRect(rect(), tint);
    }
    // `left` and `right` close in on the text as parts are placed. In a row 400 wide with no
    // indent, a leading glyph moves left from 16 to 56, a trailing glyph moves right from 384 to
    // 352, and a trailing text 50 wide moves it to 290, which leaves 234 for the title.
    int left = kSide + indent_;
    int right = width() - kSide;
    if (leading_) {
        icons::paint(p, *leading_, QRectF(left, (height() - kIconSize) / 2.0, kIconSize, kIconSize),
                     c.onSurfaceVariant);
        left += kIconSize + kIconGap;
    }
    if (trailingGlyph_) {
        icons::paint(p, *trailingGlyph_, QRectF(right - 20, (height() - 20) / 2.0, 20, 20), c.onSurfaceVariant);
        right -= 20 + kTrailingGap;
    }
    if (!trailingText_.isEmpty()) {
        p.setFont(f.trailing);
        p.setPen(c.onSurface);
        const int w = QFontMetrics(f.trailing).horizontalAdvance(trailingText_);
        p.drawText(QRect(right - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignRight, trailingText_);
        right -= w + kTrailingGap;
    }
    // Never negative, even when the other parts fill a narrow row.
    const int textWidth = std::max(0, right - left);
    const QFontMetrics tm(f.title);
    if (subtitle_.isEmpty()) {
        p.setFont(f.title);
        p.setPen(c.onSurface);
        p.drawText(QRect(left, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   tm.elidedText(title_, Qt::ElideRight, textWidth));
        return;
    }
    const QFontMetrics sm(f.subtitle);
    // Both lines are centred as one block: heights of 20 and 18 with the gap of 2 make 40, so in a
    // row of 62 the title starts at 11.
    const int block = tm.height() + 2 + sm.height();
    const int top = (height() - block) / 2;
    p.setFont(f.title);
    p.setPen(c.onSurface);
    p.drawText(QRect(left, top, textWidth, tm.height()), Qt::AlignVCenter | Qt::AlignLeft,
               tm.elidedText(title_, Qt::ElideRight, textWidth));
    p.setFont(f.subtitle);
    p.setPen(c.onSurfaceVariant);
    p.drawText(QRect(left, top + tm.height() + 2, textWidth, sm.height()), Qt::AlignVCenter | Qt::AlignLeft,
               sm.elidedText(subtitle_, Qt::ElideRight, textWidth));
}

void PeopleRowWidget::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    ClickableFrame::enterEvent(event);
}

void PeopleRowWidget::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    ClickableFrame::leaveEvent(event);
}

// Focus is not stored as hover is: paintEvent asks hasFocus(), so a repaint is enough here and in
// focusOutEvent.
void PeopleRowWidget::focusInEvent(QFocusEvent* event) {
    update();
    ClickableFrame::focusInEvent(event);
}

void PeopleRowWidget::focusOutEvent(QFocusEvent* event) {
    update();
    ClickableFrame::focusOutEvent(event);
}

namespace {

// A round icon button that paints its own hover and focus circle (no style
// sheet: the list shows two of them on every company card).
class RoundIconButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        if (isEnabled() && (underMouse() || hasFocus() || isDown())) {
            p.setPen(Qt::NoPen);
            p.setBrush(theme::colors().background);
            p.drawEllipse(QRectF(rect()));
        }
        const QSize size = iconSize();
        // Centres the icon by hand: 22 in a button of 40 leaves 9 on each side.
        const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        icon().paint(&p, target, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
    void enterEvent(QEnterEvent* event) override {
        update();
        QToolButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        update();
        QToolButton::leaveEvent(event);
    }
};

}  // namespace

QToolButton* iconButton(icons::Glyph glyph, const QString& tooltip, const QString& objectName, QWidget* parent) {
    const theme::Colors& c = theme::colors();
    auto* button = new RoundIconButton(parent);
    button->setObjectName(objectName);
    // Rendered once per pictogram: a list shows the same few on every group.
    // The cache goes with the application, before the window system does.
    static QHash<int, QIcon>* cache = nullptr;
    if (!cache) {
        cache = new QHash<int, QIcon>;
        auto* owner = new QObject(QCoreApplication::instance());
        QObject::connect(owner, &QObject::destroyed, [] {
            delete cache;
            cache = nullptr;
        });
    }
    // The key is the pictogram alone, which works because colour and size are the same for each
    // button. A button with another colour or size would get the icon cached first unless the key
    // included them.
    auto it = cache->find(int(glyph));
    if (it == cache->end()) it = cache->insert(int(glyph), icons::icon(glyph, c.onSurfaceVariant, 22));
    button->setIcon(*it);
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tooltip);
    // The button has no text, so the tooltip also serves as its accessible name.
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(40, 40);
    return button;
}

QWidget* peopleHeading(const QString& text, QWidget* parent) {
    QLabel* label = textLabel(text, 18, parent, QColor(), true);
    label->setObjectName(QStringLiteral("heading"));
    // More space above than below sets the heading closer to the rows that follow it.
    label->setContentsMargins(0, 8, 0, 4);
    return label;
}

}  // namespace saku
