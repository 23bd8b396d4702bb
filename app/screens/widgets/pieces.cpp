/*
 * Builds the widgets that screens and dialogs are put together from: cards, buttons, labels, list
 * rows, a transient message bar and modal questions. The builder functions keep no state and
 * return widgets or layouts that Qt's parent ownership cleans up. Larger pieces rest on smaller
 * ones: a titled card and the master list start from the painted surface, and a list row from the
 * wrapping labels. A question is built in a dialog frame on the stack, filled through its content
 * column and then run until it is answered. The message bar is the piece with a life of its own,
 * one reused child per window with a timer that hides it.
 */
#include "screens/widgets/pieces.h"

#include "screens/widgets/theme.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace saku {

namespace {
// The card's outline is drawn inside its frame; margins count from the outer edge.
constexpr int outlineWidth = 1;
constexpr int cardPadding = 18;
}  // namespace

namespace {

// Paints its rounded background and outline itself: a style sheet here would
// put every widget inside the card through the style sheet machinery, which
// makes long lists of cards slow to build.
class SurfaceFrame : public QFrame {
public:
    using QFrame::QFrame;

protected:
    // The property is read at each paint, so changing it on a visible surface needs an update() to
    // show.
    void paintEvent(QPaintEvent*) override {
        if (property(kBareSurface).toBool()) return;
        const theme::Colors& c = theme::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(c.outlineVariant, outlineWidth));
        p.setBrush(c.surface);
        // A pen is centred on its path. Moved in by 0.5, the 1 pixel outline of a 100 pixel wide
        // frame runs along 0.5 and 99.5 and so covers 0 to 1 and 99 to 100; without the inset half
        // of it would be clipped.
        const qreal half = outlineWidth / 2.0;
        p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 12, 12);
    }
};

}  // namespace

QFrame* surface(QWidget* parent) {
    auto* frame = new SurfaceFrame(parent);
    frame->setObjectName(QStringLiteral("card"));
    // The outline takes its width from the content, as a frame's border does.
    frame->setContentsMargins(outlineWidth, outlineWidth, outlineWidth, outlineWidth);
    return frame;
}

QFrame* card(const QString& title, QWidget* content, QWidget* parent) {
    QFrame* frame = surface(parent);
    auto* layout = new QVBoxLayout(frame);
    // The surface already keeps 1 pixel free for the outline, so 17 here adds up to the 18
    // measured from the outer edge.
    const int inset = cardPadding - outlineWidth;
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(0);
    QLabel* heading = textLabel(title, 18, frame, QColor(), true);
    heading->setObjectName(QStringLiteral("cardTitle"));
    layout->addWidget(heading);
    layout->addSpacing(10);
    // Without content the card holds just its title and the gap below it.
    if (content) {
        content->setParent(frame);
        // Only the horizontal policy is replaced; the content keeps its own say over its height.
        content->setSizePolicy(QSizePolicy::Expanding, content->sizePolicy().verticalPolicy());
        layout->addWidget(content, 1);
    }
    return frame;
}

// Unlike the text and outlined buttons, this one keeps Qt's auto-default setting, so inside a
// dialog Enter may press it unless the caller turns that off.
QPushButton* filledButton(const QString& text, std::optional<icons::Glyph> glyph, QWidget* parent) {
    const theme::Colors& c = theme::colors();
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(40);
    if (glyph) {
        button->setIcon(icons::icon(*glyph, c.onPrimary, 20));
        button->setIconSize(QSize(18, 18));
    }
    button->setStyleSheet(theme::filledButtonStyle());
    return button;
}

