/*
 * Runs the saku-cli command line through runCli and checks its exit code, standard output and
 * standard error, then reads the data folder to see what the run left behind. The folder on disk
 * is what carries state from one run to the next: a test prepares it with writeFile, a Store or an
 * earlier command, and afterwards parses or compares data.json. An open Store locks its folder, so
 * a Store used for preparation has to be destroyed before a command can succeed there. The rate
 * tests share a fixture of people, merges and reports in which some rates are missing on purpose.
 */
#include "core/models.h"
#include "formats/json.h"
#include "records.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <array>
#include <optional>
#include <vector>

using namespace saku;
using namespace saku::test;

namespace {

// An empty data set after its first start, whose backup is logged once.
const QString kEmptyCounts = QStringLiteral(
    "employees: 0\nexternalSupports: 0\nexternalSupportCompanies: 0\nsites: 0\nreports: 0\n"
    "issues: 0\naudit: 1\ncompanyHolidays: 0\nlaborMinutesPerDay: 480\n");

}  // namespace

// The folder does not exist beforehand, so a single check has to create it together with photos,
// backups and data.json.
TEST(CliCheck, EmptyDirectoryGetsItsFiles) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("d");
    const CliRun r = runCli({"check", "--data-dir", dir});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, kEmptyCounts);
    EXPECT_TRUE(QFileInfo(dir + "/photos").isDir());
    EXPECT_TRUE(QFileInfo(dir + "/backups").isDir());
    // introducedAt is read back from the saved file, which shows that the first start stored it
    // and did not just set it in memory.
    const Data d = Data::fromJson(parseJson(readFile(dir + "/data.json").toStdString()));
    EXPECT_TRUE(d.introducedAt.has_value());
    // The lock lasts only as long as the run, so its file must be gone once the process has ended.
    EXPECT_FALSE(QFile::exists(dir + "/" + Store::lockFileName()));
}

TEST(CliCheck, CountsListsAndTakesOptionsAnywhere) {
    QTemporaryDir tmp;
    // The file has no externalSupportCompanies list, yet the count expected below is 1: loading
    // derives a company from the supporter's affiliation 東和. The 450 differs from the 480 of an
    // empty set, so the last line of output proves that the file's value was read.
    writeFile(tmp.filePath("data.json"),
              R"({"sites": [{"id": "a", "name": "本町", "createdAt": "2024-01-01T00:00:00.000"}],
        "externalSupports": [{"id": "s", "name": "佐藤", "affiliation": "東和", "createdAt": "2024-01-01T00:00:00.000"}],
        "laborMinutesPerDay": 450})");
    // Here the option and its value form one argument joined by "=", while other tests pass them
    // as two; both spellings have to work.
    const CliRun r = runCli({"check", "--data-dir=" + tmp.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("sites: 1\n"));
    EXPECT_TRUE(r.out.contains("externalSupportCompanies: 1\n"));
    EXPECT_TRUE(r.out.endsWith("laborMinutesPerDay: 450\n"));

    // The environment chooses the directory when no option is given.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable is set only in the environment handed to the child, so it does not leak into
    // the test process or later tests.
    env.insert("SAKU_MANAGER_DATA_DIR", tmp.path());
    EXPECT_TRUE(runCli({"check"}, env).out.contains("sites: 1\n"));
}

TEST(CliCheck, BrokenDataFileIsSetAside) {
    QTemporaryDir tmp;
    // The text ends inside an array and does not parse. The run still succeeds: the file moves to
    // data.json.broken with its bytes unchanged, and the command starts over with an empty set.
    // That is why the counts equal those of a first start, including the one audit entry for its
    // backup.
    writeFile(tmp.filePath("data.json"), "{\"reports\": [");
    const CliRun r = runCli({"check", "--data-dir", tmp.path()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kEmptyCounts);
    EXPECT_EQ(readFile(tmp.filePath("data.json.broken")), "{\"reports\": [");
}

// A valid data file with a number beyond what its field holds is not a
// broken one: check fails with the record and field, and the file stays.
TEST(CliCheck, NumberBeyondItsFieldFailsAndKeepsTheDataFile) {
    QTemporaryDir tmp;
    // The rate has 30 digits, while the largest signed 64-bit integer has 19. The JSON is
    // therefore well formed and only the value does not fit, which separates this case from the
    // broken file above.
    const QByteArray text = R"({"employees": [{"id": "e1", "name": "田中", "createdAt": "2024-01-01T00:00:00.000",
        "rate": 123456789012345678901234567890}]})";
    writeFile(tmp.filePath("data.json"), text);
    const CliRun r = runCli({"check", "--data-dir", tmp.path()});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("社員「e1」の rate が扱える範囲を超える数値です")) << r.err.toStdString();
    EXPECT_EQ(readFile(tmp.filePath("data.json")), text);
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("data.json.broken")));
    // The run has to fail before the automatic backup of a first start, so no archive appears
    // beside data that could not be loaded.
    EXPECT_TRUE(QDir(tmp.filePath("backups")).isEmpty());
}

