/*
 * Exercises renaming, editing, merging and deleting sites against a store that saves to a
 * temporary directory. The fixture seeds linked and unlinked works and saves them, so that a test
 * can compare the data in memory with the file read back. Refused calls must leave both untouched,
 * while a merge or a deletion must first add a backup with its own history entry. Two tests also
 * import a package, to show that an old spelling links to the right site after a rename or a
 * merge.
 */
#include "core/site_maintenance.h"
#include "formats/json.h"
#include "package_builder.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "records.h"
#include "storage/backup.h"
#include "storage/importer.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>

#include <cstring>
#include <functional>

using namespace saku;
using namespace saku::test;

namespace {

DateTime day(int d, int hour = 0) { return DateTime::local(2024, 5, d, hour); }

// 桜ケ丘 (s1) arrived first from a report; the office registered the proper
// spelling 桜ヶ丘 (s2) later. Both have works; 駅前 (s3) has none.
class SiteMaintenance : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        store.load(tmp.filePath("data"));
        Data& d = store.data;
        d.sites = {
            SiteOf("s1", "桜ケ丘").address("横浜市青葉区").aliases({"桜ケ丘現場"}),
            SiteOf("s2", "桜ヶ丘").aliases({"さくらがおか"}).status(SiteStatus::completed),
            SiteOf("s3", "駅前").aliases({"駅前ビル", "えきまえ"}),
        };
        // Merging s1 into s2 has two works to move, r1-a and r2-a. r1-b is already at s2, and r3-a
        // has no site id, so it must stay unlinked.
        d.reports = {
            ReportOf("r1").on(day(10)).with({WorkOf("r1-a").site("桜ケ丘", "s1").time(480, 720),
                                             WorkOf("r1-b").site("桜ヶ丘", "s2").time(780, 960)}),
            ReportOf("r2").on(day(11)).with(WorkOf("r2-a").site("桜ケ丘現場", "s1").time(480, 960)),
            ReportOf("r3").on(day(12)).with(WorkOf("r3-a").site("未登録").time(480, 960)),
        };
        // The tests read the file back or compare its bytes, so the seeded data has to be on disk
        // before they start.
        store.save();
        QDir().mkpath(tmp.filePath("in"));
        clock::setFixed(day(20, 11));  // later backups get names of their own
    }
    // A test that ends early skips its own cleanup, so the hook is cleared here too; left set, it
    // would make saves in later tests fail.
    void TearDown() override { setFileFaultHook({}); }

    // The pointer leads into the store's own list, so look the site up again after a call that may
    // add or remove sites.
    const Site* site(const char* id) const {
        for (const Site& s : store.data.sites)
            if (s.id == QLatin1String(id)) return &s;
        return nullptr;
    }
    // Parses the file anew on each call, so it shows what was really saved and not what the store
    // holds in memory.
    Data onDisk() const { return Data::fromJson(parseJsonFile(store.file())); }
    const AuditEntry& lastLog() const { return store.data.audit.back(); }
    // Imports a one-report package naming the site as `siteName`; returns
    // the site id its work was linked to.
    std::optional<QString> importWorkAt(const QString& siteName) {
        Package p;
        p.reports[0].sites[0].siteName = siteName;
        const QString path = writePackage(tmp.filePath("in"), siteName + ".saku", p.bytes());
        std::vector<Importer::Result> results = Importer(store).inspect(path);
        EXPECT_EQ(results.size(), 1u);
        // A package without a usable report gives nullopt, and so does a work that was left
        // unlinked. Callers therefore compare with a definite id.
        if (results.empty() || !results[0].report) return std::nullopt;
        Importer(store).commit(std::move(*results[0].report));
        return store.data.reports.back().works[0].siteId;
    }

    // Members are destroyed in reverse order, so the store goes before the directory that holds
    // its file.
    QTemporaryDir tmp;
    FixedNow now{day(20, 10)};
    Store store;
};

