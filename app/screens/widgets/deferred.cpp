#include "screens/widgets/deferred.h"

#include <QTimer>

namespace saku {

void runLater(QObject* guard, std::function<void()> action) {
    if (!guard || !action) return;
    // With the guard as the timer's context the call is dropped when the
    // guard is deleted first.
    QTimer::singleShot(0, guard, std::move(action));
}

}  // namespace saku
