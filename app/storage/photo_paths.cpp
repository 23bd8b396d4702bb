// Managed photo paths: resolving stored references inside the data directory,
// and moving old absolute references into the managed layout.

#include "storage/photo_paths.h"

#include "formats/image_kind.h"

#include "core/clock.h"
#include "platform/file_io.h"
#include "platform/sha256.h"
#include "storage/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>

namespace saku {

namespace {

const QString kOutsideManagedArea = QStringLiteral("写真参照が管理領域外を指しています");

bool startsWithDriveLetter(const QString& text) {
    return text.size() >= 3 && text[0].isLetter() && text[0].unicode() < 128 && text[1] == QLatin1Char(':') &&
           text[2] == QLatin1Char('/');
}

// The extension a migrated photo keeps: the source name's own when it is a
// plain one of 1–8 letters or digits, lower-cased; ".jpg" otherwise.
QString managedExtension(const QString& sourcePath) {
    static const QRegularExpression plain(QStringLiteral("^\\.[A-Za-z0-9]{1,8}$"));
    const QString name = sourcePath.mid(sourcePath.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) return QStringLiteral(".jpg");
    const QString ext = name.mid(dot);
    return plain.match(ext).hasMatch() ? ext.toLower() : QStringLiteral(".jpg");
}

// Copies `source` to `target` without ever replacing an existing target
// (see writeNewFile); a target that is there already stays as it is.
void copyWithoutOverwriting(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("写真を読み込めませんでした: %1").arg(source));
    writeNewFile(
        target,
        [&](ByteSink& sink) {
            QByteArray buffer(1 << 20, Qt::Uninitialized);
            for (;;) {
                const qint64 n = in.read(buffer.data(), buffer.size());
                if (n < 0) throw Error(QStringLiteral("写真を読み込めませんでした: %1").arg(source));
                if (n == 0) break;
                sink.write(buffer.constData(), size_t(n));
            }
        },
        QStringLiteral("写真をコピーできませんでした"));
    syncDirectory(QFileInfo(target).absolutePath());
}

// Whether the file is a regular file holding an image, by its first bytes
// (see imageKindOf). Opened without blocking, so a pipe under the name is
// never waited on.
bool isImageFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    char head[kImageKindBytes] = {};
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ssize_t n = 0;
    if (regular) {
        do n = ::read(fd, head, sizeof head);
        while (n < 0 && errno == EINTR);
    }
    ::close(fd);
    return regular && n > 0 && imageKindOf(head, size_t(n)) != ImageKind::none;
}

}  // namespace

bool isAbsolutePortable(const QString& text) {
    return text.startsWith(QLatin1Char('/')) || startsWithDriveLetter(text);
}

bool isDeviceLocalPath(const QString& text) {
    static const char* const prefixes[] = {
        "/data/user/",        "/storage/emulated/",        "/var/mobile/Containers/",        "/Users/",
        "file:///data/user/", "file:///storage/emulated/", "file:///var/mobile/Containers/", "file:///Users/",
    };
    QString t = text;
    t.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const char* p : prefixes)
        if (t.startsWith(QLatin1String(p))) return true;
    return startsWithDriveLetter(t);
}

QString resolveManagedPath(const QString& root, const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (isAbsolutePortable(p)) throw Error(kOutsideManagedArea);
    QStringList kept;
    for (const QString& piece : p.split(QLatin1Char('/'))) {
        if (piece == QLatin1String("..")) throw Error(kOutsideManagedArea);
        if (piece.isEmpty() || piece == QLatin1String(".")) continue;
        kept.append(piece);
    }
    // Without pieces the path names the data directory itself.
    if (kept.isEmpty() || root.isEmpty()) throw Error(kOutsideManagedArea);
    const QString base = QDir::cleanPath(root);
    const QString result = QDir::cleanPath(base + QLatin1Char('/') + kept.join(QLatin1Char('/')));
    const QString inside = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    if (!result.startsWith(inside) || result.size() <= inside.size()) throw Error(kOutsideManagedArea);
    return result;
}

void addMissingPhotoIssue(Data& data, const QString& reportId, const QString& photoId) {
    const QString reason = QStringLiteral("写真が見つかりません（写真ID: %1）").arg(photoId);
    for (const Issue& issue : data.issues)
        if (issue.file == reportId && issue.reason == reason) return;
    Issue issue;
    issue.id = QStringLiteral("missing-photo-%1-%2").arg(reportId, photoId);
    issue.file = reportId;
    issue.reason = reason;
    issue.at = clock::now();
    data.issues.push_back(std::move(issue));
}

void migratePhotoReferences(Store& store) {
    int migrated = 0;
    int missing = 0;
    int failed = 0;
    for (Report& report : store.data.reports) {
        for (Work& work : report.works) {
            for (Photo& photo : work.photos) {
                const QString stored = photo.path;
                const bool absolute = isAbsolutePortable(stored);
                QString slashed = stored;
                slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
                if (!absolute && slashed.startsWith(QLatin1String("photos/"))) continue;

                QString source;
                try {
                    source = absolute ? stored : store.resolveManagedPath(stored);
                } catch (const Error&) {
                    ++failed;
                    continue;
                }

                const QString targetText =
                    QStringLiteral("photos/%1/%2%3").arg(report.id, photo.id, managedExtension(source));
                // Identifiers from elsewhere than a report package could place
                // the target outside the photo directory: such a photo is
                // counted as failed and keeps its reference.
                QString target;
                try {
                    target = store.resolveManagedPath(targetText);
                } catch (const Error&) {
                    ++failed;
                    continue;
                }

                // Only an image in a regular file is taken in: a folder, a
                // device, a pipe or any other file at the path (a reference
                // in a hostile backup can name any file of this computer)
                // counts as missing.
                if (!isImageFile(source)) {
                    addMissingPhotoIssue(store.data, report.id, photo.id);
                    photo.path = targetText;
                    ++missing;
                    continue;
                }

                if (QDir::cleanPath(source) != QDir::cleanPath(target)) {
                    try {
                        if (!makePrivateDirectories(QFileInfo(target).absolutePath()))
                            throw Error(QStringLiteral("フォルダを作成できませんでした"));
                        if (!QFileInfo::exists(target)) copyWithoutOverwriting(source, target);
                        if (sha256OfFile(source) != sha256OfFile(target))
                            throw Error(QStringLiteral("写真のSHA-256検証に失敗しました"));
                    } catch (const Error&) {
                        ++failed;
                        continue;
                    }
                }
                photo.path = targetText;
                ++migrated;
            }
        }
    }
    if (migrated > 0 || missing > 0 || failed > 0) {
        store.log(QStringLiteral("写真参照移行"), QStringLiteral("%1枚").arg(migrated),
                  QStringLiteral("成功 %1 / 欠損 %2 / FAIL %3").arg(migrated).arg(missing).arg(failed));
    }
}

}  // namespace saku
