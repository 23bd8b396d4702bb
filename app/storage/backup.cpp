// Backup archives: the data set with its photos and a manifest of their
// sizes and digests, written as one ZIP file into the "backups" directory.

#include "storage/backup.h"
#include "core/number_text.h"
#include "platform/error_text.h"
#include "platform/sha256.h"
#include "storage/photo_paths.h"

#include "core/clock.h"
#include "formats/json.h"
#include "formats/zip_archive.h"
#include "formats/zip_writer.h"
#include "platform/background.h"
#include "platform/file_io.h"
#include "storage/store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>

namespace saku {

namespace {

const QString kUnmigrated = QStringLiteral("移行できていない写真があるためバックアップできません");

// A photo file to be stored under `entryName`; size and digest are taken
// from the very bytes that go into the archive.
struct PhotoEntry {
    QString entryName;
    QString file;
    int64_t size = 0;
    QByteArray sha256;
    bool written = false;
};

struct ArchiveJob {
    std::vector<PhotoEntry> photos;
    std::string manifest;
    bool manifestBuilt = false;
    DateTime createdAt;
    QString origin;
    BackupProgress progress;
    int done = 0;
};

// The manifest, built once every photo entry has been written.
void buildManifest(ArchiveJob& job) {
    if (job.manifestBuilt) return;
    StringSink sink;
    CanonicalJsonWriter w(sink);
    w.beginObject();
    w.key("format");
    w.string(kBackupFormat);
    w.key("version");
    w.integer(1);
    w.key("createdAt");
    w.string(job.createdAt.toUtc().toIsoUtf8());
    w.key("dataFile");
    w.string("data.json");
    w.key("photos");
    w.beginArray();
    for (const PhotoEntry& p : job.photos) {
        w.beginObject();
        w.key("path");
        w.string(p.entryName);
        w.key("size");
        w.integer(p.size);
        w.key("sha256");
        w.string(std::string_view(p.sha256.constData(), size_t(p.sha256.size())));
        w.endObject();
    }
    w.endArray();
    // Last, so readers that know only the keys above read it as before.
    w.key("origin");
    w.string(job.origin.toStdString());
    w.endObject();
    w.flush();
    job.manifest = std::move(sink.out);
    job.manifestBuilt = true;
}

[[noreturn]] void archiveFailure(const QString& file, const QString& detail) {
    throw Error(QStringLiteral("バックアップを書き込めませんでした: %1 (%2)").arg(file, detail));
}

JsonText sanitizedOriginalText(const Report& report, const JsonText& original);

// Writes the archive to `partial`, front to back, and flushes it to the
// disk: the data set is written straight into its deflated entry (never
// whole in memory), each photo is read once for its entry and its digest.
void writeArchive(const QString& partial, const Data& data, const std::function<JsonText(const Report&)>& originals,
                  uint64_t expectedDataSize, ArchiveJob& job) {
    ZipWriter zip(partial);
    zip.addDeflated("data.json", expectedDataSize, [&data, &originals](ByteSink& sink) {
        CanonicalJsonWriter writer(sink);
        data.write(writer, [&originals](const Report& r) { return sanitizedOriginalText(r, originals(r)); });
        writer.flush();
    });
    for (PhotoEntry& photo : job.photos) {
        Sha256 sha;
        photo.size = zip.addStoredFile(photo.entryName.toStdString(), photo.file,
                                       [&sha](const char* bytes, size_t n) { sha.add(bytes, n); });
        photo.sha256 = sha.hex();
        photo.written = true;
        ++job.done;
        if (job.progress) job.progress(QStringLiteral("バックアップ中"), job.done, int(job.photos.size()));
    }
    buildManifest(job);
    zip.addDeflated("manifest.json", job.manifest.size(),
                    [&job](ByteSink& sink) { sink.write(job.manifest.data(), job.manifest.size()); });
    zip.finish();
}

// Whether a canonical text may hold a text that the device-local test
// accepts: every string of it that starts like a path (a slash or
// backslash, "file:", a drive letter) is a candidate. Texts without one are
// left as they are, unparsed.
bool mayHoldDeviceLocalPath(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* q = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)));
        if (!q || end - q < 2) return false;
        const char c = q[1];
        if (c == '/' || c == '\\') return true;
        if (c == 'f' && end - q > 6 && std::memcmp(q + 2, "ile:", 4) == 0) return true;
        if (((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && end - q > 2 && q[2] == ':') return true;
        p = q + 1;
    }
    return false;
}

