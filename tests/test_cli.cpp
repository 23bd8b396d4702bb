#include "models.h"
#include "store.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace saku;
using namespace saku::test;

namespace {

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

CliRun cli(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(SAKU_BIN_DIR "/saku-cli"), args);
    CliRun r;
    if (!p.waitForFinished(60000)) {
        ADD_FAILURE() << "saku-cli did not finish";
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

const QString kEmptyCounts = QStringLiteral(
    "employees: 0\nexternalSupports: 0\nexternalSupportCompanies: 0\nsites: 0\nreports: 0\n"
    "issues: 0\naudit: 0\ncompanyHolidays: 0\nlaborMinutesPerDay: 480\n");

}  // namespace

TEST(CliCheck, EmptyDirectoryGetsItsFiles) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("d");
    const CliRun r = cli({"check", "--data-dir", dir});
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
    writeFile(tmp.filePath("data.json"), R"({"sites": [{"id": "a", "name": "本町", "createdAt": "2024-01-01T00:00:00.000"}],
        "externalSupports": [{"id": "s", "name": "佐藤", "affiliation": "東和", "createdAt": "2024-01-01T00:00:00.000"}],
        "laborMinutesPerDay": 450})");
    const CliRun r = cli({"check", "--data-dir=" + tmp.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("sites: 1\n"));
    EXPECT_TRUE(r.out.contains("externalSupportCompanies: 1\n"));
    EXPECT_TRUE(r.out.endsWith("laborMinutesPerDay: 450\n"));

    // The environment chooses the directory when no option is given.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SAKU_MANAGER_DATA_DIR", tmp.path());
    EXPECT_TRUE(cli({"check"}, env).out.contains("sites: 1\n"));
}

TEST(CliCheck, BrokenDataFileIsSetAside) {
    QTemporaryDir tmp;
    writeFile(tmp.filePath("data.json"), "{\"reports\": [");
    const CliRun r = cli({"check", "--data-dir", tmp.path()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kEmptyCounts);
    EXPECT_EQ(readFile(tmp.filePath("data.json.broken")), "{\"reports\": [");
}

TEST(CliCheck, FailuresGoToStandardErrorWithNonZeroExit) {
    QTemporaryDir tmp;
    {
        Store holder;
        holder.load(tmp.path());
        const CliRun busy = cli({"check", "--data-dir", tmp.path()});
        EXPECT_NE(busy.exitCode, 0);
        EXPECT_TRUE(busy.out.isEmpty());
        EXPECT_TRUE(busy.err.contains("使用中")) << busy.err.toStdString();
    }
    const CliRun usage[] = {
        cli({"check", "extra", "--data-dir", tmp.path()}),
        cli({"check", "--data-dir"}),
        cli({"check", "--unknown"}),
        cli({"no-such-command"}),
    };
    for (const CliRun& r : usage) {
        EXPECT_NE(r.exitCode, 0);
        EXPECT_FALSE(r.err.isEmpty());
        EXPECT_TRUE(r.out.isEmpty());
    }
    // A data directory that cannot be created.
    writeFile(tmp.filePath("plain-file"), "x");
    const CliRun blocked = cli({"check", "--data-dir", tmp.filePath("plain-file/sub")});
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_TRUE(blocked.err.contains("フォルダを作成できませんでした"));
}
