/*
 * Runs SQL over one libpq connection and turns libpq's results and failures into C++ values and
 * exceptions. exec and execBinary go through run, which reconnects if the connection is known to
 * be closed, binds the parameters and hands the result to a PgResult; failed statements end in
 * fail, which picks the exception type. A failed statement is not repeated. A reconnect starts a
 * new session, so an open transaction or a LISTEN from the old one is gone and the caller has to
 * start it again.
 */
#include "storage/database/pg_connection.h"

#include <libpq-fe.h>
#include <atomic>
#include <cstdlib>

namespace saku {

namespace {

// The text is copied out of the connection, so this must run before PQfinish frees it. libpq ends
// its messages with a line break, hence the trimming.
QString reasonOf(pg_conn* conn) {
    QString reason = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    if (reason.isEmpty()) reason = QStringLiteral("不明な理由");
    return reason;
}

DatabaseUnavailableError unavailable(const QString& server, const QString& reason) {
    return DatabaseUnavailableError(QStringLiteral("データベースサーバー（%1）に接続できませんでした。").arg(server),
                                    reason);
}

// Milliseconds, shared by the whole process: 30 seconds for a lock and 60 for an idle transaction.
// Atomic, so one thread may set them while another connects.
std::atomic<int> lockWait{30000};
std::atomic<int> idleTransaction{60000};

}  // namespace

void PgConnection::setSessionLimits(int lockWaitMs, int idleTransactionMs) {
    lockWait = lockWaitMs;
    idleTransaction = idleTransactionMs;
}

int PgConnection::lockWaitMs() { return lockWait; }

int PgResult::rows() const { return PQntuples(result_.get()); }

int PgResult::columns() const { return PQnfields(result_.get()); }

// Indexes count from 0 but the message counts from 1: text(0, 0) on an empty result reports row 1,
// column 1. The SQLSTATE stays empty because the server reported no error.
void PgResult::check(int row, int column) const {
    if (row < 0 || row >= rows() || column < 0 || column >= columns())
        throw DatabaseError(QStringLiteral("データベースの応答に想定した値がありません（%1行目 %2列目）。")
                                .arg(row + 1)
                                .arg(column + 1),
                            QString());
}

// libpq gives the count as text, and an empty text for commands that have none, such as CREATE
// TABLE; those return 0.
int64_t PgResult::affected() const {
    const char* n = PQcmdTuples(result_.get());
    return (n && *n) ? std::strtoll(n, nullptr, 10) : 0;
}

bool PgResult::isNull(int row, int column) const {
    check(row, column);
    return PQgetisnull(result_.get(), row, column) != 0;
}

// The view points into the result's own memory and is valid only while this PgResult lives. SQL
// NULL reads as empty text, so use isNull to tell the two apart. The explicit length keeps binary
// values with zero bytes whole.
std::string_view PgResult::text(int row, int column) const {
    check(row, column);
    return std::string_view(PQgetvalue(result_.get(), row, column), size_t(PQgetlength(result_.get(), row, column)));
}

QString PgResult::string(int row, int column) const {
    const std::string_view t = text(row, column);
    return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

// Needs a result in text format, since it parses decimal digits. NULL and text that does not start
// with a number give 0.
int64_t PgResult::number(int row, int column) const {
    check(row, column);
    return std::strtoll(PQgetvalue(result_.get(), row, column), nullptr, 10);
}

void PgResult::release(pg_result* r) {
    if (r) PQclear(r);
}

PgConnection::PgConnection(const QString& connectionString)
    : connectionString_(connectionString), server_(describe(connectionString)) {
    connect();
}

PgConnection::~PgConnection() {
    if (conn_) PQfinish(conn_);
}

void PgConnection::connect() {
    if (conn_) PQfinish(conn_);
    // Kept in a variable because `values` holds a pointer into it until the connect call returns.
    const QByteArray conninfo = connectionString_.toUtf8();
    // The string given may override the defaults before it, never the other way.
    // Keepalives let this computer notice a server that went away while the
    // connection was idle (a restart, a network cut).
    const char* keys[] = {
        "connect_timeout",     "fallback_application_name", "client_encoding", "keepalives", "keepalives_idle",
        "keepalives_interval", "keepalives_count",          "dbname",          nullptr};
    // Matched to `keys` by position, so both arrays must change together. With these keepalives a
    // dead idle connection is noticed after roughly 30 + 3 × 10 = 60 seconds.
    const char* values[] = {"10", "saku-manager", "UTF8", "1", "30", "10", "3", conninfo.constData(), nullptr};
    // The final 1 makes libpq expand dbname as a full connection string; with 0 it would be taken
    // as a plain database name.
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_) throw unavailable(server_, QStringLiteral("メモリが足りません"));
    if (PQstatus(conn_) != CONNECTION_OK) {
        // A failed connection object still has to be freed, and the reason is read before that.
        // conn_ returns to null so that neither the destructor nor a later connect frees it twice.
        const QString reason = reasonOf(conn_);
        PQfinish(conn_);
        conn_ = nullptr;
        throw unavailable(server_, reason);
    }
    // Everything is sent and read as UTF-8 whatever the string says.
    PQsetClientEncoding(conn_, "UTF8");
    applySessionLimits();
}

// Bounded waits for every session of the program: a save that cannot get
// its turn fails instead of waiting for ever, and a transaction that its
// program abandoned is ended by the server, so one stalled computer never
// holds up the others for long.
void PgConnection::applySessionLimits() {
    // SET takes no bound parameters, so the limits are written into the text; being integers they
    // need no quoting. The settings last for one session, which is why connect applies them each
    // time.
    const QByteArray sql = QStringLiteral(
                               "SET lock_timeout = %1; SET idle_in_transaction_session_timeout = %2; "
                               "SET statement_timeout = '10min'")
                               .arg(int(lockWait))
                               .arg(int(idleTransaction))
                               .toLatin1();
    pg_result* result = PQexec(conn_, sql.constData());
    // PQexec stops at the first failing statement and returns its error, so this one check covers
    // all three SETs.
    const bool done = result && PQresultStatus(result) == PGRES_COMMAND_OK;
    if (!done) fail(sql.constData(), result);
    PQclear(result);
}

// Reports the state libpq last saw and sends nothing. A server that vanished while the connection
// was idle still counts as open until a read or write fails.
bool PgConnection::isOpen() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

// A failed reconnect leaves as DatabaseUnavailableError from connect, not as false.
bool PgConnection::ensureOpen() {
    if (isOpen()) return true;
    connect();
    return isOpen();
}

int PgConnection::socket() const { return conn_ ? PQsocket(conn_) : -1; }

int PgConnection::backendPid() const { return conn_ ? PQbackendPID(conn_) : 0; }

PgResult PgConnection::exec(const char* sql, const std::vector<PgParam>& params) { return run(sql, params, 0); }

// Uses PQexec because PQexecParams, used by run, accepts only one statement per call.
void PgConnection::execScript(const char* sql) {
    if (!isOpen()) connect();
    pg_result* result = PQexec(conn_, sql);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(sql, result);
    PQclear(result);
}

PgResult PgConnection::execBinary(const char* sql, const std::vector<PgParam>& params) { return run(sql, params, 1); }

PgResult PgConnection::run(const char* sql, const std::vector<PgParam>& params, int resultFormat) {
    if (!isOpen()) connect();
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    values.reserve(params.size());
    for (const PgParam& p : params) {
        // These pointers refer to the bytes inside `params`, which must stay unchanged until the
        // call returns. A null pointer means SQL NULL; isNull asks whether a value was set, so an
        // empty text is still sent as a value.
        values.push_back(p.isNull() ? nullptr : p.bytes().constData());
        lengths.push_back(int(p.bytes().size()));
        formats.push_back(p.isBinary() ? 1 : 0);
    }
    // No parameter types are given, so the server infers them from the statement: the number 1
    // travels as the text "1" and becomes an integer where the column is one.
    pg_result* result = PQexecParams(conn_, sql, int(params.size()), nullptr, values.data(), lengths.data(),
                                     formats.data(), resultFormat);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(sql, result);
    return PgResult(result);
}

// Takes over `result` and frees it, so callers must not clear it afterwards. Code and message are
// copied out first. The connection's state then decides the type: a broken connection gives
// DatabaseUnavailableError, anything else DatabaseError with the SQLSTATE.
void PgConnection::fail(const char*, pg_result* result) {
    const QString state = result ? QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QString();
    QString reason = result ? QString::fromUtf8(PQresultErrorMessage(result)).trimmed() : QString();
    if (reason.isEmpty()) reason = reasonOf(conn_);
    if (result) PQclear(result);
    if (PQstatus(conn_) != CONNECTION_OK)
        throw DatabaseUnavailableError(QStringLiteral("データベースサーバー（%1）との接続が切れました。").arg(server_),
                                       reason);
    throw DatabaseError(QStringLiteral("データベースの操作に失敗しました（%1）。\n%2").arg(server_, reason), state);
}

std::vector<QString> PgConnection::takeNotifications() {
    std::vector<QString> payloads;
    // A server that went away (a restart, a cut network) makes the socket
    // readable with nothing to read: that is how an idle connection learns
    // that it is gone.
    if (!conn_ || PQconsumeInput(conn_) == 0 || PQstatus(conn_) != CONNECTION_OK)
        throw DatabaseUnavailableError(QStringLiteral("データベースサーバー（%1）との接続が切れました。").arg(server_),
                                       conn_ ? reasonOf(conn_) : QString());
    const int own = PQbackendPID(conn_);
    // PQnotifies only takes what PQconsumeInput has already read, so the loop ends without waiting
    // when the queue is empty.
    while (PGnotify* n = PQnotifies(conn_)) {
        // The server also notifies the session that sent the notification; comparing process ids
        // drops those echoes.
        if (n->be_pid != own) payloads.push_back(QString::fromUtf8(n->extra));
        PQfreemem(n);
    }
    return payloads;
}

namespace {

// The connection string's options as libpq reads them; `failure` (may be
// null) gets libpq's reason when it cannot read the string.
std::vector<std::pair<QString, QString>> optionsOf(const QString& connectionString, QString* failure = nullptr) {
    std::vector<std::pair<QString, QString>> options;
    char* error = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(connectionString.toUtf8().constData(), &error);
    if (!parsed) {
        if (failure) {
            *failure = error ? QString::fromUtf8(error).trimmed() : QString();
            // Callers recognise a failure by a non-empty text, so it must never be left empty
            // here.
            if (failure->isEmpty()) *failure = QStringLiteral("メモリが足りません");
        }
        if (error) PQfreemem(error);
        return options;
    }
    if (error) PQfreemem(error);
    // Options with an empty value are treated as not given, so `port=` falls back just like a
    // missing port.
    for (PQconninfoOption* o = parsed; o->keyword; ++o)
        if (o->val && *o->val) options.emplace_back(QString::fromUtf8(o->keyword), QString::fromUtf8(o->val));
    PQconninfoFree(parsed);
    return options;
}

QString optionOr(const std::vector<std::pair<QString, QString>>& options, const char* key, const QString& fallback) {
    for (const auto& [k, v] : options)
        if (k == QLatin1String(key)) return v;
    return fallback;
}

}  // namespace

// PQconninfoParse reports only what the string itself says, so the environment variables and
// built-in defaults are looked up here. For example, "host=db1 dbname=stock" without PGPORT gives
// "db1:5432/stock".
QString PgConnection::describe(const QString& connectionString) {
    QString failure;
    const auto options = optionsOf(connectionString, &failure);
    // A fixed phrase is returned, because the unreadable string itself could contain a password.
    if (!failure.isEmpty()) return QStringLiteral("読み取れない接続文字列");
    if (const QString service = optionOr(options, "service", {}); !service.isEmpty())
        return QStringLiteral("サービス %1").arg(service);
    QString host = optionOr(options, "host", qEnvironmentVariable("PGHOST"));
    if (host.isEmpty()) host = optionOr(options, "hostaddr", QStringLiteral("localhost"));
    QString port = optionOr(options, "port", qEnvironmentVariable("PGPORT"));
    if (port.isEmpty()) port = QStringLiteral("5432");
    QString db = optionOr(options, "dbname", qEnvironmentVariable("PGDATABASE"));
    // libpq uses the user name as the database name when none is given.
    if (db.isEmpty()) db = optionOr(options, "user", qEnvironmentVariable("PGUSER"));
    return db.isEmpty() ? QStringLiteral("%1:%2").arg(host, port) : QStringLiteral("%1:%2/%3").arg(host, port, db);
}

void PgConnection::checkConnectionString(const QString& connectionString) {
    QString failure;
    const auto options = optionsOf(connectionString, &failure);
    if (!failure.isEmpty()) throw Error(QStringLiteral("接続文字列を読み取れません。\n%1").arg(failure));
    // Parsing first catches a password in either form, as a `password=` option or inside a URI.
    if (!optionOr(options, "password", {}).isEmpty())
        throw Error(
            QStringLiteral("接続文字列にパスワードを書かないでください。パスワードは PostgreSQL のパスワードファイル"
                           "（~/.pgpass）か環境変数 PGPASSWORD で渡します。"));
}

}  // namespace saku
