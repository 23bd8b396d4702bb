// The data set on a PostgreSQL server: a private server started by the test
// program itself, one fresh database per test.

#include "core/data_set.h"
#include "database_fixture.h"
#include "formats/data_file.h"
#include "package_builder.h"
#include "pg_server.h"
#include "records.h"
#include "storage/backup.h"
#include "storage/database/database_home.h"
#include "storage/database/database_transfer.h"
#include "storage/database/pg_connection.h"
#include "storage/home_choice.h"
#include "storage/restore.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <iostream>
#include <thread>

using namespace saku;
using namespace saku::test;

namespace {

class DatabaseTest : public DatabaseFixture {
protected:
    // The rows of the records as the server holds them (kind, id, version,
    // deleted, data), in a fixed order.
    QStringList rows(const char* where = "true") {
        PgConnection db(url);
        const PgResult r = db.exec(
            (std::string("SELECT kind || ' ' || id || ' v' || version || CASE WHEN deleted THEN ' deleted' ELSE '' END "
                         "|| ' ' || coalesce(data, '') FROM saku_records WHERE ") +
             where + " ORDER BY kind, id COLLATE \"C\"")
                .c_str());
        QStringList out;
        for (int i = 0; i < r.rows(); ++i) out << r.string(i, 0);
        return out;
    }
};

// Three employees and a site, saved from `store`.
void seed(Store& store) {
    store.transaction([&] {
        store.data.employees = {EmployeeOf("e1", "山田").rate(20000), EmployeeOf("e2", "佐藤"),
                                EmployeeOf("e3", "鈴木").rate(18000)};
        store.data.sites = {SiteOf("s1", "本町ビル")};
        store.log(QStringLiteral("準備"), QStringLiteral("社員"));
    });
}

}  // namespace

// A data folder with imported packages (originals, photos, history, items)
// goes into the database and comes back out byte for byte.
TEST_F(DatabaseTest, LoadedFolderDumpsByteForByte) {
    const QString src = local("src");
    Package first;
    PackagePhoto larger;
    larger.bytes = fakeJpeg(2, 900);
    first.reports[0].sites[0].photos = {PackagePhoto{}, larger};
    first.reports[0].sites[0].workContent = QStringLiteral("配線\n\"点検\"");
    Package second;
    second.name = QStringLiteral("<b>南港</b>");
    second.reports.push_back(PackageReport{});
    second.reports[1].date = QStringLiteral("2024-05-04");
    const QString a = writePackage(tmp.path(), "a.saku", first.bytes());
    const QString b = writePackage(tmp.path(), "b.saku", second.bytes());
    ASSERT_EQ(runCli({"import", "--data-dir", src, a, b}).exitCode, 0);
    {
        Store folder;
        folder.load(src);
        folder.transaction([&] {
            folder.data.companyHolidays.push_back(CompanyHoliday{DateTime::local(2024, 5, 6), QStringLiteral("振替")});
            folder.data.officeName = QStringLiteral("本社");
            folder.log(QStringLiteral("会社設定変更"), QStringLiteral("事業所名"));
        });
    }
    const QByteArray before = readFile(src + "/data.json");

    EXPECT_EQ(loadFolderIntoDatabase(src, url), 3);
    EXPECT_EQ(readFile(src + "/data.json"), before);  // the folder is only read

    const QString out = local("dump");
    EXPECT_EQ(dumpDatabase(url, local("pc"), out), 2);
    EXPECT_EQ(readFile(out + "/data.json"), before);
    EXPECT_EQ(snapshotTree(out + "/photos"), snapshotTree(src + "/photos"));

    // A database that holds data takes no second load; a dump never writes
    // into a folder that holds something.
    EXPECT_THROW(loadFolderIntoDatabase(src, url), Error);
    EXPECT_THROW(dumpDatabase(url, local("pc"), src), Error);
}

