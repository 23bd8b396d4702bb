#pragma once

// Keyboard behaviour shared by every window of the program.

class QObject;
class QWidget;

namespace saku {

// Installed once on the application: Enter (or the keypad's Enter) on a
// focused push or tool button presses it, in dialogs and in the main window
// alike, whatever the button's default-button setting.
void installButtonKeys();

// Up and Down move the focus between the focusable buttons inside `list`
// (in the order they were created), without wrapping; Home and End go to the
// first and the last. Enter then presses the focused one.
void enableArrowNavigation(QWidget* list);

}  // namespace saku
