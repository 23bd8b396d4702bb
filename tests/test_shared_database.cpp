// Several computers on one database server, each a store or a saku-cli
// process of its own, on private servers started by the test program: the
// operation history, restores, companies, unreadable rows, waits, lost
// connections and failed saves.

#include "core/data_set.h"
#include "core/lookup.h"
#include "database_fixture.h"
#include "package_builder.h"
#include "pg_server.h"
#include "records.h"
#include "storage/backup.h"
#include "storage/conflict_retry.h"
#include "storage/database/database_home.h"
#include "storage/database/database_transfer.h"
#include "storage/database/pg_connection.h"
#include "storage/home_choice.h"
#include "storage/restore.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <thread>

using namespace saku;
using namespace saku::test;

namespace {

class SharedDatabaseTest : public DatabaseFixture {
protected:
    void exec(const char* sql) { PgConnection(url).exec(sql); }

    // saku-cli with this test's server and `pc` as its folder.
    CliRun cli(QStringList args, const QString& pc = QStringLiteral("pc")) {
        args << QStringLiteral("--database") << url << QStringLiteral("--data-dir") << local(pc);
        return runCli(args);
    }
};

void seed(Store& store) {
    store.transaction([&] {
        store.data.employees = {EmployeeOf("e1", "田中").rate(24000), EmployeeOf("e2", "渡辺").rate(18000),
                                EmployeeOf("e3", "佐藤").rate(20000)};
        store.data.sites = {SiteOf("s1", "本町ビル")};
        store.log(QStringLiteral("準備"), QStringLiteral("社員"));
    });
}

// The history entries' actions and notes as the server holds them, in order.
QStringList historyOf(PgConnection& db) {
    const PgResult r = db.exec("SELECT data FROM saku_history ORDER BY seq");
    QStringList out;
    for (int i = 0; i < r.rows(); ++i) {
        const AuditEntry e = AuditEntry::fromJson(parseJson(r.text(i, 0)));
        out << e.action + QLatin1Char(' ') + e.target + QLatin1Char(' ') + e.note;
    }
    return out;
}

}  // namespace

// A save that failed with the connection open puts the data set back; the
// next save appends only its own entry, another computer's entry that came
// in between stays, and the others' saves go on without a refusal.
TEST_F(SharedDatabaseTest, TheHistoryIsOnlyAppended) {
    auto a = open("a");
    seed(*a);
    auto b = open("b");

    DatabaseHome::setWriteFaultHook([](int statement) {
        if (statement == 3) throw DatabaseError(QStringLiteral("ディスクがいっぱいです（試験）"), "53100");
    });
    EXPECT_THROW(a->transaction([&] {
        employee(a->data, "e1")->rate = 25000;
        a->log(QStringLiteral("社員情報変更"), QStringLiteral("田中"), QStringLiteral("24000 → 25000"));
    }),
                 Error);
    DatabaseHome::setWriteFaultHook({});
    EXPECT_EQ(employee(a->data, "e1")->rate, std::optional<int64_t>(24000));

    // Another computer's change lands meanwhile; this one has an entry of
    // its own that is not saved yet when the other's arrives.
    // (Off this thread, so that a hears of it only when it asks.)
    std::thread([&] {
        b->transaction([&] {
            employee(b->data, "e3")->rate = 21000;
            b->log(QStringLiteral("社員情報変更"), QStringLiteral("佐藤"), QStringLiteral("20000 → 21000"));
        });
    }).join();
    a->log(QStringLiteral("会社設定変更"), QStringLiteral("事業所名"));
    a->data.officeName = QStringLiteral("本社");
    ASSERT_TRUE(a->pullChanges());
    a->save();
    b->transaction([&] { employee(b->data, "e2")->rate = 19000; });  // not refused

    PgConnection db(url);
    const QStringList history = historyOf(db);
    ASSERT_EQ(history.size(), 3) << history.join(" | ").toStdString();
    EXPECT_EQ(history[1], QStringLiteral("社員情報変更 佐藤 20000 → 21000"));
    EXPECT_EQ(history[2], QStringLiteral("会社設定変更 事業所名 "));
    EXPECT_EQ(number("SELECT history_generation FROM saku_meta"), 0);
    auto c = open("c");
    EXPECT_EQ(employee(c->data, "e1")->rate, std::optional<int64_t>(24000));
    EXPECT_EQ(employee(c->data, "e3")->rate, std::optional<int64_t>(21000));
    EXPECT_EQ(c->data.officeName, QStringLiteral("本社"));
}

