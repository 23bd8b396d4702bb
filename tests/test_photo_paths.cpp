/*
 * Checks how photo references become paths under the data directory and how references that point
 * elsewhere are migrated into it. The path tests run tables of text through the resolver and two
 * classifiers. The migration tests put reports into the store, call migratePhotoReferences and
 * compare the reference, the files on disk, the issue list and the audit note, which counts
 * copied, missing and failed photos. Two further tests let Store::load start the migration, so
 * there the data file has to be written before the load.
 */
#include "formats/json.h"
#include "storage/backup.h"
#include "storage/photo_paths.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <functional>

using namespace saku;
using namespace saku::test;

namespace {

// Image files by their first bytes, with some text after them.
QByteArray jpeg(const QByteArray& text) { return QByteArray("\xFF\xD8\xFF\xE0", 4) + text; }
// The explicit length 12 is needed because the bytes begin with NUL, which would otherwise end the
// string at once. The literal is split after \x18 because the f of ftyp is a hex digit and would
// be read as part of the escape.
QByteArray heic(const QByteArray& text) {
    return QByteArray(
               "\0\0\0\x18"
               "ftypheic",
               12) +
           text;
}

}  // namespace

namespace {

// A function: the time zone is set only once main() runs.
DateTime kNow() { return DateTime::local(2025, 4, 29, 10, 30, 15, 250); }
// Every refused path must give this same message, whichever way it leaves the data directory.
const QString kOutside = QStringLiteral("写真参照が管理領域外を指しています");

// Gives each test its own temporary directory and a loaded store under a fixed clock. The clock is
// declared before the store, so it is already fixed when the store is built and is released after
// it.
class PhotoPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        store.load(root());
        // Whatever loading may have recorded is dropped, so the tests can compare exact entry
        // counts from zero.
        store.data.audit.clear();
        store.data.issues.clear();
    }
    // The data directory is one level below the temporary one, which leaves room for files that
    // are outside it but still removed with the test.
    QString root() const { return tmp.filePath(QStringLiteral("data")); }
    QString outside(const QString& name) const { return tmp.filePath(QStringLiteral("elsewhere/") + name); }
    // Looks only at the first work of a report and checks no index. The reference points into the
    // store's vectors, so it must not be kept across a change to the reports.
    Photo& photo(size_t report = 0, size_t index = 0) { return store.data.reports[report].works[0].photos[index]; }

    QTemporaryDir tmp;
    FixedNow now{kNow()};
    Store store;
};

}  // namespace

TEST_F(PhotoPathsTest, ResolvesManagedPathsInsideTheDataDirectory) {
    // Backslashes become slashes, and doubled slashes and single-dot segments vanish. The name
    // p1..jpg must pass: two dots are refused as a whole segment, not as part of a name.
    const struct {
        QString path;
        QString relative;
    } accepted[] = {
        {"photos/r1/p1.jpg", "photos/r1/p1.jpg"},    {"photos\\r1\\p1.jpg", "photos/r1/p1.jpg"},
        {"photos//r1/./p1.jpg", "photos/r1/p1.jpg"}, {"a.jpg", "a.jpg"},
        {"photos/r1/p1..jpg", "photos/r1/p1..jpg"},
    };
    for (const auto& c : accepted) {
        EXPECT_EQ(store.resolveManagedPath(c.path), root() + "/" + c.relative) << c.path.toStdString();
    }
    Photo p;
    p.path = QStringLiteral("photos\\r2\\x.png");
    // photoFile has to apply the same backslash conversion as resolveManagedPath.
    EXPECT_EQ(store.photoFile(p), root() + "/photos/r2/x.png");
}

TEST_F(PhotoPathsTest, RefusesEveryPathThatLeavesTheDataDirectory) {
    // The empty text, the dot forms and photos/.. name the data directory itself and no file in
    // it. The path photos/../data.json would end up inside the directory, yet it is refused as
    // well, so a parent segment is never simply folded away.
    const QString refused[] = {
        "../x.jpg",
        "photos/../../x.jpg",
        "/Users/a/x.jpg",
        "C:/x.jpg",
        "//server/x.jpg",
        "",
        ".",
        "./",
        "photos/..",
        "C:\\x.jpg",
        "..\\x.jpg",
        "photos/../data.json",
        "\\\\server\\x.jpg",
    };
    for (const QString& path : refused) {
        try {
            store.resolveManagedPath(path);
            // Reached only when the call above did not throw.
            ADD_FAILURE() << "resolved: " << path.toStdString();
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), kOutside) << path.toStdString();
        }
    }
}