TEST(CliCheck, FailuresGoToStandardErrorWithNonZeroExit) {
    QTemporaryDir tmp;
    {
        // holder keeps the folder locked from the test process while the command runs in its own.
        // The inner scope ends that lock, so the usage errors further down cannot be mistaken for
        // a busy folder.
        Store holder;
        holder.load(tmp.path());
        const CliRun busy = runCli({"check", "--data-dir", tmp.path()});
        EXPECT_NE(busy.exitCode, 0);
        EXPECT_TRUE(busy.out.isEmpty());
        EXPECT_TRUE(busy.err.contains("使用中")) << busy.err.toStdString();
    }
    // A surplus argument, an option without its value, an unknown option and an unknown command.
    // The wording is left open; what counts is that the complaint goes to standard error and
    // standard output stays empty for scripts that read it.
    const CliRun usage[] = {
        runCli({"check", "extra", "--data-dir", tmp.path()}),
        runCli({"check", "--data-dir"}),
        runCli({"check", "--unknown"}),
        runCli({"no-such-command"}),
    };
    for (const CliRun& r : usage) {
        EXPECT_NE(r.exitCode, 0);
        EXPECT_FALSE(r.err.isEmpty());
        EXPECT_TRUE(r.out.isEmpty());
    }
    // A data directory that cannot be created.
    writeFile(tmp.filePath("plain-file"), "x");
    // No folder can be made below a regular file, whatever rights the user has, so this fails for
    // an administrator too, which a test based on permissions would not.
    const CliRun blocked = runCli({"check", "--data-dir", tmp.filePath("plain-file/sub")});
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_TRUE(blocked.err.contains("フォルダを作成できませんでした"));
}

TEST(CliHelp, AskedForGoesToStandardOutputMissingCommandIsAFailure) {
    for (const char* asked : {"--help", "help", "-h"}) {
        const CliRun r = runCli({asked});
        EXPECT_EQ(r.exitCode, 0) << asked;
        EXPECT_TRUE(r.out.startsWith("使い方: saku-cli")) << asked;
        // One command row stands for the whole list. The two leading spaces mark a command row,
        // and ReadmeTableListsEveryCommand finds the commands by them.
        EXPECT_TRUE(r.out.contains("  holidays")) << asked;
        EXPECT_TRUE(r.err.isEmpty()) << asked;
    }
    const CliRun none = runCli({});
    // Exit code 2 means that the command line itself cannot be used, as opposed to 1 for a command
    // that could not do its work. The usage text is the same as for help, but goes to standard
    // error because it was not asked for.
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(none.out.isEmpty());
    EXPECT_TRUE(none.err.startsWith("使い方: saku-cli"));
}