// Every user action is all or nothing: a save that failed because the
// server was away is not written by a later save, and says so.
TEST(SharedDatabaseServerTest, AFailedSaveIsPutBackAndNeverWrittenLater) {
    PgServer server;
    const QString url = server.connectionString();
    initializeDatabase(url);
    QTemporaryDir tmp;
    Store store;
    store.useDatabase(url);
    store.loadForStart(tmp.filePath("pc"), {});
    seed(store);

    server.stop();
    try {
        store.transaction([&] {
            employee(store.data, "e1")->rate = 25000;
            store.log(QStringLiteral("社員情報変更"), QStringLiteral("田中"));
        });
        ADD_FAILURE() << "saved";
    } catch (const ServerUnavailableError& e) {
        EXPECT_TRUE(e.headline().contains(QStringLiteral("接続できません"))) << e.message().toStdString();
        EXPECT_TRUE(e.headline().contains(QStringLiteral("保存されていません"))) << e.message().toStdString();
        EXPECT_FALSE(e.reason().isEmpty());
    }
    EXPECT_EQ(employee(store.data, "e1")->rate, std::optional<int64_t>(24000));
    const size_t entries = store.data.audit.size();

    // Without the transaction helper, too.
    employee(store.data, "e3")->rate = 1;
    EXPECT_THROW(store.save(), ServerUnavailableError);
    EXPECT_EQ(employee(store.data, "e3")->rate, std::optional<int64_t>(20000));

    EXPECT_FALSE(store.serverReachable());
    server.start();
    store.transaction([&] {
        employee(store.data, "e2")->rate = 19000;
        store.log(QStringLiteral("社員情報変更"), QStringLiteral("渡辺"));
    });
    EXPECT_TRUE(store.serverReachable()) << "a save that reached the server ends the reconnecting";
    Store other;
    other.useDatabase(url);
    other.loadForStart(tmp.filePath("other"), {});
    EXPECT_EQ(employee(other.data, "e1")->rate, std::optional<int64_t>(24000));
    EXPECT_EQ(employee(other.data, "e3")->rate, std::optional<int64_t>(20000));
    EXPECT_EQ(employee(other.data, "e2")->rate, std::optional<int64_t>(19000));
    EXPECT_EQ(other.data.audit.size(), entries + 1);
    EXPECT_EQ(other.data.audit.back().target, QStringLiteral("渡辺"));
}

// Two computers adding a support worker of the same new company: one
// company record. The later save is refused, and its retry finds the
// company by name.
TEST_F(SharedDatabaseTest, TwoComputersCreateOneCompany) {
    auto a = open("a");
    seed(*a);
    auto b = open("b");
    auto addWorker = [](Store& store, const QString& id) {
        store.transaction([&] {
            const ExternalSupportCompany* company = ensureSupportCompany(store.data, QStringLiteral("東和建設"));
            store.data.externalSupports.push_back(SupportOf(id, QStringLiteral("応援") + id)
                                                      .affiliation(QStringLiteral("東和建設"))
                                                      .company(company->id));
        });
    };
    // Off this thread, so that b hears nothing before its own change.
    std::thread([&] { addWorker(*a, "x1"); }).join();
    EXPECT_THROW(addWorker(*b, "x2"), DataConflictError);
    addWorker(*b, "x2");

    auto c = open("c");
    ASSERT_EQ(c->data.externalSupportCompanies.size(), 1u);
    ASSERT_EQ(c->data.externalSupports.size(), 2u);
    for (const ExternalSupport& s : c->data.externalSupports)
        EXPECT_EQ(s.companyId, std::optional<QString>(c->data.externalSupportCompanies[0].id));
}

