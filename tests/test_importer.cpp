/*
 * Drives Importer from a package file to a stored report, first in process and then through the
 * program's command line. Tests in the fixture write a package, pass its path to inspect, and look
 * at the results, the photo files on disk and the items added to the store in memory. A result
 * that carries a report can then go to commit, which changes the data set and saves it; commit
 * takes the report over, so inspect has to run first. The command-line tests see only the exit
 * code and printed lines, so they read the saved data file again. With the clock fixed, times of
 * receipt and of items are compared exactly.
 */
#include "core/models.h"
#include "formats/json.h"
#include "package_builder.h"
#include "platform/file_io.h"
#include "records.h"
#include "storage/backup.h"
#include "storage/importer.h"
#include "storage/restore.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <ostream>

using namespace saku;
using namespace saku::test;
using Kind = Importer::Kind;

namespace {

// A function: the local time is computed after main() has set the time zone.
DateTime kNow() { return DateTime::local(2024, 5, 4, 9, 30); }

// Each test gets its own store in "data" and a separate folder "in" for packages, both inside one
// temporary directory. Nothing passes from one test to the next.
class ImporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        store.load(tmp.filePath("data"));
        // Needed because several tests create links, pipes or directories in the inbox themselves,
        // without going through writePackage.
        QDir().mkpath(inbox());
        // Loading may log start-up steps of its own; tests look at what follows.
        store.data.audit.clear();
    }

    QString inbox() const { return tmp.filePath("in"); }
    // Calls that use the same name in one test share one path. A test that needs two packages side
    // by side has to pass names.
    QString write(const Package& p, const QString& name = QStringLiteral("r.saku")) {
        return writePackage(inbox(), name, p.bytes());
    }
    // Takes a JSON tree, for contents that a Package would not produce by itself: a site name
    // given as a number, a time given as text, or broken Base64.
    QString write(const Json& tree, const QString& name = QStringLiteral("r.saku")) {
        return writePackage(inbox(), name, packageText(tree));
    }
    // Builds a new Importer for each call, so whatever one inspection leaves for the next is in
    // the store or on disk, not in the importer.
    std::vector<Importer::Result> inspect(const QString& path) { return Importer(store).inspect(path); }
    // Follows the same layout as the relative path kept in a stored photo, here joined to the
    // store's root.
    QString photoPath(const QString& reportId, const QString& photoId) const {
        return QDir(store.root()).filePath(QStringLiteral("photos/%1/%2.jpg").arg(reportId, photoId));
    }
    // The raw bytes, so that a comparison shows a save even where the parsed content would be
    // equal.
    QByteArray dataFile() const { return readFile(store.file()); }
    // Inspects and commits every fresh or newer report.
    void importAll(const QString& path) {
        // Results are taken by reference because the report is moved out of them. Duplicates and
        // errors carry no report and are passed over; replace is true only for an update.
        for (Importer::Result& r : inspect(path))
            if (r.report) Importer(store).commit(std::move(*r.report), r.kind == Kind::update);
    }

    // Members are destroyed in reverse order, so the directory must stay declared before the store
    // whose files lie in it.
    QTemporaryDir tmp;
    FixedNow now{kNow()};
    Store store;
};

}  // namespace

// ---- identifiers ----

TEST(ImporterValid, AcceptsUuidsOfVersionsOneToEightWithTheStandardVariant) {
    struct Case {
        const char* id;
        bool valid;
    };
    // The version is the first digit of the third group and the variant the first digit of the
    // fourth, where 8, 9, a and b pass in either case. The entries with the moved hyphen and with
    // braces are 36 characters long, like a valid id, so a check of the length alone would let
    // them through.
    const Case cases[] = {
        {"8c0b5b4e-7d1f-4a2b-8c3d-4e5f6a7b8c9d", true},
        {"8C0B5B4E-7D1F-4A2B-BC3D-4E5F6A7B8C9D", true},
        {"8c0b5b4e-7d1f-1a2b-9c3d-4e5f6a7b8c9d", true},
        {"8c0b5b4e-7d1f-8a2b-ac3d-4e5f6a7b8c9d", true},
        {"8c0b5b4e-7d1f-0a2b-8c3d-4e5f6a7b8c9d", false},   // version 0
        {"8c0b5b4e-7d1f-9a2b-8c3d-4e5f6a7b8c9d", false},   // version 9
        {"8c0b5b4e-7d1f-4a2b-cc3d-4e5f6a7b8c9d", false},   // variant c
        {"8c0b5b4e-7d1f-4a2b-8c3d-4e5f6a7b8c9", false},    // short
        {"8c0b5b4e-7d1f-4a2b-8c3d-4e5f6a7b8c9d0", false},  // long
        {"8c0b5b4e7d1f-4a2b-8c3d-4e5f6a7b8c9d0", false},   // hyphen moved
        {"8c0b5b4g-7d1f-4a2b-8c3d-4e5f6a7b8c9d", false},   // not hexadecimal
        {"{8c0b5b4e-7d1f-4a2b-8c3d-4e5f6a7b8c}", false},
        {"８c0b5b4e-7d1f-4a2b-8c3d-4e5f6a7b8c9d", false},  // full-width digit
        {"null", false},
        {"", false},
    };
    // Decoding as UTF-8 turns the full-width digit into a single character. That id has the right
    // length and fails only because the digit is not an ASCII one.
    for (const Case& c : cases) EXPECT_EQ(Importer::valid(QString::fromUtf8(c.id)), c.valid) << c.id;
}

// ---- broken packages ----

TEST_F(ImporterTest, EveryBrokenRuleGivesItsMessageAndOneItemAndChangesNothingElse) {
    // Read once before the loop and compared after it. The items pile up in store.data meanwhile,
    // so equal bytes show that they stayed in memory.
    const QByteArray before = dataFile();
    const std::vector<BrokenPackage> cases = brokenPackages();
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(cases.empty());
    for (const BrokenPackage& c : cases) {
        SCOPED_TRACE(c.rule.toStdString());
        // Emptied for each case, so a file written for an earlier rule cannot influence the next
        // one.
        const QString dir = tmp.filePath("case");
        QDir(dir).removeRecursively();
        const QString path = writePackage(dir, c.fileName, c.bytes);
        // Items of earlier cases stay in the store, so the check is for growth by exactly one and
        // for the last item.
        const size_t issuesBefore = store.data.issues.size();

        const std::vector<Importer::Result> results = inspect(path);

        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].kind, Kind::error);
        // Without this, a case whose expected message is itself empty would pass the comparison
        // below.
        EXPECT_FALSE(results[0].message.isEmpty());
        EXPECT_EQ(results[0].message, c.message);
        EXPECT_FALSE(results[0].report.has_value());
        ASSERT_EQ(store.data.issues.size(), issuesBefore + 1);
        const Issue& issue = store.data.issues.back();
        EXPECT_EQ(issue.file, c.fileName);
        EXPECT_EQ(issue.reason, c.message);
        EXPECT_EQ(issue.at, kNow());
        // An item's own id has to satisfy the same rule as the ids inside packages.
        EXPECT_TRUE(Importer::valid(issue.id)) << issue.id.toStdString();
        EXPECT_TRUE(store.data.reports.empty());
        // Cases not marked wholeFile are left out of the check on the photo folder. QDir lists
        // nothing for a folder that does not exist, so a photo folder that was never made passes
        // too.
        if (c.wholeFile) {
            EXPECT_TRUE(QDir(store.photos()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        }
    }
    EXPECT_EQ(dataFile(), before) << "inspection never saves";
}

