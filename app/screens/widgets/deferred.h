#pragma once

// Calls that run once the event loop has turned.

#include <functional>

class QObject;

namespace saku {

// Runs `action` once the event loop has turned (pending paints included),
// and only if `guard` still exists then. A handler that rebuilds or closes
// the widget whose signal called it, or opens a dialog over it, asks for
// the work this way so the widget is left before it goes.
void runLater(QObject* guard, std::function<void()> action);

}  // namespace saku