// Rows that cannot be read as their kind stop the start with a message that
// names the table, the kind and the id; nothing is written.
TEST_F(SharedDatabaseTest, UnreadableRowsStopTheStart) {
    {
        auto store = open("pc");
        seed(*store);
    }
    const struct {
        const char* name;
        const char* sql;
        const char* said;
    } cases[] = {
        {"invalid JSON", "UPDATE saku_records SET data = '{\"id\": ' WHERE kind = 'employee' AND id = 'e2'",
         "種類 employee、ID e2"},
        {"wrong type", "UPDATE saku_records SET data = '[1, 2]' WHERE kind = 'employee' AND id = 'e2'",
         "種類 employee、ID e2"},
        {"id differs from its key",
         "UPDATE saku_records SET data = replace(data, '\"e2\"', '\"e9\"') WHERE kind = 'employee' AND id = 'e2'",
         "ID e2"},
        {"unknown kind",
         "INSERT INTO saku_records (kind, id, position, version, change_seq, data) VALUES ('robot', 'r1', 0, 1, 1, "
         "'{}')",
         "種類 robot、ID r1"},
        {"deleted row with data", "UPDATE saku_records SET deleted = true WHERE kind = 'employee' AND id = 'e2'",
         "削除済み"},
        {"two schema rows", "INSERT INTO saku_schema VALUES (1)", "saku_schema"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString db = sharedPgServer().createDatabase(
            QStringLiteral("unreadable_%1").arg(QString::fromLatin1(c.name).replace(' ', '_').toLower()));
        initializeDatabase(db);
        {
            Store store;
            store.useDatabase(db);
            store.loadForStart(local("seed"), {});
            seed(store);
        }
        PgConnection(db).exec(c.sql);
        const auto rowsOf = [&] {
            PgConnection conn(db);
            const PgResult r =
                conn.exec("SELECT count(*)::text || ' ' || coalesce(max(change_seq), 0)::text FROM saku_records");
            return r.string(0, 0) + QLatin1Char('/') + conn.exec("SELECT change_count FROM saku_meta").string(0, 0);
        };
        const QString before = rowsOf();
        for (int run = 0; run < 2; ++run) {
            const CliRun check = runCli({"check", "--database", db, "--data-dir", local("pc")});
            EXPECT_NE(check.exitCode, 0);
            EXPECT_NE(check.exitCode, -1) << "crashed";
            EXPECT_TRUE(check.err.contains(QString::fromUtf8(c.said))) << check.err.toStdString();
        }
        EXPECT_EQ(rowsOf(), before);
    }
}

// A dump refuses a report whose original is missing, and names a photo the
// server does not hold.
TEST_F(SharedDatabaseTest, DumpRefusesMissingOriginalsAndNamesMissingPhotos) {
    {
        auto store = open("pc");
        seed(*store);
        store->transaction([&] {
            store->data.reports.push_back(
                reportWithPhotos("r1", {{"p1", "photos/r1/p1.jpg"}}, R"({"id": "r1", "note": "原本"})"));
        });
    }
    const CliRun missingPhoto = cli({"db", "dump", local("out1")});
    EXPECT_EQ(missingPhoto.exitCode, 0) << missingPhoto.err.toStdString();
    EXPECT_TRUE(QFile::exists(local("out1") + "/data.json"));
    EXPECT_TRUE(missingPhoto.err.contains(QStringLiteral("photos/r1/p1.jpg"))) << missingPhoto.err.toStdString();

    exec("DELETE FROM saku_originals");
    const CliRun missingOriginal = cli({"db", "dump", local("out2")});
    EXPECT_NE(missingOriginal.exitCode, 0);
    EXPECT_TRUE(missingOriginal.err.contains(QStringLiteral("r1"))) << missingOriginal.err.toStdString();
    EXPECT_FALSE(QFile::exists(local("out2") + "/data.json"));
}

// Without the save counter's row every program stops with a message instead
// of crashing, and db init puts the row back after the highest number.
TEST_F(SharedDatabaseTest, AMissingCounterRowIsNamedAndRepaired) {
    {
        auto store = open("pc");
        seed(*store);
    }
    const int64_t highest = number("SELECT max(change_seq) FROM saku_records");
    exec("DELETE FROM saku_meta");
    for (const QStringList& args :
         {QStringList{"check"}, QStringList{"rate", "e1", "25000"}, QStringList{"db", "dump", local("out")}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CliRun run = cli(args);
        EXPECT_NE(run.exitCode, -1) << "crashed";
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.err.contains(QStringLiteral("saku_meta"))) << run.err.toStdString();
    }
    const CliRun init = cli({"db", "init"});
    EXPECT_EQ(init.exitCode, 0) << init.err.toStdString();
    EXPECT_GT(number("SELECT change_count FROM saku_meta"), highest);
    const CliRun rate = cli({"rate", "e1", "25000"});
    EXPECT_EQ(rate.exitCode, 0) << rate.err.toStdString();
    EXPECT_EQ(cli({"check"}).exitCode, 0);
}

// A newer program moving the schema on while this one runs: this one's
// next save is refused with the update message and put back.
TEST_F(SharedDatabaseTest, ASchemaMovedOnRefusesTheSave) {
    auto store = open("pc");
    seed(*store);
    const int64_t saves = number("SELECT change_count FROM saku_meta");
    exec("UPDATE saku_schema SET version = 99");
    try {
        store->transaction([&] { employee(store->data, "e1")->rate = 1; });
        ADD_FAILURE() << "saved";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("プログラムを更新してください"))) << e.message().toStdString();
    }
    EXPECT_EQ(employee(store->data, "e1")->rate, std::optional<int64_t>(24000));
    EXPECT_EQ(number("SELECT change_count FROM saku_meta"), saves);
}

