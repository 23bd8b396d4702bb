/*
 * Exercises `backup` and `restore` on a real data folder inside a temporary directory, comparing
 * the file tree, the in-memory `Store` and the audit trail before and after. Most tests share a
 * fixture that archives one state and then changes it, so a finished restore and a refused one
 * give different report counts. Bad archives are made by editing the entries of a good one.
 * Interrupted swaps are made with a global fault hook that runs at named steps, either throwing,
 * so that the undo runs, or ending a forked process, so that the next `load` has to repair the
 * folder. File modes, Japanese error texts and imported data shapes are checked too.
 */
#include "archive_support.h"
#include "formats/exporter.h"
#include "formats/json.h"
#include "package_builder.h"
#include "platform/error_text.h"
#include "records.h"
#include "storage/backup.h"
#include "storage/importer.h"
#include "storage/restore.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace saku;
using namespace saku::test;

namespace {

// A function: the time zone is set only once main() runs.
DateTime kNow() { return DateTime::local(2025, 4, 29, 10, 30, 15, 250); }

// Serves two purposes: writing data files for the tests, and comparing two data sets as one
// canonical text instead of field by field.
QByteArray dataText(const Data& d) { return QByteArray::fromStdString(toCanonicalJson(d.toJson())); }

// Names a restore may leave behind only while it runs.
QStringList transientNames(const QString& root) {
    // Looks at the top level of `root` alone, so partial files under `backups/` need a check of
    // their own. `Hidden` is needed because the staging folder's name begins with a dot.
    QStringList found;
    for (const QString& name : QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (name.startsWith(".restore-stage-") || name.endsWith(".pre-restore") || name.endsWith(".restore") ||
            name.endsWith(".tmp"))
            found << name;
    return found;
}

// Fixture holding two known states. The archive has reports r1 and r2; the live store has r1, r2
// and r3, with the bytes of p1 edited. After a test, two reports therefore mean the archive was
// applied and three mean the current state was kept.
class RestoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        store.load(root());
        // The backed-up state: two reports, two photo files.
        writeFile(root() + "/photos/r1/p1.jpg", "photo one");
        writeFile(root() + "/photos/r2/p2.jpg", "photo two");
        store.data.reports = {reportWithPhotos("r1", {{"p1", "photos/r1/p1.jpg"}}),
                              reportWithPhotos("r2", {{"p2", "photos/r2/p2.jpg"}})};
        store.save();
        archive = backup(store);
        archivedData = Data::fromJson(parseJson(findEntry(readArchive(archive), "data.json")->bytes.toStdString()));
        // Must be taken before the edits below, since it is the expected photo tree after a
        // successful restore.
        archivedPhotos = snapshotTree(store.photos());

        // The current state differs: one report more, one photo changed.
        writeFile(root() + "/photos/r1/p1.jpg", "photo one, edited");
        writeFile(root() + "/photos/r3/p3.jpg", "photo three");
        // The third report and its photo exist in the live state but not in the archive, so a
        // restore that merged instead of replacing would leave them behind.
        store.data.reports.push_back(reportWithPhotos("r3", {{"p3", "photos/r3/p3.jpg"}}));
        store.log(QStringLiteral("日報取り込み"), QStringLiteral("r3"));
        store.save();
    }

    QString root() const { return tmp.filePath(QStringLiteral("data")); }
    // Gives a path beside the data folder, not in it, so archives made by a test never show up in
    // a snapshot of `root()`.
    QString file(const QString& name) const { return tmp.filePath(name); }

    // The archive's entries, changed by `edit`, written as a new archive.
    QString variant(const std::function<void(std::vector<ArchiveEntry>&)>& edit,
                    const QString& name = "v.saku-manager-backup") {
        // Reads the untouched archive again on each call, so edits do not add up. The default name
        // is shared: a second call with it writes to the same path, so use one variant before
        // making the next.
        std::vector<ArchiveEntry> entries = readArchive(archive);
        edit(entries);
        writeArchive(file(name), entries);
        return file(name);
    }

    // Needs the manifest entry to be present, as the result of `findEntry` is dereferenced
    // unchecked. Call it before an edit that removes the entry.
    static Json manifestOf(const std::vector<ArchiveEntry>& entries) {
        return parseJson(findEntry(entries, "manifest.json")->bytes.toStdString());
    }
    // Replaces the bytes of an existing entry; if no entry has that name, nothing is added. The
    // manifest is written exactly as given, so its sizes and digests may disagree with the photos,
    // which the damage cases rely on.
    static void setManifest(std::vector<ArchiveEntry>& entries, const Json& manifest) {
        for (ArchiveEntry& e : entries)
            if (e.name == "manifest.json") e.bytes = QByteArray::fromStdString(toCanonicalJson(manifest));
    }
    // Takes raw text, not a `Data`, so that a test can also store something that is no valid data
    // set, such as `[]`.
    static void setData(std::vector<ArchiveEntry>& entries, const QByteArray& text) {
        for (ArchiveEntry& e : entries)
            if (e.name == "data.json") e.bytes = text;
    }

    // Declared first and so destroyed last: the folder is still there while the store and the
    // fixed clock are torn down.
    QTemporaryDir tmp;
    // Holds the clock still, so times set by the program can be compared exactly with `kNow()`.
    FixedNow now{kNow()};
    Store store;
    QString archive;
    Data archivedData;
    std::map<QString, QByteArray> archivedPhotos;
};

}  // namespace

