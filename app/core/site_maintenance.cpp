/*
 * Applies edits to the stored sites and refuses a rename or alias edit that would give a site a
 * text another site already holds. The edits share one order: compare the shown records with the
 * data, look the site up, throw on bad input, and only then write, log and save. Renaming and
 * editing details use the same clash check, and they and merging build alias lists with one
 * helper. Merging and deleting make a backup in between and repeat their checks after it, because
 * the backup may change what the first checks saw.
 */
#include "core/site_maintenance.h"

#include "core/data_set.h"
#include "core/lookup.h"
#include "platform/error.h"

#include <algorithm>

namespace saku {

namespace {

const QString kJoin = QStringLiteral("、");

// Returns a reference into the stored list, so it must not be kept across adding or removing a
// site. Because a missing site throws, the call also serves as a plain existence check.
Site& existingSite(Data& data, const QString& siteId) {
    Site* site = findSite(data, siteId);
    if (!site) throw Error(QStringLiteral("現場が見つかりません"));
    return *site;
}

// Refuses a name that would make the linking of later reports ambiguous.
void refuseNameOfAnotherSite(const Data& data, const QString& name, const QString& siteId, const QString& what) {
    // `what` opens the message and tells which input was refused, 現場名 or 別名.
    if (const Site* other = otherSiteNamed(data, name, siteId))
        throw Error(QStringLiteral("%1「%2」は現場「%3」の名前または別名として使われています。"
                                   "同じ現場なら「他の現場に統合」を使ってください。")
                        .arg(what, name, other->name));
}

// Appends each text of `names` that `into` lacks and that is not `except`.
void addAliases(QStringList& into, const QStringList& names, const QString& except) {
    // Testing against `into` while it grows also drops repeats within `names`: A, B, A added to an
    // empty list gives A, B. The comparison is exact, so trimming is left to the caller.
    for (const QString& name : names)
        if (!name.isEmpty() && name != except && !into.contains(name)) into.append(name);
}

}  // namespace

const Site* otherSiteNamed(const Data& data, const QString& name, const QString& exceptSiteId) {
    for (const Site& site : data.sites) {
        // Skipping the site itself lets a rename turn one of its own aliases into its name.
        if (site.id == exceptSiteId) continue;
        if (site.name == name || site.aliases.contains(name)) return &site;
    }
    return nullptr;
}

void renameSite(DataSet& store, const QString& siteId, const QString& text, const ShownRecords& shown) {
    shown.ensureUnchanged(store.data);
    Site& site = existingSite(store.data, siteId);
    const QString name = text.trimmed();
    if (name.isEmpty()) throw Error(QStringLiteral("現場名を入力してください。"));
    if (name == site.name) throw Error(QStringLiteral("現場名が変わっていません。"));
    refuseNameOfAnotherSite(store.data, name, siteId, QStringLiteral("現場名"));

    // Copied before the assignment, since the alias list and the history entry still need the old
    // text.
    const QString oldName = site.name;
    site.name = name;
    // Renaming A with alias B to B removes B from the aliases and then appends A, so the site ends
    // as B with alias A.
    site.aliases.removeAll(name);
    addAliases(site.aliases, {oldName}, name);
    store.log(QStringLiteral("現場名変更"), oldName, QStringLiteral("→ ") + name);
    store.save();
}

QStringList cleanSiteAliases(const QStringList& aliases, const QString& siteName) {
    QStringList cleaned;
    // Passing one alias at a time lets each be trimmed before it is compared. For a site X, the
    // input " A ", "A", "X" gives just A.
    for (const QString& alias : aliases) addAliases(cleaned, {alias.trimmed()}, siteName);
    return cleaned;
}

void setSiteDetails(DataSet& store, const QString& siteId, const QString& address, const QStringList& aliases,
                    const ShownRecords& shown) {
    shown.ensureUnchanged(store.data);
    Site& site = existingSite(store.data, siteId);
    const QString newAddress = address.trimmed();
    const QStringList newAliases = cleanSiteAliases(aliases, site.name);
    // Both sides are in cleaned form, so added spaces or repeats alone are no change. A new order
    // of the aliases is one, since lists compare by position.
    if (newAddress == site.address && newAliases == site.aliases)
        throw Error(QStringLiteral("住所・別名に変更はありません。"));
    // Each alias is checked before the first assignment, so a clash on the last one leaves the
    // address and aliases untouched.
    for (const QString& alias : newAliases) refuseNameOfAnotherSite(store.data, alias, siteId, QStringLiteral("別名"));

    site.address = newAddress;
    site.aliases = newAliases;
    store.log(QStringLiteral("現場情報変更"), site.name,
              QStringLiteral("住所: ") + (newAddress.isEmpty() ? QStringLiteral("未設定") : newAddress) +
                  QStringLiteral(" / 別名: ") +
                  (newAliases.isEmpty() ? QStringLiteral("なし") : newAliases.join(kJoin)));
    store.save();
}

bool siteIsUsed(const Data& data, const QString& siteId) {
    for (const Report& report : data.reports)
        for (const Work& work : report.works)
            if (work.siteId && *work.siteId == siteId) return true;
    return false;
}

int siteWorkCount(const Data& data, const QString& siteId) {
    // Counts works, not reports: one report with two works at the site adds 2.
    int count = 0;
    for (const Report& report : data.reports)
        for (const Work& work : report.works)
            if (work.siteId && *work.siteId == siteId) ++count;
    return count;
}

int mergeSite(DataSet& store, const QString& sourceId, const QString& targetId, const BackupProgress& progress,
              const ShownRecords& shown) {
    // Run twice: before the backup, so that a refused merge makes none, and inside the transaction
    // on the data as it then is.
    const auto refuseUnlessMergeable = [&] {
        shown.ensureUnchanged(store.data);
        if (sourceId == targetId) throw Error(QStringLiteral("同じ現場には統合できません。"));
        if (!findSite(store.data, sourceId) || !findSite(store.data, targetId))
            throw Error(QStringLiteral("統合元または統合先の現場が見つかりません。"));
    };
    refuseUnlessMergeable();
    store.safetyBackup(QLatin1String(kBeforeMergePrefix), progress);

    // On failure the memory is put back to what the data file holds: the
    // state after the backup.
    int moved = 0;
    store.transaction([&] {
        refuseUnlessMergeable();
        Data& data = store.data;
        // A copy, because its name is still logged after the record has been erased.
        const Site source = *findSite(data, sourceId);
        Site& target = *findSite(data, targetId);
        for (Report& report : data.reports)
            for (Work& work : report.works)
                if (work.siteId && *work.siteId == sourceId) {
                    // Relinking comes before the erase, so no work keeps the id of a removed site.
                    work.siteId = targetId;
                    ++moved;
                }
        // With source B (alias C) and target A (alias C), only B is new, so A ends with the
        // aliases C, B.
        addAliases(target.aliases, QStringList{source.name} + source.aliases, target.name);
        const QString targetName = target.name;
        // `target` points into the list that the removal shifts.
        data.sites.erase(
            std::remove_if(data.sites.begin(), data.sites.end(), [&](const Site& s) { return s.id == sourceId; }),
            data.sites.end());
        store.log(QStringLiteral("現場統合"), source.name, QStringLiteral("→ ") + targetName);
    });
    return moved;
}

bool deleteSiteIfUnused(DataSet& store, const QString& siteId, const BackupProgress& progress,
                        const ShownRecords& shown) {
    shown.ensureUnchanged(store.data);
    // Called only for its throw. An unknown site is an error here, while one that is gone after
    // the backup gives false.
    existingSite(store.data, siteId);
    if (siteIsUsed(store.data, siteId)) return false;
    store.safetyBackup(QLatin1String(kBeforeDeletePrefix), progress);
    // The backup saves; the site and its usage are checked again on what is
    // there now.
    shown.ensureUnchanged(store.data);
    const Site* found = findSite(store.data, siteId);
    if (!found || siteIsUsed(store.data, siteId)) return false;
    // Copied, because `found` points into the list that the erase below changes.
    const QString name = found->name;
    store.data.sites.erase(
        std::remove_if(store.data.sites.begin(), store.data.sites.end(), [&](const Site& s) { return s.id == siteId; }),
        store.data.sites.end());
    store.log(QStringLiteral("現場削除"), name, QStringLiteral("未使用マスターを完全削除"));
    store.save();
    return true;
}

}  // namespace saku
