#pragma once

#include <QString>
#include <stdexcept>

namespace saku {

// A failure that carries the Japanese message shown to the user.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// The data directory is held open by another running program.
class DataInUseError : public Error {
public:
    using Error::Error;
};

// The file system refused (no permission, read-only, disk full, …): the
// input was fine, the place it was to be read from or written to was not.
class FileSystemError : public Error {
public:
    using Error::Error;
};

// The server that keeps the data set cannot be reached. `message` says so in
// the words of this program; `reason` is the connection library's own text.
class ServerUnavailableError : public Error {
public:
    ServerUnavailableError(const QString& message, QString reason = QString())
        : Error(reason.isEmpty() ? message : message + QLatin1Char('\n') + reason),
          headline_(message),
          reason_(std::move(reason)) {}
    const QString& headline() const { return headline_; }
    const QString& reason() const { return reason_; }

private:
    QString headline_;
    QString reason_;
};

}  // namespace saku