TEST_F(SiteMaintenance, RenameKeepsTheOldNameAsAliasSoOldSpellingsStillLink) {
    // The new name is already one of this site's own aliases, which is allowed; the alias of
    // another site is refused, as RefusalsChangeAndSaveNothing checks.
    renameSite(store, "s3", QStringLiteral("  駅前ビル "));
    EXPECT_EQ(site("s3")->name, "駅前ビル");
    // The alias equal to the new name goes; the old name comes last.
    EXPECT_EQ(site("s3")->aliases, (QStringList{"えきまえ", "駅前"}));
    EXPECT_EQ(lastLog().action, "現場名変更");
    // The entry's target is the name before the change, and the note carries the new one.
    EXPECT_EQ(lastLog().target, "駅前");
    EXPECT_EQ(lastLog().note, "→ 駅前ビル");
    EXPECT_EQ(onDisk().sites[2].name, "駅前ビル");
    EXPECT_EQ(onDisk().sites[2].aliases, site("s3")->aliases);

    // The site is now called 駅前ビル, so this spelling can only link through the alias the rename
    // added.
    EXPECT_EQ(importWorkAt(QStringLiteral("駅前")), QStringLiteral("s3"));

    // Back to the first name: it leaves the aliases, the other name joins once.
    renameSite(store, "s3", QStringLiteral("駅前"));
    EXPECT_EQ(site("s3")->aliases, (QStringList{"えきまえ", "駅前ビル"}));
    // A third rename swaps the two names again. The list still has two entries, so going back and
    // forth doesn't pile up aliases.
    renameSite(store, "s3", QStringLiteral("駅前ビル"));
    EXPECT_EQ(site("s3")->aliases, (QStringList{"えきまえ", "駅前"}));
}

TEST_F(SiteMaintenance, DetailsAreTrimmedAndAliasesCleaned) {
    // The list replaces the old aliases instead of adding to them. Of its six entries two remain:
    // the empty and blank ones go, the second 桜台 is a duplicate once trimmed, and 桜ケ丘 is the
    // site's own name.
    setSiteDetails(store, "s1", QStringLiteral("  横浜市青葉区桜台1-2 "),
                   {QStringLiteral(" 桜台 "), QString(), QStringLiteral("桜台"), QStringLiteral("桜ケ丘"),
                    QStringLiteral("  "), QStringLiteral("旧桜ケ丘")});
    EXPECT_EQ(site("s1")->address, "横浜市青葉区桜台1-2");
    EXPECT_EQ(site("s1")->aliases, (QStringList{"桜台", "旧桜ケ丘"}));
    EXPECT_EQ(lastLog().action, "現場情報変更");
    EXPECT_EQ(lastLog().target, "桜ケ丘");
    EXPECT_EQ(lastLog().note, "住所: 横浜市青葉区桜台1-2 / 別名: 桜台、旧桜ケ丘");
    EXPECT_EQ(onDisk().sites[0].aliases, site("s1")->aliases);

    // Empty details are a valid change that clears both fields, and the note then spells out that
    // nothing is set.
    setSiteDetails(store, "s1", QString(), {});
    EXPECT_EQ(site("s1")->address, "");
    EXPECT_TRUE(site("s1")->aliases.isEmpty());
    EXPECT_EQ(lastLog().note, "住所: 未設定 / 別名: なし");
    EXPECT_EQ(onDisk().sites[0].address, "");
}