// The README's table of commands has a row for every command the usage lists,
// and no row for a command that is gone.
TEST(CliHelp, ReadmeTableListsEveryCommand) {
    const CliRun help = runCli({"help"});
    ASSERT_EQ(help.exitCode, 0);
    QStringList listed;
    for (const QString& line : help.out.split(QLatin1Char('\n'))) {
        // A line with two leading spaces is a command row, and its first word is the command name,
        // so options and descriptions after it are dropped.
        if (line.startsWith(QStringLiteral("  "))) listed << line.trimmed().section(QLatin1Char(' '), 0, 0);
    }
    // With an empty list the first comparison below would pass without checking anything, for
    // example after a change to the indentation of the usage text.
    ASSERT_FALSE(listed.isEmpty()) << help.out.toStdString();

    const QString readme = QString::fromUtf8(readFile(QStringLiteral(SAKU_SOURCE_DIR "/README.md")));
    const qsizetype start = readme.indexOf(QStringLiteral("\n| command |"));
    ASSERT_GE(start, 0) << "no command table in the README";
    QStringList documented;
    // The search text begins with the line break before the header, so start + 1 lands on the
    // header's own "|". The table ends at the first line that does not begin with one.
    for (const QString& row : readme.mid(start + 1).split(QLatin1Char('\n'))) {
        if (!row.startsWith(QLatin1Char('|'))) break;
        // Field 0 is the empty text before the leading "|", so field 1 is the first cell.
        // Splitting at backticks puts the code spans at odd positions: "`backup --prefix X`,
        // `backups`" gives "", "backup --prefix X", ", ", "backups", "", and positions 1 and 3
        // yield backup and backups. A cell without backticks, such as the header's, adds nothing.
        const QStringList spans = row.section(QLatin1Char('|'), 1, 1).split(QLatin1Char('`'));
        for (qsizetype i = 1; i < spans.size(); i += 2) documented << spans[i].section(QLatin1Char(' '), 0, 0);
    }
    for (const QString& command : listed) EXPECT_TRUE(documented.contains(command)) << command.toStdString();
    for (const QString& command : documented) {
        // The README may describe help even if the usage text does not list it; any other
        // documented command has to be listed.
        if (command != QStringLiteral("help")) {
            EXPECT_TRUE(listed.contains(command)) << command.toStdString();
        }
    }
}

// ---- backup, backups, restore ----

TEST(CliBackup, WritesListsAndRestores) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("d");
    // The folder is new, so this one run makes two archives: the automatic one of a first start,
    // named "backup-", and the requested one with the prefix "manual".
    const CliRun first = runCli({"backup", "--data-dir", dir, "--prefix", "manual"});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const QString written = first.out.trimmed();
    EXPECT_EQ(QFileInfo(written).absolutePath(), dir + "/backups");
    EXPECT_TRUE(QFileInfo(written).fileName().startsWith("manual-"));
    EXPECT_TRUE(written.endsWith(".saku-manager-backup"));
    EXPECT_TRUE(QFileInfo(written).isFile());

    // Both extensions are in capitals. The .JSON file is listed, but the .SAKU-MANAGER-BACKUP one
    // is not: it would sort first by name, yet three lines are expected and the first is x.JSON.
    writeFile(dir + "/backups/x.JSON", "{}");
    writeFile(dir + "/backups/z.SAKU-MANAGER-BACKUP", "");
    const CliRun list = runCli({"backups", "--data-dir", dir});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    const QStringList lines = list.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << list.out.toStdString();
    // By name descending; the first start's automatic backup comes last.
    EXPECT_EQ(lines[0], dir + "/backups/x.JSON");
    EXPECT_EQ(lines[1], written);
    EXPECT_TRUE(QFileInfo(lines[2]).fileName().startsWith("backup-"));

    const CliRun restored = runCli({"restore", written, "--data-dir", dir});
    EXPECT_EQ(restored.exitCode, 0) << restored.err.toStdString();
    EXPECT_EQ(restored.out, "復元しました\n");
    // The archive was written before the restore, so the last history entry "復元" can only have
    // been added after the archive's data was put back.
    const Data d = Data::fromJson(parseJson(readFile(dir + "/data.json").toStdString()));
    EXPECT_EQ(d.audit.back().action, "復元");

    Data old;
    // A bare JSON file is the older backup form and holds no photos, so the command succeeds with
    // a different message. The file lies outside the backups folder, and its path follows the
    // option this time, so neither place nor order may matter.
    writeFile(tmp.filePath("old.json"), QByteArray::fromStdString(toCanonicalJson(old.toJson())));
    const CliRun legacy = runCli({"restore", "--data-dir", dir, tmp.filePath("old.json")});
    EXPECT_EQ(legacy.exitCode, 0) << legacy.err.toStdString();
    EXPECT_EQ(legacy.out, "日報データは復元しましたが、この旧バックアップには写真本体が含まれていません。\n");
}