// A computer stalled in the middle of a save (its network gone) holds the
// others' saves only for the bounded wait, which then fails with a message;
// the server ends the abandoned transaction by itself.
TEST_F(SharedDatabaseTest, AStalledComputerHoldsTheOthersOnlyForAWhile) {
    // Waits far beyond the 0.8 s after which a save says that it waits, so
    // that a busy machine still shows it.
    PgConnection::setSessionLimits(4000, 8000);
    auto store = open("pc");
    seed(*store);
    auto stalled = std::make_unique<PgConnection>(url);  // a session of this program, as any computer's
    stalled->exec("BEGIN");
    stalled->exec("UPDATE saku_meta SET change_count = change_count + 1");

    std::vector<bool> slow;
    QObject::connect(store.get(), &Store::slowSave, [&](bool waiting) { slow.push_back(waiting); });
    QElapsedTimer clock;
    clock.start();
    try {
        store->transaction([&] { employee(store->data, "e1")->rate = 25000; });
        ADD_FAILURE() << "saved";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("ほかのパソコンが保存中"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("保存されていません")));
    }
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(employee(store->data, "e1")->rate, std::optional<int64_t>(24000));
    // The window was told that the save waited, and that it is through.
    EXPECT_EQ(slow, (std::vector<bool>{true, false}));

    // The server ends the idle transaction; the next save goes through.
    EXPECT_TRUE(waitFor(
        [&] { return number("SELECT count(*) FROM pg_stat_activity WHERE state = 'idle in transaction'") == 0; },
        20000));
    store->transaction([&] { employee(store->data, "e1")->rate = 25000; });
    PgConnection::setSessionLimits(30000, 60000);
    auto check = open("check");
    EXPECT_EQ(employee(check->data, "e1")->rate, std::optional<int64_t>(25000));
}

// Each computer keeps its own daily backups of the shared data set.
TEST_F(SharedDatabaseTest, EveryComputerKeepsItsOwnDailyBackup) {
    auto a = open("a");
    seed(*a);
    auto b = open("b");
    const auto archives = [&](const QString& pc) {
        return QDir(local(pc) + "/backups").entryList({QStringLiteral("backup-*")}, QDir::Files).size();
    };
    a->backupIfDue();
    EXPECT_EQ(a->automaticBackupError, QString());
    EXPECT_EQ(archives("a"), 1);
    ASSERT_TRUE(a->lastBackupAt().has_value());
    b->pullChanges();
    EXPECT_FALSE(b->lastBackupAt().has_value());
    b->backupIfDue();
    EXPECT_EQ(archives("b"), 1);
    a->backupIfDue();  // not due again
    b->backupIfDue();
    EXPECT_EQ(archives("a"), 1);
    EXPECT_EQ(archives("b"), 1);
}

// A restore brings back the archive's photo bytes where the server holds
// other bytes under the same path.
TEST_F(SharedDatabaseTest, RestoreBringsBackTheArchivesPhotoBytes) {
    auto store = open("pc");
    seed(*store);
    writeFile(local("pc") + "/photos/r1/p1.jpg", fakeJpeg(5, 300));
    store->transaction([&] {
        store->data.reports.push_back(
            reportWithPhotos("r1", {{"p1", "photos/r1/p1.jpg"}}, R"({"id": "r1", "note": "原本"})"));
    });
    const QString archive = backup(*store);
    {
        PgConnection db(url);
        db.exec("UPDATE saku_photos SET bytes = $1 WHERE path = 'photos/r1/p1.jpg'",
                {PgParam::binary(fakeJpeg(9, 100))});
    }
    writeFile(local("pc") + "/photos/r1/p1.jpg", fakeJpeg(9, 100));

    restore(*store, archive);
    PgConnection db(url);
    const PgResult r = db.execBinary("SELECT bytes FROM saku_photos WHERE path = 'photos/r1/p1.jpg'", {});
    ASSERT_EQ(r.rows(), 1);
    const std::string_view bytes = r.text(0, 0);
    EXPECT_EQ(QByteArray(bytes.data(), qsizetype(bytes.size())), fakeJpeg(5, 300));
    EXPECT_EQ(readFile(store->photoFile(store->data.reports[0].works[0].photos[0])), fakeJpeg(5, 300));
    auto other = open("other");
    EXPECT_EQ(readFile(other->photoFile(other->data.reports[0].works[0].photos[0])), fakeJpeg(5, 300));
}