TEST_F(SiteMaintenance, RefusalsChangeAndSaveNothing) {
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* message;  // a part of the message
    };
    // The cases share one store that isn't reset between them, so a call that wrongly went through
    // would also show up in the cases after it.
    const Case cases[] = {
        {"rename unknown", [&] { renameSite(store, "gone", QStringLiteral("新")); }, "現場が見つかりません"},
        {"rename blank", [&] { renameSite(store, "s1", QStringLiteral("  ")); }, "現場名を入力してください"},
        {"rename unchanged", [&] { renameSite(store, "s1", QStringLiteral(" 桜ケ丘 ")); }, "変わっていません"},
        {"rename to another site's name", [&] { renameSite(store, "s1", QStringLiteral("桜ヶ丘")); },
         "「桜ヶ丘」は現場「桜ヶ丘」の名前または別名"},
        {"rename to another site's alias", [&] { renameSite(store, "s3", QStringLiteral("さくらがおか")); },
         "「さくらがおか」は現場「桜ヶ丘」"},
        {"details unknown", [&] { setSiteDetails(store, "gone", {}, {}); }, "現場が見つかりません"},
        {"details unchanged",
         [&] {
             // After cleaning, this equals what is stored: the address loses its spaces, and the
             // blank alias and the site's own name drop out, leaving 桜ケ丘現場.
             setSiteDetails(store, "s1", QStringLiteral(" 横浜市青葉区 "), {"桜ケ丘現場", " ", "桜ケ丘"});
         },
         "変更はありません"},
        {"alias of another site's name",
         [&] {
             // 駅前ビル is already this site's alias and would pass, but one clashing entry refuses
             // the whole list.
             setSiteDetails(store, "s3", {}, {"駅前ビル", "桜ケ丘"});
         },
         "別名「桜ケ丘」は現場「桜ケ丘」"},
        {"alias of another site's alias", [&] { setSiteDetails(store, "s1", {}, {" さくらがおか"}); },
         "別名「さくらがおか」は現場「桜ヶ丘」"},
        {"merge into itself", [&] { mergeSite(store, "s1", "s1"); }, "同じ現場には統合できません"},
        {"merge unknown source", [&] { mergeSite(store, "gone", "s1"); }, "見つかりません"},
        {"merge unknown target", [&] { mergeSite(store, "s1", "gone"); }, "見つかりません"},
        {"delete unknown", [&] { deleteSiteIfUnused(store, "gone"); }, "現場が見つかりません"},
    };
    const QByteArray file = readFile(store.file());
    const Json before = store.data.toJson();
    // Merging and deleting make a backup first, so an unchanged count shows that the refusal came
    // before that step.
    const qsizetype backups = availableBackups(store).size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "not refused";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << e.message().toStdString();
        }
        EXPECT_EQ(store.data.toJson(), before);
        EXPECT_EQ(readFile(store.file()), file);
        EXPECT_EQ(availableBackups(store).size(), backups);
    }
}

TEST_F(SiteMaintenance, MergeMovesLinksUnitesAliasesAndRemovesTheSource) {
    store.data.sites[0].aliases.append({"さくらがおか", "桜ヶ丘"});  // already the target's
    const qsizetype backups = availableBackups(store).size();
    const size_t logs = store.data.audit.size();

    // The result counts the works that moved, r1-a and r2-a; r1-b was at the target already.
    EXPECT_EQ(mergeSite(store, "s1", "s2"), 2);

    EXPECT_EQ(site("s1"), nullptr);
    ASSERT_NE(site("s2"), nullptr);
    EXPECT_EQ(site("s2")->name, "桜ヶ丘");
    // The target's own alias comes first, then the source's name, then the source's aliases that
    // are still missing. さくらがおか would be a duplicate and 桜ヶ丘 is the target's name, so neither is
    // added.
    EXPECT_EQ(site("s2")->aliases, (QStringList{"さくらがおか", "桜ケ丘", "桜ケ丘現場"}));
    EXPECT_EQ(site("s2")->status, SiteStatus::completed);
    for (const Report& r : store.data.reports)
        for (const Work& w : r.works) {
            SCOPED_TRACE(w.id.toStdString());
            EXPECT_NE(w.siteId, std::optional<QString>("s1"));
            if (w.sourceSite != QStringLiteral("未登録")) {
                EXPECT_EQ(w.siteId, std::optional<QString>("s2"));
            }
        }
    EXPECT_EQ(store.data.reports[2].works[0].siteId, std::nullopt);  // unlinked stays unlinked

    // A backup first, then the merge's own entry; both on disk.
    EXPECT_EQ(availableBackups(store).size(), backups + 1);
    ASSERT_EQ(store.data.audit.size(), logs + 2);
    // The old count is the index of the first new entry, which the size check above keeps in
    // range.
    EXPECT_EQ(store.data.audit[logs].action, "バックアップ");
    EXPECT_EQ(lastLog().action, "現場統合");
    EXPECT_EQ(lastLog().target, "桜ケ丘");
    EXPECT_EQ(lastLog().note, "→ 桜ヶ丘");
    EXPECT_EQ(onDisk().toJson(), store.data.toJson());

    // The old spellings now link to the target.
    EXPECT_EQ(importWorkAt(QStringLiteral("桜ケ丘")), QStringLiteral("s2"));
}

