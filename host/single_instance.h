#pragma once

// One running program per user and data directory. The first start listens
// on a local socket; a later start hands its arguments to it and ends. The
// data directory's lock file stays the guard against two writers; this only
// decides where a start's files go.

#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace saku::host {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Largest hand-over message accepted (the paths of one start).
    static constexpr qint64 maxMessageBytes = 1 << 20;

    // The socket name for the current user and `dataDirectory`.
    static QString serverName(const QString& dataDirectory);

    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Gives `paths` (made absolute against the current directory) to a
    // running program of this name. True when it received them; false when
    // none is running (no connection within `connectTimeoutMs`) or it did
    // not answer within `answerTimeoutMs`.
    bool handOver(const QStringList& paths, int connectTimeoutMs = 2000,
                  int answerTimeoutMs = 60000);

    // Starts listening for later starts. A socket left behind by a program
    // that died is replaced. False when the name cannot be taken (another
    // program took it first).
    bool listen();

    const QString& name() const { return name_; }

Q_SIGNALS:
    // A later start handed over its arguments (possibly none: it only asks
    // for the window to come to the front).
    void filesReceived(const QStringList& paths);

private:
    void accept();
    void readFrom(QLocalSocket* socket);

    QString name_;
    QLocalServer* server_ = nullptr;
};

}  // namespace saku::host