TEST(CliBackup, FailuresPrintTheMessageAndExitNonZero) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("d");
    writeFile(tmp.filePath("broken.saku-manager-backup"), "not an archive");
    writeFile(tmp.filePath("bad.json"), "[]");
    // Each case pairs the arguments with a part of the message expected on standard error. A
    // restore without a file only has to name the command. The prefix of 300 letters is by itself
    // longer than the 255 bytes that common file systems allow for a name.
    const struct {
        QStringList args;
        QString message;
    } cases[] = {
        {{"restore", tmp.filePath("broken.saku-manager-backup"), "--data-dir", dir},
         "バックアップファイルを読み込めませんでした"},
        {{"restore", tmp.filePath("bad.json"), "--data-dir", dir}, "バックアップ形式が不正です"},
        {{"restore", tmp.filePath("absent.json"), "--data-dir", dir}, "ファイルが見つかりません"},
        {{"restore", "--data-dir", dir}, "restore"},
        {{"backup", "--data-dir", dir, "--prefix", "../outside"}, "バックアップ名の接頭辞が不正です"},
        {{"backup", "--data-dir", dir, "--prefix", QString(300, 'p')}, "バックアップ名が長すぎます"},
    };
    for (const auto& c : cases) {
        const CliRun r = runCli(c.args);
        EXPECT_NE(r.exitCode, 0) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
    EXPECT_TRUE(QDir(tmp.path()).entryList({"outside-*"}).isEmpty());
}

// A lock that names another computer stops every command with a hint; with
// --force-unlock the command takes the lock over and runs.
TEST(CliCheck, LockOfAnotherComputerNeedsForceUnlock) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("d");
    // No command has run yet, so the folder has to be made by hand to hold the lock file. The
    // file's last line names the computer, and the refusal has to quote it so that the user knows
    // where to look.
    QDir().mkpath(dir);
    writeFile(dir + "/" + Store::lockFileName(), "4242\ntarvo_saku_manager\nother-office-pc\n");
    const CliRun refused = runCli({"check", "--data-dir", dir});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("other-office-pc")) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("--force-unlock")) << refused.err.toStdString();
    // A refused run must stop before it creates any data. The forced run below therefore still
    // counts as a first start and prints the counts of an empty set.
    EXPECT_FALSE(QFile::exists(dir + "/data.json"));

    const CliRun taken = runCli({"check", "--force-unlock", "--data-dir", dir});
    EXPECT_EQ(taken.exitCode, 0) << taken.err.toStdString();
    EXPECT_EQ(taken.out, kEmptyCounts);
    EXPECT_FALSE(QFile::exists(dir + "/" + Store::lockFileName()));
}

// ---- rate ----

namespace {

// 山田 (e1, unrated) wrote r1 without a rate and r2 with one, and went along
// with 佐藤 (e2, 15000) in r3 without a rate; 田中 (e4) went along without a
// rate too. 高橋 (s1, unrated) helped in r3 twice, once rated; 鈴木 (s3) never
// helped. 古川 and 高橋 of 乙工業 were merged into 佐藤 and 高橋.
class CliRate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        dir = tmp.filePath(QStringLiteral("d"));
        // The store is local so that its lock ends with SetUp; otherwise the commands in the tests
        // would find the folder in use. Loading also makes the first start's backup here, which
        // keeps that history entry out of what the tests count.
        Store store;
        store.load(dir);
        Data& d = store.data;
        d.employees = {
            EmployeeOf("e1", "山田"),
            EmployeeOf("e2", "佐藤").rate(15000),
            EmployeeOf("e4", "田中"),
            EmployeeOf("e5", "古川").mergedInto("e2"),
        };
        d.externalSupportCompanies = {CompanyOf("k1", "甲建設"), CompanyOf("k2", "乙工業")};
        d.externalSupports = {
            SupportOf("s1", "高橋").affiliation("甲建設").company("k1"),
            SupportOf("s2", "高橋（乙）").affiliation("乙工業").company("k2").mergedInto("s1").rate(9000),
            SupportOf("s3", "鈴木").affiliation("甲建設").company("k1").status(ExternalSupportStatus::inactive),
        };
        d.reports = {
            ReportOf("r1").employee("e1").with(WorkOf("r1-w").site("本町ビル").time(8 * 60, 16 * 60)),
            ReportOf("r2").employee("e1").rate(15000).with(WorkOf("r2-w").site("本町ビル").time(8 * 60, 12 * 60)),
            ReportOf("r3").by("佐藤").employee("e2").rate(15000).with(
                WorkOf("r3-w")
                    .site("本町ビル")
                    .time(8 * 60, 16 * 60)
                    .with(
                        {CompanionOf(CompanionType::employee, "山田").minutes(240).employee("e1"),
                         CompanionOf(CompanionType::employee, "田中").minutes(480).employee("e4"),
                         CompanionOf(CompanionType::externalSupport, "高橋").minutes(480).support("s1"),
                         CompanionOf(CompanionType::externalSupport, "高橋").minutes(240).support("s1").rate(18000)})),
        };
        store.save();
        // Taken after the save, so it counts the entries that existed before the command under
        // test, and is the index of the first one the command adds.
        auditBefore = store.data.audit.size();
    }

    // Parses the file directly instead of opening a Store, so it takes no lock and shows exactly
    // what the command wrote.
    Data stored() const { return Data::fromJson(parseJson(readFile(dir + "/data.json").toStdString())); }

    // The applied rates of r1, r2, and r3's companions (山田, 田中, 高橋, 高橋).
    static std::vector<std::optional<int64_t>> appliedRates(const Data& d) {
        // For the untouched fixture this gives none, 15000, none, none, none, 18000. The rate of
        // r3 itself is not in the list; at() throws if a report or work is missing instead of
        // reading past the end.
        std::vector<std::optional<int64_t>> rates{d.reports.at(0).appliedRate, d.reports.at(1).appliedRate};
        for (const CompanionDetail& c : d.reports.at(2).works.at(0).companionDetails) rates.push_back(c.appliedRate);
        return rates;
    }

    QTemporaryDir tmp;
    QString dir;
    size_t auditBefore = 0;
};