// A save writes the records that changed and the new history entries, with
// a new version for each changed record only.
TEST_F(DatabaseTest, SaveWritesOnlyWhatChanged) {
    auto store = open("pc");
    seed(*store);
    const QStringList seeded = rows("kind = 'employee'");
    const int64_t history = number("SELECT count(*) FROM saku_history");
    const int64_t saves = number("SELECT change_count FROM saku_meta");

    store->transaction([&] {
        employee(store->data, "e2")->rate = 15000;
        store->log(QStringLiteral("社員情報変更"), QStringLiteral("佐藤"));
    });
    const QStringList after = rows("kind = 'employee'");
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[0], seeded[0]);
    EXPECT_TRUE(after[1].startsWith("employee e2 v2 ")) << after[1].toStdString();
    EXPECT_TRUE(after[1].contains("15000"));
    EXPECT_EQ(after[2], seeded[2]);
    EXPECT_EQ(number("SELECT count(*) FROM saku_history"), history + 1);
    EXPECT_EQ(number("SELECT change_count FROM saku_meta"), saves + 1);

    // Nothing changed: nothing written.
    store->save();
    EXPECT_EQ(number("SELECT change_count FROM saku_meta"), saves + 1);

    // A removed record stays as a row without data, so others learn of it.
    store->transaction([&] { store->data.employees.erase(store->data.employees.begin()); });
    EXPECT_TRUE(rows("kind = 'employee' AND id = 'e1'").value(0).startsWith("employee e1 v2 deleted"));

    // What another start reads is what was saved.
    auto again = open("pc2");
    EXPECT_EQ(again->data.employees, store->data.employees);
    EXPECT_EQ(again->data.audit, store->data.audit);
}

