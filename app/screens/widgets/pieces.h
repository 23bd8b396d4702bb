#pragma once

// Layout pieces and helpers shared by the screens of the main window.

#include "core/datetime.h"
#include "screens/widgets/deferred.h"
#include "screens/widgets/icons.h"

#include <QColor>
#include <QDialog>
#include <QFrame>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace saku {

// A white rounded surface without content (the frame of cards and panels).
QFrame* surface(QWidget* parent = nullptr);
// Set to true on a surface (a dynamic property) to leave it unpainted, for a
// card shown inside another card.
inline constexpr const char* kBareSurface = "bareSurface";

// A titled section: inner margins 18, the title (font size 18), a gap of 10
// and the content stretched to the card's width. The card takes ownership of
// `content`.
QFrame* card(const QString& title, QWidget* content, QWidget* parent = nullptr);

// A button filled with the primary colour, with an optional leading pictogram.
QPushButton* filledButton(const QString& text, std::optional<icons::Glyph> glyph = {}, QWidget* parent = nullptr);

// The master-list layout: at the top right a filled button with a plus icon
// and `addLabel` that runs `addAction`; 10 below it a card filling the rest
// that holds `rows` as one scrolling list. Takes ownership of the rows.
QWidget* master(const QList<QWidget*>& rows, std::function<void()> addAction, const QString& addLabel,
                QWidget* parent = nullptr);

// A transient message at the bottom of a window.
class SnackBar : public QFrame {
    Q_OBJECT
public:
    static constexpr int defaultDurationMs = 4000;

    // Shows `message` at the bottom of the open modal dialog, or of
    // `window`'s top-level widget when no dialog is open (a dialog would hide
    // the message), replacing a message that is still shown, and hides it
    // after `durationMs`.
    static SnackBar* show(QWidget* window, const QString& message, int durationMs = defaultDurationMs);

    QString message() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SnackBar(QWidget* window);
    void place();

    QLabel* label_;
    QTimer* timer_;
};

// A modal dialog with a heading, a content column and a right-aligned row of
// buttons; the window title is the heading's first line.
struct DialogFrame {
    QDialog dialog;
    QVBoxLayout* content;
    QHBoxLayout* buttons;

    DialogFrame(QWidget* parent, const QString& title, const QString& objectName);
};

// A text of the data (a name) as a button's label: buttons read "&" as the
// mark of a shortcut key, so it is doubled to be shown as written.
QString asButtonText(const QString& text);

// A flat text button for dialog rows; `color` defaults to the primary colour.
QPushButton* textButton(const QString& text, QWidget* parent, const QColor& color = QColor());

// Ends a question built in `frame`: adds "キャンセル" and the action button (a
// text button in `actionColor`, or filled in the primary colour with
// `filledAction`) to its button row and runs it with the focus on cancel, so a
// stray Enter never confirms. True only when the action was clicked.
bool askToConfirm(DialogFrame& frame, const QString& actionLabel, const QString& actionObjectName,
                  const QColor& actionColor = QColor(), bool filledAction = false);

// A modal question with the message, "キャンセル" and one action button (a
// text button in `actionColor`, or filled in the primary colour with
// `filledAction`); true only when the action was clicked. Cancel has the
// focus, so a stray Enter never confirms.
bool confirmDialog(QWidget* parent, const QString& title, const QString& objectName, const QString& message,
                   const QString& actionLabel, const QString& actionObjectName, const QColor& actionColor = QColor(),
                   bool filledAction = false);

// A button with a thin outline in the primary colour, with an optional pictogram.
QPushButton* outlinedButton(const QString& text, QWidget* parent, std::optional<icons::Glyph> glyph = std::nullopt);

// A plain-text label in the theme's font at `size`, in `color` (the window
// text colour when invalid), kept on one line.
QLabel* textLabel(const QString& text, int size, QWidget* parent, const QColor& color = QColor(), bool bold = false);
// The same label breaking its text into lines at the width it is given.
QLabel* wrappingLabel(const QString& text, int size, QWidget* parent, const QColor& color = QColor(),
                      bool bold = false);

// The two lines of a list row, children of `row`: the title at `titleSize`
// over the subtitle at 13 in the secondary colour, named "rowTitle" and
// "rowSubtitle". The caller adds the column to the row's layout.
QVBoxLayout* rowTexts(const QString& title, const QString& subtitle, QWidget* row, int titleSize = 16);

// A clickable row: title and subtitle (rowTexts) in a flat button named
// `objectName` that lights up under the mouse and with the focus; more
// pieces may follow in its row layout (a QHBoxLayout).
QPushButton* textRowButton(const char* objectName, const QString& title, const QString& subtitle, QWidget* parent,
                           int titleSize);

// A label showing `glyph` at 24 pixels in `color`.
QLabel* glyphLabel(icons::Glyph glyph, const QColor& color, QWidget* parent);

// A thin horizontal line in the outline colour, named "divider".
QWidget* divider(QWidget* parent = nullptr);

// `text` broken into lines of at most `width` pixels in `font`, at most
// `maxLines` of them; the last line is cut with an ellipsis when more text
// would follow. Line breaks in the text are kept.
QString elidedLines(const QString& text, const QFont& font, int width, int maxLines);

}  // namespace saku
