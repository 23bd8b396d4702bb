/*
 * Fills a history entry from the caller's texts and the current time; nothing is stored here.
 */
#include "core/history.h"

#include "core/clock.h"

namespace saku {

AuditEntry auditEntry(const QString& action, const QString& target, const QString& note) {
    AuditEntry entry;
    entry.at = clock::now();
    entry.action = action;
    entry.target = target;
    entry.note = note;
    return entry;
}

}  // namespace saku
