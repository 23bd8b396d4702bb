#include "screens/widgets/guarded_action.h"

#include "core/data_set.h"
#include "platform/error.h"
#include "screens/frame/shell.h"

#include <QPointer>
#include <QWidget>
#include <exception>

namespace saku {

std::optional<QString> failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

bool runGuarded(QWidget* window, const std::function<void()>& action, const FailureHandler& onFailure) {
    const QPointer<QWidget> guard(window);
    const std::optional<QString> failure = failureOf(action);
    if (!guard) return false;
    if (failure) {
        if (onFailure) onFailure(*failure);
        return false;
    }
    return true;
}

bool runGuarded(ShellContext& ctx, const std::function<void()>& action, const QString& failurePrefix) {
    ShellContext* context = &ctx;  // lives as long as its window
    // Another computer's change already says what happened and what to do.
    bool conflict = false;
    // A server that cannot be reached is told above the page until the user
    // has read it: a passing message is easily missed, and the change is lost.
    std::optional<std::pair<QString, QString>> unreachable;
    return runGuarded(
        ctx.window(),
        [&action, &conflict, &unreachable] {
            try {
                action();
            } catch (const DataConflictError&) {
                conflict = true;
                throw;
            } catch (const ServerUnavailableError& e) {
                unreachable = std::pair{e.headline(), e.reason()};
                throw;
            }
        },
        [context, &failurePrefix, &conflict, &unreachable](const QString& message) {
            if (unreachable)
                context->reportServerFailure(unreachable->first, unreachable->second);
            else
                context->snack(conflict ? message : failurePrefix + message);
        });
}

bool runGuarded(ShellContext& ctx, const std::function<void()>& action, const FailureHandler& onFailure) {
    return runGuarded(ctx.window(), action, onFailure);
}

}  // namespace saku