QWidget* master(const QList<QWidget*>& rows, std::function<void()> addAction, const QString& addLabel,
                QWidget* parent) {
    auto* root = new QWidget(parent);
    root->setObjectName(QStringLiteral("master"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->addStretch(1);
    QPushButton* add = filledButton(addLabel, icons::Glyph::plus, root);
    add->setObjectName(QStringLiteral("addButton"));
    // With root as the context object, the connection and the stored action go away together with
    // the layout. An empty action makes the click do nothing.
    QObject::connect(add, &QPushButton::clicked, root, [action = std::move(addAction)] {
        if (action) action();
    });
    top->addWidget(add);
    layout->addLayout(top);

    QFrame* frame = surface(root);
    auto* frameLayout = new QVBoxLayout(frame);
    // 7 here plus the surface's 1 pixel margin gives 8 above and below the list; the rows run to
    // the outline at the sides.
    frameLayout->setContentsMargins(0, 8 - outlineWidth, 0, 8 - outlineWidth);
    auto* scroll = new QScrollArea(frame);
    scroll->setObjectName(QStringLiteral("masterList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The list is resized to the viewport's width, so long texts have to wrap within the rows
    // instead of scrolling sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    for (QWidget* row : rows) listLayout->addWidget(row);
    // Takes up the spare height, so a few rows stay packed at the top instead of spreading out.
    listLayout->addStretch(1);
    scroll->setWidget(list);
    // The scroll area fills its widget's background; the card shows through.
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget() switches this flag on, so it has to be cleared after that call.
    list->setAutoFillBackground(false);
    frameLayout->addWidget(scroll);
    layout->addWidget(frame, 1);
    return root;
}

// ---- snack bar ----

SnackBar::SnackBar(QWidget* window) : QFrame(window) {
    setObjectName(QStringLiteral("snackBar"));
    setAttribute(Qt::WA_StyledBackground, true);
    // The style is bound to the object name, which must therefore be set before this line.
    setStyleSheet(theme::snackBarStyle(objectName()));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    // Messages may name records: shown as written.
    label_ = wrappingLabel(QString(), 14, this);
    label_->setObjectName(QStringLiteral("snackText"));
    layout->addWidget(label_);
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &QWidget::hide);
    // The bar lies outside any layout, so it watches its parent to follow a change of size.
    window->installEventFilter(this);
    // An explicit hide keeps the bar from appearing by itself when its parent window is shown
    // later.
    hide();
}

// Finds the window that should carry the message, hides bars on the other top-level windows, then
// reuses that window's bar or creates one. The window owns the bar, and the returned pointer is
// null only when no window was given.
SnackBar* SnackBar::show(QWidget* window, const QString& message, int durationMs) {
    if (!window) return nullptr;
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* top = modal && modal->isVisible() ? modal : window->window();
    // One message at a time: a bar still shown over another window goes.
    for (QWidget* other : QApplication::topLevelWidgets()) {
        if (other == top) continue;
        if (auto* old = other->findChild<SnackBar*>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly))
            old->hide();
    }
    // Looking at direct children only keeps the search to the bar that belongs to this very
    // window.
    auto* bar = top->findChild<SnackBar*>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly);
    if (!bar) bar = new SnackBar(top);
    bar->label_->setText(message);
    // Needs the new text, which sets the width, and comes before showing because the resize filter
    // skips a hidden bar.
    bar->place();
    // Qualified because the static show() of this class hides the inherited one.
    bar->QFrame::show();
    bar->raise();
    // Starting a running timer restarts it, so a new message gets its full time even when it
    // replaces an older one.
    bar->timer_->start(durationMs);
    return bar;
}

QString SnackBar::message() const { return label_->text(); }

// Works out the geometry from the current text and the parent's size: centred, with its lower edge
// 24 pixels above the window's.
void SnackBar::place() {
    QWidget* top = parentWidget();
    const int margin = 24;
    // As wide as the text on one line when the window has room, so a
    // message breaks only when it must.
    int textWidth = 0;
    for (const QString& line : label_->text().split(QLatin1Char('\n')))
        textWidth = std::max(textWidth, label_->fontMetrics().horizontalAdvance(line));
    // The 32 covers the side margins of 16 each. In a window 1000 wide, a text of 500 gives
    // max(360, 540) = 540, below the limit of 952, and the bar starts at x = 230. In a window 300
    // wide the limit is 252, so the text wraps. The limit itself never drops under 120.
    const int width = std::min(std::max(360, textWidth + 32 + 8), std::max(120, top->width() - 2 * margin));
    // heightForWidth() gives -1 when the layout's height does not depend on its width; the size
    // hint then decides.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((top->width() - width) / 2, top->height() - height - margin, width, height);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
    // The event is only observed, so the window still handles its own resize.
    return QFrame::eventFilter(watched, event);
}

// The dialog is a member held by value, so it lives exactly as long as the frame. The two layouts
// belong to the dialog, and their pointers must not be used after the frame is gone.
DialogFrame::DialogFrame(QWidget* parent, const QString& title, const QString& objectName) : dialog(parent) {
    dialog.setObjectName(objectName);
    dialog.setWindowTitle(title.section(QLatin1Char('\n'), 0, 0));
    dialog.setModal(true);
    dialog.setMinimumWidth(420);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(14);
    QLabel* heading = wrappingLabel(title, 20, &dialog, QColor(), true);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    layout->addWidget(heading);
    content = new QVBoxLayout;
    content->setSpacing(6);
    // The content column takes the extra height when the dialog grows, which keeps the buttons at
    // the bottom.
    layout->addLayout(content, 1);
    buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // The stretch comes first, so buttons appended later line up at the right in the order they
    // are added.
    buttons->addStretch(1);
    layout->addLayout(buttons);
}

// Works on a copy, since replace() changes its string in place: "A & B" becomes "A && B".
QString asButtonText(const QString& text) { return QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")); }

QPushButton* textButton(const QString& text, QWidget* parent, const QColor& color) {
    const theme::Colors& c = theme::colors();
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(36);
    // Push buttons in a dialog are auto-default, so without this Enter in another field could
    // press one.
    button->setAutoDefault(false);
    const QColor ink = color.isValid() ? color : c.primary;
    button->setStyleSheet(theme::textButtonStyle(ink));
    return button;
}

bool confirmDialog(QWidget* parent, const QString& title, const QString& objectName, const QString& message,
                   const QString& actionLabel, const QString& actionObjectName, const QColor& actionColor,
                   bool filledAction) {
    DialogFrame frame(parent, title, objectName);
    auto* body = new QLabel(message, &frame.dialog);
    // Keeps names or text that look like HTML from being read as markup.
    body->setTextFormat(Qt::PlainText);
    body->setObjectName(QStringLiteral("dialogMessage"));
    body->setWordWrap(true);
    body->setMaximumWidth(520);
    frame.content->addWidget(body);
    return askToConfirm(frame, actionLabel, actionObjectName, actionColor, filledAction);
}

// Blocks in the dialog's own event loop until it closes. Escape and the window's close button
// leave the flag untouched, so they count as a refusal just like cancel.
bool askToConfirm(DialogFrame& frame, const QString& actionLabel, const QString& actionObjectName,
                  const QColor& actionColor, bool filledAction) {
    bool confirmed = false;
    QPushButton* cancel = textButton(QStringLiteral("キャンセル"), &frame.dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* action = filledAction ? filledButton(actionLabel, std::nullopt, &frame.dialog)
                                       : textButton(actionLabel, &frame.dialog, actionColor);
    action->setObjectName(actionObjectName);
    // Needed for the filled variant, which would otherwise stay auto-default.
    action->setAutoDefault(false);
    frame.buttons->addWidget(cancel);
    frame.buttons->addWidget(action);
    QObject::connect(cancel, &QPushButton::clicked, &frame.dialog, &QDialog::reject);
    // Captures locals by reference, which works because exec() returns before this function does.
    QObject::connect(action, &QPushButton::clicked, &frame.dialog, [&] {
        confirmed = true;
        frame.dialog.accept();
    });
    cancel->setFocus();
    frame.dialog.exec();
    return confirmed;
}

QPushButton* outlinedButton(const QString& text, QWidget* parent, std::optional<icons::Glyph> glyph) {
    const theme::Colors& c = theme::colors();
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(40);
    button->setAutoDefault(false);
    button->setIconSize(QSize(18, 18));
    if (glyph) button->setIcon(icons::icon(*glyph, c.primary, 20));
    button->setStyleSheet(theme::outlinedButtonStyle(bool(glyph)));
    return button;
}

QLabel* textLabel(const QString& text, int size, QWidget* parent, const QColor& color, bool bold) {
    auto* label = new QLabel(text, parent);
    // Texts can come from data, so automatic rich text detection is switched off.
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::font(size, bold));
    // An invalid colour leaves the palette alone, and the label goes on following its parent's
    // text colour.
    if (color.isValid()) {
        // A palette, not a style sheet: screens hold many labels.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    return label;
}

QLabel* wrappingLabel(const QString& text, int size, QWidget* parent, const QColor& color, bool bold) {
    QLabel* label = textLabel(text, size, parent, color, bold);
    label->setWordWrap(true);
    return label;
}

// The labels already belong to the row, but the returned column has no parent until the caller
// adds it to a layout.
QVBoxLayout* rowTexts(const QString& title, const QString& subtitle, QWidget* row, int titleSize) {
    const theme::Colors& c = theme::colors();
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* t = wrappingLabel(title, titleSize, row, c.onSurface);
    t->setObjectName(QStringLiteral("rowTitle"));
    QLabel* s = wrappingLabel(subtitle, 13, row, c.onSurfaceVariant);
    s->setObjectName(QStringLiteral("rowSubtitle"));
    texts->addWidget(t);
    texts->addWidget(s);
    return texts;
}

QWidget* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("divider"));
    line->setFixedHeight(1);
    // The line is nothing but its background, filled from the palette's Window colour, so no style
    // sheet is needed.
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, theme::colors().outlineVariant);
    line->setPalette(p);
    return line;
}

