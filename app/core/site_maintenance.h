#pragma once

// Tidying the site records: renaming a site (its old name stays as an alias),
// editing its address and aliases, merging one site into another, and
// deleting a site that no work refers to. Each change writes its history
// entry and saves.
//
// Refusals throw Error with a Japanese message before anything is changed or
// saved. `shown` is what the dialog showed of the sites (see
// shown_records.h): when one of them is no longer as shown, the change is
// refused with DataConflictError first, before any other refusal and before
// a backup. Names are compared as the linking of imported reports compares
// them: exactly, so that a name held by two sites never makes a link
// ambiguous.

#include "core/data_set.h"
#include "core/models.h"
#include "core/shown_records.h"

#include <QString>
#include <QStringList>

namespace saku {

class DataSet;

// The site other than `exceptSiteId` whose name or one of whose aliases is
// exactly `name`; null when there is none.
const Site* otherSiteNamed(const Data& data, const QString& name, const QString& exceptSiteId);

// Renames the site to the trimmed text. The old name is appended to the
// aliases (unless already there) and an alias equal to the new name is
// dropped, so reports that still use either spelling link to the site.
// Refused for an unknown site, a blank or unchanged name, and a name that
// another site holds as name or alias. Logs "現場名変更" (target the old
// name, note "→ " + new name) and saves.
void renameSite(DataSet& store, const QString& siteId, const QString& text, const ShownRecords& shown = {});

// The aliases as stored from what the user typed: each trimmed, blanks,
// repeats and the site's own name left out, in the order given.
QStringList cleanSiteAliases(const QStringList& aliases, const QString& siteName);

// Sets the trimmed address and the cleaned aliases. Refused for an unknown
// site, when nothing changes, and when an alias is another site's name or
// alias. Logs "現場情報変更" (target the site's name, note the new address
// and aliases) and saves.
void setSiteDetails(DataSet& store, const QString& siteId, const QString& address, const QStringList& aliases,
                    const ShownRecords& shown = {});

// Whether any work of any report is linked to the site.
bool siteIsUsed(const Data& data, const QString& siteId);
// The number of works linked to the site.
int siteWorkCount(const Data& data, const QString& siteId);

// Merges `sourceId` into `targetId`: makes a backup (reporting its photos
// to `progress`, which may stop it by throwing), then links every work of
// the source to the target, gives the target the source's name and aliases
// as aliases (without repeats and without the target's own name), removes
// the source, logs "現場統合" (target the source's name, note "→ " + the
// target's name) and saves. Refused, with nothing changed and no backup, for
// the same site twice and for unknown sites. When the change or its save
// fails, the data set is put back as it was after the backup and the failure
// is passed on. The shown sites are checked before the backup and again
// after it. Returns the number of works moved.
int mergeSite(DataSet& store, const QString& sourceId, const QString& targetId, const BackupProgress& progress = {},
              const ShownRecords& shown = {});

// Makes a backup, then removes the site when no work refers to it, logs
// "現場削除" and saves. Returns false, with nothing deleted, logged or saved,
// when the site is in use (without a backup when it was in use from the
// start). Refused for an unknown site. The shown site is checked before the
// backup and again after it.
bool deleteSiteIfUnused(DataSet& store, const QString& siteId, const BackupProgress& progress = {},
                        const ShownRecords& shown = {});

}  // namespace saku