// The original that a backup holds for a report.
JsonText sanitizedOriginalText(const Report& report, const JsonText& original) {
    if (!mayHoldDeviceLocalPath(original.text())) return original;
    return JsonText(sanitizedOriginal(report, original), Report::kOriginalDepth);
}

// A JSON value as text, the way an identifier written as a number or a
// boolean would read.
std::optional<QString> jsonText(const Json& v) {
    switch (v.type()) {
    case Json::Type::String: return v.toQString();
    case Json::Type::Int:
    case Json::Type::BigInt:
    case Json::Type::Double: return QString::fromStdString(numberText(v));
    case Json::Type::Bool: return v.asBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::Type::Null: return QStringLiteral("null");
    default: return std::nullopt;
    }
}

Json sanitize(const Json& value, const QHash<QString, QString>& photoPaths) {
    if (value.isArray()) {
        JsonArray out;
        out.reserve(value.asArray().size());
        for (const Json& element : value.asArray()) out.push_back(sanitize(element, photoPaths));
        return Json(std::move(out));
    }
    if (!value.isObject()) return value;
    JsonObject out;
    for (const auto& [key, member] : value.asObject()) {
        if (member.isString() && isDeviceLocalPath(member.toQString())) {
            if (QString::fromStdString(key).toLower() != QLatin1String("path")) continue;
            const Json* id = value.find("id");
            const std::optional<QString> idText = id ? jsonText(*id) : std::nullopt;
            if (!idText || !photoPaths.contains(*idText)) continue;
            out.emplace_back(key, Json(photoPaths.value(*idText)));
            continue;
        }
        out.emplace_back(key, sanitize(member, photoPaths));
    }
    return Json(std::move(out));
}

// The extension of a file name: from its last dot, unless that dot starts the name.
QString extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot) : QString();
}

}  // namespace

Json sanitizedOriginal(const Report& report) { return sanitizedOriginal(report, report.original); }

Json sanitizedOriginal(const Report& report, const JsonText& original) {
    QHash<QString, QString> photoPaths;
    for (const Work& work : report.works)
        for (const Photo& photo : work.photos) photoPaths.insert(photo.id, photo.path);
    return sanitize(original.parse(), photoPaths);
}

QString backupOriginText(BackupOrigin origin) {
    switch (origin) {
    case BackupOrigin::automatic: return QStringLiteral("自動");
    case BackupOrigin::manual: return QStringLiteral("手動");
    case BackupOrigin::beforeRestore: return QStringLiteral("復元前の安全バックアップ");
    case BackupOrigin::beforeDelete: return QStringLiteral("削除前の安全バックアップ");
    case BackupOrigin::beforeMerge: return QStringLiteral("統合前の安全バックアップ");
    case BackupOrigin::photoMigration: return QStringLiteral("写真移行前のコピー");
    case BackupOrigin::unknown: break;
    }
    return QStringLiteral("バックアップ");
}

namespace {

// The "origin" a regular archive's manifest names; unknown for an archive
// without one (made by an older version) or one that cannot be read.
BackupOrigin regularOrigin(const QString& path) {
    // A manifest lists one short row per photo; far beyond any real one.
    constexpr uint64_t kMaxManifestBytes = 256ull * 1024 * 1024;
    try {
        const ZipReader archive(path, [](const QString& detail) { return detail; });
        for (uint64_t i = archive.count(); i-- > 0;) {
            if (archive.name(i) != QStringLiteral("manifest.json")) continue;
            const std::optional<std::string> text = archive.readAll(i, kMaxManifestBytes);
            if (!text) break;
            const Json manifest = parseJson(*text);
            const Json* origin = manifest.isObject() ? manifest.find("origin") : nullptr;
            if (!origin || !origin->isString()) break;
            if (origin->asString() == "automatic") return BackupOrigin::automatic;
            if (origin->asString() == "manual") return BackupOrigin::manual;
            break;
        }
    } catch (const std::exception&) {  // saku::Error included
    }
    return BackupOrigin::unknown;
}

}  // namespace