// Connection strings that libpq cannot read are refused with its reason
// wherever they would be kept or used.
TEST_F(SharedDatabaseTest, UnreadableConnectionStringsAreRefused) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"host=/tmp dbname=saku bogus=1", "bogus"},
        {"host='/tmp dbname=saku", "quote"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        Store store;
        try {
            store.useDatabase(text);
            ADD_FAILURE() << "taken";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason))) << e.message().toStdString();
        }
        EXPECT_THROW(storeDatabaseChoice(local("pc"), text), Error);
        EXPECT_FALSE(QFile::exists(local("pc") + "/database.json"));
        const CliRun run = runCli({"check", "--database", text, "--data-dir", local("pc")});
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.reason))) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QStringLiteral("localhost:5432"))) << run.err.toStdString();
    }
    EXPECT_EQ(PgConnection::describe(QStringLiteral("host=office-server port=5433 dbname=saku")),
              QStringLiteral("office-server:5433/saku"));
}

// A server restart under an open store: it notices, says so, connects
// again by itself, reads what another computer saved meanwhile and hears
// of later saves.
TEST(SharedDatabaseServerTest, AServerRestartIsNoticedAndReconnected) {
    PgServer server;
    const QString url = server.connectionString();
    initializeDatabase(url);
    QTemporaryDir tmp;
    auto open = [&](const char* name) {
        auto store = std::make_unique<Store>();
        store->useDatabase(url);
        store->loadForStart(tmp.filePath(QString::fromLatin1(name)), {});
        return store;
    };
    auto a = open("a");
    seed(*a);
    int stateChanges = 0;
    QObject::connect(a.get(), &Store::serverStateChanged, [&] { ++stateChanges; });

    server.stop();
    ASSERT_TRUE(waitFor([&] { return !a->serverReachable(); }, 10000));
    EXPECT_FALSE(a->serverProblem().isEmpty());
    server.start();
    {
        auto b = open("b");
        b->transaction([&] { employee(b->data, "e2")->rate = 19500; });
    }
    ASSERT_TRUE(waitFor([&] { return a->serverReachable(); }, 20000));
    EXPECT_EQ(stateChanges, 2);
    ASSERT_TRUE(waitFor([&] { return employee(a->data, "e2")->rate == std::optional<int64_t>(19500); }, 5000));

    auto b = open("b2");
    b->transaction([&] { employee(b->data, "e3")->rate = 20500; });
    EXPECT_TRUE(waitFor([&] { return employee(a->data, "e3")->rate == std::optional<int64_t>(20500); }, 5000));
    a->transaction([&] { employee(a->data, "e1")->rate = 24500; });
    auto check = open("check");
    EXPECT_EQ(employee(check->data, "e1")->rate, std::optional<int64_t>(24500));
}

// The retry policy: tried again while each refusal brought news, with
// growing pauses; a refusal without news passes on at once.
TEST_F(SharedDatabaseTest, RetriesWhileEachRefusalBringsNews) {
    auto a = open("a");
    seed(*a);
    auto b = open("b");
    std::vector<int> pauses;
    setConflictPauseHook([&](int ms) { pauses.push_back(ms); });
    int tries = 0;
    // Each of b's tries is beaten by one more save of a, three times.
    retryOnConflict(*b, [&] {
        ++tries;
        if (tries <= 3)
            std::thread([&] { a->transaction([&] { employee(a->data, "e1")->rate = 24000 + tries; }); }).join();
        b->transaction([&] { employee(b->data, "e1")->name = QStringLiteral("田中一郎"); });
    });
    EXPECT_EQ(tries, 4);
    EXPECT_EQ(pauses.size(), 3u);
    for (int ms : pauses) EXPECT_GE(ms, 10);

    // A refusal that the store's reload does not explain repeats: no retry.
    tries = 0;
    EXPECT_THROW(retryOnConflict(*b,
                                 [&] {
                                     ++tries;
                                     throw DataConflictError();
                                 }),
                 DataConflictError);
    EXPECT_EQ(tries, 1);
    setConflictPauseHook({});
    auto check = open("check");
    EXPECT_EQ(employee(check->data, "e1")->name, QStringLiteral("田中一郎"));
    EXPECT_EQ(employee(check->data, "e1")->rate, std::optional<int64_t>(24003));
}

