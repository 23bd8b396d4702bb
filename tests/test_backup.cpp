/*
 * Exercises backup(), the listing of backups and the automatic backup made while a store loads,
 * against real files in a temporary directory. The fixture tests fill a loaded store with photo
 * files and reports, call backup(), then read the archive back and check what the call changed in
 * memory and on disk. The clock is held fixed, so archive names, manifest times and the age of the
 * last backup are exact values. The AutomaticBackup tests use no fixture, because their clock and
 * data files must be in place before load() runs.
 */
#include "archive_support.h"
#include "formats/data_file.h"
#include "formats/json.h"
#include "formats/zip_writer.h"
#include "storage/backup.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace saku;
using namespace saku::test;

namespace {

// A function: the time zone is set only once main() runs.
DateTime kNow() { return DateTime::local(2025, 4, 29, 10, 30, 15, 250, 125); }

// Hidden entries are included because unfinished archives start with a dot; without that flag, the
// checks that nothing was left behind would pass even with a partial file present. The result is
// sorted by name, so tests can compare whole lists.
QStringList namesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// Gives each test a loaded store in its own temporary directory, with the clock fixed at kNow().
// The members are built in declaration order and destroyed in reverse, so the directory and the
// clock exist before the store and outlive it.
class BackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        // Loading an empty directory already makes an automatic backup: a file in the backup
        // directory, a history entry and a lastBackupAt. All three are undone below, or tests that
        // count archives or history entries would be off by one.
        store.load(root());
        // Start every test from an empty backup directory and history.
        for (const QString& name : namesIn(store.backups())) QFile::remove(store.backups() + "/" + name);
        store.data.audit.clear();
        store.data.lastBackupAt.reset();
        // Brings the data file in line with the cleared memory, so tests that compare the file
        // before and after a backup start from a known state.
        store.save();
    }
    // A directory below the temporary one, which leaves room for files outside the data set, such
    // as the "elsewhere" photo that a report refers to by absolute path.
    QString root() const { return tmp.filePath(QStringLiteral("data")); }
    void photoFile(const QString& relative, const QByteArray& bytes) { writeFile(root() + "/" + relative, bytes); }

    QTemporaryDir tmp;
    FixedNow now{kNow()};
    Store store;
};

}  // namespace