TEST(PathTests, AbsolutePortableAndDeviceLocal) {
    // The two answers are independent. C:\a.jpg is not absolute here but is device-local, while
    // /tmp/a.jpg is the reverse. A drive needs a letter, so 1:/a.jpg is neither, and a file URL is
    // judged by the path it carries: /Users counts as device-local, /tmp does not.
    const struct {
        QString text;
        bool absolute;
        bool deviceLocal;
    } cases[] = {
        {"/tmp/a.jpg", true, false},
        {"//server/a.jpg", true, false},
        {"C:/a.jpg", true, true},
        {"c:/a.jpg", true, true},
        {"C:\\a.jpg", false, true},
        {"1:/a.jpg", false, false},
        {"photos/r/p.jpg", false, false},
        {"/Users/me/a.jpg", true, true},
        {"\\Users\\me\\a.jpg", false, true},
        {"/storage/emulated/0/DCIM/a.jpg", true, true},
        {"/data/user/0/app/cache/t.jpg", true, true},
        {"/var/mobile/Containers/Data/a.jpg", true, true},
        {"file:///storage/emulated/0/a.jpg", false, true},
        {"file:///Users/me/a.jpg", false, true},
        {"file:///tmp/a.jpg", false, false},
        {"/data/local/a.jpg", true, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isAbsolutePortable(c.text), c.absolute) << c.text.toStdString();
        EXPECT_EQ(isDeviceLocalPath(c.text), c.deviceLocal) << c.text.toStdString();
    }
}

TEST_F(PhotoPathsTest, CopiesAnExistingAbsolutePhotoAndRewritesItsReference) {
    const QString source = outside("Pictures/IMG_1.HEIC");
    writeFile(source, heic("heic bytes"));
    store.data.reports.push_back(reportWithPhotos("r1", {{"p1", source}}));

    migratePhotoReferences(store);

    // The managed name is built from the report id, the photo id and the lower-cased extension, so
    // IMG_1.HEIC of photo p1 in r1 becomes photos/r1/p1.heic. The source's base name is lost.
    EXPECT_EQ(photo().path, "photos/r1/p1.heic");
    EXPECT_EQ(readFile(root() + "/photos/r1/p1.heic"), heic("heic bytes"));
    EXPECT_EQ(readFile(source), heic("heic bytes")) << "the source stays";
    ASSERT_EQ(store.data.audit.size(), 1u);
    EXPECT_EQ(store.data.audit[0].action, "写真参照移行");
    EXPECT_EQ(store.data.audit[0].target, "1枚");
    EXPECT_EQ(store.data.audit[0].note, "成功 1 / 欠損 0 / FAIL 0");
    EXPECT_TRUE(store.data.issues.empty());
    // No partial copy may stay beside the finished photo.
    EXPECT_FALSE(QFile::exists(root() + "/photos/r1/p1.heic.copying"));
}

