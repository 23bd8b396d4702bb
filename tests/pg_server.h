#pragma once

// A private PostgreSQL server for the tests: a fresh cluster in a temporary
// folder, reached only through a Unix socket in that folder (no TCP port), so
// test programs never meet each other's servers or a server of the machine.
//
// Usage: most programs share one server and give each test its own database:
//
//     const QString conninfo = saku::test::sharedPgServer().createDatabase("people_merge");
//
// Crash tests make a server of their own (fsync on if they like), kill it and
// start it again on the same folder:
//
//     saku::test::PgServer server({.fsync = true});
//     ... write through server.connectionString() ...
//     server.kill9();
//     server.start();
//
// Every failure (initdb, pg_ctl, a statement of the set-up, a wait that ran
// out) throws PgServerError with the tool's own output, so a test fails with
// the reason; GoogleTest reports an exception thrown in a test as a failure.
//
// The server binaries are the highest version under /usr/lib/postgresql/. A
// test process running as root (CI) runs initdb and pg_ctl as the "postgres"
// system user (or "nobody") through runuser, because PostgreSQL refuses to
// run as root; the folder then belongs to that user.

#include <QString>
#include <QTemporaryDir>
#include <stdexcept>

namespace saku::test {

class PgServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PgServer {
public:
    struct Options {
        // Off for speed. A killed server keeps every committed transaction
        // either way (the log is written before a commit returns); on only
        // matters for a test that wants the real flushes, and costs seconds
        // (the recovery after kill9() then flushes every file).
        bool fsync = false;
        // Only names the socket file in the server's own folder.
        int port = 5432;
    };

    // The superuser made by initdb, the role the tests write as (no
    // superuser, no CREATEDB, no CREATEROLE) and that role's database.
    static constexpr const char* kAdminRole = "saku_admin";
    static constexpr const char* kOwnerRole = "saku_owner";
    static constexpr const char* kDatabase = "saku";

    // Creates the cluster, starts the server and makes the owner role and its
    // database. Throws PgServerError.
    PgServer();
    explicit PgServer(Options options);
    // Stops the server at once (killing it if it does not stop) and removes
    // the folder.
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // "host=<socket folder> port=<port> dbname=saku user=saku_owner".
    QString connectionString() const;
    // The same for the superuser and the database "postgres".
    QString adminConnectionString() const;
    // Makes the empty database `name` owned by the owner role and returns the
    // owner's connection string for it. Throws when it exists already.
    QString createDatabase(const QString& name);

    // pg_ctl start -w on the same folder (after stop() or kill9()); nothing
    // when it runs already.
    void start();
    // pg_ctl stop -m fast; nothing when it is stopped.
    void stop();
    // SIGKILL to the postmaster and all its processes at once, as in a crash;
    // returns when they are gone. start() then runs the crash recovery.
    void kill9();
    bool running() const { return running_; }

    QString socketDirectory() const { return dir_.path(); }
    QString dataDirectory() const;
    int port() const { return options_.port; }
    // The server's log so far (for failure messages).
    QString serverLog() const;

private:
    QString connectionFor(const QString& database, const QString& role) const;
    void stopWith(const char* mode);
    void shutDown() noexcept;
    QByteArray runTool(const QString& tool, const QStringList& args, int timeoutSeconds) const;

    Options options_;
    QTemporaryDir dir_;
    QString binDir_;
    QString runAs_;  // the user initdb and pg_ctl run as; empty: this process's user
    bool running_ = false;
};

// One server for the whole test program, started on first use and stopped
// when the program exits. When it cannot start, every call throws the same
// reason (it is not tried again).
PgServer& sharedPgServer();

}  // namespace saku::test