// Two groups of failures: a path that leads to nothing, including a link without a target, is
// reported as not found, while something that exists but is no regular file counts as a damaged
// file.
TEST_F(ImporterTest, FilesThatCannotBeReadSayWhy) {
    const QString missing = QDir(inbox()).filePath("gone.saku");
    const QString inMissingFolder = QDir(inbox()).filePath("no-folder/gone.saku");
    const QString dangling = QDir(inbox()).filePath("dangling.saku");
    ASSERT_TRUE(QFile::link(QDir(inbox()).filePath("nothing-here"), dangling));
    const QString directory = QDir(inbox()).filePath("folder.saku");
    QDir().mkpath(directory);
    // A named pipe nobody writes to: refused at once, never waited on.
    const QString pipe = QDir(inbox()).filePath("x.saku");
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    // A link to the pipe must be refused like the pipe itself, so the kind of file has to be
    // judged at the link's target.
    const QString linkToPipe = QDir(inbox()).filePath("link.saku");
    ASSERT_TRUE(QFile::link(pipe, linkToPipe));
    // The message holds the full path, whereas the item's file field, checked at the end of the
    // loop, holds the name alone.
    const auto notFound = [](const QString& path) {
        return QStringLiteral("ファイルを読み込めません: %1（ファイルまたはフォルダが見つかりません）").arg(path);
    };
    const struct {
        QString path;
        QString message;
    } cases[] = {
        {missing, notFound(missing)},
        {inMissingFolder, notFound(inMissingFolder)},
        {dangling, notFound(dangling)},
        {directory, QStringLiteral("破損したファイルです")},
        {pipe, QStringLiteral("破損したファイルです")},
        {linkToPipe, QStringLiteral("破損したファイルです")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const std::vector<Importer::Result> r = inspect(c.path);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].kind, Kind::error);
        EXPECT_EQ(r[0].message, c.message);
        EXPECT_EQ(store.data.issues.back().reason, c.message);
        EXPECT_EQ(store.data.issues.back().file, QFileInfo(c.path).fileName());
    }
}

TEST_F(ImporterTest, UpperCaseExtensionAndVersionOnePointZeroAreAccepted) {
    Json tree = Package().toJson();
    // A floating-point value without a fraction has to pass as the version. The upper-case file
    // name in the next line is the second thing under test.
    tree.set("schemaVersion", Json(1.0));
    const std::vector<Importer::Result> r = inspect(write(tree, "REPORT.SAKU"));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].kind, Kind::fresh) << r[0].message.toStdString();
    EXPECT_EQ(r[0].message, QStringLiteral("取り込み可能"));
}

TEST_F(ImporterTest, EmptyReportListGivesNoResultAndNoItem) {
    Package p;
    // A Package starts with one report, so the list has to be emptied. A package without reports
    // is valid, and the size test below uses that to tell acceptance from refusal.
    p.reports.clear();
    EXPECT_TRUE(inspect(write(p)).empty());
    EXPECT_TRUE(store.data.issues.empty());
}

TEST_F(ImporterTest, SizeLimitIsOneHundredMebibytes) {
    // Exactly at the limit: a valid package padded with blanks.
    Package p;
    p.reports.clear();
    QByteArray bytes = p.bytes();
    // Blanks after the closing brace are legal JSON, so the file stays valid while its size
    // reaches the limit exactly.
    bytes.append(QByteArray(Importer::maxPackageBytes - bytes.size(), ' '));
    ASSERT_EQ(bytes.size(), Importer::maxPackageBytes);
    const QString atLimit = writePackage(inbox(), "limit.saku", bytes);
    // Releases the large buffer before inspect reads a file of the same size.
    bytes = QByteArray();
    EXPECT_TRUE(inspect(atLimit).empty());
    EXPECT_TRUE(store.data.issues.empty());
    QFile::remove(atLimit);

    // One byte more, as a sparse file.
    const QString over = QDir(inbox()).filePath("over.saku");
    const int fd = ::open(QFile::encodeName(over).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Extending with ftruncate leaves a hole that reads as zero bytes and takes hardly any disk
    // space. Zero bytes are not JSON, so getting the size message, and not the one for damage,
    // shows that the size is judged before the content.
    ASSERT_EQ(::ftruncate(fd, Importer::maxPackageBytes + 1), 0);
    ::close(fd);
    const std::vector<Importer::Result> r = inspect(over);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].message, QStringLiteral("ファイルが大きすぎます（上限 100 MB）"));
    EXPECT_EQ(store.data.issues.size(), 1u);
}

