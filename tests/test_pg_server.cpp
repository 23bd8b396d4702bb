// The private PostgreSQL server of the tests: the owner role works in its own
// database without being a superuser, nothing listens on TCP, committed data
// survives a SIGKILL, and every created database stands on its own.

#include "pg_server.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <QDir>

#include <memory>
#include <optional>
#include <vector>

using namespace saku::test;

namespace {

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// libpq hands back an object even when connecting fails, and it has to be released with PQfinish
// just the same. The check does not stop the test, so the caller gets the connection in either
// case.
Connection connect(const QString& conninfo) {
    Connection conn(PQconnectdb(conninfo.toUtf8().constData()), &PQfinish);
    EXPECT_EQ(PQstatus(conn.get()), CONNECTION_OK) << conninfo.toStdString() << ": " << PQerrorMessage(conn.get());
    return conn;
}

// Runs `sql` with text parameters; the first column of the first row, or
// nothing for a statement without rows. A refused statement fails the test.
std::optional<QString> run(PGconn* conn, const char* sql, const std::vector<QByteArray>& params = {}) {
    // The pointers lead into params, which outlives the call. No types are given, so the server
    // infers them, as with "7" for an integer column; the final 0 asks for results as text.
    std::vector<const char*> values;
    for (const QByteArray& p : params) values.push_back(p.constData());
    const Result result(PQexecParams(conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0),
                        &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(conn);
    // A query that finds no rows gives nullopt too. An SQL NULL in the first row does not:
    // PQgetvalue returns an empty string for it.
    if (status != PGRES_TUPLES_OK || PQntuples(result.get()) == 0) return std::nullopt;
    return QString::fromUtf8(PQgetvalue(result.get(), 0, 0));
}

TEST(PgServerTest, OwnerRoleWritesItsDatabaseWithoutBeingSuperuserAndNoTcpListens) {
    const Connection conn = connect(sharedPgServer().connectionString());
    run(conn.get(), "CREATE TABLE sites (id integer PRIMARY KEY, name text NOT NULL)");
    // The quotes in the name need no escaping because it travels as a parameter, apart from the
    // SQL text.
    run(conn.get(), "INSERT INTO sites VALUES ($1, $2)", {"7", "東町三丁目 'A' 現場"});
    EXPECT_EQ(run(conn.get(), "SELECT name FROM sites WHERE id = $1", {"7"}), QStringLiteral("東町三丁目 'A' 現場"));

    EXPECT_EQ(run(conn.get(), "SELECT current_user || ' ' || current_database()"), QStringLiteral("saku_owner saku"));
    EXPECT_EQ(run(conn.get(),
                  "SELECT concat_ws(' ', rolsuper, rolcreatedb, rolcreaterole) FROM pg_roles "
                  "WHERE rolname = current_user"),
              QStringLiteral("f f f"));
    // An empty setting means that PostgreSQL opens no TCP port and is reached through its Unix
    // socket. The expected value is an empty string, not nullopt: the row is there.
    EXPECT_EQ(run(conn.get(), "SHOW listen_addresses"), QString());
    EXPECT_EQ(run(conn.get(), "SHOW fsync"), QStringLiteral("off"));
}

// Both databases get a table of the same name, so a shared one would fail at the second CREATE
// TABLE or show a count of 1. Creating a name twice has to throw.
TEST(PgServerTest, CreatedDatabasesAreSeparateAndOwnedByTheOwnerRole) {
    PgServer& server = sharedPgServer();
    const Connection one = connect(server.createDatabase("one"));
    const Connection two = connect(server.createDatabase("two"));
    run(one.get(), "CREATE TABLE t (v text)");
    run(one.get(), "INSERT INTO t VALUES ('in one')");
    run(two.get(), "CREATE TABLE t (v text)");
    EXPECT_EQ(run(two.get(), "SELECT count(*) FROM t"), QStringLiteral("0"));
    EXPECT_EQ(run(one.get(), "SELECT v FROM t"), QStringLiteral("in one"));
    EXPECT_EQ(run(two.get(), "SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = current_database()"),
              QStringLiteral("saku_owner"));
    EXPECT_THROW(server.createDatabase("one"), PgServerError);
}

TEST(PgServerTest, CommittedDataSurvivesKill9AndTheFolderGoesWithTheServer) {
    // Declared outside the block, as the folder is checked once the server has been destroyed.
    QString folder;
    {
        PgServer server;
        folder = server.socketDirectory();
        // A second server runs beside the shared one, each in its own folder.
        EXPECT_NE(folder, sharedPgServer().socketDirectory());
        {
            const Connection conn = connect(server.connectionString());
            run(conn.get(), "CREATE TABLE log (entry text)");
            run(conn.get(), "INSERT INTO log VALUES ('committed')");
            // This transaction is still open when the server is killed, so its row must be gone
            // after recovery.
            run(conn.get(), "BEGIN");
            run(conn.get(), "INSERT INTO log VALUES ('open')");
            server.kill9();
            EXPECT_FALSE(server.running());
        }
        // Connects without the helper, which would count the expected refusal as a failure.
        const Connection refused(PQconnectdb(server.connectionString().toUtf8().constData()), &PQfinish);
        EXPECT_NE(PQstatus(refused.get()), CONNECTION_OK);

        server.start();
        // PostgreSQL logs this line when it starts after an unclean end, so it proves that kill9()
        // was no orderly shutdown. Below, string_agg would give "committed,open" if the open row
        // had survived.
        EXPECT_TRUE(server.serverLog().contains("automatic recovery in progress")) << server.serverLog().toStdString();
        const Connection conn = connect(server.connectionString());
        EXPECT_EQ(run(conn.get(), "SELECT string_agg(entry, ',') FROM log"), QStringLiteral("committed"));
        // The shared server must not have been hit by the kill of this one.
        const Connection shared = connect(sharedPgServer().connectionString());
        EXPECT_EQ(run(shared.get(), "SELECT 1"), QStringLiteral("1"));

        // The connections above are still open, so stopping has to work with clients attached. The
        // server is started again so that its destructor meets a running one and must still remove
        // the folder.
        server.stop();
        server.start();
    }
    EXPECT_FALSE(QDir(folder).exists());
}

// Needs a server of its own, since the shared one runs with fsync off.
TEST(PgServerTest, FsyncCanBeTurnedOn) {
    PgServer server({.fsync = true});
    const Connection conn = connect(server.connectionString());
    EXPECT_EQ(run(conn.get(), "SHOW fsync"), QStringLiteral("on"));
}

}  // namespace