namespace {

// The permission bits of a file or folder (the link itself for a link).
unsigned modeOf(const QString& path) {
    struct stat st {};
    // A failed `lstat` gives 65535, which no real result can equal because those are masked to at
    // most 07777 (4095). A missing file therefore fails a mode check instead of passing by chance.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0xFFFF;
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: a
    // regular file's 0100600 becomes 0600.
    return st.st_mode & 07777;
}

// Every folder and file below `dir` whose mode is not the owner's only, as
// "name mode" lines.
QStringList openToOthers(const QString& dir) {
    QStringList found;
    // `Hidden` and `System` widen the walk to dot files and special entries, which would otherwise
    // escape the check.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The comparison is exact, not just a test of the group and other bits, so a file of 0400
        // is listed as well as one of 0644. The mode is printed in octal to read like `chmod`.
        const unsigned expected = QFileInfo(path).isDir() ? 0700u : 0600u;
        if (modeOf(path) != expected) found << QStringLiteral("%1 %2").arg(path).arg(modeOf(path), 0, 8);
    }
    return found;
}

}  // namespace

// The data folder, its folders and every file the program writes there are
// its owner's only, whatever the umask would give others: after the first
// start, an import with a photo, a save, a backup and a restore. An output
// saved elsewhere stays readable as the umask allows.
TEST(PrivateDataFolder, EverythingWrittenInsideIsTheOwnersOnly) {
    // Sets a permissive umask for the length of the test and puts the old one back on scope exit,
    // including an early return from an `ASSERT`. Under a strict umask such as 077 the files would
    // come out private anyway and the test would prove nothing. The umask belongs to the whole
    // process, hence the restoring destructor.
    struct Umask {
        mode_t previous = ::umask(022);
        ~Umask() { ::umask(previous); }
    } umask;
    QTemporaryDir tmp;
    FixedNow now{kNow()};
    // Neither `office` nor `data` exists yet, so the load has to create both levels, and both are
    // checked for 0700.
    const QString root = tmp.filePath("office/data");
    Store store;
    store.load(root);
    EXPECT_EQ(modeOf(tmp.filePath("office")), 0700u);
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(modeOf(store.file()), 0600u);
    ASSERT_EQ(availableBackups(store).size(), 1u) << "the first start's backup";
    EXPECT_EQ(openToOthers(root), QStringList());

    Package package;
    package.reports[0].sites[0].photos = {PackagePhoto{}};
    const QString path = writePackage(tmp.path(), "p.saku", package.bytes());
    // `inspect` yields one result per report found; those without a report have nothing to commit.
    // The report is moved out, so `r.report` must not be read afterwards.
    for (Importer::Result& r : Importer(store).inspect(path))
        if (r.report) Importer(store).commit(std::move(*r.report));
    ASSERT_EQ(store.data.reports.size(), 1u);
    const QString photo = store.photoFile(store.data.reports[0].works.at(0).photos.at(0));
    ASSERT_TRUE(QFileInfo(photo).isFile());
    EXPECT_EQ(modeOf(photo), 0600u);
    EXPECT_EQ(openToOthers(root), QStringList()) << "after the import";

    store.log(QStringLiteral("確認"), QStringLiteral("x"));
    store.save();
    EXPECT_EQ(openToOthers(root), QStringList()) << "after a save";

    const QString archive = backup(store, QStringLiteral("manual"));
    EXPECT_EQ(modeOf(archive), 0600u);
    // With the photo deleted, the file found after the restore can only have come out of the
    // archive, so its mode is the one the restore gave it.
    QFile::remove(photo);
    restore(store, archive);
    ASSERT_TRUE(QFileInfo(photo).isFile());
    EXPECT_EQ(openToOthers(root), QStringList()) << "after a restore";

    const QString csv = tmp.filePath("ledger.csv");
    Exporter::writeCsv(csv, store, allReports(store.data));
    // 0644 is what the umask of 022 leaves of the usual 0666, showing that the private modes apply
    // to the data folder and not to the whole process.
    EXPECT_EQ(modeOf(csv), 0644u);
}

TEST_F(RestoreTest, ArchiveReplacesDataAndPhotosAfterASafetyBackup) {
    // Loading and the fixture's own backup have already left files there, so the test counts the
    // increase and not an absolute number.
    const int backupsBefore = int(availableBackups(store).size());
    std::vector<std::tuple<QString, int, int>> progress;
    const RestoreResult result = restore(
        store, archive, [&](const QString& stage, int done, int total) { progress.emplace_back(stage, done, total); });

    EXPECT_FALSE(result.legacyJson);
    EXPECT_TRUE(result.missingPhotos.isEmpty());
    EXPECT_FALSE(result.warning().has_value());

    ASSERT_EQ(store.data.reports.size(), 2u);
    EXPECT_EQ(store.data.reports[1].id, "r2");
    EXPECT_EQ(snapshotTree(store.photos()), archivedPhotos);
    EXPECT_EQ(readFile(root() + "/photos/r1/p1.jpg"), "photo one");
    // The photo folder is replaced as a whole: a folder missing from the archive disappears rather
    // than staying beside the restored ones.
    EXPECT_FALSE(QFile::exists(root() + "/photos/r3"));

    // The restore's own entry comes last, after the audit trail brought back from the archive.
    const AuditEntry& last = store.data.audit.back();
    EXPECT_EQ(last.action, "復元");
    EXPECT_EQ(last.target, QFileInfo(archive).fileName());
    EXPECT_EQ(last.note, "写真2枚 / 欠損0枚");
    // Reads the data file back from disk, because the entry would be lost at the next start if it
    // had been added in memory alone.
    EXPECT_EQ(Data::fromJson(parseJson(readFile(store.file()).toStdString())).audit.back().action, "復元");

    const QStringList backups = availableBackups(store);
    // Exactly one backup is added, and the next check relies on `availableBackups` putting it
    // first in the list.
    EXPECT_EQ(backups.size(), backupsBefore + 1);
    EXPECT_TRUE(QFileInfo(backups.first()).fileName().startsWith("before-restore-"));
    // The safety backup holds the state that was replaced.
    const auto safety = readArchive(backups.first());
    EXPECT_EQ(findEntry(safety, "photos/r1/p1.jpg")->bytes, "photo one, edited");
    EXPECT_NE(findEntry(safety, "photos/r3/p3.jpg"), nullptr);

    EXPECT_TRUE(transientNames(root()).isEmpty()) << transientNames(root()).join(' ').toStdString();
    ASSERT_FALSE(progress.empty());
    // The archive holds two photos, and the verifying stage must report both ends, 0 of 2 and 2 of
    // 2. The start has to be the first call of all; the end may come anywhere after it.
    EXPECT_EQ(progress.front(), std::make_tuple(QStringLiteral("バックアップを検証中"), 0, 2));
    EXPECT_TRUE(std::find(progress.begin(), progress.end(),
                          std::make_tuple(QStringLiteral("バックアップを検証中"), 2, 2)) != progress.end());
}

