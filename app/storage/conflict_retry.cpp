/*
 * Runs an action again when its save was refused, as long as the store's change number moved
 * during the failed try. Between tries it waits a random few milliseconds through a replaceable
 * hook.
 */
#include "storage/conflict_retry.h"

#include "core/data_set.h"
#include "storage/store.h"

#include <QRandomGenerator>
#include <QThread>
#include <algorithm>

namespace saku {

namespace {

std::function<void(int)>& pauseHook() {
    static std::function<void(int)> hook;
    return hook;
}

void pause(int ms) {
    if (pauseHook())
        pauseHook()(ms);
    else
        QThread::msleep(static_cast<unsigned long>(ms));
}

}  // namespace

void setConflictPauseHook(std::function<void(int)> hook) { pauseHook() = std::move(hook); }

void retryOnConflict(Store& store, const std::function<void()>& attempt) {
    for (int tries = 1;; ++tries) {
        const int64_t before = store.changeNumber();
        try {
            attempt();
            return;
        } catch (const DataConflictError&) {
            // The refusal read the newest records; without anything new
            // from other computers the same refusal would come again.
            if (tries >= kMaxConflictTries || store.changeNumber() == before) throw;
        }
        // The longest wait grows from 35 ms after the first refusal to 170 ms from the tenth on;
        // bounded() excludes its upper end, hence the added one.
        const int most = 20 + 15 * std::min(tries, 10);
        pause(int(QRandomGenerator::global()->bounded(10, most + 1)));
    }
}

}  // namespace saku