std::vector<BackupListEntry> backupList(const QStringList& files) {
    static const QRegularExpression named(
        QStringLiteral("^(.*)-(\\d{1,18})(\\.saku-manager-backup|\\.[jJ][sS][oO][nN])$"));
    std::vector<BackupListEntry> list;
    for (const QString& file : files) {
        BackupListEntry entry;
        entry.path = file;
        const QFileInfo info(file);
        const QRegularExpressionMatch m = named.match(info.fileName());
        const QString prefix = m.hasMatch() ? m.captured(1) : QString();
        entry.millis = m.hasMatch() ? m.captured(2).toLongLong() : info.lastModified().toMSecsSinceEpoch();
        const bool archive = file.endsWith(QLatin1String(kBackupSuffix));
        if (archive && prefix == QLatin1String(kRegularBackupPrefix))
            entry.origin = regularOrigin(file);
        else if (archive && prefix == QLatin1String(kBeforeRestorePrefix))
            entry.origin = BackupOrigin::beforeRestore;
        else if (archive && prefix == QLatin1String(kBeforeDeletePrefix))
            entry.origin = BackupOrigin::beforeDelete;
        else if (archive && prefix == QLatin1String(kBeforeMergePrefix))
            entry.origin = BackupOrigin::beforeMerge;
        else if (!archive && prefix == QLatin1String("before-photo-migration"))
            entry.origin = BackupOrigin::photoMigration;
        list.push_back(entry);
    }
    std::stable_sort(list.begin(), list.end(), [](const BackupListEntry& a, const BackupListEntry& b) {
        if (a.millis != b.millis) return a.millis > b.millis;
        return a.path > b.path;
    });
    return list;
}

QStringList availableBackups(const Store& store) {
    QStringList files;
    const QFileInfoList entries = QDir(store.backups()).entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QFileInfo& info : entries) {
        const QString path = info.absoluteFilePath();
        if (extensionOf(info.fileName()).toLower() == QLatin1String(".json") ||
            path.endsWith(QLatin1String(kBackupSuffix)))
            files.append(path);
    }
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) { return a > b; });
    return files;
}

