#include "pg_server.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QVersionNumber>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace saku::test {

namespace {

constexpr int kToolSeconds = 120;      // initdb on a busy machine
constexpr int kPgCtlWaitSeconds = 60;  // pg_ctl's own -t; the process gets more
constexpr int kKillSeconds = 10;

[[noreturn]] void fail(const QString& message) { throw PgServerError(message.toStdString()); }

// The bin folder of the highest PostgreSQL version that has initdb and pg_ctl.
QString serverBinDir() {
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QVersionNumber best;
    QString bestDir;
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString bin = root.filePath(name + QStringLiteral("/bin"));
        if (!QFileInfo(bin + QStringLiteral("/initdb")).isExecutable() ||
            !QFileInfo(bin + QStringLiteral("/pg_ctl")).isExecutable())
            continue;
        const QVersionNumber version = QVersionNumber::fromString(name);
        if (bestDir.isEmpty() || version > best) {
            best = version;
            bestDir = bin;
        }
    }
    if (bestDir.isEmpty())
        fail(
            QStringLiteral("No PostgreSQL server under /usr/lib/postgresql/<version>/bin (initdb, pg_ctl): "
                           "install the package \"postgresql\" (scripts/setup.sh does)."));
    return bestDir;
}

// Where the temporary folders go. The socket path must fit in sockaddr_un
// (107 bytes), and when the server runs as another user that user must be
// able to reach the folder, which /tmp always allows.
QString folderTemplate() {
    QString base = QDir::tempPath();
    const qsizetype socketPath = base.toUtf8().size() + QByteArray("/saku-pg-XXXXXX/.s.PGSQL.").size() + 5;
    if (geteuid() == 0 || socketPath > 100) base = QStringLiteral("/tmp");
    return base + QStringLiteral("/saku-pg-XXXXXX");
}

// A value of a keyword connection string, quoted when it has to be.
QString conninfoValue(const QString& value) {
    static const QString special = QStringLiteral(" '\\\t\n=");
    bool plain = !value.isEmpty();
    for (const QChar c : value) plain = plain && !special.contains(c);
    if (plain) return value;
    QString quoted = value;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;

Connection connectTo(const QString& conninfo) {
    Connection conn(PQconnectdb(conninfo.toUtf8().constData()), &PQfinish);
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK)
        fail(
            QStringLiteral("Cannot connect to the test server (%1): %2")
                .arg(conninfo, conn ? QString::fromUtf8(PQerrorMessage(conn.get())) : QStringLiteral("out of memory")));
    return conn;
}

void execute(PGconn* conn, const QString& sql) {
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn, sql.toUtf8().constData()), &PQclear);
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        fail(QStringLiteral("The test server refused \"%1\": %2").arg(sql, QString::fromUtf8(PQerrorMessage(conn))));
}

QString identifier(PGconn* conn, const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    char* quoted = PQescapeIdentifier(conn, utf8.constData(), size_t(utf8.size()));
    if (!quoted) fail(QStringLiteral("Not a database name: %1").arg(name));
    const QString out = QString::fromUtf8(quoted);
    PQfreemem(quoted);
    return out;
}

// The fields of /proc/<pid>/stat after the command name: state, ppid, ...
std::optional<QList<QByteArray>> procStat(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray text = f.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    return text.mid(close + 2).split(' ');
}

// Gone, or dead and waiting for a parent that may never collect it (the
// server is not our child; its parent is whatever adopted it).
bool processGone(pid_t pid) {
    const auto stat = procStat(pid);
    return !stat || stat->isEmpty() || stat->at(0) == "Z" || stat->at(0) == "X";
}

bool processZombie(pid_t pid) {
    const auto stat = procStat(pid);
    return stat && !stat->isEmpty() && stat->at(0) == "Z";
}

std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> out;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(name.toLongLong(&number));
        if (!number) continue;
        const auto stat = procStat(pid);
        if (stat && stat->size() > 1 && stat->at(1).toLongLong() == parent) out.push_back(pid);
    }
    return out;
}

}  // namespace

PgServer::PgServer() : PgServer(Options{}) {}

