#pragma once

// Actions started by the user that may fail: a failure never escapes into the
// event loop, and nothing is shown once the window that started it is gone.

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace saku {

class ShellContext;

// What to do with the message of a failure.
using FailureHandler = std::function<void(const QString& message)>;

// Runs `action`; the message of its failure, or nothing when it completed. A
// saku::Error gives its message, any other std::exception its what() text.
std::optional<QString> failureOf(const std::function<void()>& action);

// Runs `action` for `window`. On failure, `onFailure` gets the message, but
// only while the window still exists. True when the action completed and the
// window still exists, so the caller may go on showing things in it.
bool runGuarded(QWidget* window, const std::function<void()>& action, const FailureHandler& onFailure);

// The same for a screen of the main window of `ctx`; a failure shows
// `failurePrefix` followed by the message in the snack bar (a save refused
// for another computer's change shows its message alone: it says that the
// newest data is shown and what to do).
bool runGuarded(ShellContext& ctx, const std::function<void()>& action, const QString& failurePrefix);
// The same with the failure handed to `onFailure` instead of the snack bar.
bool runGuarded(ShellContext& ctx, const std::function<void()>& action, const FailureHandler& onFailure);

}  // namespace saku