// Two computers: changes to different records both land; a change to a
// record the other changed (or removed) first is refused whole, with the
// message, and the refused one then holds the newest records.
TEST_F(DatabaseTest, TwoComputersChangingRecords) {
    auto a = open("a");
    seed(*a);
    auto b = open("b");
    int bChanged = 0;
    QObject::connect(b.get(), &Store::changed, [&] { ++bChanged; });

    a->transaction([&] { employee(a->data, "e1")->rate = 21000; });
    b->transaction([&] { employee(b->data, "e2")->rate = 16000; });  // a different record: lands

    const struct {
        const char* name;
        std::function<void(Data&)> first;   // saved by a
        std::function<void(Data&)> second;  // then tried by b, from its older copy
    } cases[] = {
        {"same record", [](Data& d) { employee(d, "e3")->rate = 19000; },
         [](Data& d) { employee(d, "e3")->name = QStringLiteral("鈴木一郎"); }},
        {"removed record", [](Data& d) { std::erase_if(d.employees, [](const Employee& e) { return e.id == "e1"; }); },
         [](Data& d) {
             ASSERT_NE(employee(d, "e1"), nullptr);
             employee(d, "e1")->rate = 1;
         }},
        {"same new id", [](Data& d) { d.sites.push_back(SiteOf("s2", "駅前")); },
         [](Data& d) { d.sites.push_back(SiteOf("s2", "港町")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        b->pullChanges();
        a->pullChanges();
        const QStringList before = rows();
        // Saved off this thread, so that no event loop here lets b hear of
        // it before b's own change: b changes its older copy.
        std::thread([&] {
            a->transaction([&] {
                c.first(a->data);
                a->log(QStringLiteral("変更"), QString::fromUtf8(c.name));
            });
        }).join();
        const QStringList afterA = rows();
        ASSERT_NE(afterA, before);
        const size_t auditBefore = b->data.audit.size();
        const int changedBefore = bChanged;
        try {
            b->transaction([&] {
                c.second(b->data);
                b->log(QStringLiteral("変更"), QStringLiteral("b"));
            });
            ADD_FAILURE() << "the save was not refused";
        } catch (const DataConflictError& e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("他のパソコンで同じデータが変更されました。最新の内容を読み込みました。"
                                     "もう一度操作してください。"));
        }
        EXPECT_EQ(rows(), afterA);  // nothing of b's was written
        // b shows the newest data: a's change, not its own.
        EXPECT_EQ(b->data.employees, a->data.employees);
        EXPECT_EQ(b->data.sites, a->data.sites);
        EXPECT_EQ(b->data.audit.size(), auditBefore + 1);
        EXPECT_GT(bChanged, changedBefore);
    }

    // Both computers' changes are there for a third one.
    auto c = open("c");
    EXPECT_EQ(employee(c->data, "e2")->rate, std::optional<int64_t>(16000));
    EXPECT_EQ(employee(c->data, "e3")->rate, std::optional<int64_t>(19000));
    EXPECT_EQ(employee(c->data, "e1"), nullptr);
}

// Run by TwoProgramsChangingRecords as its child: reads the data set, waits
// for the word, then changes one employee's rate from what it read.
TEST_F(DatabaseTest, ChangeChild) {
    const QString target = qEnvironmentVariable("SAKU_TEST_DB_CHANGE");
    if (target.isEmpty()) GTEST_SKIP() << "runs only as the child of TwoProgramsChangingRecords";
    url = target;
    auto store = open("child");
    std::printf("loaded\n");
    std::fflush(stdout);
    std::string word;
    std::getline(std::cin, word);
    try {
        store->transaction([&] { employee(store->data, QString::fromStdString(word))->rate = 111; });
        std::printf("saved\n");
    } catch (const DataConflictError& e) {
        std::printf("conflict: %s\n", e.message().toStdString().c_str());
    }
    std::fflush(stdout);
}

// Two programs on two computers: the one that saves second is refused for
// the same record, and lands for a different one.
TEST_F(DatabaseTest, TwoProgramsChangingRecords) {
    auto mine = open("mine");
    seed(*mine);
    const struct {
        const char* theirs;  // the record the other program changes
        const char* said;
    } cases[] = {
        {"e1",
         "conflict: 他のパソコンで同じデータが変更されました。最新の内容を読み込みました。もう一度操作してください。"},
        {"e2", "saved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theirs);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SAKU_TEST_DB_CHANGE", url);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=DatabaseTest.ChangeChild")});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray said;
        for (int i = 0; i < 300 && !said.contains("loaded"); ++i) {
            child.waitForReadyRead(100);
            said += child.readAllStandardOutput();
        }
        ASSERT_TRUE(said.contains("loaded"));
        mine->pullChanges();
        mine->transaction([&] { employee(mine->data, "e1")->rate = 222; });
        child.write(QByteArray(c.theirs) + "\n");
        child.closeWriteChannel();
        ASSERT_TRUE(child.waitForFinished(30000));
        said += child.readAllStandardOutput();
        EXPECT_TRUE(QString::fromUtf8(said).contains(QString::fromUtf8(c.said))) << said.toStdString();
        auto check = open("check");
        EXPECT_EQ(employee(check->data, "e1")->rate, std::optional<int64_t>(222));
        const std::optional<int64_t> e2 = std::string(c.theirs) == "e2" ? std::optional<int64_t>(111) : std::nullopt;
        EXPECT_EQ(employee(check->data, "e2")->rate, e2);
    }
}

// Another computer's save reaches an open window by itself, through the
// server's notification, and the window hears of it.
TEST_F(DatabaseTest, OtherComputersSavesArrive) {
    auto a = open("a");
    seed(*a);
    auto b = open("b");
    int changed = 0;
    QObject::connect(b.get(), &Store::changed, [&] { ++changed; });

    a->transaction([&] {
        employee(a->data, "e2")->rate = 17000;
        a->data.sites.push_back(SiteOf("s2", "駅前"));
        a->data.laborMinutesPerDay = 450;
        a->log(QStringLiteral("社員情報変更"), QStringLiteral("佐藤"));
    });
    ASSERT_TRUE(waitFor([&] { return changed > 0; }, 2000));
    EXPECT_EQ(b->data.employees, a->data.employees);
    EXPECT_EQ(b->data.sites, a->data.sites);
    EXPECT_EQ(b->data.laborMinutesPerDay, 450);
    EXPECT_EQ(b->data.audit, a->data.audit);

    // b's own save is not read back as news, and a hears of it.
    int aChanged = 0;
    QObject::connect(a.get(), &Store::changed, [&] { ++aChanged; });
    b->transaction([&] { b->data.sites.erase(b->data.sites.begin()); });
    ASSERT_TRUE(waitFor([&] { return aChanged > 0; }, 2000));
    EXPECT_EQ(a->data.sites, b->data.sites);
    EXPECT_EQ(a->data.audit.size(), b->data.audit.size());
}

// Two computers import at once: different packages both land, the same
// package is stored once, and the computer that lost the race is told it
// is already imported.
TEST_F(DatabaseTest, TwoComputersImportingAtOnce) {
    auto made = open("setup");
    made.reset();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Package mine, theirs, shared;
        const QString a = writePackage(tmp.path(), QStringLiteral("a%1.saku").arg(round), mine.bytes());
        const QString b = writePackage(tmp.path(), QStringLiteral("b%1.saku").arg(round), theirs.bytes());
        const QString c = writePackage(tmp.path(), QStringLiteral("c%1.saku").arg(round), shared.bytes());
        QProcess first, second;
        for (auto [process, args] : {std::pair{&first, QStringList{a, c}}, std::pair{&second, QStringList{c, b}}}) {
            process->setProgram(QStringLiteral(SAKU_BIN_DIR "/saku-cli"));
            process->setArguments(QStringList{"import", "--database", url, "--data-dir",
                                              local(QStringLiteral("pc%1").arg(process == &first ? 1 : 2))} +
                                  args);
        }
        first.start();
        second.start();
        ASSERT_TRUE(first.waitForFinished(60000));
        ASSERT_TRUE(second.waitForFinished(60000));
        EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        const QString out = QString::fromUtf8(first.readAllStandardOutput() + second.readAllStandardOutput());
        EXPECT_EQ(out.count(QStringLiteral("OK 取り込み可能")), 3) << out.toStdString();
        EXPECT_EQ(out.count(QStringLiteral("OK この日報は取り込み済みです")), 1) << out.toStdString();

        auto check = open("check");
        EXPECT_EQ(check->data.reports.size(), size_t(3 * (round + 1)));
        QSet<QString> ids;
        for (const Report& r : check->data.reports) ids.insert(r.id);
        EXPECT_EQ(ids.size(), qsizetype(check->data.reports.size()));
    }
}

// Run by KillDuringSaveLeavesTheLastSave as its child: a save of many
// records that stops halfway and waits to be killed.
TEST_F(DatabaseTest, SaveChild) {
    const QString target = qEnvironmentVariable("SAKU_TEST_DB_SAVE");
    if (target.isEmpty()) GTEST_SKIP() << "runs only as the child of KillDuringSaveLeavesTheLastSave";
    url = target;
    auto store = open("child");
    DatabaseHome::setWriteFaultHook([](int statement) {
        if (statement != 8) return;
        std::fputs("halfway\n", stdout);
        std::fflush(stdout);
        for (;;) QThread::sleep(1);
    });
    store->transaction([&] {
        for (int i = 0; i < 20; ++i) store->data.employees.push_back(EmployeeOf(QStringLiteral("k%1").arg(i), "臨時"));
        store->log(QStringLiteral("追加"), QStringLiteral("臨時"));
    });
}

// A program killed in the middle of a save leaves the database at the last
// save: nothing of the cut save, and the next start reads and saves.
TEST_F(DatabaseTest, KillDuringSaveLeavesTheLastSave) {
    {
        auto store = open("pc");
        seed(*store);
    }
    const QStringList before = rows();
    const int64_t history = number("SELECT count(*) FROM saku_history");

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SAKU_TEST_DB_SAVE", url);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DatabaseTest.SaveChild")});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray said;
    for (int i = 0; i < 600 && !said.contains("halfway"); ++i) {
        child.waitForReadyRead(100);
        said += child.readAllStandardOutput();
    }
    ASSERT_TRUE(said.contains("halfway")) << said.toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();

    // The server ends the killed program's session and drops its transaction.
    EXPECT_TRUE(waitFor(
        [&] { return number("SELECT count(*) FROM pg_stat_activity WHERE state LIKE 'idle in%'") == 0; }, 5000));
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(number("SELECT count(*) FROM saku_history"), history);
    auto after = open("after");
    EXPECT_EQ(after->data.employees.size(), 3u);
    after->transaction([&] { employee(after->data, "e1")->rate = 1; });
}