TEST_F(ImporterTest, PhotoLimitsAreSixPhotosAndTwelveMebiCharactersOfBase64) {
    struct Case {
        const char* name;
        int photos;
        qsizetype base64Chars;  // of the first photo; 0: a small one
        QString message;        // empty: importable
    };
    // Base64 writes 3 bytes as 4 characters, so the next complete length above the limit is 4
    // characters more. The first two cases sit exactly on their limits and must pass.
    const Case cases[] = {
        {"six photos", 6, 0, {}},
        {"largest photo", 1, Importer::maxPhotoBase64Chars, {}},
        {"photo one quantum too long", 1, Importer::maxPhotoBase64Chars + 4,
         QStringLiteral("写真が欠損または大きすぎます")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Package p;
        for (int i = 0; i < c.photos; ++i) {
            PackagePhoto photo;
            photo.bytes = fakeJpeg(i);
            // Turns a number of characters into the number of bytes that encode to it: 400
            // characters come from 400 / 4 * 3 = 300 bytes. Only the first photo is made large.
            if (i == 0 && c.base64Chars > 0) photo.bytes = fakeJpeg(9, int(c.base64Chars / 4 * 3));
            p.reports[0].sites[0].photos.push_back(photo);
        }
        Json tree = p.toJson();
        if (c.base64Chars > 0) {
            // Confirms that the encoded photo has exactly the intended length; otherwise a case
            // could pass without touching the limit.
            ASSERT_EQ(packagePhoto(tree).find("sharedJpegBase64")->asString().size(), size_t(c.base64Chars));
        }
        const std::vector<Importer::Result> r = inspect(write(tree));
        ASSERT_EQ(r.size(), 1u);
        if (c.message.isEmpty()) {
            EXPECT_EQ(r[0].kind, Kind::fresh) << r[0].message.toStdString();
            // The files must be there already after inspect, since this test commits nothing.
            for (const PackagePhoto& photo : p.reports[0].sites[0].photos)
                EXPECT_EQ(readFile(photoPath(p.reports[0].id, photo.id)), photo.bytes);
        } else {
            EXPECT_EQ(r[0].message, c.message);
        }
    }
}

// ---- parsing ----

TEST_F(ImporterTest, ParsesEveryFieldOfAReport) {
    Package p;
    p.name = QStringLiteral("山田太郎");
    PackageReport& report = p.reports[0];
    report.date = QStringLiteral("2024-05-03");
    report.updatedAt = QStringLiteral("2024-05-03T18:30:00+09:00");
    PackageSite first;
    // Blanks in front and an ideographic space behind: both kinds must be trimmed, as the check of
    // sourceSite below expects.
    first.siteName = QStringLiteral("  本町ビル　");
    first.address = QStringLiteral("大阪市中央区本町1-1");
    first.startMinutes = 510;
    first.endMinutes = 1050;
    first.breakMinutes = 45;
    first.workContent = QStringLiteral("配線工事");
    first.photoMemo = QStringLiteral("全景と配線");
    PackagePhoto taken;
    taken.bytes = fakeJpeg(1);
    taken.takenAt = QStringLiteral("2024-05-03T10:15:00");
    taken.description = QStringLiteral("分電盤");
    PackagePhoto untimed;
    untimed.bytes = fakeJpeg(2);
    untimed.takenAt = QStringLiteral("昼ごろ");
    PackagePhoto noTime;
    noTime.bytes = fakeJpeg(3);
    noTime.takenAt.reset();
    first.photos = {taken, untimed, noTime};
    // Given together with details on purpose. The names are still stored in companions, but the
    // details are taken from companionDetails and not built from these names.
    first.companions = {QStringLiteral("ignored when details exist")};
    first.companionDetails = {
        {QStringLiteral("c-1"), QStringLiteral("佐藤"), QStringLiteral("externalSupport"), QStringLiteral("東和建設"),
         300},
        {std::nullopt, QStringLiteral("鈴木"), QStringLiteral("Employee"), QString(), 0},
    };
    PackageSite second;
    second.siteName = QStringLiteral("南港倉庫");
    second.companions = {QStringLiteral("田中"), QStringLiteral("高橋")};
    report.sites = {first, second};

    Json tree = p.toJson();
    // These values are set on the tree after the Package was turned into JSON. Cutting toward zero
    // makes 480.9 into 480 and -0.5 into 0, where rounding down would give -1. The value 1e300
    // does not fit 64 bits, and a plain cast of it would be undefined behaviour, so the largest
    // integer is expected.
    siteRecord(tree, 0, 1).set("startMinutes", Json(480.9));
    siteRecord(tree, 0, 1).set("breakMinutes", Json(-0.5));
    siteRecord(tree, 0, 1).set("endMinutes", Json(1e300));
    const std::vector<Importer::Result> results = inspect(write(tree));
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].report) << results[0].message.toStdString();
    const Report& r = *results[0].report;

    EXPECT_EQ(r.id, report.id);
    EXPECT_EQ(r.personId, p.personId);
    EXPECT_EQ(r.worker, QStringLiteral("山田太郎"));
    EXPECT_EQ(r.date, DateTime::local(2024, 5, 3));
    // 18:30 at nine hours ahead of UTC is 09:30 UTC, so the offset in the text is applied and not
    // dropped.
    EXPECT_EQ(r.updatedAt, DateTime::utc(2024, 5, 3, 9, 30));
    EXPECT_EQ(r.receivedAt, kNow());
    // The hash is taken over the text of the whole package file, not over the single report.
    EXPECT_EQ(r.hash, sha256Hex(packageText(tree)));
    // Compared with the edited tree, so the kept object still holds 480.9 and 1e300 although the
    // parsed fields hold other numbers.
    EXPECT_EQ(*r.original, reportObject(tree)) << "the report object is kept unchanged";
    // The store knows no employees here, so the report is accepted without a link and without a
    // rate.
    EXPECT_FALSE(r.employeeId);
    EXPECT_FALSE(r.appliedRate);
    ASSERT_EQ(r.works.size(), 2u);

    const Work& w = r.works[0];
    EXPECT_EQ(w.id, first.id);
    EXPECT_EQ(w.sourceSite, QStringLiteral("本町ビル"));
    EXPECT_FALSE(w.siteId);
    EXPECT_EQ(w.address, first.address);
    EXPECT_EQ(w.start, 510);
    EXPECT_EQ(w.end, 1050);
    EXPECT_EQ(w.breakMinutes, 45);
    EXPECT_EQ(w.content, QStringLiteral("配線工事"));
    EXPECT_EQ(w.photoMemo, QStringLiteral("全景と配線"));
    EXPECT_EQ(w.companions, QStringList{QStringLiteral("ignored when details exist")});
    ASSERT_EQ(w.photos.size(), 3u);
    EXPECT_EQ(w.photos[0].id, taken.id);
    EXPECT_EQ(w.photos[0].path, QStringLiteral("photos/%1/%2.jpg").arg(r.id, taken.id));
    // The text has no zone, so it is read as local time.
    EXPECT_EQ(w.photos[0].takenAt, DateTime::local(2024, 5, 3, 10, 15));
    EXPECT_EQ(w.photos[0].description, QStringLiteral("分電盤"));
    EXPECT_EQ(w.photos[1].takenAt, r.date) << "an unreadable time gives the report's date";
    EXPECT_EQ(w.photos[2].takenAt, r.date) << "a missing time gives the report's date";
    // The photo with the unreadable time and the one without a time are stored like the first;
    // only their takenAt falls back to the date.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(readFile(photoPath(r.id, w.photos[i].id)), first.photos[i].bytes);

    ASSERT_EQ(w.companionDetails.size(), 2u);
    const CompanionDetail& sato = w.companionDetails[0];
    EXPECT_EQ(sato.companionId, QStringLiteral("c-1"));
    EXPECT_EQ(sato.name, QStringLiteral("佐藤"));
    EXPECT_EQ(sato.type, CompanionType::externalSupport);
    EXPECT_EQ(sato.affiliation, QStringLiteral("東和建設"));
    EXPECT_EQ(sato.workMinutes, 300);
    EXPECT_FALSE(sato.externalSupportId);
    EXPECT_EQ(w.companionDetails[1].type, CompanionType::unknown) << "type names are case-sensitive";
    EXPECT_FALSE(w.companionDetails[1].companionId);

    // The second site covers the fallbacks: odd numbers, no photo memo, and companions given by
    // name only.
    const Work& w2 = r.works[1];
    EXPECT_EQ(w2.start, 480) << "numbers are truncated";
    EXPECT_EQ(w2.breakMinutes, 0);
    EXPECT_EQ(w2.end, std::numeric_limits<int64_t>::max()) << "kept inside 64 bits";
    EXPECT_TRUE(w2.photoMemo.isEmpty());
    ASSERT_EQ(w2.companionDetails.size(), 2u) << "built from the names when there are no details";
    for (int i = 0; i < 2; ++i) {
        const CompanionDetail& d = w2.companionDetails[size_t(i)];
        EXPECT_EQ(d.name, second.companions[i]);
        EXPECT_EQ(d.type, CompanionType::unknown);
        EXPECT_TRUE(d.affiliation.isEmpty());
        EXPECT_EQ(d.workMinutes, 0);
        EXPECT_FALSE(d.companionId || d.employeeId || d.externalSupportId || d.appliedRate);
    }
}