// Six references lead to three photo entries. They are stored in the order they are first
// referenced, p1 and p2 from r1, then p3 from r2; p4 repeats a path, p5 has no file, and p6 equals
// p3 once its backslashes are read as slashes.
TEST_F(BackupTest, ArchiveHoldsDataPhotosAndManifestInOrder) {
    photoFile("photos/r1/p1.jpg", "first photo");
    photoFile("photos/r1/p2.png", QByteArray(70000, 'x'));
    photoFile("photos/r2/写真.jpg", "named in Japanese");
    store.data.reports.push_back(reportWithPhotos("r1", {{"p1", "photos/r1/p1.jpg"}, {"p2", "photos/r1/p2.png"}}));
    store.data.reports.push_back(
        reportWithPhotos("r2", {
                                   {"p3", "photos/r2/写真.jpg"},
                                   {"p4", "photos/r1/p1.jpg"},      // same path again
                                   {"p5", "photos/r2/gone.jpg"},    // no file
                                   {"p6", "photos\\r2\\写真.jpg"},  // same file, other separators
                               }));
    store.save();
    // Taken before the backup, because the call itself adds a history entry and sets lastBackupAt.
    // The archive must hold the data as it was before those two changes.
    const QByteArray expectedData = QByteArray::fromStdString(toCanonicalJson(store.data.toJson()));

    const QString written = backup(store);

    // The name carries whole milliseconds, so the 125 microseconds of kNow() show up only in the
    // manifest's createdAt.
    const QString name = QStringLiteral("backup-%1.saku-manager-backup").arg(kNow().millis());
    EXPECT_EQ(written, store.backups() + "/" + name);
    // namesIn() lists hidden files too, so a leftover ".…partial" file would make this fail.
    EXPECT_EQ(namesIn(store.backups()), QStringList{name}) << "no temporary file is left";

    const auto entries = readArchive(written);
    QStringList order;
    for (const auto& e : entries) order << e.name;
    EXPECT_EQ(order, (QStringList{"data.json", "photos/r1/p1.jpg", "photos/r1/p2.png", "photos/r2/写真.jpg",
                                  "manifest.json"}));
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].bytes, expectedData);
    EXPECT_EQ(entries[1].bytes, "first photo");
    EXPECT_EQ(entries[3].bytes, "named in Japanese");

    // Compared byte for byte, so key order, indentation and the missing final newline all count.
    // Local 10:30:15 appears as 01:30:15 UTC, which means the tests run in a zone nine hours
    // ahead. The sizes are byte counts: "first photo" is 11 and "named in Japanese" is 17.
    const QByteArray expectedManifest =
        QStringLiteral(
            "{\n"
            "  \"format\": \"TarvoSakuManagerBackup\",\n"
            "  \"version\": 1,\n"
            "  \"createdAt\": \"2025-04-29T01:30:15.250125Z\",\n"
            "  \"dataFile\": \"data.json\",\n"
            "  \"photos\": [\n"
            "    {\n      \"path\": \"photos/r1/p1.jpg\",\n      \"size\": 11,\n      \"sha256\": \"%1\"\n    },\n"
            "    {\n      \"path\": \"photos/r1/p2.png\",\n      \"size\": 70000,\n      \"sha256\": \"%2\"\n    },\n"
            "    {\n      \"path\": \"photos/r2/写真.jpg\",\n      \"size\": 17,\n      \"sha256\": \"%3\"\n    }\n"
            "  ],\n"
            "  \"origin\": \"manual\"\n"
            "}")
            .arg(QString::fromLatin1(sha256OfBytes("first photo")),
                 QString::fromLatin1(sha256OfBytes(QByteArray(70000, 'x'))),
                 QString::fromLatin1(sha256OfBytes("named in Japanese")))
            .toUtf8();
    EXPECT_EQ(entries[4].bytes, expectedManifest);

    ASSERT_EQ(store.data.audit.size(), 1u);
    EXPECT_EQ(store.data.audit[0].action, "バックアップ");
    EXPECT_EQ(store.data.audit[0].target, "管理データ＋写真");
    // The count in the note is of files stored, 3, not of the 6 references in the reports.
    EXPECT_EQ(store.data.audit[0].note, name + " / 写真3枚");
    EXPECT_EQ(store.data.lastBackupAt, kNow());
    // Reads the data file again to show that backup() saved the store itself; the test does not
    // call save() after it.
    const Data onDisk = Data::fromJson(parseJson(readFile(store.file()).toStdString()));
    EXPECT_EQ(onDisk.lastBackupAt, kNow());
    EXPECT_EQ(onDisk.audit.size(), 1u);
}

TEST_F(BackupTest, ArchiveIsAStandardZipWithUtf8Names) {
    photoFile("photos/r1/写真.jpg", "bytes");
    store.data.reports.push_back(reportWithPhotos("r1", {{"p1", "photos/r1/写真.jpg"}}));
    const QString written = backup(store);
    // Uses Python's reader so the archive is checked by code independent of the writer. testzip()
    // returns None when every entry passes its CRC check. Bit 0x800 of the flags marks a name as
    // UTF-8; a pure ASCII name is accepted without it, since it reads the same either way.
    const QByteArray out =
        runPython(QStringLiteral("import sys, zipfile\n"
                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                 "assert z.testzip() is None\n"
                                 "for i in z.infolist():\n"
                                 "    print(i.filename, i.flag_bits & 0x800 != 0 or i.filename.isascii())\n"),
                  {written});
    EXPECT_EQ(QString::fromUtf8(out), "data.json True\nphotos/r1/写真.jpg True\nmanifest.json True\n");
}