// Five computers importing at once: every report lands once, and none of
// the imports gives up.
TEST_F(SharedDatabaseTest, FiveComputersImportingAtOnce) {
    { open("setup"); }
    std::vector<std::unique_ptr<QProcess>> processes;
    QStringList shared;
    for (int i = 0; i < 2; ++i) {
        Package p;
        p.reports.push_back(PackageReport{});
        p.reports[1].date = QStringLiteral("2024-05-04");
        shared << writePackage(tmp.path(), QStringLiteral("shared%1.saku").arg(i), p.bytes());
    }
    for (int pc = 0; pc < 5; ++pc) {
        QStringList files = shared;
        for (int i = 0; i < 3; ++i) {
            Package p;
            p.name = QStringLiteral("作業員%1").arg(pc);
            files << writePackage(tmp.path(), QStringLiteral("pc%1-%2.saku").arg(pc).arg(i), p.bytes());
        }
        auto process = std::make_unique<QProcess>();
        process->setProgram(QStringLiteral(SAKU_BIN_DIR "/saku-cli"));
        process->setArguments(
            QStringList{"import", "--database", url, "--data-dir", local(QStringLiteral("pc%1").arg(pc))} + files);
        processes.push_back(std::move(process));
    }
    for (auto& p : processes) p->start();
    for (auto& p : processes) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    auto check = open("check");
    EXPECT_EQ(check->data.reports.size(), size_t(2 * 2 + 5 * 3));
    QSet<QString> ids;
    for (const Report& r : check->data.reports) ids.insert(r.id);
    EXPECT_EQ(ids.size(), qsizetype(check->data.reports.size()));
    // Every report has its import entry.
    for (const Report& r : check->data.reports)
        EXPECT_TRUE(std::any_of(check->data.audit.begin(), check->data.audit.end(), [&](const AuditEntry& e) {
            return e.action == QStringLiteral("日報取り込み") && e.target == r.id;
        })) << r.id.toStdString();
}

// A restore on one computer while a second imports and a third changes a
// rate: whatever lands before the restore is replaced with everything else,
// whatever lands after it is applied to the restored data (or refused with
// the conflict message). Every live report keeps its import entry and every
// live rate its history entry.
TEST_F(SharedDatabaseTest, ARestoreRacingOtherComputersLeavesNoMixedDataSet) {
    QString archive;
    {
        auto store = open("setup");
        seed(*store);
        archive = backup(*store);
    }
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        QStringList packages;
        for (int i = 0; i < 3; ++i) {
            Package p;
            p.reports.clear();
            for (int d = 0; d < 5; ++d) {
                PackageReport r;
                r.date = QStringLiteral("2024-05-%1").arg(10 + d);
                p.reports.push_back(r);
            }
            packages << writePackage(tmp.path(), QStringLiteral("r%1-%2.saku").arg(round).arg(i), p.bytes());
        }
        const QString rate = QString::number(25000 + round);
        QProcess restoring, importing, rating;
        const auto start = [&](QProcess& p, const QStringList& args, const QString& pc) {
            p.setProgram(QStringLiteral(SAKU_BIN_DIR "/saku-cli"));
            p.setArguments(args + QStringList{"--database", url, "--data-dir", local(pc)});
            p.start();
        };
        start(restoring, {"restore", archive}, "pc1");
        start(importing, QStringList{"import"} + packages, "pc2");
        start(rating, {"rate", "e1", rate}, "pc3");
        QString saids;
        for (QProcess* p : {&restoring, &importing, &rating}) {
            ASSERT_TRUE(p->waitForFinished(120000));
            const QString said = QString::fromUtf8(p->readAllStandardError());
            saids += p->arguments().value(0) + QStringLiteral(": ") + QString::number(p->exitCode()) +
                     QLatin1Char(' ') + said + QStringLiteral(" | ");
            EXPECT_TRUE(p->exitCode() == 0 || said.contains(QStringLiteral("他のパソコンで同じデータが変更されました")))
                << p->arguments().join(' ').toStdString() << ": " << said.toStdString();
        }
        auto check = open("check");
        for (const Report& r : check->data.reports)
            EXPECT_TRUE(std::any_of(check->data.audit.begin(), check->data.audit.end(), [&](const AuditEntry& e) {
                return e.action == QStringLiteral("日報取り込み") && e.target == r.id;
            })) << r.id.toStdString();
        const std::optional<int64_t> e1 = employee(check->data, "e1")->rate;
        if (e1 != std::optional<int64_t>(24000)) {
            EXPECT_EQ(e1, std::optional<int64_t>(rate.toLongLong()));
            EXPECT_TRUE(std::any_of(check->data.audit.begin(), check->data.audit.end(), [&](const AuditEntry& e) {
                return e.target == QStringLiteral("田中") && e.note.endsWith(QStringLiteral("→ ") + rate);
            }));
        }
        // The restore itself is in the history, once per round.
        EXPECT_GE(std::count_if(check->data.audit.begin(), check->data.audit.end(),
                                [](const AuditEntry& e) { return e.action == QStringLiteral("復元"); }),
                  1)
            << saids.toStdString();
    }
}

