#pragma once

// Dialogs that fit the screen they open on.

#include <QSize>

class QWidget;

namespace saku {

// Installed once on the application: every dialog, when it is shown, is
// made no larger than the free area of its screen (less a small margin for
// the window frame) and placed inside it. Dialogs whose contents scroll
// then keep their buttons on screen.
void installDialogFit();

// The free area of the screen `near` is on (the primary screen without
// one), less the window frame's allowance and `reserved` (the part of a
// dialog around its scrolling list); at least 160 × 120.
QSize screenRoom(const QWidget* near, QSize reserved);

// What the filter does, for one window now.
void fitWindowToScreen(QWidget* window);

}  // namespace saku