using Rates = std::vector<std::optional<int64_t>>;
const std::optional<int64_t> none;

}  // namespace

// The edit dialog's save with only the rate changed: the person's rate, the
// records the back-fill filled (only with --backfill, only the person's
// unrated ones), and the dialog's history entries in its order.
TEST_F(CliRate, SetsTheRateAsTheEditDialogDoes) {
    // The amounts come in several spellings: with a comma, in full-width digits, with 円 and with
    // spaces around them. The back-fill note for e1 adds up 480 minutes of r1 and 240 of r3 at 480
    // a day: 1.00 + 0.50 = 1.50 man-days, times 18000 = 27000. For s1 only the unrated 480 minutes
    // count, 1.00 × 12000; the entry already rated 18000 keeps its rate.
    const struct {
        QStringList args;
        QString out;
        bool employee;
        const char* id;
        std::optional<int64_t> rate;
        Rates records;
        std::vector<std::array<QString, 3>> entries;  // action, target, note
    } cases[] = {
        {{"rate", "e1", "18,000"},
         "「山田」の単価を 1人工 ¥18,000 に設定しました。単価未設定の過去実績 2件はそのままです（--backfill "
         "で適用できます）。\n",
         true,
         "e1",
         18000,
         {none, 15000, none, none, none, 18000},
         {{"社員情報変更", "山田", "山田/在籍/単価未設定 → 18000"}}},
        {{"rate", "e1", "１８，０００", "--backfill", "--json"},
         "{\"id\":\"e1\",\"name\":\"山田\",\"rate\":18000,\"filled\":2}\n",
         true,
         "e1",
         18000,
         {18000, 15000, 18000, none, none, 18000},
         {{"社員情報変更", "山田", "山田/在籍/単価未設定 → 18000"},
          {"過去未設定単価適用", "山田",
           "適用単価 1人工 ¥18000 / 対象件数 2件 / 対象人工 1.50人工 / 変更前: 単価未設定 / 変更後金額 ¥27000"}}},
        {{"rate", "--backfill", "s1", "12000円"},
         "「高橋」の単価を 1人工 ¥12,000 に設定しました。単価未設定の過去実績 1件に適用しました。\n",
         false,
         "s1",
         12000,
         {none, 15000, none, none, 12000, 18000},
         {{"外部応援情報変更", "高橋", "高橋/甲建設/利用中/単価未設定 → 甲建設/12000"},
          {"過去未設定単価適用", "高橋",
           "適用単価 1人工 ¥12000 / 対象件数 1件 / 対象人工 1.00人工 / 変更前: 単価未設定 / 変更後金額 ¥12000"}}},
        {{"rate", "s1", " 12,000 ", "--json"},
         "{\"id\":\"s1\",\"name\":\"高橋\",\"rate\":12000,\"filled\":0}\n",
         false,
         "s1",
         12000,
         {none, 15000, none, none, none, 18000},
         {{"外部応援情報変更", "高橋", "高橋/甲建設/利用中/単価未設定 → 甲建設/12000"}}},
        // Nothing unrated: the dialog does not ask, so there is nothing to fill
        // and no back-fill entry; the status stays as it was.
        {{"rate", "s3", "9000", "--backfill", "--json"},
         "{\"id\":\"s3\",\"name\":\"鈴木\",\"rate\":9000,\"filled\":0}\n",
         false,
         "s3",
         9000,
         {none, 15000, none, none, none, 18000},
         {{"外部応援情報変更", "鈴木", "鈴木/甲建設/利用終了/単価未設定 → 甲建設/9000"}}},
    };
    const QByteArray original = readFile(dir + "/data.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Each case starts from the same bytes. Without this the second case for e1 would find the
        // rate already set, and its history would follow that of the first.
        writeFile(dir + "/data.json", original);
        const CliRun r = runCli(c.args + QStringList{"--data-dir", dir});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();

        const Data d = stored();
        // Stays empty if the id is not found, and since each case expects a rate, a missing person
        // fails the comparison below.
        std::optional<int64_t> rate;
        if (c.employee) {
            for (const Employee& e : d.employees)
                if (e.id == c.id) rate = e.rate;
        } else {
            for (const ExternalSupport& s : d.externalSupports)
                if (s.id == c.id) rate = s.rate;
        }
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(appliedRates(d), c.records);
        std::vector<std::array<QString, 3>> entries;
        // Comparing the whole tail of the history also catches an entry too many, not just a
        // missing or wrong one.
        for (size_t i = auditBefore; i < d.audit.size(); ++i)
            entries.push_back({d.audit[i].action, d.audit[i].target, d.audit[i].note});
        EXPECT_EQ(entries, c.entries);
        // Only the rate changed: the name, status and company list stay.
        EXPECT_EQ(d.externalSupportCompanies.size(), 2u);
        EXPECT_EQ(d.externalSupports.at(2).status, ExternalSupportStatus::inactive);
        EXPECT_EQ(d.externalSupports.at(0).companyId, std::optional<QString>("k1"));
    }
}

