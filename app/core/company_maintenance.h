#pragma once

// Changes to an existing external support company: renaming it (with the
// affiliation of its workers), retiring it, deleting it when unused. Each
// change writes its history entry and saves.
//
// `shown` is what the dialog showed of the company (see shown_records.h):
// when it is no longer as shown, the change is refused with
// DataConflictError before anything is changed (and before a backup).

#include "core/data_set.h"
#include "core/shown_records.h"

#include <QString>

namespace saku {

class DataSet;

// Renames the company to the trimmed text and gives every worker of the
// company (merged-away ones included) the new text as affiliation; the
// affiliation texts written in reports stay as they are. Nothing happens
// for a blank text, an unchanged name or an unknown company. Logs
// "外部応援会社名変更" (target the old name, note "→ " + new name) and saves.
// Returns whether the company was renamed.
bool renameSupportCompany(DataSet& store, const QString& companyId, const QString& text,
                          const ShownRecords& shown = {});

// Whether any worker or companion entry still refers to the company.
bool supportCompanyIsUsed(const DataSet& store, const QString& companyId);

// Sets the company to "利用終了", logs "外部応援会社利用終了" and saves.
void retireSupportCompany(DataSet& store, const QString& companyId, const ShownRecords& shown = {});

// Makes a backup (reporting its photos to `progress`, which may stop it by
// throwing), then removes the company when it is still unused, logs
// "外部応援会社削除" and saves. Returns false, with nothing deleted, logged
// or saved (the backup stays), when the company is in use or unknown. The
// shown company is checked before the backup and again after it.
bool deleteSupportCompany(DataSet& store, const QString& companyId, const BackupProgress& progress = {},
                          const ShownRecords& shown = {});

}  // namespace saku