// A restore cut off in its save leaves the database as it was; done again,
// it brings back the archive's records in one transaction.
TEST_F(DatabaseTest, RestoreIsAllOrNothing) {
    auto store = open("pc");
    seed(*store);
    store->transaction([&] {
        store->data.reports.push_back(
            reportWithPhotos("r1", {{"p1", "photos/r1/p1.jpg"}}, R"({"id": "r1", "note": "原本"})"));
    });
    writeFile(local("pc") + "/photos/r1/p1.jpg", fakeJpeg(5, 300));
    store->transaction([&] { store->data.reports[0].appliedRate = 20000; });  // sends the photo up
    const QString archive = backup(*store);
    const Data backedUp = store->data;

    // After the backup: more people, other rates, a report gone.
    store->transaction([&] {
        for (int i = 0; i < 12; ++i) store->data.employees.push_back(EmployeeOf(QStringLiteral("n%1").arg(i), "新人"));
        employee(store->data, "e1")->rate = 30000;
        store->data.reports.clear();
    });
    const QStringList before = rows("kind <> 'settings'");

    DatabaseHome::setWriteFaultHook([](int statement) {
        if (statement == 10) throw Error(QStringLiteral("接続が切れました（試験）"));
    });
    EXPECT_THROW(restore(*store, archive), Error);
    DatabaseHome::setWriteFaultHook({});
    EXPECT_EQ(rows("kind <> 'settings'"), before);
    EXPECT_EQ(number("SELECT count(*) FROM saku_history WHERE data LIKE '%\"復元\"%'"), 0);

    auto other = open("other");
    EXPECT_NO_THROW(restore(*other, archive));
    auto check = open("check");
    EXPECT_EQ(check->data.employees, backedUp.employees);
    ASSERT_EQ(check->data.reports.size(), 1u);
    EXPECT_EQ(check->originals()(check->data.reports[0]).parse(), parseJson(R"({"id": "r1", "note": "原本"})"));
    EXPECT_EQ(readFile(check->photoFile(check->data.reports[0].works[0].photos[0])), fakeJpeg(5, 300));
    EXPECT_EQ(check->data.audit.back().action, QStringLiteral("復元"));
}

