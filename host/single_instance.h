#pragma once

// One running program per user and data directory. The first start listens
// on a local socket; a later start hands its arguments to it and ends. The
// data directory's lock file stays the guard against two writers; this only
// decides where a start's files go.
//
// The socket lives in a folder that only the user can enter, and each end
// checks that the other runs as the same user: nobody else can take the
// files of a start, or hand files to the window. A name that nobody answers
// on properly never keeps a start from running.

#include "storage/file_channel.h"

#include <QObject>
#include <QSet>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace saku::host {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Most files one start hands over; more are refused with a message.
    static constexpr int maxFiles = saku::kMaxFilesPerHandOver;
    // Longest path a hand-over carries, in UTF-16 units.
    static constexpr qint64 maxPathChars = 4096;
    // Largest hand-over message accepted: what maxFiles such paths need.
    static constexpr qint64 maxMessageBytes = 16 + maxFiles * (4 + 2 * maxPathChars);
    // Hand-overs read at the same time, and the bytes they may hold together.
    static constexpr int maxConnections = 16;
    static constexpr qint64 maxBytesInFlight = 2 * maxMessageBytes;
    // How long one hand-over may take to arrive before it is closed.
    static constexpr int defaultTimeLimitMs = 5000;

    // The folder for the socket: the user's runtime folder when the session
    // has one, else a folder of our own in the user's cache folder. Either
    // must belong to the user and be closed to everybody else (ours is
    // created so, and tightened when it is not). Empty when there is none.
    static QString socketFolder();

    // The socket for the current user and `dataDirectory` (symbolic links
    // resolved, so every way to the same folder finds the same socket): a
    // path in socketFolder(). Empty when there is no such folder; then no
    // start hands over and none listens.
    static QString serverName(const QString& dataDirectory);

    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Gives `paths` (made absolute against the current directory) to a
    // running program of this name. True when it took them; false when none
    // is running (no connection within `connectTimeoutMs`), the one that
    // listens runs as another user, or it did not answer as this program
    // does within `answerTimeoutMs`.
    bool handOver(const QStringList& paths, int connectTimeoutMs = 2000, int answerTimeoutMs = 60000);

    // Starts listening for later starts. A socket left behind by a program
    // that died is replaced. False when the name cannot be taken (another
    // program listens on it, or there is no private folder).
    bool listen();

    // How long a hand-over may take to arrive before it is closed.
    void setTimeLimit(int milliseconds) { timeLimitMs_ = milliseconds; }

    // Hand-overs being read now.
    int openConnections() const { return int(clients_.size()); }

    const QString& name() const { return name_; }

Q_SIGNALS:
    // A later start handed over its arguments (possibly none: it only asks
    // for the window to come to the front).
    void filesReceived(const QStringList& paths);
    // A later start named `count` files, more than maxFiles; none of them
    // is passed on.
    void tooManyFiles(qsizetype count);

private:
    void accept();
    void readFrom(QLocalSocket* socket);
    qint64 bytesInFlight() const;

    QString name_;
    QLocalServer* server_ = nullptr;
    QSet<QLocalSocket*> clients_;
    int timeLimitMs_ = defaultTimeLimitMs;
};

}  // namespace saku::host