// Pins down when a device path is replaced and when it is dropped. Replacement needs an object
// whose id is a photo of the report and a key "path" in any of the tested spellings; "thumb" in
// the same object is dropped. Dropping goes by the value, not the key, as {"p": "/Users/x"}
// becoming {} shows, while a bare string in an array is left alone.
TEST_F(BackupTest, SanitizedOriginalRemovesDeviceLocalPaths) {
    const struct {
        const char* original;
        const char* expected;
    } cases[] = {
        // A known photo's phone path becomes its managed path; a thumbnail path is dropped.
        {R"({"photos": [{"id": "p1", "path": "/storage/emulated/0/DCIM/a.jpg", "thumb": "/data/user/0/app/t.jpg"}]})",
         R"({"photos": [{"id": "p1", "path": "photos/r1/p1.jpg"}]})"},
        {R"({"photos": [{"id": "p1", "Path": "file:///var/mobile/Containers/a.jpg"}]})",
         R"({"photos": [{"id": "p1", "Path": "photos/r1/p1.jpg"}]})"},
        // An unknown photo id, or no id: the device path is dropped.
        {R"({"x": {"id": "other", "path": "/Users/me/a.jpg", "note": "keep"}})",
         R"({"x": {"id": "other", "note": "keep"}})"},
        {R"({"path": "C:\\Users\\me\\a.jpg", "n": 1})", R"({"n": 1})"},
        // Absolute paths outside the device prefixes stay, as do array elements.
        {R"({"path": "/tmp/a.jpg"})", R"({"path": "/tmp/a.jpg"})"},
        {R"({"list": ["/storage/emulated/0/a.jpg", {"p": "/Users/x"}]})",
         R"({"list": ["/storage/emulated/0/a.jpg", {}]})"},
        {R"({"a": [1, true, null, 2.5]})", R"({"a": [1, true, null, 2.5]})"},
    };
    for (const auto& c : cases) {
        const Report r = reportWithPhotos("r1", {{"p1", "photos/r1/p1.jpg"}}, c.original);
        // Compares parsed values, so spacing in the expected text does not matter. The original is
        // streamed to show which case failed.
        EXPECT_EQ(sanitizedOriginal(r), parseJson(c.expected)) << c.original;
    }
}

TEST_F(BackupTest, ArchiveDataHoldsSanitizedOriginalsAndMemoryKeepsThem) {
    const char* original = R"({"photos": [{"id": "p1", "path": "/storage/emulated/0/DCIM/a.jpg"}]})";
    photoFile("photos/r1/p1.jpg", "jpeg");
    store.data.reports.push_back(reportWithPhotos("r1", {{"p1", "photos/r1/p1.jpg"}}, original));
    const QString written = backup(store);
    // The archive gets a cleaned copy; the report in memory must still hold the phone path, or one
    // backup would change the user's data.
    EXPECT_EQ(*store.data.reports[0].original, parseJson(original));
    const auto entries = readArchive(written);
    const ArchiveEntry* data = findEntry(entries, "data.json");
    ASSERT_NE(data, nullptr);
    const Data archived = Data::fromJson(parseJson(data->bytes.toStdString()));
    EXPECT_EQ(*archived.reports[0].original, parseJson(R"({"photos": [{"id": "p1", "path": "photos/r1/p1.jpg"}]})"));
}

TEST_F(BackupTest, UnmigratedPhotoRefusesTheBackupAndWritesNothing) {
    // The managed place is taken by other bytes, so the reference stays absolute.
    const QString source = tmp.filePath("elsewhere/a.jpg");
    // These bytes differ from the "different" written to the managed path below. Moving the photo
    // there would overwrite another file, so the migration has to leave the reference as it is.
    writeFile(source, QByteArray("\xFF\xD8\xFF\xE0", 4) + "source");
    photoFile("photos/r1/p1.jpg", "different");
    store.data.reports.push_back(reportWithPhotos("r1", {{"p1", source}}));
    // The new report has not been saved, so this file lacks it. Any save during the refused backup
    // would write the report and show up as a difference.
    const QByteArray dataBefore = readFile(store.file());

    try {
        backup(store);
        FAIL() << "backup succeeded";
    } catch (const Error& e) {
        // The message is compared whole because it is the text that a failed automatic backup also
        // leaves in automaticBackupError.
        EXPECT_EQ(e.message(), "移行できていない写真があるためバックアップできません");
    }
    EXPECT_TRUE(namesIn(store.backups()).isEmpty());
    EXPECT_FALSE(store.data.lastBackupAt.has_value());
    EXPECT_EQ(readFile(store.file()), dataBefore);
    // The migration's own log entry stays in memory for the next save.
    ASSERT_EQ(store.data.audit.size(), 1u);
    EXPECT_EQ(store.data.audit[0].action, "写真参照移行");
}