// An unknown person, an amount the rate field cannot read and a person merged
// into another are refused with a message; the data directory stays as it was.
TEST_F(CliRate, RefusalsLeaveTheDataAsItWas) {
    // Exit code 1 is for a person who is unknown or merged, 2 for arguments that cannot be used. A
    // trailing 円 is accepted, a leading ¥ is not. The amounts -18000 and 9223372036854775807, the
    // largest int64_t, can be read but are refused as rates, hence their different message. For a
    // merged person the message names the one who took over, e5 to e2 and s2 to s1.
    const struct {
        QStringList args;
        int exitCode;
        QString message;
    } cases[] = {
        {{"rate", "nobody", "18000"}, 1, "社員・外部応援者が見つかりません: nobody"},
        {{"rate", "e1", "¥18,000", "--backfill"}, 2, "単価「¥18,000」を金額として読み取れません"},
        {{"rate", "s1", "1万2千"}, 2, "単価「1万2千」を金額として読み取れません"},
        {{"rate", "e1", "18.000"}, 2, "単価「18.000」を金額として読み取れません"},
        {{"rate", "e1", "-18000", "--backfill"}, 2, "単価「-18000」は使えません"},
        {{"rate", "e1", "9223372036854775807", "--backfill"}, 2, "単価「9223372036854775807」は使えません"},
        {{"rate", "e5", "18000", "--backfill"}, 1, "「古川」は「佐藤」に統合済みのため、単価を設定できません"},
        {{"rate", "s2", "18000"}, 1, "「高橋（乙）」は「高橋」に統合済みのため、単価を設定できません"},
        {{"rate", "e1"}, 2, "rate には人物IDと単価を指定してください"},
        // An empty variable in a script must not wipe a rate.
        {{"rate", "e2", " "}, 2, "単価を指定してください"},
    };
    // Taken once and not put back between cases: a refusal that wrote anything, even a history
    // entry or a backup, would differ from these in its own case.
    const QByteArray original = readFile(dir + "/data.json");
    const QStringList backups = QDir(dir + "/backups").entryList(QDir::Files);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun r = runCli(c.args + QStringList{"--data-dir", dir});
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_EQ(readFile(dir + "/data.json"), original);
        EXPECT_EQ(QDir(dir + "/backups").entryList(QDir::Files), backups);
    }
}