TEST_F(ImporterTest, MissingTimesGiveEightToFiveWithAnHourBreakAndScalarsAreReadAsText) {
    Package p;
    Json tree = p.toJson();
    Json& site = siteRecord(tree);
    // The next lines replace text by a number, a boolean, an empty value and, for the person, a
    // fraction. Text fields take the written form of such scalars, so 101 becomes "101", and a
    // field without a value becomes empty text.
    site.set("siteName", Json(int64_t(101)));
    site.set("siteAddress", Json(true));
    site.set("workContent", Json());
    tree.find("person")->set("name", Json(3.5));
    // A date given as the integer 20240503 is read as text too, and the form without hyphens is
    // understood as 3 May 2024.
    reportObject(tree).set("date", Json(int64_t(20240503)));
    const std::vector<Importer::Result> r = inspect(write(tree));
    ASSERT_TRUE(r[0].report) << r[0].message.toStdString();
    const Work& w = r[0].report->works[0];
    // Minutes since midnight: 480 is 08:00 and 1020 is 17:00, with a break of 60 minutes.
    EXPECT_EQ(w.start, 480);
    EXPECT_EQ(w.end, 1020);
    EXPECT_EQ(w.breakMinutes, 60);
    EXPECT_EQ(w.sourceSite, QStringLiteral("101"));
    EXPECT_EQ(w.address, QStringLiteral("true"));
    EXPECT_EQ(w.content, QString());
    EXPECT_EQ(r[0].report->worker, QStringLiteral("3.5"));
    EXPECT_EQ(r[0].report->date, DateTime::local(2024, 5, 3));
}

TEST_F(ImporterTest, LinksWorkerSitesAndCompanionsAutomatically) {
    Data& d = store.data;
    const QString worker = uuid();
    // Three employees share the worker's identity. The first is merged into another and must be
    // passed over, the second must win although paused, and the third has a rate of 1, so a wrong
    // choice would show in the applied rate.
    d.employees = {
        EmployeeOf(uuid(), "旧山田").identities({worker}).mergedInto("merged-into"),  // merged: skipped
        EmployeeOf(uuid(), "山田").identities({worker}).rate(18000).status(EmployeeStatus::paused),
        EmployeeOf(uuid(), "山田2").identities({worker}).rate(1),
        EmployeeOf(uuid(), "鈴木").identities({"emp-companion"}).rate(15000).status(EmployeeStatus::excluded),
        EmployeeOf(uuid(), "旧田中").identities({"merged-companion"}).mergedInto("x").rate(9000),
    };
    d.externalSupports = {SupportOf(uuid(), "佐藤")
                              .affiliation("東和")
                              .identities({"sup-1"})
                              .rate(20000)
                              .status(ExternalSupportStatus::inactive)};
    // "南港" is an alias of the second site and the name of the third. The second is expected, so
    // the order of the list decides and a name does not take precedence over an alias.
    d.sites = {SiteOf(uuid(), "本社"), SiteOf(uuid(), "南港倉庫").aliases({"南港"}).status(SiteStatus::archived),
               SiteOf(uuid(), "南港")};

    Package p;
    p.personId = worker;
    p.reports[0].sites[0].siteName = QStringLiteral("南港");
    // The first two entries must be linked through their ids; the last three must stay without
    // link and rate, each for a different reason.
    p.reports[0].sites[0].companionDetails = {
        {QStringLiteral("emp-companion"), "鈴木", "employee", {}, 0},
        {QStringLiteral("sup-1"), "佐藤", "externalSupport", {}, 0},
        {QStringLiteral("merged-companion"), "田中", "employee", {}, 0},
        {std::nullopt, "鈴木", "employee", {}, 0},             // no id: never by name
        {QStringLiteral("sup-1"), "佐藤", "employee", {}, 0},  // id of another kind of person
    };
    const std::vector<Importer::Result> r = inspect(write(p));
    ASSERT_TRUE(r[0].report) << r[0].message.toStdString();
    const Report& report = *r[0].report;
    EXPECT_EQ(report.employeeId, d.employees[1].id) << "first unmerged owner of the identity, any status";
    EXPECT_EQ(report.appliedRate, 18000);
    EXPECT_EQ(report.works[0].siteId, d.sites[1].id) << "first site by name or alias, any status";
    const std::vector<CompanionDetail>& c = report.works[0].companionDetails;
    // An excluded employee is still linked, and the rate is copied into the companion at the time
    // of inspection.
    EXPECT_EQ(c[0].employeeId, d.employees[3].id);
    EXPECT_EQ(c[0].appliedRate, 15000);
    EXPECT_EQ(c[1].externalSupportId, d.externalSupports[0].id);
    EXPECT_EQ(c[1].appliedRate, 20000);
    // In order: an id owned only by a merged employee, no id at all, and the id of an external
    // support on a companion typed as employee.
    for (size_t i : {2u, 3u, 4u}) {
        EXPECT_FALSE(c[i].employeeId) << i;
        EXPECT_FALSE(c[i].externalSupportId) << i;
        EXPECT_FALSE(c[i].appliedRate) << i;
    }
}

TEST_F(ImporterTest, SiteNamesMatchExactly) {
    store.data.sites = {SiteOf(uuid(), "本町ビル").aliases({"ホンマチ"})};
    struct Case {
        const char* name;
        bool linked;
    };
    // Outer blanks are ignored, but nothing else is: the hiragana spelling does not match the
    // katakana alias, and neither a longer nor a shorter name matches.
    const Case cases[] = {{"本町ビル", true},   {" 本町ビル ", true}, {"ホンマチ", true},
                          {"本町ビル2", false}, {"ほんまち", false},  {"本町", false}};
    for (const Case& c : cases) {
        Package p;
        p.reports[0].sites[0].siteName = QString::fromUtf8(c.name);
        // Nothing is committed in the loop, so no round is judged against a report from an earlier
        // one.
        const std::vector<Importer::Result> r = inspect(write(p));
        ASSERT_TRUE(r[0].report) << c.name;
        EXPECT_EQ(r[0].report->works[0].siteId.has_value(), c.linked) << c.name;
    }
}

// ---- photos ----

TEST_F(ImporterTest, PhotoFilesAreWrittenOnceAndNeverReplaced) {
    Package p;
    PackagePhoto photo;
    photo.bytes = fakeJpeg(5, 4000);
    p.reports[0].sites[0].photos = {photo};
    const QString path = write(p);
    // The first inspection writes the photo. Since nothing is committed, the second inspection
    // below is expected to say fresh again and not duplicate.
    ASSERT_EQ(inspect(path)[0].kind, Kind::fresh);
    const QString file = photoPath(p.reports[0].id, photo.id);
    struct stat first {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &first), 0);

    // The same photo again is only compared.
    ASSERT_EQ(inspect(path)[0].kind, Kind::fresh);
    struct stat second {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &second), 0);
    // Two traces of a rewrite: replacing the file by renaming another over it would change the
    // inode, and writing into it would change the modification time.
    EXPECT_EQ(first.st_ino, second.st_ino);
    EXPECT_EQ(first.st_mtim.tv_nsec, second.st_mtim.tv_nsec);
    // Hidden files are listed as well, so a leftover temporary file with a leading dot would be
    // noticed.
    EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(file).fileName()})
        << "no temporary file is left";

    // A changed picture under the same id fails and leaves the file alone.
    p.reports[0].sites[0].photos[0].bytes = fakeJpeg(6, 4000);
    p.reports[0].updatedAt = QStringLiteral("2024-05-04T08:00:00");
    const std::vector<Importer::Result> r = inspect(write(p, "newer.saku"));
    ASSERT_EQ(r.size(), 1u);
    // Both pictures were made with a size of 4000, so the mismatch has to be found in the content
    // and not in the length.
    EXPECT_EQ(r[0].message, QStringLiteral("同じ写真IDの内容が一致しません"));
    EXPECT_EQ(readFile(file), photo.bytes);
}