TEST_F(BackupTest, FailureWhileWritingLeavesNoArchiveAndChangesNothing) {
    for (int i = 1; i <= 3; ++i) photoFile(QStringLiteral("photos/r1/p%1.jpg").arg(i), "photo");
    store.data.reports.push_back(
        reportWithPhotos("r1", {{"p1", "photos/r1/p1.jpg"}, {"p2", "photos/r1/p2.jpg"}, {"p3", "photos/r1/p3.jpg"}}));
    store.save();
    // Covers the whole data directory, so the comparison after the failure catches a partial
    // archive as well as a changed data file or photo.
    const auto before = snapshotTree(root());
    // The progress callback doubles as a way to fail midway: an Error thrown from it leaves
    // backup(). With three photos the calls count 0, 1, 2, 3, so it stops when two are done and
    // one is still to come.
    const auto failAtSecondPhoto = [](const QString&, int done, int) {
        if (done == 2) throw Error(QStringLiteral("ディスクがいっぱいです"));
    };
    try {
        backup(store, QStringLiteral("backup"), failAtSecondPhoto);
        FAIL() << "backup succeeded";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "ディスクがいっぱいです");
    }
    EXPECT_EQ(snapshotTree(root()), before);
    EXPECT_FALSE(store.data.lastBackupAt.has_value());
    EXPECT_TRUE(store.data.audit.empty());
}

TEST_F(BackupTest, LeftoversOfAnInterruptedBackupAreRemoved) {
    // Both forms must go: the plain partial name and one with a random-looking ending after it. A
    // different hidden file stays, so being hidden is not enough to be removed.
    const QStringList leftovers = {".backup-1.saku-manager-backup.partial",
                                   ".backup-1.saku-manager-backup.partial.Xy12Ab"};
    for (const QString& name : leftovers) writeFile(store.backups() + "/" + name, "half an archive");
    writeFile(store.backups() + "/.keep-me", "not ours");
    const QString written = backup(store);
    EXPECT_EQ(namesIn(store.backups()), (QStringList{".keep-me", QFileInfo(written).fileName()}));
}

// The total is 3, not 4, because the missing file of p4 is dropped before counting starts. There
// is one call with 0 first and then one per photo, so n photos give n + 1 calls.
TEST_F(BackupTest, ProgressCountsThePhotoEntries) {
    for (int i = 1; i <= 3; ++i) photoFile(QStringLiteral("photos/r1/p%1.jpg").arg(i), "photo");
    store.data.reports.push_back(reportWithPhotos("r1", {{"p1", "photos/r1/p1.jpg"},
                                                         {"p2", "photos/r1/p2.jpg"},
                                                         {"p3", "photos/r1/p3.jpg"},
                                                         {"p4", "photos/r1/missing.jpg"}}));
    std::vector<std::pair<int, int>> calls;
    backup(store, QStringLiteral("backup"), [&](const QString& stage, int done, int total) {
        EXPECT_EQ(stage, "バックアップ中");
        calls.emplace_back(done, total);
    });
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
}

// Unlike an absolute reference that cannot be migrated, "../p1.jpg" does not refuse the backup.
// Its photo is left out and the rest is archived.
TEST_F(BackupTest, PhotosOutsideThePhotoDirectoryAreLeftOut) {
    writeFile(root() + "/notes/p1.jpg", "kept elsewhere");
    photoFile("photos/r1/p2.jpg", "managed");
    // A reference that can neither be migrated nor restored later.
    store.data.reports.push_back(reportWithPhotos("r1", {{"p1", "../p1.jpg"}, {"p2", "photos/r1/p2.jpg"}}));
    const auto entries = readArchive(backup(store));
    QStringList order;
    for (const auto& e : entries) order << e.name;
    EXPECT_EQ(order, (QStringList{"data.json", "photos/r1/p2.jpg", "manifest.json"}));
}

TEST_F(BackupTest, KeepsSevenRegularBackupsAndEverythingElse) {
    const QStringList existing = {
        "backup-1000.saku-manager-backup",
        "backup-1001.saku-manager-backup",
        "backup-1002.saku-manager-backup",
        "backup-1003.saku-manager-backup",
        "backup-1004.saku-manager-backup",
        "backup-1005.saku-manager-backup",
        "backup-1006.saku-manager-backup",
        "backup-1007.saku-manager-backup",
        "before-restore-900.saku-manager-backup",
        "before-photo-migration-800.json",
        "notes.txt",
    };
    // The times in these names lie far before kNow(), so the archive made next counts as the
    // newest.
    for (const QString& name : existing) writeFile(store.backups() + "/" + name, "old");
    // With the new one there are nine regular backups, so the two oldest, 1000 and 1001, are
    // removed to leave seven.
    const QString written = backup(store);
    const QStringList remaining = namesIn(store.backups());
    EXPECT_FALSE(remaining.contains("backup-1000.saku-manager-backup"));
    EXPECT_FALSE(remaining.contains("backup-1001.saku-manager-backup"));
    for (const QString& name : existing.mid(2)) EXPECT_TRUE(remaining.contains(name)) << name.toStdString();
    EXPECT_TRUE(remaining.contains(QFileInfo(written).fileName()));
    // 11 files, less 2 removed, plus 1 written makes 10.
    EXPECT_EQ(remaining.size(), existing.size() - 2 + 1);

    // Other prefixes never count against the seven.
    backup(store, QStringLiteral("before-restore"));
    // Exactly one more file: a before-restore backup is added without pushing out a regular one.
    EXPECT_EQ(namesIn(store.backups()).size(), remaining.size() + 1);
}

