#pragma once

// A thin layer over libpq: one connection, statements with bound parameters
// only, results that free themselves, and failures as Errors with Japanese
// messages that name the server but never the connection string (it may
// hold secrets).

#include "platform/error.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace saku {

// The database server could not be reached or the connection broke.
class DatabaseUnavailableError : public ServerUnavailableError {
public:
    using ServerUnavailableError::ServerUnavailableError;
};

// A save could not get its turn: another computer held it for longer than
// the wait allows.
class SaveWaitError : public Error {
public:
    using Error::Error;
};

// A statement failed on the server; `sqlState` is its five-character code.
class DatabaseError : public Error {
public:
    DatabaseError(const QString& message, QString sqlState) : Error(message), sqlState_(std::move(sqlState)) {}
    const QString& sqlState() const { return sqlState_; }

private:
    QString sqlState_;
};

// One bound parameter: text, binary bytes, or SQL NULL.
class PgParam {
public:
    PgParam() = default;  // NULL
    PgParam(const QString& text) : bytes_(text.toUtf8()), set_(true) {}
    PgParam(const char* text) : bytes_(text), set_(true) {}
    PgParam(std::string_view text) : bytes_(text.data(), qsizetype(text.size())), set_(true) {}
    PgParam(int64_t number) : bytes_(QByteArray::number(qlonglong(number))), set_(true) {}
    PgParam(int number) : PgParam(int64_t(number)) {}
    template <typename T>
    PgParam(const std::optional<T>& value) : PgParam(value ? PgParam(*value) : PgParam()) {}
    static PgParam binary(QByteArray bytes) {
        PgParam p;
        p.bytes_ = std::move(bytes);
        p.set_ = true;
        p.binary_ = true;
        return p;
    }

    const QByteArray& bytes() const { return bytes_; }
    bool isNull() const { return !set_; }
    bool isBinary() const { return binary_; }

private:
    QByteArray bytes_;
    bool set_ = false;
    bool binary_ = false;
};

// A result's values are read by row and column; a row or column the result
// does not have throws DatabaseError instead of reading past its end.
class PgResult {
public:
    explicit PgResult(pg_result* result) : result_(result, &release) {}
    int rows() const;
    int columns() const;
    // Rows an INSERT, UPDATE or DELETE touched.
    int64_t affected() const;
    bool isNull(int row, int column) const;
    std::string_view text(int row, int column) const;
    QString string(int row, int column) const;
    int64_t number(int row, int column) const;

private:
    void check(int row, int column) const;
    static void release(pg_result* r);
    std::unique_ptr<pg_result, void (*)(pg_result*)> result_;
};

class PgConnection {
public:
    // Connects with a libpq connection string or URI. Throws
    // DatabaseUnavailableError naming the server and libpq's reason.
    explicit PgConnection(const QString& connectionString);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Runs one statement. Throws DatabaseError (or DatabaseUnavailableError
    // when the connection is gone).
    PgResult exec(const char* sql, const std::vector<PgParam>& params = {});
    // Runs several statements without parameters (schema scripts).
    void execScript(const char* sql);
    // The same with the result's values in binary form (for bytea).
    PgResult execBinary(const char* sql, const std::vector<PgParam>& params);

    // Whether the connection still stands; reconnects once when it does not.
    bool ensureOpen();
    bool isOpen() const;

    // The server as messages name it ("host:port/dbname").
    QString serverName() const { return server_; }
    // Socket for waiting on notifications; -1 when closed.
    int socket() const;
    int backendPid() const;
    // Reads what the server sent and returns the payloads of notifications
    // from other sessions.
    std::vector<QString> takeNotifications();

    // The server's name for a connection string without connecting
    // ("host:port/dbname", the parts the string does not give from libpq's
    // defaults).
    static QString describe(const QString& connectionString);
    // Throws Error when libpq cannot read the connection string (with
    // libpq's reason) or when it carries a password: passwords come from
    // libpq's password file or the environment, never from a string that is
    // kept or shown.
    static void checkConnectionString(const QString& connectionString);

    // How long the program's sessions wait for a lock before a statement
    // fails (another computer saving), and how long the server keeps a
    // transaction that its program left idle (a computer that lost its
    // network in the middle of a save) before it ends that session. Tests
    // shorten them; they apply to connections made afterwards.
    static void setSessionLimits(int lockWaitMs, int idleTransactionMs);
    static int lockWaitMs();

private:
    void connect();
    void applySessionLimits();
    PgResult run(const char* sql, const std::vector<PgParam>& params, int resultFormat);
    [[noreturn]] void fail(const char* sql, pg_result* result);

    QString connectionString_;
    QString server_;
    pg_conn* conn_ = nullptr;
};

}  // namespace saku
