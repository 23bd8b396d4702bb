#include "single_instance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <unistd.h>

namespace saku::host {

namespace {

constexpr quint32 kMagic = 0x53414b55;  // "SAKU"
constexpr quint32 kVersion = 1;
constexpr char kAck = '\x06';

QByteArray userName() {
    QByteArray user = qgetenv("USER");
    if (user.isEmpty()) user = qgetenv("USERNAME");
    return user + '/' + QByteArray::number(static_cast<qulonglong>(::getuid()));
}

QByteArray encode(const QStringList& paths) {
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kMagic << kVersion << paths;
    QByteArray message;
    QDataStream framed(&message, QIODevice::WriteOnly);
    framed << static_cast<quint32>(body.size());
    message.append(body);
    return message;
}

}  // namespace

QString SingleInstance::serverName(const QString& dataDirectory) {
    const QString dir = QFileInfo(dataDirectory).absoluteFilePath();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(userName());
    hash.addData(QByteArrayView("\n"));
    hash.addData(QDir::cleanPath(dir).toUtf8());
    return QStringLiteral("tarvo_saku_manager-") +
           QString::fromLatin1(hash.result().toHex().left(24));
}

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::handOver(const QStringList& paths, int connectTimeoutMs, int answerTimeoutMs) {
    QStringList absolute;
    for (const QString& p : paths) absolute.append(QFileInfo(p).absoluteFilePath());
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(connectTimeoutMs)) return false;
    socket.write(encode(absolute));
    if (!socket.waitForBytesWritten(answerTimeoutMs)) return false;
    // The running program answers once its event loop has taken the paths,
    // which can take a while when it is still loading a large data set.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(answerTimeoutMs)) return false;
    }
    char ack = 0;
    const bool taken = socket.read(&ack, 1) == 1 && ack == kAck;
    socket.disconnectFromServer();
    return taken;
}

bool SingleInstance::listen() {
    if (server_) return true;
    // A name that answers belongs to a live program: not ours to take. One
    // that does not answer is the socket of a program that died.
    {
        QLocalSocket probe;
        probe.connectToServer(name_);
        if (probe.waitForConnected(1000)) {
            probe.abort();
            return false;
        }
    }
    QLocalServer::removeServer(name_);
    auto* server = new QLocalServer(this);
    // Only this user may hand files to the program.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name_)) {
        delete server;
        return false;
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        if (socket->bytesAvailable() > 0) readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket* socket) {
    if (socket->bytesAvailable() < 4) return;
    quint32 size = 0;
    {
        QDataStream peek(socket->peek(4));
        peek >> size;
    }
    if (size > maxMessageBytes) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < 4 + qint64(size)) return;
    socket->read(4);
    QDataStream in(socket->read(size));
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, version = 0;
    QStringList paths;
    in >> magic >> version >> paths;
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion) {
        socket->abort();
        return;
    }
    socket->write(&kAck, 1);
    socket->flush();
    Q_EMIT filesReceived(paths);
}

}  // namespace saku::host
