#pragma once

// Entries of the operation history.

#include "core/models.h"

#include <QString>

namespace saku {

// An operation-history entry stamped with the current time.
AuditEntry auditEntry(const QString& action, const QString& target, const QString& note = QString());

}  // namespace saku