PgServer::PgServer(Options options) : options_(options), dir_(folderTemplate()), binDir_(serverBinDir()) {
    if (!dir_.isValid()) fail(QStringLiteral("Cannot make a folder for the test server: %1").arg(dir_.errorString()));
    if (geteuid() == 0) {
        // PostgreSQL does not run as root: the server and its folder belong to
        // an unprivileged system user; this process (root) still reaches both.
        const passwd* user = getpwnam("postgres");
        if (!user) user = getpwnam("nobody");
        if (!user) fail(QStringLiteral("Running as root, and neither the user postgres nor nobody exists."));
        runAs_ = QString::fromLocal8Bit(user->pw_name);
        if (chown(QFile::encodeName(dir_.path()).constData(), user->pw_uid, user->pw_gid) != 0)
            fail(QStringLiteral("Cannot give %1 to the user %2: %3")
                     .arg(dir_.path(), runAs_, QString::fromLocal8Bit(strerror(errno))));
    }
    const QStringList initdb{QStringLiteral("-D"), dataDirectory(), QStringLiteral("-U"),
                             QString::fromLatin1(kAdminRole), QStringLiteral("--auth=trust"), QStringLiteral("-E"),
                             QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
                             QStringLiteral("--no-instructions"),
                             // Its flush at the end only guards against the machine
                             // going down, which never happens to a test.
                             QStringLiteral("--no-sync")};
    runTool(QStringLiteral("initdb"), initdb, kToolSeconds);
    start();
    try {
        const Connection admin = connectTo(adminConnectionString());
        execute(admin.get(), QStringLiteral("CREATE ROLE %1 LOGIN").arg(identifier(admin.get(), kOwnerRole)));
        createDatabase(QString::fromLatin1(kDatabase));
    } catch (const PgServerError&) {
        // No destructor runs for a half-made object, and the folder goes.
        shutDown();
        throw;
    }
}

PgServer::~PgServer() { shutDown(); }

void PgServer::shutDown() noexcept {
    try {
        // Its files go next: no shutdown checkpoint to write and flush.
        stopWith("immediate");
    } catch (const std::exception&) {
        try {
            kill9();
        } catch (const std::exception&) {
            // The folder goes anyway; a server left behind dies with its files.
        }
    }
}

QString PgServer::dataDirectory() const { return dir_.filePath(QStringLiteral("data")); }

QString PgServer::serverLog() const {
    QFile f(dir_.filePath(QStringLiteral("server.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString PgServer::connectionFor(const QString& database, const QString& role) const {
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4")
        .arg(conninfoValue(socketDirectory()), QString::number(options_.port), conninfoValue(database),
             conninfoValue(role));
}

QString PgServer::connectionString() const {
    return connectionFor(QString::fromLatin1(kDatabase), QString::fromLatin1(kOwnerRole));
}

QString PgServer::adminConnectionString() const {
    return connectionFor(QStringLiteral("postgres"), QString::fromLatin1(kAdminRole));
}

QString PgServer::createDatabase(const QString& name) {
    const Connection admin = connectTo(adminConnectionString());
    execute(admin.get(), QStringLiteral("CREATE DATABASE %1 OWNER %2")
                             .arg(identifier(admin.get(), name), identifier(admin.get(), kOwnerRole)));
    return connectionFor(name, QString::fromLatin1(kOwnerRole));
}

QByteArray PgServer::runTool(const QString& tool, const QStringList& args, int timeoutSeconds) const {
    const QString program = binDir_ + QLatin1Char('/') + tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The machine's PG* settings (PGDATA, PGPORT, ...) must not steer the tools.
    for (const QString& key : env.keys())
        if (key.startsWith(QStringLiteral("PG"))) env.remove(key);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The tools look at their working folder; the other user may not reach ours.
    p.setWorkingDirectory(dir_.path());
    if (runAs_.isEmpty())
        p.start(program, args);
    else
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), runAs_, QStringLiteral("--"), program} + args);
    const QString command = program + QLatin1Char(' ') + args.join(QLatin1Char(' '));
    if (!p.waitForStarted(timeoutSeconds * 1000))
        fail(QStringLiteral("Cannot run %1: %2").arg(command, p.errorString()));
    if (!p.waitForFinished(timeoutSeconds * 1000)) {
        p.kill();
        p.waitForFinished(5000);
        fail(QStringLiteral("%1 did not finish in %2 s. Its output:\n%3\nServer log:\n%4")
                 .arg(command)
                 .arg(timeoutSeconds)
                 .arg(QString::fromUtf8(p.readAll()), serverLog()));
    }
    const QByteArray output = p.readAll();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        fail(QStringLiteral("%1 failed (exit code %2%3). Its output:\n%4\nServer log:\n%5")
                 .arg(command)
                 .arg(p.exitCode())
                 .arg(runAs_.isEmpty() ? QString() : QStringLiteral(", run as ") + runAs_)
                 .arg(QString::fromUtf8(output), serverLog()));
    return output;
}

