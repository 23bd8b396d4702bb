#include "single_instance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace saku::host {

namespace {

constexpr quint32 kMagic = 0x53414b55;  // "SAKU"
constexpr quint32 kVersion = 2;
constexpr char kAck = '\x06';

QByteArray userName() {
    QByteArray user = qgetenv("USER");
    if (user.isEmpty()) user = qgetenv("USERNAME");
    return user + '/' + QByteArray::number(static_cast<qulonglong>(::getuid()));
}

// The message of a hand-over: its size, then the magic, the version, the
// number of files and, when there are not too many, their paths.
QByteArray encode(const QStringList& paths) {
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    const auto count = static_cast<quint32>(std::min<qsizetype>(paths.size(), 0xffffffff));
    out << kMagic << kVersion << count;
    if (paths.size() <= SingleInstance::maxFiles)
        for (const QString& p : paths) out << p;
    QByteArray message;
    QDataStream framed(&message, QIODevice::WriteOnly);
    framed << static_cast<quint32>(body.size());
    message.append(body);
    return message;
}

// Whether the program at the other end of a connected local socket runs as
// this user.
bool peerIsThisUser(qintptr descriptor) {
    if (descriptor < 0) return false;
#ifdef SO_PEERCRED
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == ::getuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(int(descriptor), &uid, &gid) != 0) return false;
    return uid == ::getuid();
#endif
}

// Whether `path` is a folder (not a link to one) of this user that nobody
// else may enter. With `tighten`, one of ours that is open to others is
// closed first.
bool isPrivateFolder(const QString& path, bool tighten) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 077) == 0) return true;
    return tighten && ::chmod(native.constData(), 0700) == 0;
}

// `dir` made absolute with its symbolic links resolved. A folder that does
// not exist yet (before the first start) keeps its missing part as written
// below the deepest part that exists.
QString canonicalFolder(const QString& dir) {
    QString existing = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    QStringList missing;
    for (;;) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty()) {
            missing.prepend(canonical);
            return QDir::cleanPath(missing.join(QLatin1Char('/')));
        }
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) return QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
        missing.prepend(existing.mid(slash + 1));
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
}

}  // namespace

QString SingleInstance::socketFolder() {
    // The session's runtime folder as it is set, not the shared fallback
    // that QStandardPaths would make up without one. It is not ours to
    // change: one that is open to others or not the user's is passed over.
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime, false))
        return QDir::cleanPath(runtime);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache)) return {};
    const QString own = QDir(cache).filePath(QStringLiteral("tarvo_saku_manager"));
    ::mkdir(QFile::encodeName(own).constData(), 0700);  // an existing one is checked below
    return isPrivateFolder(own, true) ? own : QString();
}

QString SingleInstance::serverName(const QString& dataDirectory) {
    const QString folder = socketFolder();
    if (folder.isEmpty()) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(userName());
    hash.addData(QByteArrayView("\n"));
    hash.addData(canonicalFolder(dataDirectory).toUtf8());
    return folder + QStringLiteral("/tarvo_saku_manager-") + QString::fromLatin1(hash.result().toHex().left(24));
}

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::handOver(const QStringList& paths, int connectTimeoutMs, int answerTimeoutMs) {
    if (name_.isEmpty()) return false;
    QStringList absolute;
    for (const QString& p : paths) absolute.append(QFileInfo(p).absoluteFilePath());
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(connectTimeoutMs)) return false;
    // Files go only to a program of this user.
    if (!peerIsThisUser(socket.socketDescriptor())) {
        socket.abort();
        return false;
    }
    socket.write(encode(absolute));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(answerTimeoutMs)) return false;
    }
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
    if (name_.isEmpty()) return false;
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
        if (clients_.size() >= maxConnections || !peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        clients_.insert(socket);
        socket->setReadBufferSize(maxMessageBytes + 4);
        connect(socket, &QObject::destroyed, this, [this, socket] { clients_.remove(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // A hand-over that does not arrive in time is given up.
        auto* limit = new QTimer(socket);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, socket, [this, socket] {
            clients_.remove(socket);
            socket->abort();
            socket->deleteLater();
        });
        limit->start(timeLimitMs_);
        if (socket->bytesAvailable() > 0) readFrom(socket);
    }
}

qint64 SingleInstance::bytesInFlight() const {
    qint64 total = 0;
    for (const QLocalSocket* socket : clients_) total += socket->bytesAvailable();
    return total;
}

void SingleInstance::readFrom(QLocalSocket* socket) {
    if (!clients_.contains(socket)) return;
    const auto refuse = [this, socket] {
        clients_.remove(socket);
        socket->abort();
        socket->deleteLater();
    };
    if (bytesInFlight() > maxBytesInFlight) return refuse();
    if (socket->bytesAvailable() < 4) return;
    quint32 size = 0;
    {
        QDataStream peek(socket->peek(4));
        peek >> size;
    }
    if (size > maxMessageBytes) return refuse();
    if (socket->bytesAvailable() < 4 + qint64(size)) return;
    socket->read(4);
    QDataStream in(socket->read(size));
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, version = 0, count = 0;
    in >> magic >> version >> count;
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion) return refuse();
    QStringList paths;
    if (count <= quint32(maxFiles)) {
        for (quint32 i = 0; i < count; ++i) {
            QString path;
            in >> path;
            if (in.status() != QDataStream::Ok || path.size() > maxPathChars) return refuse();
            paths.append(path);
        }
    }
    if (!in.atEnd()) return refuse();

    // Taken: the answer, then this connection is done.
    clients_.remove(socket);
    socket->disconnect(this);
    socket->write(&kAck, 1);
    socket->flush();
    socket->disconnectFromServer();
    if (count > quint32(maxFiles))
        Q_EMIT tooManyFiles(qsizetype(count));
    else
        Q_EMIT filesReceived(paths);
}

}  // namespace saku::host