namespace {

// The commands in backquotes of one README section, `from` to the next
// heading of the same level.
QStringList quotedCommands(const QString& readme, const QString& heading, const QString& prefix) {
    const qsizetype start = readme.indexOf(heading);
    if (start < 0) return {};
    qsizetype end = readme.indexOf(QStringLiteral("\n## "), start + heading.size());
    if (end < 0) end = readme.size();
    const QString section = readme.mid(start, end - start);
    QStringList found;
    static const QRegularExpression quoted(QStringLiteral("`([^`\\n]+)`"));
    for (auto it = quoted.globalMatch(section); it.hasNext();) {
        const QString text = it.next().captured(1);
        if (text.startsWith(prefix)) found << text;
    }
    return found;
}

}  // namespace

// The README's steps for several computers run as written there (with this
// test's server for the office server and a home folder of the test's own),
// and every command of the README's table runs once as a process.
TEST_F(SharedDatabaseTest, TheReadmesCommandsRunAsWritten) {
    const QString readme = QString::fromUtf8(readFile(QStringLiteral(SAKU_SOURCE_DIR "/README.md")));
    const QStringList steps =
        quotedCommands(readme, QStringLiteral("## 複数のパソコンで使う"), QStringLiteral("saku-cli db "));
    ASSERT_EQ(steps.size(), 3) << steps.join(" | ").toStdString();

    const QString home = local("home");
    const QString folder = home + QStringLiteral("/.local/share/jp.sakumoru.manager/SakumoruManager");
    Package package;
    package.reports[0].sites[0].photos = {PackagePhoto{}};
    const QString file = writePackage(tmp.path(), "p.saku", package.bytes());
    ASSERT_EQ(runCli({"import", "--data-dir", folder, file}).exitCode, 0);
    {
        Store store;
        store.load(folder);
        store.transaction([&] {
            store.data.employees.push_back(EmployeeOf("e1", "田中").rate(24000));
            store.data.externalSupportCompanies.push_back(CompanyOf("c1", "東和建設"));
            store.data.sites.push_back(SiteOf("s1", "本町ビル"));
        });
    }
    const QByteArray before = readFile(folder + "/data.json");

    const QString office = sharedPgServer().createDatabase(QStringLiteral("readme_office"));
    QSet<QString> ran;
    for (QString step : steps) {
        SCOPED_TRACE(step.toStdString());
        step.replace(QStringLiteral("host=サーバー名 dbname=saku user=saku_office"), office);
        step.replace(QStringLiteral("空のフォルダ"), local("dumped"));
        step.replace(QStringLiteral("…"), QLatin1Char('"') + office + QLatin1Char('"'));
        ASSERT_TRUE(step.startsWith(QStringLiteral("saku-cli ")));
        ran.insert(step.section(QLatin1Char(' '), 1, 2));
        step.replace(0, 8, QStringLiteral(SAKU_BIN_DIR "/saku-cli"));
        QProcess shell;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.remove(QStringLiteral("SAKU_MANAGER_DATA_DIR"));
        env.remove(QStringLiteral("SAKU_MANAGER_DATABASE_URL"));
        shell.setProcessEnvironment(env);
        shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), step});
        ASSERT_TRUE(shell.waitForFinished(120000));
        EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    }
    EXPECT_EQ(readFile(folder + "/data.json"), before);
    EXPECT_EQ(readFile(local("dumped") + "/data.json"), before);

    // Every command of the table, once, on the folder and on the server.
    const QStringList table = quotedCommands(readme, QStringLiteral("## Command-line tool"), QString());
    QSet<QString> listed;
    for (const QString& text : table) {
        const QString name = text.section(QLatin1Char(' '), 0, 0);
        if (name.startsWith(QLatin1String("--")) || name.contains(QLatin1Char('/')) ||
            name.startsWith(QLatin1String("SAKU_")) || name.startsWith(QLatin1Char('"')) ||
            name.startsWith(QLatin1String("~")) || name.isEmpty() || !name.at(0).isLower())
            continue;
        listed.insert(name == QLatin1String("db") ? text.section(QLatin1Char(' '), 0, 1) : name);
    }
    const QString out = local("out");
    QDir().mkpath(out);
    const QString reportId = package.reports[0].id;
    auto run = [&](const QStringList& args) {
        SCOPED_TRACE(args.join(' ').toStdString());
        ran.insert(args[0] == QLatin1String("db") ? args[0] + QLatin1Char(' ') + args[1] : args[0]);
        const CliRun r = runCli(args + QStringList{"--data-dir", folder});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return r;
    };
    run({"check"});
    run({"backup"});
    const QString backups = run({"backups"}).out;
    const QString archive = backups.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char('\t'), -1).trimmed();
    const QString latest = QDir(folder + "/backups").entryList({"backup-*"}, QDir::Files, QDir::Time).value(0);
    ASSERT_FALSE(latest.isEmpty()) << archive.toStdString();
    run({"restore", folder + "/backups/" + latest});
    run({"import", file});
    run({"csv", out + "/ledger.csv"});
    run({"xlsx", out + "/ledger.xlsx"});
    run({"photo-zip", out + "/photos.zip"});
    run({"pdf", reportId, out + "/report.pdf"});
    const QString sites = run({"sites", "--json"}).out;
    const QString siteId =
        QJsonDocument::fromJson(sites.section(QLatin1Char('\n'), 0, 0).toUtf8()).object()["id"].toString();
    ASSERT_EQ(siteId, QStringLiteral("s1")) << sites.toStdString();
    run({"bundle", siteId, "2024-05-01", "2024-05-31", out + "/bundle"});
    run({"holidays", "2024"});
    run({"people"});
    run({"rate", "e1", "25000"});
    run({"search", "本町"});
    run({"site", siteId});
    run({"demen", "2024-05"});
    run({"statement", "c1", "2024-05"});
    run({"overtime", "2024-05"});
    run({"help"});
    for (const QString& name : listed) EXPECT_TRUE(ran.contains(name)) << "never run: " << name.toStdString();
    EXPECT_GE(listed.size(), 20) << QStringList(listed.values()).join(' ').toStdString();
}