TEST_F(ImporterTest, AFailingReportLeavesNoPhotosAndOthersStillImport) {
    Package p;
    p.reports.resize(3);
    for (int i = 0; i < 3; ++i) {
        PackagePhoto photo;
        photo.bytes = fakeJpeg(10 + i);
        p.reports[1].sites[0].photos.push_back(photo);
    }
    Json tree = p.toJson();
    // The third photo of the second report is the broken one, so two good photos come before it
    // and have to be cleaned up. The character @ is not in the Base64 alphabet.
    packagePhoto(tree, 1, 0, 2).set("sharedJpegBase64", Json("@@@@"));
    reportObject(tree, 2).set("date", Json("2024-05-05"));
    const std::vector<Importer::Result> r = inspect(write(tree));
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].kind, Kind::fresh);
    EXPECT_EQ(r[1].kind, Kind::error);
    EXPECT_EQ(r[1].message, QStringLiteral("写真が破損しています"));
    EXPECT_EQ(r[2].kind, Kind::fresh);
    EXPECT_EQ(store.data.issues.size(), 1u);
    // The photos the refused report had written are gone again, with its folder.
    const PackageReport& failed = p.reports[1];
    // The parent of a photo's path is the folder of its report, so this checks that the folder
    // itself is gone, not just the file.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(photoPath(failed.id, failed.sites[0].photos[0].id)).absolutePath()));
}

// A refused report removes only what it wrote itself: a photo that was
// already there (from an earlier import of the same report) stays.
TEST_F(ImporterTest, ARefusedReportKeepsPhotosItDidNotWrite) {
    Package p;
    PackagePhoto first, second;
    second.bytes = fakeJpeg(22);
    p.reports[0].sites[0].photos = {first, second};
    const QString earlier = photoPath(p.reports[0].id, first.id);
    // Plays the part of an earlier import: the file exists with the same bytes before inspect
    // runs, so the photo matches and is not written again.
    writeFile(earlier, first.bytes);
    Json tree = p.toJson();
    // A time must be a JSON number. Text is refused here, although text fields do accept numbers,
    // and this makes the whole report fail.
    siteRecord(tree).set("startMinutes", Json("480"));
    const std::vector<Importer::Result> r = inspect(write(tree));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].kind, Kind::error);
    EXPECT_EQ(readFile(earlier), first.bytes);
    EXPECT_FALSE(QFile::exists(photoPath(p.reports[0].id, second.id)));
}

TEST_F(ImporterTest, SecondReportWithABadDateFailsAloneWithOneItem) {
    Package p;
    p.reports.resize(3);
    Json tree = p.toJson();
    // Slashes are not accepted between the parts of a date.
    reportObject(tree, 1).set("date", Json("2024/05/03"));
    const std::vector<Importer::Result> r = inspect(write(tree));
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].kind, Kind::fresh);
    EXPECT_EQ(r[1].kind, Kind::error);
    EXPECT_EQ(r[1].message, QStringLiteral("日付が不正です"));
    EXPECT_EQ(r[2].kind, Kind::fresh);
    // Results follow the order of the reports in the package, also after one that failed.
    EXPECT_EQ(r[2].report->id, p.reports[2].id);
    ASSERT_EQ(store.data.issues.size(), 1u);
    EXPECT_EQ(store.data.issues[0].file, QStringLiteral("r.saku"));
}

// ---- verdicts ----

TEST_F(ImporterTest, VerdictsAgainstTheStoredVersion) {
    Package p;
    // Kept under its own name, because the first case needs the same bytes again; the changed
    // versions all go to second.saku.
    const QString first = write(p, "first.saku");
    importAll(first);
    ASSERT_EQ(store.data.reports.size(), 1u);
    // The commit has already added items for the missing links. The check at the end is that no
    // verdict adds another one.
    const size_t issuesBefore = store.data.issues.size();

    struct Case {
        const char* name;
        QString updatedAt;
        QString content;  // changes the file, and with it the hash
        Kind kind;
    };
    // The times lie around 18:00 local time: 09:00Z is the same instant in a zone nine hours ahead
    // of UTC, so it is no newer version, while 18:00:01 is one second later and already an update.
    const Case cases[] = {
        {"same file again", p.reports[0].updatedAt, {}, Kind::duplicate},
        {"other content, same time", p.reports[0].updatedAt, QStringLiteral("変更"), Kind::duplicate},
        {"other content, older", QStringLiteral("2024-05-02T18:00:00"), QStringLiteral("変更"), Kind::duplicate},
        {"other content, same instant in UTC", QStringLiteral("2024-05-03T09:00:00Z"), QStringLiteral("変更"),
         Kind::duplicate},
        {"other content, newer", QStringLiteral("2024-05-03T18:00:01"), QStringLiteral("変更"), Kind::update},
    };
    for (const Case& c : cases) {
        Package changed = p;
        changed.reports[0].updatedAt = c.updatedAt;
        if (!c.content.isEmpty()) changed.reports[0].sites[0].workContent = c.content;
        // Without new content the original file is inspected again, which keeps the hash equal.
        const QString path = c.content.isEmpty() ? first : write(changed, "second.saku");
        const std::vector<Importer::Result> r = inspect(path);
        ASSERT_EQ(r.size(), 1u) << c.name;
        EXPECT_EQ(r[0].kind, c.kind) << c.name;
        EXPECT_EQ(r[0].message, Importer::message(c.kind)) << c.name;
        // Only an update hands out a report; a duplicate leaves nothing to commit.
        EXPECT_EQ(r[0].report.has_value(), c.kind == Kind::update) << c.name;
    }
    // A newer version from an unchanged file is impossible: the same hash is a duplicate.
    store.data.reports[0].updatedAt = DateTime::local(2000, 1, 1);
    EXPECT_EQ(inspect(first)[0].kind, Kind::duplicate);
    EXPECT_EQ(store.data.issues.size(), issuesBefore);
}

// ---- commit ----