// The extension comes from the last dot of the source name, in lower case. Eight letters are kept
// and nine fall back to jpg, as do a tilde in the extension, a name without a dot and a name that
// only starts with one. The bytes are JPEG in each case, so the content does not choose the
// extension.
TEST_F(PhotoPathsTest, ExtensionOfTheManagedName) {
    const struct {
        QString sourceName;
        QString managed;
    } cases[] = {
        {"IMG_1.jpeg~", "photos/r1/p1.jpg"},         {"IMG_1.abcdefghi", "photos/r1/p1.jpg"},
        {"IMG_1.abcdefgh", "photos/r1/p1.abcdefgh"}, {"IMG_1.PNG", "photos/r1/p1.png"},
        {"noextension", "photos/r1/p1.jpg"},         {".hidden", "photos/r1/p1.jpg"},
        {"a.b.Webp", "photos/r1/p1.webp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sourceName.toStdString());
        // Several cases share the target p1.jpg but have different bytes. Without this removal the
        // next one would meet a differing file and keep its old reference.
        QDir(root() + "/photos/r1").removeRecursively();
        const QString source = outside(c.sourceName);
        writeFile(source, jpeg(c.sourceName.toUtf8()));
        // Assigned, not appended, so that photo() finds the report of the current case.
        store.data.reports = {reportWithPhotos("r1", {{"p1", source}})};
        migratePhotoReferences(store);
        EXPECT_EQ(photo().path, c.managed);
        EXPECT_EQ(readFile(root() + "/" + c.managed), jpeg(c.sourceName.toUtf8()));
    }
}

TEST_F(PhotoPathsTest, MissingSourceGetsTheManagedPathAndOneIssue) {
    store.data.reports.push_back(reportWithPhotos("r1", {{"p1", "/Users/me/gone.jpg"}}));
    migratePhotoReferences(store);
    // The reference is rewritten although no file was copied; the issue below is what still tells
    // that the photo is gone.
    EXPECT_EQ(photo().path, "photos/r1/p1.jpg");
    ASSERT_EQ(store.data.issues.size(), 1u);
    const Issue& issue = store.data.issues[0];
    EXPECT_EQ(issue.id, "missing-photo-r1-p1");
    EXPECT_EQ(issue.file, "r1");
    EXPECT_EQ(issue.reason, "写真が見つかりません（写真ID: p1）");
    EXPECT_EQ(issue.at, kNow());
    ASSERT_EQ(store.data.audit.size(), 1u);
    // The target counts the photos brought over, not the references looked at, so one missing
    // photo gives 0.
    EXPECT_EQ(store.data.audit[0].target, "0枚");
    EXPECT_EQ(store.data.audit[0].note, "成功 0 / 欠損 1 / FAIL 0");

    // Running again: the reference is managed now; nothing is added or logged.
    migratePhotoReferences(store);
    EXPECT_EQ(store.data.issues.size(), 1u);
    EXPECT_EQ(store.data.audit.size(), 1u);

    // The issue is recorded once even when asked again.
    addMissingPhotoIssue(store.data, "r1", "p1");
    EXPECT_EQ(store.data.issues.size(), 1u);
    // The issue id contains the photo id, so another photo of the same report is a separate issue.
    addMissingPhotoIssue(store.data, "r1", "p2");
    EXPECT_EQ(store.data.issues.size(), 2u);
}

TEST_F(PhotoPathsTest, AFolderAtTheSourcePathCountsAsMissing) {
    // Otherwise the copy fails, the reference stays absolute and every backup is refused.
    const QString folder = tmp.filePath("outside/IMG_1.jpg");
    // Creates a directory whose own name ends in .jpg, so the path exists but is no file.
    QDir().mkpath(folder);
    store.data.reports.push_back(reportWithPhotos("r1", {{"p1", folder}}));
    migratePhotoReferences(store);
    EXPECT_EQ(photo().path, "photos/r1/p1.jpg");
    ASSERT_EQ(store.data.issues.size(), 1u);
    EXPECT_EQ(store.data.audit.back().note, "成功 0 / 欠損 1 / FAIL 0");
    EXPECT_NO_THROW(backup(store));
}

// A target with the same bytes as the source counts as a success and the reference moves to it. A
// target with other bytes is a failure that changes neither the file nor the reference.
TEST_F(PhotoPathsTest, ExistingTargetIsNeverOverwritten) {
    const QString same = outside("same.jpg");
    const QString other = outside("other.jpg");
    writeFile(same, jpeg("identical"));
    writeFile(other, jpeg("source bytes"));
    writeFile(root() + "/photos/r1/p1.jpg", jpeg("identical"));
    writeFile(root() + "/photos/r1/p2.jpg", "already here");
    store.data.reports.push_back(reportWithPhotos("r1", {{"p1", same}, {"p2", other}}));

    migratePhotoReferences(store);

    EXPECT_EQ(photo(0, 0).path, "photos/r1/p1.jpg");
    EXPECT_EQ(photo(0, 1).path, other) << "a differing target leaves the reference";
    EXPECT_EQ(readFile(root() + "/photos/r1/p2.jpg"), "already here");
    ASSERT_EQ(store.data.audit.size(), 1u);
    EXPECT_EQ(store.data.audit[0].target, "1枚");
    EXPECT_EQ(store.data.audit[0].note, "成功 1 / 欠損 0 / FAIL 1");
}

// Of the four references only p3 succeeds: it is relative and inside the data directory but not
// under photos, so it is copied there. The drive path, the parent path and the report with the bad
// id make up the three failures.
TEST_F(PhotoPathsTest, ReferencesThatCannotBeMigratedAreCountedAsFailed) {
    writeFile(root() + "/imports/a.jpg", jpeg("relative elsewhere"));
    store.data.reports.push_back(reportWithPhotos("r1", {
                                                            {"p1", "C:\\photos\\a.jpg"},
                                                            {"p2", "../outside.jpg"},
                                                            {"p3", "imports/a.jpg"},
                                                        }));
    // An identifier that would place the copy outside the photo directory.
    const QString source = outside("x.jpg");
    // The source is a readable image, so only the report id can make this copy fail.
    writeFile(source, jpeg("x"));
    store.data.reports.push_back(reportWithPhotos("../../escape", {{"p4", source}}));

    migratePhotoReferences(store);

    EXPECT_EQ(photo(0, 0).path, "C:\\photos\\a.jpg");
    EXPECT_EQ(photo(0, 1).path, "../outside.jpg");
    EXPECT_EQ(photo(0, 2).path, "photos/r1/p3.jpg");
    EXPECT_EQ(readFile(root() + "/photos/r1/p3.jpg"), jpeg("relative elsewhere"));
    EXPECT_EQ(photo(1, 0).path, source);
    // Two steps up from data/photos is the temporary directory, so this is where a copy following
    // the report id would land.
    EXPECT_FALSE(QFile::exists(tmp.filePath("escape")));
    ASSERT_EQ(store.data.audit.size(), 1u);
    EXPECT_EQ(store.data.audit[0].note, "成功 1 / 欠損 0 / FAIL 3");
}

// Neither photo file exists, yet no issue appears: references already under photos are not checked
// for their files here. The backslash form also counts as managed and is kept as written.
TEST_F(PhotoPathsTest, ManagedReferencesAreLeftAloneAndNothingIsLogged) {
    store.data.reports.push_back(reportWithPhotos("r1", {{"p1", "photos/r1/p1.jpg"}, {"p2", "photos\\r1\\p2.jpg"}}));
    const auto before = snapshotTree(root());
    migratePhotoReferences(store);
    EXPECT_EQ(photo(0, 0).path, "photos/r1/p1.jpg");
    EXPECT_EQ(photo(0, 1).path, "photos\\r1\\p2.jpg");
    EXPECT_TRUE(store.data.audit.empty());
    EXPECT_TRUE(store.data.issues.empty());
    EXPECT_EQ(snapshotTree(root()), before);
}

// Source and target are one file here, so the migration must not remove or truncate it while
// bringing it over. It still counts as a success.
TEST_F(PhotoPathsTest, AbsoluteReferenceToTheManagedFileItselfIsOnlyRewritten) {
    writeFile(root() + "/photos/r1/p1.jpg", jpeg("in place"));
    store.data.reports.push_back(reportWithPhotos("r1", {{"p1", root() + "/photos/r1/p1.jpg"}}));
    migratePhotoReferences(store);
    EXPECT_EQ(photo().path, "photos/r1/p1.jpg");
    EXPECT_EQ(readFile(root() + "/photos/r1/p1.jpg"), jpeg("in place"));
    EXPECT_EQ(store.data.audit.back().note, "成功 1 / 欠損 0 / FAIL 0");
}

// ---- loading ----

namespace {

// Builds the bytes of a data file with one report and one photo reference, as load would find it
// on disk.
QByteArray dataFileWithPhoto(const QString& path) {
    Data d;
    d.introducedAt = DateTime::local(2024, 1, 1);
    d.lastBackupAt = kNow();  // no automatic backup in these tests
    d.reports.push_back(reportWithPhotos("r1", {{"p1", path}}));
    return QByteArray::fromStdString(toCanonicalJson(d.toJson()));
}

}  // namespace

TEST(LoadMigration, CopiesTheDataFileBeforeMigratingAbsoluteReferences) {
    QTemporaryDir tmp;
    // The clock must be fixed before the load, because the name of the safety copy contains the
    // current time in milliseconds.
    FixedNow now(kNow());
    const QString root = tmp.filePath("data");
    const QString source = tmp.filePath("old/IMG_9.JPG");
    writeFile(source, jpeg("old photo"));
    const QByteArray original = dataFileWithPhoto(source);
    writeFile(root + "/data.json", original);

    Store store;
    store.load(root);

    const QString copy = root + QStringLiteral("/backups/before-photo-migration-%1.json").arg(kNow().millis());
    // Compared byte for byte: the copy has to hold the file as it was before the references
    // changed.
    EXPECT_EQ(readFile(copy), original);
    EXPECT_EQ(store.data.reports[0].works[0].photos[0].path, "photos/r1/p1.jpg");
    EXPECT_EQ(readFile(root + "/photos/r1/p1.jpg"), jpeg("old photo"));
    // Reading the file again proves that load also saved the migrated data and did not just change
    // it in memory.
    const Data onDisk = Data::fromJson(parseJson(readFile(root + "/data.json").toStdString()));
    EXPECT_EQ(onDisk.reports[0].works[0].photos[0].path, "photos/r1/p1.jpg");
    ASSERT_FALSE(onDisk.audit.empty());
    EXPECT_EQ(onDisk.audit.back().action, "写真参照移行");
}

TEST(LoadMigration, ManagedReferencesMakeNoCopy) {
    QTemporaryDir tmp;
    FixedNow now(kNow());
    const QString root = tmp.filePath("data");
    writeFile(root + "/data.json", dataFileWithPhoto("photos/r1/p1.jpg"));
    Store store;
    store.load(root);
    // A backups folder that does not exist also gives an empty list, so this holds whether or not
    // load creates one.
    EXPECT_TRUE(QDir(root + "/backups").entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(store.data.audit.empty());
}

// Only images in regular files are taken in: any other file a reference
// names (a hostile old backup can name any file of this computer) counts as
// missing and is never copied into the photo folder.
TEST_F(PhotoPathsTest, OnlyImagesInRegularFilesAreCopied) {
    // The path is made by a function because the loop empties the source folder before each case;
    // files made with the table would already be gone.
    struct Case {
        const char* what;
        std::function<QString()> make;  // the referenced path
        bool copied;
    };
    const Case cases[] = {
        {"JPEG",
         [&] {
             const QString f = outside("a.jpg");
             writeFile(f, jpeg("j"));
             return f;
         },
         true},
        {"PNG",
         [&] {
             const QString f = outside("a.png");
             writeFile(f, QByteArray("\x89PNG\r\n\x1a\n", 8) + "p");
             return f;
         },
         true},
        {"HEIC",
         [&] {
             const QString f = outside("a.heic");
             writeFile(f, heic("h"));
             return f;
         },
         true},
        {"text named .jpg",
         [&] {
             // The extension claims an image but the first bytes do not, and the bytes decide.
             const QString f = outside("passwd.jpg");
             writeFile(f, "root:x:0:0:root:/root:/bin/bash\n");
             return f;
         },
         false},
        {"system file", [] { return QStringLiteral("/etc/passwd"); }, false},
        {"empty file",
         [&] {
             const QString f = outside("empty.jpg");
             writeFile(f, "");
             return f;
         },
         false},
        {"named pipe",
         [&] {
             const QString f = outside("pipe.jpg");
             QDir().mkpath(QFileInfo(f).absolutePath());
             // Opening a pipe for reading blocks until someone writes to it, so the kind of file
             // has to be checked before it is opened or this case would hang.
             mkfifo(QFile::encodeName(f).constData(), 0644);
             return f;
         },
         false},
        {"device", [] { return QStringLiteral("/dev/zero"); }, false},
        {"link to a system file",
         [&] {
             const QString f = outside("link.jpg");
             QDir().mkpath(QFileInfo(f).absolutePath());
             // The first argument is what the link points to, and f is the name of the link
             // itself.
             QFile::link(QStringLiteral("/etc/passwd"), f);
             return f;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Copies, sources and issues of the previous case are cleared, since the checks below
        // count files and issues exactly.
        QDir(root() + "/photos").removeRecursively();
        QDir(tmp.filePath("elsewhere")).removeRecursively();
        store.data.issues.clear();
        store.data.reports = {reportWithPhotos("r1", {{"p1", c.make()}})};
        migratePhotoReferences(store);
        // Holds for refused files too: like any missing photo, they get a managed reference.
        EXPECT_FALSE(isAbsolutePortable(photo().path));
        // Hidden and System are included so that a copied pipe or device or a dot-named leftover
        // would be listed as well.
        const QStringList written = QDir(root() + "/photos/r1").entryList(QDir::Files | QDir::Hidden | QDir::System);
        EXPECT_EQ(written.size(), c.copied ? 1 : 0) << written.join(' ').toStdString();
        EXPECT_EQ(store.data.issues.size(), c.copied ? 0u : 1u);
    }
}