// The list of the backup screen: newest first by the time in the names,
// whatever the prefix, each file with what made it.
TEST_F(BackupTest, ListIsNewestFirstAcrossPrefixesWithWhatMadeEach) {
    // Makes one backup at 11:minute and returns its file name. The name holds the time, so a
    // different minute for each call gives both a distinct file and a known place in the list.
    // Minute 4 is left free for the files built by hand below.
    const auto backupAt = [&](int minute, const QString& prefix, BackupTrigger trigger) {
        clock::setFixed(DateTime::local(2025, 4, 29, 11, minute));
        return QFileInfo(backup(store, prefix, {}, trigger)).fileName();
    };
    const QString automatic = backupAt(1, "backup", BackupTrigger::automatic);
    const QString beforeMerge = backupAt(2, "before-merge", BackupTrigger::onRequest);
    const QString manual = backupAt(3, "backup", BackupTrigger::onRequest);
    const QString beforeDelete = backupAt(5, "before-delete", BackupTrigger::onRequest);
    const QString beforeRestore = backupAt(6, "before-restore", BackupTrigger::onRequest);
    clock::setFixed(kNow());
    const qint64 minute4 = DateTime::local(2025, 4, 29, 11, 4).millis();
    const qint64 minute0 = DateTime::local(2025, 4, 29, 11, 0).millis();
    // An archive of an older version (its manifest names no origin), an old
    // copy of the data file, and a damaged archive.
    const QString older = QStringLiteral("backup-%1.saku-manager-backup").arg(minute4);
    QFile::copy(store.backups() + "/" + manual, store.backups() + "/" + older);
    {
        // Rewrites the copy without its origin entry. The removal matches the exact manifest text;
        // if that layout changed, nothing would be removed and the copy would be listed as "手動",
        // failing the check below.
        std::vector<ArchiveEntry> entries = readArchive(store.backups() + "/" + older);
        QFile::remove(store.backups() + "/" + older);
        for (ArchiveEntry& e : entries)
            if (e.name == "manifest.json") e.bytes.replace(",\n  \"origin\": \"manual\"", "");
        writeArchive(store.backups() + "/" + older, entries);
    }
    // Half a minute after 11:00, which puts it between the damaged archive at 11:00 and the
    // automatic backup at 11:01.
    const QString migration = QStringLiteral("before-photo-migration-%1.json").arg(minute0 + 30000);
    writeFile(store.backups() + "/" + migration, "{}");
    const QString damaged = QStringLiteral("backup-%1.saku-manager-backup").arg(minute0);
    // A file that cannot be read as an archive must still be listed, by the time in its name and
    // with the general label, rather than stop the whole list.
    writeFile(store.backups() + "/" + damaged, "not an archive");
    // A name without a time: the file's modification time counts.
    const QString plain = QStringLiteral("data.json");
    writeFile(store.backups() + "/" + plain, "{}");
    // Qt can set a file's time only while the file is open. The time is 11:04:30, so the entry
    // belongs between the older archive at 11:04 and the before-delete one at 11:05.
    QFile f(store.backups() + "/" + plain);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(minute4 + 30000), QFileDevice::FileModificationTime));
    f.close();

    QStringList listed;
    for (const BackupListEntry& entry : backupList(availableBackups(store)))
        listed << QFileInfo(entry.path).fileName() + " " + backupOriginText(entry.origin);
    EXPECT_EQ(listed, (QStringList{
                          beforeRestore + " 復元前の安全バックアップ",
                          beforeDelete + " 削除前の安全バックアップ",
                          plain + " バックアップ",
                          older + " バックアップ",
                          manual + " 手動",
                          beforeMerge + " 統合前の安全バックアップ",
                          automatic + " 自動",
                          migration + " 写真移行前のコピー",
                          damaged + " バックアップ",
                      }));
}