TEST_F(ImporterTest, CommitStoresLogsAndRecordsAnItemPerMissingLink) {
    store.data.sites = {SiteOf(uuid(), "本町ビル")};
    Package p;
    p.name = QStringLiteral("山田");
    PackageSite linked;  // 本町ビル
    // A companion of type employee without an id needs a link and gets an item; one of type other
    // needs none.
    linked.companionDetails = {{std::nullopt, "鈴木", "employee", {}, 0}, {std::nullopt, "その他さん", "other", {}, 0}};
    PackageSite unlinkedA;
    unlinkedA.siteName = QStringLiteral("南港");
    unlinkedA.companionDetails = {{std::nullopt, "佐藤", "externalSupport", {}, 0},
                                  {std::nullopt, "不明", "unknown", {}, 0}};
    // The copy has the same name but needs an id of its own. Two unlinked sites with one name must
    // give two items, not one.
    PackageSite unlinkedB = unlinkedA;
    unlinkedB.id = uuid();
    unlinkedB.companionDetails.clear();
    p.reports[0].sites = {linked, unlinkedA, unlinkedB};
    std::vector<Importer::Result> r = inspect(write(p));
    ASSERT_TRUE(r[0].report);
    Importer(store).commit(std::move(*r[0].report));

    const QString id = p.reports[0].id;
    ASSERT_EQ(store.data.reports.size(), 1u);
    ASSERT_EQ(store.data.audit.size(), 1u);
    EXPECT_EQ(store.data.audit[0].action, QStringLiteral("日報取り込み"));
    EXPECT_EQ(store.data.audit[0].target, id);
    // For a first import the note holds the worker and the report's date as local midnight.
    EXPECT_EQ(store.data.audit[0].note, QStringLiteral("山田 / 2024-05-03T00:00:00.000"));
    QStringList reasons;
    for (const Issue& i : store.data.issues) {
        // Items from commit carry the report's id in the file field, whereas items from inspect
        // carry the package's file name.
        EXPECT_EQ(i.file, id);
        EXPECT_EQ(i.at, kNow());
        reasons.append(i.reason);
    }
    // The worker comes first, then the sites of the whole report, then the companions. So 鈴木 of
    // the first site follows both entries for 南港, which belong to later sites.
    EXPECT_EQ(reasons, (QStringList{"社員「山田」の紐付けが必要です", "現場「南港」の紐付けが必要です",
                                    "現場「南港」の紐付けが必要です", "同行者「鈴木」の社員紐付けが必要です",
                                    "同行者「佐藤」の外部応援紐付けが必要です"}));
    // Saved: the file on disk holds the report and the items.
    const Data onDisk = Data::fromJson(parseJsonFile(store.file()));
    ASSERT_EQ(onDisk.reports.size(), 1u);
    EXPECT_EQ(onDisk.reports[0].id, id);
    EXPECT_EQ(onDisk.issues.size(), 5u);
}

TEST_F(ImporterTest, FullyLinkedReportGetsOneLogEntryAndNoItem) {
    const QString person = uuid();
    store.data.employees = {EmployeeOf(uuid(), "山田").identities({person})};
    store.data.sites = {SiteOf(uuid(), "本町ビル")};
    Package p;
    p.personId = person;
    // This companion has no id either, but the type other asks for no link, so the report counts
    // as complete.
    p.reports[0].sites[0].companionDetails = {{std::nullopt, "誰か", "other", {}, 0}};
    importAll(write(p));
    EXPECT_EQ(store.data.reports.size(), 1u);
    EXPECT_EQ(store.data.audit.size(), 1u);
    EXPECT_TRUE(store.data.issues.empty());
}

TEST_F(ImporterTest, ReplaceKeepsThePositionAndWithoutReplaceOnlyItemsAreAdded) {
    Package a, b, c;
    importAll(write(a, "a.saku"));
    importAll(write(b, "b.saku"));
    importAll(write(c, "c.saku"));
    ASSERT_EQ(store.data.reports.size(), 3u);
    const size_t auditBefore = store.data.audit.size();
    const size_t issuesBefore = store.data.issues.size();

    // A copy keeps the report's id, which is what makes the later time an update of b and not a
    // new report.
    Package newer = b;
    newer.name = QStringLiteral("山田（修正）");
    newer.reports[0].updatedAt = QStringLiteral("2024-05-04T07:00:00");
    std::vector<Importer::Result> r = inspect(write(newer, "b2.saku"));
    ASSERT_EQ(r[0].kind, Kind::update);
    // A copy, because commit takes its argument over and the same version is committed twice in
    // this test.
    Report again = *r[0].report;

    // Without replace: the stored report and the log stay, the items come again.
    Importer(store).commit(std::move(again), false);
    EXPECT_EQ(store.data.reports[1].worker, QStringLiteral("山田太郎"));
    EXPECT_EQ(store.data.audit.size(), auditBefore);
    // Two more items: the worker and the one site have no link.
    EXPECT_EQ(store.data.issues.size(), issuesBefore + 2);

    Importer(store).commit(std::move(*r[0].report), true);
    ASSERT_EQ(store.data.reports.size(), 3u);
    EXPECT_EQ(store.data.reports[0].id, a.reports[0].id);
    EXPECT_EQ(store.data.reports[1].id, b.reports[0].id);
    EXPECT_EQ(store.data.reports[1].worker, QStringLiteral("山田（修正）"));
    EXPECT_EQ(store.data.reports[2].id, c.reports[0].id);
    ASSERT_EQ(store.data.audit.size(), auditBefore + 1);
    EXPECT_EQ(store.data.audit.back().action, QStringLiteral("修正版置き換え"));
    // For a replacement the note shows updatedAt, here 07:00 on 4 May, and not the report's date
    // as at a first import.
    EXPECT_EQ(store.data.audit.back().note, QStringLiteral("山田（修正） / 2024-05-04T07:00:00.000"));
    EXPECT_EQ(store.data.issues.size(), issuesBefore + 4) << "earlier items stay beside the new ones";
}

// A newer version that comes with links the stored one lacked takes the
// items for those links with it; items of other kinds stay.
TEST_F(ImporterTest, ReplacementRemovesTheItemsOfLinksItHas) {
    Package old;
    old.reports[0].sites[0].siteName = QStringLiteral("南港");
    old.reports[0].sites[0].companionDetails = {{QStringLiteral("c-1"), "鈴木", "employee", {}, 0},
                                                {std::nullopt, "佐藤", "externalSupport", {}, 0}};
    importAll(write(old, "old.saku"));
    const QString id = old.reports[0].id;
    const QString photoItem = QStringLiteral("写真が見つかりません（写真ID: x）");
    Issue other;
    other.id = uuid();
    // An item belongs to a report through this field, so the id makes the photo item one of this
    // report's.
    other.file = id;
    other.reason = photoItem;
    store.data.issues.push_back(other);
    // Four from the import, namely the worker, the site and two companions, plus the photo item
    // added by hand.
    ASSERT_EQ(store.data.issues.size(), 5u);

    // Meanwhile the worker and 鈴木 became known, and the corrected version
    // names a site that exists.
    store.data.employees = {EmployeeOf(uuid(), "山田").identities({old.personId}),
                            EmployeeOf(uuid(), "鈴木").identities({"c-1"})};
    store.data.sites = {SiteOf(uuid(), "本町ビル")};
    Package newer = old;
    newer.reports[0].updatedAt = QStringLiteral("2024-05-04T07:00:00");
    newer.reports[0].sites[0].siteName = QStringLiteral("本町ビル");
    std::vector<Importer::Result> r = inspect(write(newer, "new.saku"));
    ASSERT_EQ(r[0].kind, Kind::update);
    Importer(store).commit(std::move(*r[0].report), true);

    QStringList reasons;
    for (const Issue& i : store.data.issues) reasons.append(i.reason);
    // The items for the worker, 南港 and 鈴木 are gone, the first of them being solved by the new
    // employee. 佐藤 appears twice: once from the first import and once appended after the photo
    // item by the replacement.
    EXPECT_EQ(reasons, (QStringList{"同行者「佐藤」の外部応援紐付けが必要です", photoItem,
                                    "同行者「佐藤」の外部応援紐付けが必要です"}))
        << "only 佐藤 is still unlinked";
    EXPECT_EQ(Data::fromJson(parseJsonFile(store.file())).issues.size(), 3u);
}

