#include "core/models.h"
#include "formats/json.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace saku;
using namespace saku::test;

namespace {

// An empty data set after its first start, whose backup is logged once.
const QString kEmptyCounts = QStringLiteral(
    "employees: 0\nexternalSupports: 0\nexternalSupportCompanies: 0\nsites: 0\nreports: 0\n"
    "issues: 0\naudit: 1\ncompanyHolidays: 0\nlaborMinutesPerDay: 480\n");

}  // namespace

TEST(CliCheck, EmptyDirectoryGetsItsFiles) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("d");
    const CliRun r = runCli({"check", "--data-dir", dir});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, kEmptyCounts);
    EXPECT_TRUE(QFileInfo(dir + "/photos").isDir());
    EXPECT_TRUE(QFileInfo(dir + "/backups").isDir());
    const Data d = Data::fromJson(parseJson(readFile(dir + "/data.json").toStdString()));
    EXPECT_TRUE(d.introducedAt.has_value());
    EXPECT_FALSE(QFile::exists(dir + "/" + Store::lockFileName()));
}

TEST(CliCheck, CountsListsAndTakesOptionsAnywhere) {
    QTemporaryDir tmp;
    writeFile(tmp.filePath("data.json"),
              R"({"sites": [{"id": "a", "name": "本町", "createdAt": "2024-01-01T00:00:00.000"}],
        "externalSupports": [{"id": "s", "name": "佐藤", "affiliation": "東和", "createdAt": "2024-01-01T00:00:00.000"}],
        "laborMinutesPerDay": 450})");
    const CliRun r = runCli({"check", "--data-dir=" + tmp.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("sites: 1\n"));
    EXPECT_TRUE(r.out.contains("externalSupportCompanies: 1\n"));
    EXPECT_TRUE(r.out.endsWith("laborMinutesPerDay: 450\n"));

    // The environment chooses the directory when no option is given.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SAKU_MANAGER_DATA_DIR", tmp.path());
    EXPECT_TRUE(runCli({"check"}, env).out.contains("sites: 1\n"));
}

TEST(CliCheck, BrokenDataFileIsSetAside) {
    QTemporaryDir tmp;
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
    const QByteArray text = R"({"employees": [{"id": "e1", "name": "田中", "createdAt": "2024-01-01T00:00:00.000",
        "rate": 123456789012345678901234567890}]})";
    writeFile(tmp.filePath("data.json"), text);
    const CliRun r = runCli({"check", "--data-dir", tmp.path()});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("社員「e1」の rate が扱える範囲を超える数値です")) << r.err.toStdString();
    EXPECT_EQ(readFile(tmp.filePath("data.json")), text);
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("data.json.broken")));
    EXPECT_TRUE(QDir(tmp.filePath("backups")).isEmpty());
}

TEST(CliCheck, FailuresGoToStandardErrorWithNonZeroExit) {
    QTemporaryDir tmp;
    {
        Store holder;
        holder.load(tmp.path());
        const CliRun busy = runCli({"check", "--data-dir", tmp.path()});
        EXPECT_NE(busy.exitCode, 0);
        EXPECT_TRUE(busy.out.isEmpty());
        EXPECT_TRUE(busy.err.contains("使用中")) << busy.err.toStdString();
    }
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
    const CliRun blocked = runCli({"check", "--data-dir", tmp.filePath("plain-file/sub")});
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_TRUE(blocked.err.contains("フォルダを作成できませんでした"));
}

TEST(CliHelp, AskedForGoesToStandardOutputMissingCommandIsAFailure) {
    for (const char* asked : {"--help", "help", "-h"}) {
        const CliRun r = runCli({asked});
        EXPECT_EQ(r.exitCode, 0) << asked;
        EXPECT_TRUE(r.out.startsWith("使い方: saku-cli")) << asked;
        EXPECT_TRUE(r.out.contains("  holidays")) << asked;
        EXPECT_TRUE(r.err.isEmpty()) << asked;
    }
    const CliRun none = runCli({});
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
        if (line.startsWith(QStringLiteral("  "))) listed << line.trimmed().section(QLatin1Char(' '), 0, 0);
    }
    ASSERT_FALSE(listed.isEmpty()) << help.out.toStdString();

    const QString readme = QString::fromUtf8(readFile(QStringLiteral(SAKU_SOURCE_DIR "/README.md")));
    const qsizetype start = readme.indexOf(QStringLiteral("\n| command |"));
    ASSERT_GE(start, 0) << "no command table in the README";
    QStringList documented;
    for (const QString& row : readme.mid(start + 1).split(QLatin1Char('\n'))) {
        if (!row.startsWith(QLatin1Char('|'))) break;
        const QStringList spans = row.section(QLatin1Char('|'), 1, 1).split(QLatin1Char('`'));
        for (qsizetype i = 1; i < spans.size(); i += 2) documented << spans[i].section(QLatin1Char(' '), 0, 0);
    }
    for (const QString& command : listed) EXPECT_TRUE(documented.contains(command)) << command.toStdString();
    for (const QString& command : documented) {
        if (command != QStringLiteral("help")) {
            EXPECT_TRUE(listed.contains(command)) << command.toStdString();
        }
    }
}

// ---- backup, backups, restore ----

TEST(CliBackup, WritesListsAndRestores) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("d");
    const CliRun first = runCli({"backup", "--data-dir", dir, "--prefix", "manual"});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const QString written = first.out.trimmed();
    EXPECT_EQ(QFileInfo(written).absolutePath(), dir + "/backups");
    EXPECT_TRUE(QFileInfo(written).fileName().startsWith("manual-"));
    EXPECT_TRUE(written.endsWith(".saku-manager-backup"));
    EXPECT_TRUE(QFileInfo(written).isFile());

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
    const Data d = Data::fromJson(parseJson(readFile(dir + "/data.json").toStdString()));
    EXPECT_EQ(d.audit.back().action, "復元");

    Data old;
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
    QDir().mkpath(dir);
    writeFile(dir + "/" + Store::lockFileName(), "4242\ntarvo_saku_manager\nother-office-pc\n");
    const CliRun refused = runCli({"check", "--data-dir", dir});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("other-office-pc")) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("--force-unlock")) << refused.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir + "/data.json"));

    const CliRun taken = runCli({"check", "--force-unlock", "--data-dir", dir});
    EXPECT_EQ(taken.exitCode, 0) << taken.err.toStdString();
    EXPECT_EQ(taken.out, kEmptyCounts);
    EXPECT_FALSE(QFile::exists(dir + "/" + Store::lockFileName()));
}