// A prefix with either kind of separator, or an empty one, is refused with an Error before any
// file is created.
TEST_F(BackupTest, PrefixNamesOnlyAFileInsideTheBackupDirectory) {
    for (const QString& prefix :
         {QStringLiteral("../escape"), QStringLiteral("a/b"), QStringLiteral("a\\b"), QString()}) {
        EXPECT_THROW(backup(store, prefix), Error) << prefix.toStdString();
    }
    EXPECT_TRUE(namesIn(store.backups()).isEmpty());
    // "../escape" would climb out of the backup directory, so an empty backup directory alone
    // would not prove that nothing was written.
    EXPECT_FALSE(QFile::exists(root() + "/escape-" + QString::number(kNow().millis()) + ".saku-manager-backup"));
}

// The archive is written as "." + name + ".partial" first: a prefix that
// makes that name longer than a file name may be says so before anything is
// written; the longest prefix that fits works.
TEST_F(BackupTest, PrefixTooLongForAFileNameSaysSo) {
    // Everything in the partial name except the prefix: 1 for the dot, 1 for the hyphen, 13
    // digits, 20 for the extension and 8 for ".partial", 43 bytes in all. That leaves 255 - 43 =
    // 212 bytes for the prefix.
    const QString partialOfEmpty = "." + QStringLiteral("-%1.saku-manager-backup").arg(kNow().millis()) + ".partial";
    const int room = 255 - int(partialOfEmpty.toUtf8().size());
    struct Case {
        QString prefix;
        bool fits;
    };
    // The limit counts UTF-8 bytes, not characters. With room for 212, 70 of the three-byte
    // characters take 210 and fit, while 71 take 213 and do not.
    const Case cases[] = {
        {QString(room, 'a'), true},
        {QString(room + 1, 'a'), false},
        {QString(room / 3, QChar(0x5199)), true},  // three bytes each
        {QString(room / 3 + 1, QChar(0x5199)), false},
        {QString(300, 'b'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix.toStdString());
        // A case that fits leaves an archive and a history entry, which would break the emptiness
        // checks of the refused cases after it.
        for (const QString& name : namesIn(store.backups())) QFile::remove(store.backups() + "/" + name);
        store.data.audit.clear();
        if (c.fits) {
            const QString written = backup(store, c.prefix);
            EXPECT_EQ(QFileInfo(written).fileName(),
                      c.prefix + QStringLiteral("-%1.saku-manager-backup").arg(kNow().millis()));
            EXPECT_TRUE(QFileInfo(written).isFile());
            continue;
        }
        try {
            backup(store, c.prefix);
            // ADD_FAILURE records the failure without leaving the test, so the remaining cases
            // still run.
            ADD_FAILURE() << "written";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().startsWith("バックアップ名が長すぎます")) << e.message().toStdString();
            // The message must name the room left for the prefix, here 212 bytes, and not the 255
            // of the whole file name.
            EXPECT_TRUE(e.message().contains(QStringLiteral("%1バイトまで").arg(room))) << e.message().toStdString();
        }
        EXPECT_TRUE(namesIn(store.backups()).isEmpty());
        EXPECT_TRUE(store.data.audit.empty());
    }
}

// The ending ".json" is accepted in capitals, but the archive ending is not, so
// "z.SAKU-MANAGER-BACKUP" is missing from the result. The expected order is that of the file names
// from last to first.
TEST_F(BackupTest, AvailableBackupsFilterAndOrder) {
    for (const char* name : {"x.JSON", "y.saku-manager-backup", "z.SAKU-MANAGER-BACKUP", "backup-2.saku-manager-backup",
                             "before-restore-9.saku-manager-backup", "before-photo-migration-5.json", "a.txt",
                             ".y.saku-manager-backup.partial"})
        writeFile(store.backups() + "/" + name, "x");
    // A directory with the right ending must not be offered as a backup.
    QDir().mkpath(store.backups() + "/sub.saku-manager-backup");
    QStringList names;
    for (const QString& path : availableBackups(store)) {
        EXPECT_EQ(QFileInfo(path).absolutePath(), store.backups());
        names << QFileInfo(path).fileName();
    }
    EXPECT_EQ(names, (QStringList{"y.saku-manager-backup", "x.JSON", "before-restore-9.saku-manager-backup",
                                  "before-photo-migration-5.json", "backup-2.saku-manager-backup"}));
}