// Lets QTextLayout break the text line by line up to the one before the last allowed, then elides
// everything left into that last line. With maxLines 1 the first pass already takes the whole
// text.
QString elidedLines(const QString& text, const QFont& font, int width, int maxLines) {
    if (maxLines <= 0 || width <= 0) return QString();
    QString flowing = text;
    // QTextLayout breaks at a line separator but not at a newline. One character replaces one
    // character, so positions stay the same.
    flowing.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flowing, font);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The line's text range is known only after its width is set.
        line.setLineWidth(width);
        if (int(lines.size()) == maxLines - 1) {
            // The last line takes the rest, cut to the width; text after a
            // line break counts as cut too.
            QString rest = flowing.mid(line.textStart());
            const qsizetype lineBreak = rest.indexOf(QChar::LineSeparator);
            if (lineBreak >= 0) {
                // With a break at index 2, "ab", break, "cd" has size 5, and 3 < 5 adds the
                // ellipsis: "ab…". If nothing follows the break, 3 < 3 is false and "ab" stays as
                // it is.
                const bool more = lineBreak + 1 < rest.size();
                rest.truncate(lineBreak);
                if (more) rest += QChar(0x2026);
            }
            // A text that fits comes back unchanged; otherwise the ellipsis is counted within the
            // width.
            const QString shown = QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            lines.append(shown);
            break;
        }
        // A separator inside the line's range is dropped, because join() puts the breaks back.
        lines.append(flowing.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator));
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