TEST_F(RestoreTest, DeflatedEntriesAreRestoredToo) {
    // The manifest is left alone, so its sizes and digests still describe the uncompressed bytes,
    // and verification has to run on the inflated data.
    const QString deflated = variant([](auto& entries) {
        for (ArchiveEntry& e : entries) e.deflate = true;
    });
    restore(store, deflated);
    EXPECT_EQ(snapshotTree(store.photos()), archivedPhotos);
}

TEST_F(RestoreTest, ALaterEntryOfTheSameNameReplacesAnEarlierOne) {
    // libzip will not write two entries of one name; Python's zipfile will.
    const QString repeated = file("repeated.saku-manager-backup");
    // The script copies each entry and, just before the real p1, writes another of the same name
    // with other bytes. A reader that took the first one would fail the digest check, since the
    // manifest describes the second.
    runPython(QStringLiteral("import sys, warnings, zipfile\n"
                             "warnings.simplefilter('ignore')\n"
                             "with zipfile.ZipFile(sys.argv[1]) as z, zipfile.ZipFile(sys.argv[2], 'w') as out:\n"
                             "    for info in z.infolist():\n"
                             "        if info.filename == 'photos/r1/p1.jpg':\n"
                             "            out.writestr(info.filename, b'stale bytes')\n"
                             "        out.writestr(info, z.read(info.filename))\n"),
              {archive, repeated});
    const RestoreResult result = restore(store, repeated);
    EXPECT_TRUE(result.missingPhotos.isEmpty());
    EXPECT_EQ(snapshotTree(store.photos()), archivedPhotos);
}

TEST_F(RestoreTest, PhotoAbsentFromTheArchiveIsReportedNotFatal) {
    // Two reports refer to the photo whose entry is gone.
    const QString lacking = variant([](auto& entries) {
        // Removes the photo but not its manifest row. A listed photo with no entry is reported as
        // missing, whereas one with wrong bytes is refused as damage.
        std::erase_if(entries, [](const ArchiveEntry& e) { return e.name == "photos/r2/p2.jpg"; });
        Data d = Data::fromJson(parseJson(findEntry(entries, "data.json")->bytes.toStdString()));
        // r4 points at the file of r2, so one missing file affects two photo records. The path is
        // then expected once in `missingPhotos`, while each record gets an issue of its own.
        d.reports.push_back(reportWithPhotos("r4", {{"p4", "photos/r2/p2.jpg"}}));
        setData(entries, dataText(d));
    });
    const RestoreResult result = restore(store, lacking);
    EXPECT_EQ(result.missingPhotos, QStringList{"photos/r2/p2.jpg"});
    EXPECT_EQ(result.warning(), "写真が1枚不足しています。「確認が必要」を確認してください。");
    std::vector<std::pair<QString, QString>> issues;
    for (const Issue& i : store.data.issues) issues.emplace_back(i.id, i.reason);
    EXPECT_EQ(issues, (std::vector<std::pair<QString, QString>>{
                          {"missing-photo-r2-p2", "バックアップ内で写真が不足しています（p2）"},
                          {"missing-photo-r4-p4", "バックアップ内で写真が不足しています（p4）"}}));
    EXPECT_EQ(store.data.issues[0].at, kNow());
    // The manifest still lists p1 and p2, so the note says 2 photos although p2 is the one
    // missing.
    EXPECT_EQ(store.data.audit.back().note, "写真2枚 / 欠損1枚");
    EXPECT_FALSE(QFile::exists(root() + "/photos/r2/p2.jpg"));
}

TEST_F(RestoreTest, BackupOfAVanishedPhotoRestoresWithAnIssue) {
    // The photo vanishes before the backup this time, so the gap is already there when the archive
    // is made. The backup must still succeed, and the restore must still name the missing path.
    QFile::remove(root() + "/photos/r2/p2.jpg");
    const QString withoutIt = backup(store);
    const RestoreResult result = restore(store, withoutIt);
    EXPECT_EQ(result.missingPhotos, QStringList{"photos/r2/p2.jpg"});
    ASSERT_EQ(store.data.issues.size(), 1u);
    EXPECT_EQ(store.data.issues[0].id, "missing-photo-r2-p2");
    EXPECT_EQ(store.data.audit.back().note, "写真2枚 / 欠損1枚");
}