// A server that cannot be reached at start: the message names it and the
// reason, and this computer's folder gets no data file.
TEST_F(DatabaseTest, UnreachableServerIsNamed) {
    Store store;
    store.useDatabase(QStringLiteral("host=/nonexistent-saku-socket port=5999 dbname=office user=staff"));
    try {
        store.loadForStart(local("pc"), {});
        ADD_FAILURE() << "loaded";
    } catch (const DatabaseUnavailableError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("/nonexistent-saku-socket:5999/office")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("No such file"))) << e.message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(local("pc") + "/data.json"));
}

// Connection strings with a password are refused wherever they would be kept
// or used; a database of a newer program is refused with what to do.
TEST_F(DatabaseTest, RefusedConnections) {
    Store store;
    EXPECT_THROW(store.useDatabase(url + " password=secret"), Error);
    EXPECT_THROW(storeDatabaseChoice(local("pc"), QStringLiteral("postgresql://staff:secret@server/saku")), Error);
    EXPECT_FALSE(QFile::exists(local("pc") + "/database.json"));

    // Preparing the schema again changes nothing; a superuser is refused.
    EXPECT_EQ(initializeDatabase(url), 1);
    EXPECT_THROW(initializeDatabase(sharedPgServer().adminConnectionString()), Error);

    PgConnection(url).exec("UPDATE saku_schema SET version = 99");
    Store newer;
    newer.useDatabase(url);
    try {
        newer.loadForStart(local("pc"), {});
        ADD_FAILURE() << "loaded";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("プログラムを更新してください"))) << e.message().toStdString();
    }
}

// The commands take --database, and rate works there as in the folder.
TEST_F(DatabaseTest, CommandsTakeTheDatabase) {
    {
        auto store = open("pc");
        seed(*store);
    }
    const CliRun rate = runCli({"rate", "e2", "16000", "--database", url, "--data-dir", local("pc")});
    EXPECT_EQ(rate.exitCode, 0) << rate.err.toStdString();
    const CliRun people = runCli({"people", "--json", "--database", url, "--data-dir", local("pc")});
    EXPECT_EQ(people.exitCode, 0) << people.err.toStdString();
    EXPECT_TRUE(people.out.contains("16,000")) << people.out.toStdString();
    // The data folder's own choice file points the commands at the server too.
    storeDatabaseChoice(local("pc2"), url);
    const CliRun check = runCli({"check", "--data-dir", local("pc2")});
    EXPECT_TRUE(check.out.contains("employees: 3")) << check.out.toStdString() << check.err.toStdString();
    EXPECT_FALSE(QFile::exists(local("pc2") + "/data.json"));
}
