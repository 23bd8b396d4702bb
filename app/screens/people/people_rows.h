#pragma once

// The list rows of the people screens: a leading pictogram, a title, a
// subtitle and at the right either a text or a pictogram. A row paints
// itself (lists of hundreds of rows stay quick to build), takes the keyboard
// focus, and runs its action on a click, Enter or Space.

#include "screens/widgets/clickable_frame.h"
#include "screens/widgets/icons.h"

#include <QString>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <optional>

namespace saku {

class PeopleRowWidget : public ClickableFrame {
    Q_OBJECT
public:
    PeopleRowWidget(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    PeopleRowWidget* setLeading(icons::Glyph glyph);
    PeopleRowWidget* setTrailingGlyph(icons::Glyph glyph);
    PeopleRowWidget* setTrailingText(const QString& text);
    PeopleRowWidget* setIndent(int indent);
    // Without an action the row is plain text.
    PeopleRowWidget* setAction(std::function<void()> action);

    const QString& title() const { return title_; }
    const QString& subtitle() const { return subtitle_; }
    const QString& trailingText() const { return trailingText_; }
    int indent() const { return indent_; }
    bool hasAction() const { return bool(action_); }
    // Runs the action as a click would.
    void activate();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString title_;
    QString subtitle_;
    QString trailingText_;
    std::optional<icons::Glyph> leading_;
    std::optional<icons::Glyph> trailingGlyph_;
    int indent_ = 0;
    std::function<void()> action_;
    bool hovered_ = false;
};

// A round pictogram button with a tooltip, reachable with Tab.
QToolButton* iconButton(icons::Glyph glyph, const QString& tooltip, const QString& objectName,
                        QWidget* parent = nullptr);

// A section heading (font size 18).
QWidget* peopleHeading(const QString& text, QWidget* parent = nullptr);

}  // namespace saku