QString backup(Store& store, const QString& prefix, const BackupProgress& progress, BackupTrigger trigger) {
    // The prefix becomes part of a file name inside "backups" and nothing else.
    if (prefix.isEmpty() || prefix.contains(QLatin1Char('/')) || prefix.contains(QLatin1Char('\\')) ||
        prefix.contains(QChar(0)))
        throw Error(QStringLiteral("バックアップ名の接頭辞が不正です: %1").arg(prefix));

    const DateTime now = clock::now();
    const QString name = prefix + QLatin1Char('-') + QString::number(now.millis()) + QLatin1String(kBackupSuffix);
    const QString target = QDir(store.backups()).filePath(name);
    // The archive is first written as "." + name + ".partial"; both names
    // must fit the 255 bytes a file name may take.
    constexpr qsizetype kMaxNameBytes = 255;
    const qsizetype partialBytes = QFile::encodeName(QLatin1Char('.') + name + QStringLiteral(".partial")).size();
    if (partialBytes > kMaxNameBytes) {
        const qsizetype prefixBytes = QFile::encodeName(prefix).size();
        throw Error(
            QStringLiteral("バックアップ名が長すぎます（接頭辞は%1バイトまでです。指定された接頭辞は%2バイトです）")
                .arg(std::max<qsizetype>(kMaxNameBytes - (partialBytes - prefixBytes), 0))
                .arg(prefixBytes));
    }

    migratePhotoReferences(store);
    for (const Report& r : store.data.reports)
        for (const Work& w : r.works)
            for (const Photo& p : w.photos)
                if (isAbsolutePortable(p.path)) throw Error(kUnmigrated);

    ArchiveJob job;
    job.createdAt = now;
    // "automatic" or "manual" for a regular backup, the prefix for any other.
    job.origin = prefix != QLatin1String(kRegularBackupPrefix) ? prefix
                 : trigger == BackupTrigger::automatic         ? QStringLiteral("automatic")
                                                               : QStringLiteral("manual");
    job.progress = progress;
    QSet<QString> seen;
    for (const Report& r : store.data.reports) {
        for (const Work& w : r.works) {
            for (const Photo& p : w.photos) {
                // Entry names use "/" whatever separator the reference holds,
                // which is how a restore looks them up.
                QString entryName = p.path;
                entryName.replace(QLatin1Char('\\'), QLatin1Char('/'));
                if (seen.contains(entryName)) continue;
                seen.insert(entryName);
                // Only references below "photos/" can be restored.
                if (!entryName.startsWith(QLatin1String("photos/"))) continue;
                QString file;
                try {
                    file = store.resolveManagedPath(entryName);
                } catch (const Error&) {
                    continue;
                }
                const QFileInfo info(file);
                if (!info.isFile() || !info.isReadable()) continue;
                job.photos.push_back({entryName, file, 0, {}, false});
            }
        }
    }

    if (progress) progress(QStringLiteral("バックアップ中"), 0, int(job.photos.size()));
    // A size hint for the archive's data entry: the data file's size, where
    // there is one.
    const uint64_t expectedDataSize = uint64_t(std::max<qint64>(QFileInfo(store.file()).size(), 0));
    const std::function<JsonText(const Report&)> originals = store.originals();

    // Written under a name no listing shows, and renamed once complete. What
    // an interrupted earlier backup left under such a name is removed first.
    const QString partial = QDir(store.backups()).filePath(QLatin1Char('.') + name + QStringLiteral(".partial"));
    for (const QFileInfo& stale : QDir(store.backups()).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (stale.fileName().startsWith(QLatin1Char('.')) &&
            stale.fileName().contains(QLatin1String(kBackupSuffix) + QStringLiteral(".partial")))
            QFile::remove(stale.absoluteFilePath());
    }
    try {
        // Written on a worker thread from a copy of the data set (cheap: the
        // originals are shared), so the window keeps painting; progress is
        // reported on the calling thread.
        const Data snapshot = store.data;
        const BackupProgress callerProgress = job.progress;
        if (callerProgress)
            job.progress = [&callerProgress](const QString& stage, int done, int total) {
                callOnUserInterfaceThread([&] { callerProgress(stage, done, total); });
            };
        // The rename and the directory's sync wait for the disk too: they run
        // on the worker as well.
        runInBackground([&] {
            writeArchive(partial, snapshot, originals, expectedDataSize, job);
            if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0)
                archiveFailure(target, systemErrorText(errno));
            syncDirectory(store.backups());
        });
    } catch (...) {
        QFile::remove(partial);
        throw;
    }

    // Retention: the seven newest regular archives stay.
    int kept = 0;
    for (const QString& file : availableBackups(store)) {
        if (!QFileInfo(file).fileName().startsWith(QLatin1String("backup-"))) continue;
        if (++kept <= 7) continue;
        if (!QFile::remove(file)) throw Error(QStringLiteral("古いバックアップを削除できませんでした: %1").arg(file));
    }

    // The end of the backup, which the daily automatic backup counts from.
    store.noteBackup(clock::now());
    store.log(QStringLiteral("バックアップ"), QStringLiteral("管理データ＋写真"),
              QStringLiteral("%1 / 写真%2枚").arg(name).arg(job.photos.size()));
    store.save();
    return target;
}

}  // namespace saku