// A failed save of an import puts the data set back as it was saved: a later
// save never writes the report that the office was told was not imported.
TEST_F(ImporterTest, FailedSavePutsTheDataSetBackAndLeavesTheFile) {
    Package p;
    std::vector<Importer::Result> r = inspect(write(p));
    const QByteArray before = dataFile();
    // The hook throws at the stage named "rename", so the save breaks off before the data file has
    // been replaced.
    setFileFaultHook([](const char* stage) {
        if (std::string_view(stage) == "rename") throw Error(QStringLiteral("disk full"));
    });
    EXPECT_THROW(Importer(store).commit(std::move(*r[0].report)), Error);
    // Must be cleared before the save further down, which would otherwise fail in the same way.
    setFileFaultHook({});
    EXPECT_EQ(dataFile(), before);
    EXPECT_TRUE(store.data.reports.empty());
    // Looks for the import's entry only. The state as last saved may hold start-up entries that
    // SetUp cleared from memory, so an empty log cannot be demanded.
    EXPECT_TRUE(std::none_of(store.data.audit.begin(), store.data.audit.end(),
                             [](const AuditEntry& e) { return e.action == QStringLiteral("日報取り込み"); }));
    // This save succeeds and writes whatever is in memory, so a report left there after the
    // failure would now reach the disk.
    store.save();
    EXPECT_TRUE(Data::fromJson(parseJsonFile(store.file())).reports.empty());
}

// ---- command line ----

namespace {

// Parses the file anew on each call, so a command-line test judges what the program saved.
Data readData(const QString& dir) { return Data::fromJson(parseJsonFile(QDir(dir).filePath("data.json"))); }

}  // namespace

// Runs three commands on one data folder, each building on what the last one saved: a first
// import, then a mix of duplicate, broken file and correction, then the same arguments with
// --replace.
TEST(CliImport, ImportsWithoutDialogsAndReportsEachResult) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("data");
    Package first;
    PackagePhoto photo;
    first.reports[0].sites[0].photos = {photo};
    first.reports.push_back(PackageReport{});
    const QString a = writePackage(tmp.path(), "a.saku", first.bytes());

    CliRun r = runCli({"import", "--data-dir", dir, a});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("OK 取り込み可能\nOK 取り込み可能\n"));
    Data d = readData(dir);
    ASSERT_EQ(d.reports.size(), 2u);
    EXPECT_EQ(d.reports[0].id, first.reports[0].id);
    EXPECT_EQ(std::count_if(d.audit.begin(), d.audit.end(),
                            [](const AuditEntry& e) { return e.action == QStringLiteral("日報取り込み"); }),
              2);
    EXPECT_EQ(d.issues.size(), 4u) << "worker and site of each report stay to be confirmed";
    EXPECT_EQ(readFile(QDir(dir).filePath(QStringLiteral("photos/%1/%2.jpg").arg(first.reports[0].id, photo.id))),
              photo.bytes);

    // A duplicate, a broken file and a newer version, in that order.
    Package newer = first;
    // Drops the second report, so the corrected package gives one line of output.
    newer.reports.resize(1);
    newer.reports[0].updatedAt = QStringLiteral("2024-05-05T08:00:00");
    newer.reports[0].sites[0].workContent = QStringLiteral("修正");
    // The content is the valid first package; the name alone is the reason for refusing it.
    const QString b = writePackage(tmp.path(), "b.txt", first.bytes());
    const QString c = writePackage(tmp.path(), "c.saku", newer.bytes());
    const QStringList args{"import", a, b, c, "--data-dir", dir};
    r = runCli(args);
    // One refused file is enough for exit code 1, although the other files are still handled.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, QStringLiteral("OK この日報は取り込み済みです\nOK この日報は取り込み済みです\n"
                                    "NG 拡張子が .saku ではありません\nOK 新しい修正版です\n"));
    d = readData(dir);
    // The correction was printed as OK, yet the stored report still has its empty content.
    EXPECT_TRUE(d.reports[0].works[0].content.isEmpty()) << "not replaced without --replace";
    EXPECT_EQ(d.issues.size(), 5u) << "the broken file's item is saved";
    EXPECT_EQ(d.issues.back().file, QStringLiteral("b.txt"));

    r = runCli(QStringList(args) << "--replace");
    // Still 1, because b.txt is among the arguments again.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("OK 新しい修正版です\n")));
    d = readData(dir);
    ASSERT_EQ(d.reports.size(), 2u);
    EXPECT_EQ(d.reports[0].works[0].content, QStringLiteral("修正"));
    EXPECT_EQ(d.audit.back().action, QStringLiteral("修正版置き換え"));
}

// A report and its correction named in one command: whichever comes first is
// stored, and the other is judged against it; --replace decides about a
// correction that comes second.
TEST(CliImport, ACorrectionInTheSameCommandAsItsOriginal) {
    struct Case {
        const char* name;
        bool correctionFirst;
        bool replace;
        QString out;
        bool correctionStored;
        size_t items;
    };
    const QString newer = QStringLiteral("OK 取り込み可能\nOK 新しい修正版です\n");
    const QString known = QStringLiteral("OK 取り込み可能\nOK この日報は取り込み済みです\n");
    // Each stored version adds two items. Only the second case stores two versions and ends with
    // 4; where the correction comes first, the original is a duplicate and --replace finds nothing
    // to do.
    const Case cases[] = {
        {"original, then correction", false, false, newer, false, 2},
        {"original, then correction, --replace", false, true, newer, true, 4},
        {"correction, then original", true, false, known, true, 2},
        {"correction, then original, --replace", true, true, known, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString dir = tmp.filePath("data");
        Package small;
        small.reports[0].sites[0].endMinutes = 1020;
        small.reports[0].sites[0].photos = {PackagePhoto{}, PackagePhoto{}};
        // The copy keeps the report's id and the photos with their ids and bytes, so the shared
        // photos match those already on disk and only the one added below is new.
        Package fix = small;
        fix.packageId = uuid();
        fix.reports[0].updatedAt = QStringLiteral("2024-05-03T21:00:00");
        // 1080 minutes is 18:00 against 1020, or 17:00, in the original. Together with three
        // photos instead of two, this tells which version was stored.
        fix.reports[0].sites[0].endMinutes = 1080;
        fix.reports[0].sites[0].photos.push_back(PackagePhoto{});
        const QString smallPath = writePackage(tmp.path(), "small.saku", small.bytes());
        const QString fixPath = writePackage(tmp.path(), "small_fix.saku", fix.bytes());
        QStringList args{"import", "--data-dir", dir};
        args << (c.correctionFirst ? QStringList{fixPath, smallPath} : QStringList{smallPath, fixPath});
        if (c.replace) args << "--replace";

        const CliRun r = runCli(args);
        // Neither a duplicate nor a correction that is not stored counts as a failure, so all four
        // cases end with 0.
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, c.out);
        const Data d = readData(dir);
        ASSERT_EQ(d.reports.size(), 1u);
        EXPECT_EQ(d.reports[0].works[0].end, c.correctionStored ? 1080 : 1020);
        EXPECT_EQ(d.reports[0].works[0].photos.size(), c.correctionStored ? 3u : 2u);
        EXPECT_EQ(d.issues.size(), c.items) << "the worker's and the site's, once per stored version";
    }
}