// Each case damages the archive in one way and expects an `Error` with a given message. Since the
// snapshots cover the whole data folder, backups included, they also show that the damage is found
// before a safety backup is written.
TEST_F(RestoreTest, DamagedBackupsChangeNothing) {
    // Changes the first photo row, which is the one for `photos/r1/p1.jpg`, as the expected
    // messages show. `manifestOf` returns a copy, so the changed manifest has to be put back into
    // the entries.
    const auto photoRow = [](std::vector<ArchiveEntry>& entries, const std::function<void(Json&)>& change) {
        Json manifest = manifestOf(entries);
        change(manifest.find("photos")->asArray()[0]);
        setManifest(entries, manifest);
    };
    // Rewrites the photo path in the data, not in the manifest, so the check on the contents of
    // `data.json` has to catch it.
    const auto withAbsolutePhoto = [](std::vector<ArchiveEntry>& entries) {
        Data d = Data::fromJson(parseJson(findEntry(entries, "data.json")->bytes.toStdString()));
        d.reports[0].works[0].photos[0].path = "/Users/me/p1.jpg";
        setData(entries, dataText(d));
    };
    const QByteArray archiveBytes = readFile(archive);

    // `make` is a function so that each archive is built just before its use; built in advance,
    // the variants would overwrite one another under their shared name.
    const struct {
        const char* what;
        std::function<QString()> make;
        QString message;  // exact, or the beginning when it ends with "*"
    } cases[] = {
        {"truncated archive",
         [&] {
             // A ZIP file keeps its directory of entries at the end, so cutting off the second
             // half removes the index and not just some photos.
             writeFile(file("cut.saku-manager-backup"), archiveBytes.left(archiveBytes.size() / 2));
             return file("cut.saku-manager-backup");
         },
         "バックアップファイルを読み込めませんでした*"},
        {"not an archive",
         [&] {
             writeFile(file("text.saku-manager-backup"), "just text");
             return file("text.saku-manager-backup");
         },
         "バックアップファイルを読み込めませんでした*"},
        {"no manifest",
         [&] { return variant([](auto& e) { std::erase_if(e, [](auto& x) { return x.name == "manifest.json"; }); }); },
         "バックアップ構造が不正です"},
        {"no data file",
         [&] { return variant([](auto& e) { std::erase_if(e, [](auto& x) { return x.name == "data.json"; }); }); },
         "バックアップ構造が不正です"},
        {"manifest version 2",
         [&] {
             return variant([](auto& e) {
                 Json m = manifestOf(e);
                 m.set("version", 2);
                 setManifest(e, m);
             });
         },
         "未対応のバックアップ形式です"},
        {"other format",
         [&] {
             return variant([](auto& e) {
                 Json m = manifestOf(e);
                 m.set("format", "SomethingElse");
                 setManifest(e, m);
             });
         },
         "未対応のバックアップ形式です"},
        {"manifest not JSON",
         [&] {
             // The expected message `*` accepts whatever text the parser gives, but the exception
             // must still be an `Error`.
             return variant([](auto& e) {
                 for (ArchiveEntry& x : e)
                     if (x.name == "manifest.json") x.bytes = "{ not json";
             });
         },
         "*"},
        {"data file not an object", [&] { return variant([](auto& e) { setData(e, "[]"); }); },
         "バックアップ形式が不正です"},
        {"report without id",
         [&] {
             // The manifest still matches the photos here, so a sound archive around a broken data
             // set must be refused too.
             return variant([](auto& e) {
                 Data d = Data::fromJson(parseJson(findEntry(e, "data.json")->bytes.toStdString()));
                 d.reports[1].id.clear();
                 setData(e, dataText(d));
             });
         },
         "日報データが破損しています"},
        {"size one byte larger",
         [&] {
             // "photo one" is 9 bytes, so the row now claims 10 while the digest still matches:
             // the size is checked in its own right.
             return variant(
                 [&](auto& e) { photoRow(e, [](Json& row) { row.set("size", row.find("size")->asInt() + 1); }); });
         },
         "写真の検証に失敗しました: photos/r1/p1.jpg"},
        {"size one byte smaller",
         [&] {
             return variant(
                 [&](auto& e) { photoRow(e, [](Json& row) { row.set("size", row.find("size")->asInt() - 1); }); });
         },
         "写真の検証に失敗しました: photos/r1/p1.jpg"},
        {"other digest",
         [&] {
             // The size stays correct at 9 and the digest alone is wrong, the counterpart of the
             // two size cases.
             return variant(
                 [&](auto& e) { photoRow(e, [](Json& row) { row.set("sha256", sha256OfBytes("x").toStdString()); }); });
         },
         "写真の検証に失敗しました: photos/r1/p1.jpg"},
        {"photo bytes changed, manifest kept",
         [&] {
             // "photo ONE" is also 9 bytes long, so the size check passes and the digest has to
             // tell the difference.
             return variant([](auto& e) {
                 for (ArchiveEntry& x : e)
                     if (x.name == "photos/r1/p1.jpg") x.bytes = "photo ONE";
             });
         },
         "写真の検証に失敗しました: photos/r1/p1.jpg"},
        {"manifest path photos/../data.json",
         [&] {
             // The path begins with `photos/` and leads to an entry that exists, so neither a
             // prefix test nor a lookup would be enough to refuse it.
             return variant([&](auto& e) { photoRow(e, [](Json& row) { row.set("path", "photos/../data.json"); }); });
         },
         "バックアップ内の写真参照が不正です"},
        {"manifest path climbing out with backslashes",
         [&] {
             return variant([&](auto& e) {
                 // Backslashes are ordinary characters in a POSIX file name, so a check that
                 // splits at `/` alone would see a single harmless-looking name here.
                 photoRow(e, [](Json& row) { row.set("path", "photos\\..\\..\\outside.jpg"); });
                 // Supplies bytes under the name the path has once its backslashes become slashes.
                 // Written from the data folder, it would land at `outside.jpg` in the temporary
                 // folder, where the end of the loop looks for it.
                 e.push_back({"photos/../../outside.jpg", "evil"});
             });
         },
         "バックアップ内の写真参照が不正です"},
        {"manifest path outside photos/",
         [&] { return variant([&](auto& e) { photoRow(e, [](Json& row) { row.set("path", "data.json"); }); }); },
         "バックアップ内の写真参照が不正です"},
        {"manifest path absolute",
         [&] { return variant([&](auto& e) { photoRow(e, [](Json& row) { row.set("path", "/photos/x.jpg"); }); }); },
         "バックアップ内の写真参照が不正です"},
        {"absolute photo path in the backed-up data", [&] { return variant(withAbsolutePhoto); },
         "バックアップにOS固有の絶対パスが含まれています"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = c.make();
        const auto before = snapshotTree(root());
        // The files and the store in memory are compared separately, as a refused restore could
        // leave the disk alone and still have replaced `store.data`.
        const QByteArray dataBefore = dataText(store.data);
        try {
            restore(store, path);
            ADD_FAILURE() << "restore succeeded";
        } catch (const Error& e) {
            // A trailing `*` is cut off and the rest compared as a prefix, for messages that go on
            // with a detail from the library. For `*` alone the prefix is empty and matches any
            // text.
            if (c.message.endsWith('*'))
                EXPECT_TRUE(e.message().startsWith(c.message.chopped(1))) << e.message().toStdString();
            else
                EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_EQ(snapshotTree(root()), before);
        EXPECT_EQ(dataText(store.data), dataBefore);
        EXPECT_TRUE(transientNames(root()).isEmpty());
        EXPECT_FALSE(QFile::exists(tmp.filePath("outside.jpg")));
    }
}

TEST_F(RestoreTest, EntriesTheManifestDoesNotListAreNeverWritten) {
    const QString extra = variant([](auto& e) {
        // Two levels up from a folder directly inside the data folder, such as `photos`, is the
        // temporary folder, where the test then looks for the file.
        e.push_back({"../../outside.jpg", "evil"});
        // The name is well formed and lies in a folder that is restored, so what keeps it out is
        // the missing manifest row and not its path.
        e.push_back({"photos/r1/extra.jpg", "not listed"});
        // Uses one of the names `transientNames` looks for, so unpacking it into the data folder
        // would be noticed at the end.
        e.push_back({"data.json.pre-restore", "x"});
    });
    restore(store, extra);
    EXPECT_FALSE(QFile::exists(tmp.filePath("outside.jpg")));
    EXPECT_FALSE(QFile::exists(root() + "/photos/r1/extra.jpg"));
    EXPECT_EQ(snapshotTree(store.photos()), archivedPhotos);
    EXPECT_TRUE(transientNames(root()).isEmpty());
}

TEST_F(RestoreTest, FailedSwapPutsThePreviousDataFileAndPhotosBack) {
    // The steps in the order of the swap: current data file and photos aside, then restored photos
    // and data file in. A failure at a later step leaves more renames to undo.
    for (const char* failing : {"rename-data-aside", "rename-photos-aside", "rename-photos-in", "rename-data-in"}) {
        SCOPED_TRACE(failing);
        // The state right before the swap, once the safety backup has run.
        std::map<QString, QByteArray> beforeSwap;
        // The hook is called with a step's name before that step is carried out. It is global and
        // captures `beforeSwap` by reference, so it has to be cleared before the loop body ends.
        setRestoreFaultHook([&](const char* stepName) {
            if (beforeSwap.empty()) {
                // Taken at the first call alone. By then the safety backup is on disk and counts
                // as part of the expected state, since a failed swap does not remove it.
                beforeSwap = snapshotTree(root());
                // Staged photos and the new data file exist at this moment but must be gone after
                // the undo, so they are left out of the expected tree.
                std::erase_if(beforeSwap, [](const auto& item) {
                    return item.first.startsWith(".restore-stage-") || item.first == "data.json.restore";
                });
            }
            if (std::string_view(stepName) == failing) throw Error(QStringLiteral("名前を変更できませんでした"));
        });
        const std::vector<Report> reportsBefore = store.data.reports;
        try {
            restore(store, archive);
            ADD_FAILURE() << "restore succeeded";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), "名前を変更できませんでした");
        }
        // Cleared before the checks, so that an `ASSERT` leaving the test early cannot leave a
        // hook with a dangling reference for later tests.
        setRestoreFaultHook({});
        ASSERT_FALSE(beforeSwap.empty());
        EXPECT_EQ(snapshotTree(root()), beforeSwap);
        EXPECT_EQ(readFile(root() + "/photos/r1/p1.jpg"), "photo one, edited");
        EXPECT_EQ(store.data.reports.size(), reportsBefore.size());
        // Report counts are checked in memory and in the file, which would differ if just one of
        // them had been put back.
        EXPECT_EQ(Data::fromJson(parseJson(readFile(store.file()).toStdString())).reports.size(), reportsBefore.size());
        EXPECT_TRUE(transientNames(root()).isEmpty()) << transientNames(root()).join(' ').toStdString();
    }
    // Nothing is stuck: the same archive restores afterwards.
    restore(store, archive);
    EXPECT_EQ(snapshotTree(store.photos()), archivedPhotos);
}