void PgServer::start() {
    if (running_) return;
    // No TCP listener at all: the socket in our own folder is the only way in.
    const QString serverOptions =
        QStringLiteral("-c listen_addresses='' -c unix_socket_directories='%1' -c fsync=%2")
            .arg(socketDirectory(), options_.fsync ? QStringLiteral("on") : QStringLiteral("off"));
    runTool(QStringLiteral("pg_ctl"),
            {QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-t"), QString::number(kPgCtlWaitSeconds),
             QStringLiteral("-D"), dataDirectory(), QStringLiteral("-l"), dir_.filePath(QStringLiteral("server.log")),
             QStringLiteral("-o"), serverOptions + QStringLiteral(" -p ") + QString::number(options_.port)},
            kPgCtlWaitSeconds + 30);
    running_ = true;
}

void PgServer::stop() { stopWith("fast"); }

void PgServer::stopWith(const char* mode) {
    if (!running_) return;
    runTool(QStringLiteral("pg_ctl"),
            {QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-t"), QString::number(kPgCtlWaitSeconds),
             QStringLiteral("-m"), QString::fromLatin1(mode), QStringLiteral("-D"), dataDirectory()},
            kPgCtlWaitSeconds + 30);
    running_ = false;
}

void PgServer::kill9() {
    if (!running_) return;
    const QString pidFile = dataDirectory() + QStringLiteral("/postmaster.pid");
    QFile f(pidFile);
    if (!f.open(QIODevice::ReadOnly)) fail(QStringLiteral("No %1 to find the server by.").arg(pidFile));
    bool number = false;
    const pid_t postmaster = pid_t(f.readLine().trimmed().toLongLong(&number));
    f.close();
    if (!number || postmaster <= 0) fail(QStringLiteral("%1 names no process.").arg(pidFile));
    // Stopped first, the postmaster starts no new process while its children
    // are listed; then all of them die at once.
    ::kill(postmaster, SIGSTOP);
    std::vector<pid_t> processes = childrenOf(postmaster);
    processes.push_back(postmaster);
    for (const pid_t pid : processes) ::kill(pid, SIGKILL);
    QElapsedTimer waited;
    waited.start();
    for (const pid_t pid : processes) {
        while (!processGone(pid)) {
            if (waited.elapsed() > kKillSeconds * 1000)
                fail(QStringLiteral("The server process %1 is still there %2 s after SIGKILL.")
                         .arg(pid)
                         .arg(kKillSeconds));
            QThread::msleep(10);
        }
    }
    // A postmaster nobody collects stays a zombie and its lock files would
    // keep the next server out; after a real crash its process is gone.
    if (processZombie(postmaster)) {
        QFile::remove(pidFile);
        QFile::remove(socketDirectory() + QStringLiteral("/.s.PGSQL.%1.lock").arg(options_.port));
    }
    running_ = false;
}

PgServer& sharedPgServer() {
    static std::unique_ptr<PgServer> server;
    static std::string failure;
    if (!server && failure.empty()) {
        try {
            server = std::make_unique<PgServer>();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    if (!server) throw PgServerError(failure);
    return *server;
}

}  // namespace saku::test