// ---- the automatic backup of loading ----

TEST(AutomaticBackup, FirstStartMakesOneBackup) {
    QTemporaryDir tmp;
    // Must come before load(), which takes the archive name and lastBackupAt from the clock.
    FixedNow now(kNow());
    Store store;
    store.load(tmp.filePath("data"));
    EXPECT_EQ(availableBackups(store),
              QStringList{store.backups() + QStringLiteral("/backup-%1.saku-manager-backup").arg(kNow().millis())});
    EXPECT_EQ(backupList(availableBackups(store)).at(0).origin, BackupOrigin::automatic);
    ASSERT_EQ(store.data.audit.size(), 1u);
    EXPECT_EQ(store.data.audit[0].action, "バックアップ");
    EXPECT_EQ(store.data.lastBackupAt, kNow());
    EXPECT_TRUE(store.automaticBackupError.isEmpty());
}

// The limit is inclusive: 1,439 minutes make no backup and 1,440 do. A last backup in the future,
// as after the clock was set back, does not trigger one either.
TEST(AutomaticBackup, RunsWhenTheLastIsTwentyFourHoursOld) {
    const struct {
        int64_t minutesAgo;
        bool backup;
    } cases[] = {
        {23 * 60 + 59, false}, {24 * 60, true}, {30 * 24 * 60, true}, {-60, false},  // a time in the future
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutesAgo);
        QTemporaryDir tmp;
        FixedNow now(kNow());
        Data d;
        d.introducedAt = DateTime::local(2024, 1, 1);
        // The negative case turns into a later time: -60 minutes adds 3,600 seconds.
        d.lastBackupAt = kNow().addSeconds(-c.minutesAgo * 60);
        // Written before the store exists, so load() finds a data set with a known last backup
        // instead of treating this as a first start.
        writeFile(tmp.filePath("data/data.json"), QByteArray::fromStdString(toCanonicalJson(d.toJson())));
        Store store;
        store.load(tmp.filePath("data"));
        EXPECT_EQ(availableBackups(store).size(), c.backup ? 1 : 0);
        EXPECT_EQ(store.data.lastBackupAt, c.backup ? kNow() : *d.lastBackupAt);
    }
}

// Sets up the same conflict as the refused backup above, but in the files that load() reads. The
// failure must end up as text in automaticBackupError while the store stays usable, with its
// report loaded and no backup time recorded.
TEST(AutomaticBackup, FailureDoesNotStopLoading) {
    QTemporaryDir tmp;
    FixedNow now(kNow());
    const QString root = tmp.filePath("data");
    const QString source = tmp.filePath("elsewhere/a.jpg");
    writeFile(source, QByteArray("\xFF\xD8\xFF\xE0", 4) + "source");
    writeFile(root + "/photos/r1/p1.jpg", "different");
    Data d;
    d.introducedAt = DateTime::local(2024, 1, 1);
    d.reports.push_back(reportWithPhotos("r1", {{"p1", source}}));
    writeFile(root + "/data.json", QByteArray::fromStdString(toCanonicalJson(d.toJson())));

    Store store;
    ASSERT_NO_THROW(store.load(root));
    EXPECT_TRUE(store.isLoaded());
    EXPECT_EQ(store.automaticBackupError, "移行できていない写真があるためバックアップできません");
    EXPECT_EQ(store.data.reports.size(), 1u);
    EXPECT_FALSE(store.data.lastBackupAt.has_value());
    // Only the copy made before the migration is in the backup directory.
    QStringList names;
    for (const QString& path : availableBackups(store)) names << QFileInfo(path).fileName();
    EXPECT_EQ(names, QStringList{QStringLiteral("before-photo-migration-%1.json").arg(kNow().millis())});
}