TEST_F(RestoreTest, RefusedSafetyBackupChangesNothing) {
    // A current photo that cannot be migrated blocks every backup.
    const QString source = file("elsewhere/a.jpg");
    writeFile(source, QByteArray("\xFF\xD8\xFF\xE0", 4) + "source");
    // Occupies the place the outside photo would be copied to, `photos/r3/p9.jpg`, with other
    // bytes. Migration must not overwrite it, so the backup refuses, and with it the restore.
    writeFile(root() + "/photos/r3/p9.jpg", "different");
    store.data.reports.push_back(reportWithPhotos("r3", {{"p9", source}}));
    // Saved first, so that the snapshot holds the data file with the fourth report and any later
    // write by the restore shows up.
    store.save();
    const auto before = snapshotTree(root());
    try {
        restore(store, archive);
        ADD_FAILURE() << "restore succeeded";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "移行できていない写真があるためバックアップできません");
    }
    EXPECT_EQ(snapshotTree(root()), before);
    // Three reports come from the fixture and the fourth was added above; the archive would have
    // left two.
    EXPECT_EQ(store.data.reports.size(), 4u);
}

// ---- old-style JSON files ----

TEST_F(RestoreTest, OldStyleJsonReplacesTheDataSetOnly) {
    int round = 0;
    // The second name has its suffix in capitals, so the JSON form has to be recognised whatever
    // the case of the suffix.
    for (const char* name : {"before-photo-migration-1.json", "older-data.JSON"}) {
        SCOPED_TRACE(name);
        clock::setFixed(kNow().addSeconds(++round));  // a safety backup of its own each round
        const QString oldPhoto = file("old/IMG_1.jpg");
        writeFile(oldPhoto, QByteArray("\xFF\xD8\xFF\xE0", 4) + "still here");
        Data old;
        old.introducedAt = DateTime::local(2023, 1, 1);
        // One photo exists outside the data folder and one does not: the first must be copied in,
        // the second reported.
        old.reports.push_back(reportWithPhotos("o1", {{"a", oldPhoto}, {"b", "/Users/me/gone.jpg"}}));
        writeFile(file(name), dataText(old));
        const auto photosBefore = snapshotTree(store.photos());
        const int backupsBefore = int(availableBackups(store).size());

        const RestoreResult result = restore(store, file(name));

        EXPECT_TRUE(result.legacyJson);
        EXPECT_EQ(result.warning(), "日報データは復元しましたが、この旧バックアップには写真本体が含まれていません。");
        ASSERT_EQ(store.data.reports.size(), 1u);
        const auto& photos = store.data.reports[0].works[0].photos;
        EXPECT_EQ(photos[0].path, "photos/o1/a.jpg");
        // The missing photo gets its place in the data folder as well, so no absolute path from
        // another machine stays in the data; the issue below records that the file is absent.
        EXPECT_EQ(photos[1].path, "photos/o1/b.jpg");
        EXPECT_EQ(readFile(root() + "/photos/o1/a.jpg"), QByteArray("\xFF\xD8\xFF\xE0", 4) + "still here");
        ASSERT_EQ(store.data.issues.size(), 1u);
        EXPECT_EQ(store.data.issues[0].id, "missing-photo-o1-b");
        const AuditEntry& last = store.data.audit.back();
        EXPECT_EQ(last.action, "復元");
        EXPECT_EQ(last.target, QString::fromLatin1(name));
        EXPECT_EQ(last.note, "旧JSON形式（写真本体なし）");
        // Apart from the copied-in photo the photo directory is as it was.
        auto photosAfter = snapshotTree(store.photos());
        // Folders have keys ending in a slash in the snapshot, so both the folder and the file in
        // it are taken out before comparing.
        photosAfter.erase("o1/");
        photosAfter.erase("o1/a.jpg");
        EXPECT_EQ(photosAfter, photosBefore);
        EXPECT_EQ(int(availableBackups(store).size()), backupsBefore + 1);
        EXPECT_TRUE(transientNames(root()).isEmpty());
        // Without this, the second round would have `o1` in `photosBefore` but erase it from
        // `photosAfter`, and the comparison would fail.
        QDir(root() + "/photos/o1").removeRecursively();
    }
}