TEST(CliImport, WithoutFilesItIsAUsageError) {
    QTemporaryDir tmp;
    const CliRun r = runCli({"import", "--data-dir", tmp.path()});
    // Exit code 2 marks a wrong call and is distinct from 1 for a refused file. The explanation
    // goes to the error stream, leaving the normal output empty.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_FALSE(r.err.isEmpty());
}

// What the importer accepts loads again: a report object carrying the
// deepest nesting a package may have is imported, survives a restart and a
// backup and restore; one level more is refused at import.
TEST(ImportDepth, DeepestAcceptedPackageLoadsAgain) {
    QTemporaryDir tmp;
    FixedNow now{kNow()};
    const QString root = tmp.filePath("data");
    // The package's own levels: its object, "reports", the report object and
    // the unknown key's first array.
    const auto nestedPackage = [](size_t depth) {
        Package p;
        // The first report will carry the nested arrays; the second stays plain.
        p.reports.resize(2);
        Json tree = p.toJson();
        QByteArray text = packageText(tree);
        // Three levels lie around the arrays, so depth - 3 of them bring the total to depth. For a
        // depth of 5 that is "[[]]": object, list, report, array, array.
        const QByteArray nested = QByteArray(qsizetype(depth - 3), '[') + QByteArray(qsizetype(depth - 3), ']');
        const QByteArray id = p.reports[0].id.toUtf8();
        // Finds the quoted id of the first report and goes back to the nearest opening brace,
        // which begins the object holding that id. This avoids relying on the order of its keys.
        const qsizetype at = text.indexOf("\"" + id + "\"");
        const qsizetype open = text.lastIndexOf('{', at);
        // Inserted as the first key, so the comma after it is always followed by another one.
        text.insert(open + 1, "\"deep\": " + nested + ",");
        return std::pair{p, text};
    };
    QStringList imported;
    QString archive;
    {
        // This store goes out of scope before the next one opens the same folder, as it would when
        // the program is started again.
        Store store;
        store.load(root);
        const auto [deepest, text] = nestedPackage(Importer::maxPackageDepth);
        for (Importer::Result& r : Importer(store).inspect(writePackage(tmp.filePath("in"), "deep.saku", text))) {
            ASSERT_EQ(r.kind, Kind::fresh) << r.message.toStdString();
            imported << r.report->id;
            Importer(store).commit(std::move(*r.report));
        }
        ASSERT_EQ(imported.size(), 2);

        const auto [tooDeep, deeper] = nestedPackage(Importer::maxPackageDepth + 1);
        const std::vector<Importer::Result> refused =
            Importer(store).inspect(writePackage(tmp.filePath("in"), "deeper.saku", deeper));
        // One result for two reports: too much nesting in the first refuses the whole package, the
        // plain second report included.
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].kind, Kind::error);
        archive = backup(store);
    }
    Store again;
    again.load(root);
    ASSERT_EQ(again.data.reports.size(), 2u);
    EXPECT_EQ(again.data.reports[0].id, imported[0]);
    EXPECT_EQ(again.data.reports[1].id, imported[1]);
    EXPECT_FALSE(QFile::exists(again.file() + ".broken"));
    restore(again, archive);
    EXPECT_EQ(again.data.reports.size(), 2u);
}

// One package leaves at most a bounded number of items needing confirmation,
// and one with more report objects than any worker writes is refused whole.
TEST_F(ImporterTest, ReportCountAndItemsPerPackageAreBounded) {
    struct Case {
        size_t elements;
        size_t results;
        size_t items;
        QString lastReason;
    };
    // The first 100 failures get an item each, and one more item sums up the rest: 101 leave 1
    // over, and 10,000 leave 9900, so the count stops at 101. Results are not cut down in this
    // way. One report above the maximum gives a single result and a single item for the file.
    const Case cases[] = {
        {100, 100, 100, QStringLiteral("破損したファイルです")},
        {101, 101, 101, QStringLiteral("ほかに1件の日報を読み込めませんでした")},
        {Importer::maxReportsPerPackage, Importer::maxReportsPerPackage, 101,
         QStringLiteral("ほかに9900件の日報を読み込めませんでした")},
        {Importer::maxReportsPerPackage + 1, 1, 1, QStringLiteral("日報の数が上限（10,000件）を超えています")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elements);
        store.data.issues.clear();
        Json tree = Package{}.toJson();
        // Each element is the number 1 and not an object, so each one fails on its own as a
        // damaged entry.
        tree.set("reports", Json(JsonArray(c.elements, Json(1))));
        const std::vector<Importer::Result> r = inspect(write(tree));
        EXPECT_EQ(r.size(), c.results);
        ASSERT_EQ(store.data.issues.size(), c.items);
        EXPECT_EQ(store.data.issues.back().reason, c.lastReason);
        EXPECT_EQ(store.data.issues.back().file, "r.saku");
    }
}

// A valid package that cannot be stored because of the disk is reported as
// what happened, not as a damaged file; nothing of it stays behind.
TEST_F(ImporterTest, FileSystemFailuresAreNotReportedAsDamage) {
    struct Case {
        const char* what;
        qint64 bytes;
        bool readOnly;
        const char* reason;
    };
    // The read-only system is 1,048,576 bytes large, enough for the photos, so only the missing
    // write permission can fail. The second has 65,536 bytes, too few for a photo of 204,800.
    const Case cases[] = {
        {"read-only photo folder", 1 << 20, true, "書き込みできない場所です"},
        {"full disk", 64 << 10, false, "ディスクの空き容量が足りません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store.data.issues.clear();
        // Set over the store's photo folder for one round only, so each case starts with a system
        // of its own.
        SmallFileSystem photos(store.photos(), c.bytes, c.readOnly);
        // Mounting may not be permitted where the tests run; the test is then skipped and not
        // failed.
        if (!photos.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
        Package p;
        PackagePhoto big;
        big.bytes = fakeJpeg(5, 200 << 10);
        // The small photo comes first, so on the full disk one photo may already have been written
        // when the large one fails. It has to be gone again at the end of the round.
        p.reports[0].sites[0].photos = {PackagePhoto{}, big};
        const std::vector<Importer::Result> r = inspect(write(p));
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].kind, Kind::error);
        EXPECT_NE(r[0].message, QStringLiteral("破損したファイルです"));
        EXPECT_TRUE(r[0].message.contains(QString::fromUtf8(c.reason))) << r[0].message.toStdString();
        EXPECT_EQ(store.data.issues.back().reason, r[0].message);
        EXPECT_TRUE(QDir(store.photos()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
}