// The report original that a save writes is the very text a reload keeps
// and a backup carries, whatever JSON it holds.
TEST_F(BackupTest, OriginalKeepsItsBytesThroughSaveReloadAndBackup) {
    // Holds values that are easily altered on the way: 18446744073709551615 is 2^64 - 1, too large
    // for a signed 64-bit integer and not exact as a double; there are also negative zeros, a
    // repeated key, escapes and a surrogate pair.
    const char* original =
        R"({"text": "日本語 \"q\" \\ \n\u0001\/", "big": 18446744073709551615, "n": [1.5, -0.0, 1e-7, 1E2, -0, 12],
        "e": {}, "a": [[], [{}]], "dup": 1, "dup": 2, "u": "\u00e9\ud83d\ude00", "lit": [true, false, null]})";
    photoFile("photos/r1/p1.jpg", "jpeg");
    store.data.reports.push_back(reportWithPhotos("r1", {{"p1", "photos/r1/p1.jpg"}}, original));
    store.save();
    // What is kept is the canonical text, not the spelling of the literal above. It is written at
    // the depth the original has inside the data file, because it is searched for there as an
    // exact piece of text.
    const std::string expected = toCanonicalJson(parseJson(original), Report::kOriginalDepth);
    // Read before the backup, which saves the store again with a new history entry and would no
    // longer match the archived data.
    const QByteArray file = readFile(store.file());
    EXPECT_TRUE(file.contains(QByteArray::fromStdString(expected)));

    const Data reloaded = readDataFile(store.file());
    ASSERT_EQ(reloaded.reports.size(), 1u);
    EXPECT_EQ(reloaded.reports[0].original.text(), expected);

    const auto entries = readArchive(backup(store));
    const ArchiveEntry* data = findEntry(entries, "data.json");
    ASSERT_NE(data, nullptr);
    // Nothing to sanitize: the archive holds the data file as it was.
    EXPECT_EQ(data->bytes, file);
}

// Archives read the same in every reader whether or not their entries use
// ZIP64 records, and however the data is cut into deflated pieces.
TEST_F(BackupTest, Zip64AndDeflatedPiecesReadTheSame) {
    // Gives photos of 1000, 2000 and 3000 bytes, each filled with its own letter, so swapped or
    // wrongly cut contents would be noticed.
    for (int i = 1; i <= 3; ++i)
        photoFile(QStringLiteral("photos/r1/p%1.jpg").arg(i), QByteArray(1000 * i, char('a' + i)));
    store.data.reports.push_back(
        reportWithPhotos("r1", {{"p1", "photos/r1/p1.jpg"}, {"p2", "photos/r1/p2.jpg"}, {"p3", "photos/r1/p3.jpg"}},
                         R"({"photo": "QUJDRA==", "path": "/storage/emulated/0/a.jpg"})"));
    store.save();
    struct Limits {
        uint64_t large;
        size_t piece;
    };
    // The first case uses the normal limits and is the reference for the others. A large limit of
    // 0 brings in ZIP64 records even for these small files; pieces of 7 and 1 bytes cut the data
    // many times.
    const Limits cases[] = {{0xffffffffu, size_t(1) << 20}, {0, size_t(1) << 20}, {0xffffffffu, 7}, {0, 1}};
    std::vector<ArchiveEntry> first;
    for (const Limits& c : cases) {
        SCOPED_TRACE(c.large);
        SCOPED_TRACE(c.piece);
        ZipWriter::setLimitsForTesting(c.large, c.piece);
        const QString written = backup(store);
        // The limits are static and would affect every later archive in this process. They are put
        // back before the first ASSERT, which could leave the test early.
        ZipWriter::setLimitsForTesting(0xffffffffu, size_t(1) << 20);
        const auto entries = readArchive(written);
        ASSERT_EQ(entries.size(), 5u);
        QProcess unzip;
        // "-tq" makes unzip test all entries without extracting them, and exit code 0 means no
        // errors. The tool has to be installed, or the wait below fails.
        unzip.start("unzip", {"-tq", written});
        ASSERT_TRUE(unzip.waitForFinished(60000));
        EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardOutput().toStdString();
        if (first.empty()) {
            first = entries;
            continue;
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].name, first[i].name);
            // The manifest's time and the data set's history move on.
            if (entries[i].name.startsWith("photos/")) {
                EXPECT_EQ(entries[i].bytes, first[i].bytes);
            }
        }
        // The object holding the path has no photo id, so the path is dropped rather than replaced
        // by a managed one.
        const Data archived = readDataText(findEntry(entries, "data.json")->bytes.toStdString());
        // The device-local path is gone from the archived original.
        EXPECT_EQ(archived.reports[0].original.parse(), parseJson(R"({"photo": "QUJDRA=="})"));
    }
}