// A pictogram of 24 pixels in `color`.
QLabel* glyphLabel(icons::Glyph glyph, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setFixedSize(24, 24);
    // Rendering for the parent's pixel ratio keeps the pictogram sharp on high-density screens;
    // without a parent 1.0 is assumed.
    l->setPixmap(icons::pixmap(glyph, color, 24, parent ? parent->devicePixelRatioF() : 1.0));
    return l;
}

// A clickable row: title and subtitle in a flat button that lights up under
// the mouse and with the focus; more pieces may follow in its row layout.
QPushButton* textRowButton(const char* objectName, const QString& title, const QString& subtitle, QWidget* parent,
                           int titleSize) {
    auto* row = new QPushButton(parent);
    row->setObjectName(QString::fromLatin1(objectName));
    row->setCursor(Qt::PointingHandCursor);
    row->setAutoDefault(false);
    row->setStyleSheet(theme::flatButtonStyle(8) + theme::rowTextsStyle());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    QVBoxLayout* texts = rowTexts(title, subtitle, row, titleSize);
    // The labels cover the button, so mouse events must pass through them for hover and click to
    // work. The loop relies on rowTexts() adding widgets only: a spacer or nested layout has a
    // null widget().
    for (int i = 0; i < texts->count(); ++i) texts->itemAt(i)->widget()->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The texts take the spare width, which pushes pieces added later to the right edge.
    layout->addLayout(texts, 1);
    // As high as the texts wrapped at the row's width (a button's own size
    // hint knows nothing of its layout).
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    row->setSizePolicy(policy);
    return row;
}

}  // namespace saku