TEST_F(SiteMaintenance, AFailedMergeSavePutsTheDataBack) {
    // The first save after the backup's own (the merge's) fails.
    bool armed = false;
    Json afterBackup;
    const QMetaObject::Connection listener = QObject::connect(&store, &Store::changed, [&] {
        // Only the first signal, the one from the backup's save, takes the snapshot. A later one
        // must not overwrite it with merged data.
        if (armed) return;
        afterBackup = store.data.toJson();
        armed = true;
        setFileFaultHook([](const char* stage) {
            // Failing at the rename stage leaves the earlier file in place, which the comparison
            // with onDisk below relies on.
            if (std::strcmp(stage, "rename") == 0) throw Error(QStringLiteral("ディスクがいっぱいです"));
        });
    });
    try {
        mergeSite(store, "s1", "s2");
        ADD_FAILURE() << "the failed save did not come through";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "ディスクがいっぱいです");
    }
    setFileFaultHook({});
    // The listener refers to local variables of this test, so it is disconnected before they go
    // away.
    QObject::disconnect(listener);
    // Without this check the comparisons could run against a snapshot that was never taken.
    ASSERT_TRUE(armed);
    // The data goes back to the state after the backup, not to the state before the call, so the
    // backup's history entry stays.
    EXPECT_EQ(store.data.toJson(), afterBackup);
    EXPECT_EQ(onDisk().toJson(), afterBackup);
    ASSERT_NE(site("s1"), nullptr);
    EXPECT_EQ(site("s2")->aliases, QStringList{"さくらがおか"});
    EXPECT_EQ(store.data.reports[0].works[0].siteId, std::optional<QString>("s1"));
    EXPECT_EQ(lastLog().action, "バックアップ");
}

TEST_F(SiteMaintenance, DeleteOnlyAnUnusedSiteAndBackUpFirst) {
    const QByteArray file = readFile(store.file());
    const qsizetype backups = availableBackups(store).size();
    const size_t logs = store.data.audit.size();
    EXPECT_TRUE(siteIsUsed(store.data, "s1"));
    EXPECT_FALSE(siteIsUsed(store.data, "s3"));

    // A used site gives false instead of an error, unlike an unknown id, and leaves no backup or
    // history entry behind.
    EXPECT_FALSE(deleteSiteIfUnused(store, "s1"));
    EXPECT_NE(site("s1"), nullptr);
    EXPECT_EQ(readFile(store.file()), file);
    EXPECT_EQ(availableBackups(store).size(), backups);
    EXPECT_EQ(store.data.audit.size(), logs);

    EXPECT_TRUE(deleteSiteIfUnused(store, "s3"));
    EXPECT_EQ(site("s3"), nullptr);
    EXPECT_EQ(availableBackups(store).size(), backups + 1);
    ASSERT_EQ(store.data.audit.size(), logs + 2);
    EXPECT_EQ(store.data.audit[logs].action, "バックアップ");
    EXPECT_EQ(lastLog().action, "現場削除");
    EXPECT_EQ(lastLog().target, "駅前");
    EXPECT_EQ(lastLog().note, "未使用マスターを完全削除");
    EXPECT_EQ(onDisk().sites.size(), 2u);
}

}  // namespace