TEST_F(RestoreTest, BrokenOldStyleJsonChangesNothing) {
    Data withoutId;
    withoutId.reports.push_back(reportWithPhotos("", {}));
    const struct {
        const char* what;
        QByteArray text;
        QString message;
    } cases[] = {
        {"report without id", dataText(withoutId), "日報データが破損しています"},
        {"not an object", "[1, 2]", "バックアップ形式が不正です"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(file("bad.json"), c.text);
        // Covers the backups folder too, so a refused JSON file must not leave a safety backup
        // behind either.
        const auto before = snapshotTree(root());
        try {
            restore(store, file("bad.json"));
            ADD_FAILURE() << "restore succeeded";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_EQ(snapshotTree(root()), before);
        EXPECT_EQ(store.data.reports.size(), 3u);
    }
}

TEST_F(RestoreTest, FailedSwapOfAnOldStyleFileKeepsTheDataFile) {
    Data old;
    old.reports.push_back(reportWithPhotos("o1", {}));
    writeFile(file("old.json"), dataText(old));
    // Just the two steps for the data file are tried, as this form of backup carries no photo
    // folder to swap in.
    for (const char* failing : {"rename-data-aside", "rename-data-in"}) {
        SCOPED_TRACE(failing);
        QByteArray dataBeforeSwap;
        setRestoreFaultHook([&](const char* stepName) {
            // Read at the first hook call and not before the restore, so anything the safety
            // backup did to the data file belongs to the expected state.
            if (dataBeforeSwap.isEmpty()) dataBeforeSwap = readFile(store.file());
            if (std::string_view(stepName) == failing) throw Error(QStringLiteral("名前を変更できませんでした"));
        });
        EXPECT_THROW(restore(store, file("old.json")), Error);
        // The hook refers to a local of this round and would throw again in the next restore, so
        // it is removed at once.
        setRestoreFaultHook({});
        EXPECT_EQ(readFile(store.file()), dataBeforeSwap);
        EXPECT_EQ(store.data.reports.size(), 3u);
        EXPECT_TRUE(transientNames(root()).isEmpty());
    }
}

// Whatever the importer stores must come back from a backup of it: reports
// without works (a package with no site records), works without photos or
// companions, and companies made from the affiliations of older data files.
TEST(RestoreRoundTrip, EveryShapeTheProgramWritesComesBack) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.filePath(QStringLiteral("data"));
    {
        // An older data file: a support worker with an affiliation and no company.
        Data old;
        old.externalSupports = {SupportOf(uuid(), "木村").affiliation("東和建設")};
        // No store has been loaded yet, so the folder must be made by hand before the older data
        // file can be put there.
        QDir().mkpath(root);
        writeFile(root + "/data.json", dataText(old));
    }
    Store store;
    store.load(root);
    // Loading turns the affiliation into a company record with a `legacy-` id. That derived record
    // must survive the round trip too, so its presence is made sure of first.
    ASSERT_EQ(store.data.externalSupportCompanies.size(), 1u);
    ASSERT_TRUE(store.data.externalSupportCompanies[0].id.startsWith(QStringLiteral("legacy-")));

    Package p;
    p.reports.resize(4);
    p.reports[0].sites.clear();                                   // no works
    p.reports[1].sites[0].companions.clear();                     // no photos, no companions
    p.reports[2].sites[0].photos = {PackagePhoto{}};              // a photo
    p.reports[2].sites[0].companions = {QStringLiteral("田中")};  // companions by name only
    p.reports[3].sites[0].companionDetails = {
        {QStringLiteral("c-1"), "木村", "externalSupport", QStringLiteral("東和建設"), 30},
        {std::nullopt, "佐藤", "employee", {}, 0}};
    std::vector<Importer::Result> results = Importer(store).inspect(writePackage(tmp.path(), "p.saku", p.bytes()));
    ASSERT_EQ(results.size(), 4u);
    for (Importer::Result& r : results) {
        ASSERT_EQ(r.kind, Importer::Kind::fresh) << r.message.toStdString();
        Importer(store).commit(std::move(*r.report));
    }
    // Confirms that the report without works really was stored in that shape; otherwise the
    // comparison at the end would not cover it.
    ASSERT_TRUE(store.data.reports[0].works.empty());
    // Taken before the backup, as the reference for everything that comes back. It is used again
    // below as the content of an old-style file.
    const QByteArray written = dataText(store.data);
    const QString archive = backup(store);

    // Emptied and saved, so that the reports and companies compared below must have come from the
    // archive and not from what was left in the store.
    store.data.reports.clear();
    store.data.externalSupportCompanies.clear();
    store.save();
    const RestoreResult result = restore(store, archive);
    EXPECT_TRUE(result.missingPhotos.isEmpty());
    Data restored = store.data;
    // The restore adds its own audit entry, and the time of the last backup can change after
    // `written` was taken. Both are set back to the reference, so the comparison covers the rest
    // of the data set.
    restored.audit = Data::fromJson(parseJson(written.toStdString())).audit;
    restored.lastBackupAt = Data::fromJson(parseJson(written.toStdString())).lastBackupAt;
    EXPECT_EQ(dataText(restored), written);

    // The data file alone (the old style of backup) is accepted as well.
    writeFile(tmp.filePath("old.json"), written);
    EXPECT_NO_THROW(restore(store, tmp.filePath("old.json")));
    EXPECT_EQ(store.data.reports.size(), 4u);
}

// A restore stopped for good at each step of the swap (the process ends
// there, so no undo runs): the next start finds the state from before the
// restore, says so, and leaves no transient name behind.
TEST(RestoreCutOff, NextStartPutsBackThePreviousState) {
    for (const char* step : {"rename-data-aside", "rename-photos-aside", "rename-photos-in", "rename-data-in"}) {
        SCOPED_TRACE(step);
        QTemporaryDir tmp;
        FixedNow now{kNow()};
        const QString root = tmp.filePath("data");
        QString archive;
        std::map<QString, QByteArray> photosBefore;
        {
            // This store goes out of scope before the fork, so the child and the later start each
            // load the folder from disk as a new process would.
            Store store;
            store.load(root);
            writeFile(root + "/photos/r1/p1.jpg", "backed-up photo");
            store.data.reports = {reportWithPhotos("r1", {{"p1", "photos/r1/p1.jpg"}})};
            store.save();
            archive = backup(store);
            // The same path gets new bytes, so the content of p1 tells which photo folder is in
            // place, while the number of reports tells which data file is.
            writeFile(root + "/photos/r1/p1.jpg", "current photo");
            writeFile(root + "/photos/r2/p2.jpg", "newer photo");
            store.data.reports.push_back(reportWithPhotos("r2", {{"p2", "photos/r2/p2.jpg"}}));
            store.save();
            photosBefore = snapshotTree(store.photos());
        }

        // A separate process is needed because throwing from the hook would run the undo. Ending
        // the child leaves the folder just as an abrupt stop at that step would.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Store store;
            store.load(root);
            setRestoreFaultHook([step](const char* name) {
                // `_exit` runs no destructors, which matters twice: the undo is skipped, and the
                // child's copy of `tmp` does not delete the folder the parent still needs.
                if (std::string_view(name) == step) _exit(7);
            });
            try {
                restore(store, archive);
            } catch (...) {}
            // Reached when the restore finishes or throws without passing the chosen step. It also
            // keeps the child from carrying on with the parent's test run; status 1 tells this
            // apart from the wanted 7.
            _exit(1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 7) << "the restore did not reach the step";

        Store store;
        // The repair happens inside this load. For `rename-data-in`, the restored photos are
        // already in place while the data file is still aside, so both have to be put back
        // together.
        store.load(root);
        ASSERT_EQ(store.data.reports.size(), 2u);
        EXPECT_EQ(store.data.reports[1].id, "r2");
        EXPECT_EQ(snapshotTree(store.photos()), photosBefore);
        EXPECT_TRUE(transientNames(root).isEmpty()) << transientNames(root).join(' ').toStdString();
        // The hook fires before its step, so a stop at the first one comes before any rename:
        // there is nothing to recover, and neither a notice nor an audit entry may appear. At the
        // other three steps the data file has already been moved aside.
        const bool swapBegun = std::string_view(step) != "rename-data-aside";
        EXPECT_EQ(!store.recoveryNotice.isEmpty(), swapBegun);
        const bool logged = std::any_of(store.data.audit.begin(), store.data.audit.end(),
                                        [](const AuditEntry& e) { return e.action == "復元中断からの復旧"; });
        EXPECT_EQ(logged, swapBegun);

        // The restore can be run again and completes.
        restore(store, archive);
        ASSERT_EQ(store.data.reports.size(), 1u);
        EXPECT_EQ(readFile(root + "/photos/r1/p1.jpg"), "backed-up photo");
    }
}

// Leftovers of interrupted work that only take space are removed at start;
// the data file and the backups under their real names stay.
TEST(RestoreCutOff, LeftoversAreRemovedAtStart) {
    QTemporaryDir tmp;
    FixedNow now{kNow()};
    const QString root = tmp.filePath("data");
    QString archive;
    {
        Store store;
        store.load(root);
        archive = backup(store);
    }
    // The exact bytes are kept for comparison, so a load that took over one of the leftover data
    // files, or rewrote the real one, would be noticed.
    const QByteArray data = readFile(root + "/data.json");
    writeFile(root + "/.restore-stage-1745890215250000/photos/r1/p1.jpg", "staged");
    writeFile(root + "/data.json.tmp", "{\"half\": ");
    // A complete JSON object, unlike the cut-off one above, but still a leftover: being readable
    // must not make it replace `data.json`.
    writeFile(root + "/data.json.restore", "{}");
    writeFile(root + "/backups/.backup-1.saku-manager-backup.partial", "PK");
    // A partial backup can also carry a further suffix after `.partial`, so matching the end of
    // the name alone would miss it.
    writeFile(root + "/backups/.backup-1.saku-manager-backup.partial.a1b2c3", "PK");
    Store store;
    store.load(root);
    EXPECT_TRUE(transientNames(root).isEmpty()) << transientNames(root).join(' ').toStdString();
    // `Hidden` is needed to see the partial files at all, since their names begin with a dot.
    EXPECT_EQ(QDir(root + "/backups").entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(archive).fileName()});
    EXPECT_EQ(readFile(root + "/data.json"), data);
    // Clearing away leftovers is no recovery of an interrupted swap, so the user is told nothing.
    EXPECT_TRUE(store.recoveryNotice.isEmpty());
}