// saku-cli rate of a support worker changes the rate only: the worker keeps
// the company, whatever the affiliation text says, in both homes.
TEST_F(SharedDatabaseTest, ARateChangeKeepsTheSupportWorkersCompany) {
    for (const bool onServer : {false, true}) {
        SCOPED_TRACE(onServer ? "database" : "data folder");
        const QString pc = onServer ? QStringLiteral("server-pc") : QStringLiteral("folder");
        const auto load = [&] {
            auto store = std::make_unique<Store>();
            if (onServer) store->useDatabase(url);
            store->load(local(pc));
            return store;
        };
        {
            auto store = load();
            store->transaction([&] {
                store->data.externalSupportCompanies = {CompanyOf("k1", "東和建設")};
                store->data.externalSupports = {SupportOf("x1", "応援一").company("k1").rate(12000),
                                                SupportOf("x2", "応援二").affiliation("東和").company("k1")};
            });
        }
        for (const char* id : {"x1", "x2"}) {
            QStringList args{"rate", QString::fromLatin1(id), "16000", "--data-dir", local(pc)};
            if (onServer) args << "--database" << url;
            const CliRun run = runCli(args);
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        }
        auto after = load();
        ASSERT_EQ(after->data.externalSupportCompanies.size(), 1u);
        ASSERT_EQ(after->data.externalSupports.size(), 2u);
        for (const ExternalSupport& s : after->data.externalSupports) {
            EXPECT_EQ(s.companyId, std::optional<QString>(QStringLiteral("k1"))) << s.id.toStdString();
            EXPECT_EQ(s.rate, std::optional<int64_t>(16000));
        }
        EXPECT_EQ(after->data.externalSupports[0].affiliation, QString());
        EXPECT_EQ(after->data.externalSupports[1].affiliation, QStringLiteral("東和"));
    }
}
