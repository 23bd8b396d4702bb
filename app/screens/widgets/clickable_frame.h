#pragma once

// A frame that works as one big button: list rows, cards and cells.

#include <QFrame>

namespace saku {

// Emits activated() on a click with the left button (pressed and released
// inside), and on Enter, Return or Space while it has the focus. An inactive
// frame takes neither clicks, keys nor the focus (a row that only shows).
class ClickableFrame : public QFrame {
    Q_OBJECT
public:
    explicit ClickableFrame(QWidget* parent = nullptr);

    // Active frames take the focus with Tab and clicks and show the pointing
    // hand; active by default.
    void setActive(bool active);
    bool isActive() const { return active_; }

Q_SIGNALS:
    // The receiver may delete the frame.
    void activated();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool active_ = false;
    bool pressed_ = false;
};

}  // namespace saku