// Details from the system and the ZIP library read in Japanese inside the
// Japanese messages; an unknown one keeps its own text.
TEST(ErrorDetails, CommonFailuresReadInJapanese) {
    const struct {
        int errorNumber;
        const char* text;
    } system[] = {
        {ENOENT, "ファイルまたはフォルダが見つかりません"},
        {EACCES, "アクセスする権限がありません"},
        {ENOSPC, "ディスクの空き容量が足りません"},
        {EROFS, "書き込みできない場所です"},
    };
    for (const auto& c : system) EXPECT_EQ(systemErrorText(c.errorNumber), QString::fromUtf8(c.text));
    // `EXDEV` stands for the errors without a Japanese text of their own; for those the system's
    // wording is passed through unchanged.
    EXPECT_EQ(systemErrorText(EXDEV), QString::fromLocal8Bit(std::strerror(EXDEV)));

    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    Store store;
    store.load(tmp.filePath("data"));
    writeFile(tmp.filePath("text.saku-manager-backup"), "just text");
    const struct {
        QString file;
        const char* detail;
    } restores[] = {
        {tmp.filePath("text.saku-manager-backup"), "ZIP形式のファイルではありません"},
        {tmp.filePath("missing.saku-manager-backup"), "見つかりません"},
    };
    // The detail is looked for inside the message because it is embedded in a longer sentence. The
    // second check makes sure the English text of the ZIP library has been replaced and not merely
    // added to.
    for (const auto& c : restores) {
        try {
            restore(store, c.file);
            ADD_FAILURE() << "restored " << c.file.toStdString();
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.detail))) << e.message().toStdString();
            EXPECT_FALSE(e.message().contains(QStringLiteral("Not a zip"))) << e.message().toStdString();
        }
    }
}
