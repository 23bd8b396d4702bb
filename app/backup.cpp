// Backup archives: the data set with its photos and a manifest of their
// sizes and digests, written as one ZIP file into the "backups" directory.

#include "backup.h"
#include "error_text.h"
#include "number_text.h"
#include "sha256.h"

#include "clock.h"
#include "file_io.h"
#include "store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <openssl/evp.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace saku {

namespace {

const QString kUnmigrated = QStringLiteral("移行できていない写真があるためバックアップできません");
// Upper limit for one read, 1,048,576 bytes, shared by the photo source and sha256OfFile.
constexpr size_t kChunk = 1 << 20;

// A photo file to be stored under `entryName`; size and digest are taken
// from the very bytes that go into the archive.
struct PhotoEntry {
    QString entryName;
    QString file;
    int64_t size = 0;
    QByteArray sha256;
    bool written = false;
};

// State shared by writeArchive and the libzip callbacks. The sources hold a pointer to it and an
// index into photos, so it must outlive zip_close or zip_discard, and photos must not be reordered
// or shrunk once sources exist.
struct ArchiveJob {
    std::vector<PhotoEntry> photos;
    std::string manifest;
    bool manifestBuilt = false;
    DateTime createdAt;
    BackupProgress progress;
    int done = 0;
    std::exception_ptr failure;  // an exception raised inside a libzip callback
};

// The manifest, built once every photo entry has been written.
void buildManifest(ArchiveJob& job) {
    // Both STAT and OPEN of the manifest source come here. Building once makes sure that the size
    // reported by the one is the size of the text delivered after the other.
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
    w.endObject();
    w.flush();
    job.manifest = std::move(sink.out);
    job.manifestBuilt = true;
}

// libzip source that streams one photo file and digests it on the way.
struct PhotoSource {
    // Once zip_source_function succeeds, libzip owns this object and ends it through
    // ZIP_SOURCE_FREE. The destructor also closes a descriptor that is still open, which covers a
    // source freed without a CLOSE.
    ArchiveJob* job;
    size_t index;
    int fd = -1;
    Sha256* sha = nullptr;
    int64_t count = 0;
    zip_error_t error;

    PhotoSource(ArchiveJob* j, size_t i) : job(j), index(i) { zip_error_init(&error); }
    ~PhotoSource() {
        if (fd >= 0) ::close(fd);
        delete sha;
        zip_error_fini(&error);
    }
};

// Serves libzip's commands for one photo, mostly while zip_close runs: OPEN starts a new digest,
// READ feeds it, CLOSE records the result in the PhotoEntry. No exception may cross libzip's C
// code, so the handler at the end parks it in the job and reports a plain error instead;
// writeArchive rethrows it later.
zip_int64_t photoSourceCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* s = static_cast<PhotoSource*>(userdata);
    PhotoEntry& entry = s->job->photos[s->index];
    try {
        switch (cmd) {
            case ZIP_SOURCE_OPEN: {
                s->fd = ::open(QFile::encodeName(entry.file).constData(), O_RDONLY | O_CLOEXEC);
                if (s->fd < 0) {
                    zip_error_set(&s->error, ZIP_ER_OPEN, errno);
                    return -1;
                }
                // Opening starts from scratch: a digest left from an earlier pass is dropped and
                // the count goes back to zero, so bytes are not counted twice.
                delete s->sha;
                s->sha = new Sha256;
                s->count = 0;
                return 0;
            }
            case ZIP_SOURCE_READ: {
                for (;;) {
                    const ssize_t n = ::read(s->fd, data, size_t(std::min<zip_uint64_t>(len, kChunk)));
                    // A signal interrupted the read before data arrived; this is no error, so the
                    // read is repeated.
                    if (n < 0 && errno == EINTR) continue;
                    if (n < 0) {
                        zip_error_set(&s->error, ZIP_ER_READ, errno);
                        return -1;
                    }
                    // At the end of the file n is 0: nothing is added to the digest, and the
                    // returned 0 tells libzip that the data is complete.
                    s->sha->add(data, size_t(n));
                    s->count += n;
                    return n;
                }
            }
            case ZIP_SOURCE_CLOSE: {
                ::close(s->fd);
                s->fd = -1;
                // The entry is filled in here because count and digest are final only after the
                // last read. Setting written is what later lets the manifest source open.
                entry.size = s->count;
                entry.sha256 = s->sha->hex();
                entry.written = true;
                ++s->job->done;
                if (s->job->progress)
                    s->job->progress(QStringLiteral("バックアップ中"), s->job->done, int(s->job->photos.size()));
                return 0;
            }
            case ZIP_SOURCE_STAT: {
                auto* st = static_cast<zip_stat_t*>(data);
                zip_stat_init(st);
                struct stat info;
                if (::stat(QFile::encodeName(entry.file).constData(), &info) != 0) {
                    zip_error_set(&s->error, ZIP_ER_READ, errno);
                    return -1;
                }
                st->mtime = info.st_mtime;
                st->valid |= ZIP_STAT_MTIME;
                st->size = zip_uint64_t(info.st_size);
                st->valid |= ZIP_STAT_SIZE;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&s->error, data, len);
            case ZIP_SOURCE_FREE:
                delete s;
                return 0;
            case ZIP_SOURCE_SUPPORTS:
                // No seek command is offered, so libzip has to read the photo front to back, which
                // the running digest depends on. The -1 ends the argument list.
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            default:
                zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    } catch (...) {
        // Only the first exception is kept, as later ones are likely to be consequences of it.
        if (!s->job->failure) s->job->failure = std::current_exception();
        zip_error_set(&s->error, ZIP_ER_INTERNAL, 0);
        return -1;
    }
}

// libzip source of "manifest.json": its text exists only once all photos are in.
struct ManifestSource {
    ArchiveJob* job;
    size_t offset = 0;
    zip_error_t error;
    explicit ManifestSource(ArchiveJob* j) : job(j) { zip_error_init(&error); }
    ~ManifestSource() { zip_error_fini(&error); }
};

// True for a job without photos, so such a backup still gets a manifest, with an empty photo list.
bool allPhotosWritten(const ArchiveJob& job) {
    return std::all_of(job.photos.begin(), job.photos.end(), [](const PhotoEntry& p) { return p.written; });
}

zip_int64_t manifestSourceCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* s = static_cast<ManifestSource*>(userdata);
    try {
        switch (cmd) {
            case ZIP_SOURCE_OPEN:
                // Guards the entry order: opened before the last photo is done, the manifest would
                // lack sizes and digests, so the archive fails instead.
                if (!allPhotosWritten(*s->job)) {
                    zip_error_set(&s->error, ZIP_ER_INTERNAL, 0);
                    return -1;
                }
                buildManifest(*s->job);
                s->offset = 0;
                return 0;
            case ZIP_SOURCE_READ: {
                const std::string& text = s->job->manifest;
                // Hands out what is left, at most len bytes. With a text of 1000 bytes and a len
                // of 600 the calls return 600, 400 and then 0, which marks the end.
                const size_t n = std::min<size_t>(len, text.size() - s->offset);
                std::memcpy(data, text.data() + s->offset, n);
                s->offset += n;
                return zip_int64_t(n);
            }
            case ZIP_SOURCE_CLOSE:
                return 0;
            case ZIP_SOURCE_STAT: {
                auto* st = static_cast<zip_stat_t*>(data);
                zip_stat_init(st);
                // createdAt counts microseconds, while the ZIP time wants whole seconds.
                st->mtime = time_t(s->job->createdAt.micros() / 1000000);
                st->valid |= ZIP_STAT_MTIME;
                // The size is known only when the photos are done.
                if (allPhotosWritten(*s->job)) {
                    buildManifest(*s->job);
                    st->size = s->job->manifest.size();
                    st->valid |= ZIP_STAT_SIZE;
                }
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&s->error, data, len);
            case ZIP_SOURCE_FREE:
                delete s;
                return 0;
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            default:
                zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    } catch (...) {
        if (!s->job->failure) s->job->failure = std::current_exception();
        zip_error_set(&s->error, ZIP_ER_INTERNAL, 0);
        return -1;
    }
}

QString zipMessage(zip_error_t* error) { return zipErrorText(error); }

[[noreturn]] void archiveFailure(const QString& file, const QString& detail) {
    // Both values go into one arg call, so a "%2" inside a file name is not taken for a
    // placeholder.
    throw Error(QStringLiteral("バックアップを書き込めませんでした: %1 (%2)").arg(file, detail));
}

// Adds one entry; libzip takes the source even when adding fails.
void addEntry(zip_t* za, const QString& name, zip_source_t* source, zip_int32_t method,
              const QString& file) {
    // Callers pass the result of the source constructors unchecked; a null source is turned into
    // an exception here, while the archive still holds the reason.
    if (!source) archiveFailure(file, zipMessage(zip_get_error(za)));
    const QByteArray utf8 = name.toUtf8();
    const zip_int64_t index = zip_file_add(za, utf8.constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // After a failed add the source still belongs to the caller. Freeing it also sends
        // ZIP_SOURCE_FREE to a callback source, which deletes its PhotoSource or ManifestSource.
        zip_source_free(source);
        archiveFailure(file, zipMessage(zip_get_error(za)));
    }
    if (zip_set_file_compression(za, zip_uint64_t(index), method, 0) != 0)
        archiveFailure(file, zipMessage(zip_get_error(za)));
}

// Writes the archive to `partial` (libzip itself writes through a temporary
// file and renames it at the end) and flushes it to the disk.
void writeArchive(const QString& partial, const std::string& dataText, ArchiveJob& job) {
    int code = 0;
    zip_t* za = zip_open(QFile::encodeName(partial).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString message = zipMessage(&error);
        zip_error_fini(&error);
        archiveFailure(partial, message);
    }
    try {
        // The final 0 tells libzip not to free the buffer. It is not copied either, so dataText
        // must stay unchanged until the archive is closed or discarded.
        addEntry(za, QStringLiteral("data.json"), zip_source_buffer(za, dataText.data(), dataText.size(), 0),
                 ZIP_CM_DEFLATE, partial);
        for (size_t i = 0; i < job.photos.size(); ++i) {
            auto* source = new PhotoSource(&job, i);
            zip_source_t* zs = zip_source_function(za, photoSourceCallback, source);
            // Without a zip source nobody would send ZIP_SOURCE_FREE, so the object is deleted
            // here before addEntry throws.
            if (!zs) delete source;
            addEntry(za, job.photos[i].entryName, zs, ZIP_CM_STORE, partial);
        }
        // Added after the photos because its source refuses to open until each of them is marked
        // as written.
        auto* manifest = new ManifestSource(&job);
        zip_source_t* zs = zip_source_function(za, manifestSourceCallback, manifest);
        if (!zs) delete manifest;
        addEntry(za, QStringLiteral("manifest.json"), zs, ZIP_CM_DEFLATE, partial);
    } catch (...) {
        // Drops the archive without writing it and frees the sources added so far.
        zip_discard(za);
        throw;
    }
    // The real work happens in this call: libzip runs the callbacks, compresses and writes. When
    // it fails the archive is still open and has to be discarded; the message is fetched first
    // because the error belongs to the archive. An exception parked by a callback says more than
    // libzip's general error, so it takes precedence.
    if (zip_close(za) != 0) {
        const QString message = zipMessage(zip_get_error(za));
        zip_discard(za);
        if (job.failure) std::rethrow_exception(job.failure);
        archiveFailure(partial, message);
    }
    if (job.failure) std::rethrow_exception(job.failure);

    // libzip has closed its own handle by now, so the finished file is opened again just to flush
    // it. This comes before the rename in backup, so the final name does not appear ahead of the
    // content.
    const int fd = ::open(QFile::encodeName(partial).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        // Saved before close, which may overwrite errno.
        const int err = errno;
        if (fd >= 0) ::close(fd);
        archiveFailure(partial, systemErrorText(err));
    }
    ::close(fd);
}

// The data file text with every report's original replaced by its sanitized
// copy; the records in memory are put back as they were.
std::string sanitizedDataText(Data& data) {
    // Copies the shared pointers, not the JSON, and keeps the originals alive while the reports
    // point to sanitized copies.
    std::vector<std::shared_ptr<const Json>> originals;
    originals.reserve(data.reports.size());
    for (const Report& r : data.reports) originals.push_back(r.original);
    // The destructor puts the originals back on every way out, including an exception from
    // sanitizing or writing. Without it the next save would store the stripped copies.
    struct Restore {
        Data& data;
        std::vector<std::shared_ptr<const Json>>& originals;
        ~Restore() {
            for (size_t i = 0; i < originals.size() && i < data.reports.size(); ++i)
                data.reports[i].original = originals[i];
        }
    } restore{data, originals};
    for (Report& r : data.reports) r.original = std::make_shared<const Json>(Store::sanitizedOriginal(r));
    StringSink sink;
    CanonicalJsonWriter writer(sink);
    data.write(writer);
    writer.flush();
    return std::move(sink.out);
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

// Rebuilds a JSON value without device-local paths, descending through arrays and objects. A
// member holding such a path is dropped, unless its key is "path" in any letter case and the "id"
// beside it belongs to a known photo; then the managed path takes its place. With photo 7 stored
// as "photos/a.jpg", an object with id 7 and a local path keeps the key and gets "photos/a.jpg".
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
        if (member.isString() && Store::isDeviceLocalPath(member.toQString())) {
            if (QString::fromStdString(key).toLower() != QLatin1String("path")) continue;
            const Json* id = value.find("id");
            // The id may be a number in the JSON, while photo ids are strings, so 7 is looked up
            // as "7". Arrays and objects give no text, and the path is then dropped.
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
    // "a.b.json" gives ".json", while ".json" and "name" give an empty string.
    return dot > 0 ? name.mid(dot) : QString();
}

}  // namespace

std::optional<QString> RestoreResult::warning() const {
    // Checked first, so for an old JSON backup the general notice replaces the count of missing
    // photos.
    if (legacyJson)
        return QStringLiteral("日報データは復元しましたが、この旧バックアップには写真本体が含まれていません。");
    if (!missingPhotos.isEmpty())
        return QStringLiteral("写真が%1枚不足しています。「確認が必要」を確認してください。").arg(missingPhotos.size());
    return std::nullopt;
}

// Reads piece by piece, so memory use does not grow with the file. Failing to open and failing
// midway both throw; a digest of part of a file is not returned.
QByteArray sha256OfFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("ファイルを読み込めませんでした: %1").arg(path));
    Sha256 sha;
    QByteArray buffer(int(kChunk), Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(buffer.data(), buffer.size());
        if (n < 0) throw Error(QStringLiteral("ファイルを読み込めませんでした: %1").arg(path));
        if (n == 0) break;
        sha.add(buffer.constData(), size_t(n));
    }
    return sha.hex();
}

Json Store::sanitizedOriginal(const Report& report) {
    QHash<QString, QString> photoPaths;
    // Maps photo ids to managed paths for sanitize. If an id occurs twice, the later photo wins. A
    // report without an original yields an empty object.
    for (const Work& work : report.works)
        for (const Photo& photo : work.photos) photoPaths.insert(photo.id, photo.path);
    return sanitize(report.original ? *report.original : Json(JsonObject{}), photoPaths);
}

QStringList Store::availableBackups() const {
    QStringList files;
    const QFileInfoList entries =
        QDir(backups_).entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QFileInfo& info : entries) {
        const QString path = info.absoluteFilePath();
        // Hidden files are listed too, but an unfinished archive ends in ".partial" and passes
        // neither test.
        if (extensionOf(info.fileName()).toLower() == QLatin1String(".json") ||
            path.endsWith(QLatin1String(kBackupSuffix)))
            files.append(path);
    }
    // Descending by path, not by file time. Names with the same prefix differ in their
    // milliseconds, so with equally many digits the newest comes first: backup-1700000000000
    // stands before backup-1600000000000. Different prefixes form separate groups.
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) { return a > b; });
    return files;
}

// Checks the references, collects the photo files, writes a hidden partial archive, renames it,
// trims old archives and finally records the backup in the data. Returns the path of the new
// archive; a failure up to the rename leaves no file under the final name.
QString Store::backup(const QString& prefix, const BackupProgress& progress) {
    // The prefix becomes part of a file name inside "backups" and nothing else.
    if (prefix.isEmpty() || prefix.contains(QLatin1Char('/')) || prefix.contains(QLatin1Char('\\')) ||
        prefix.contains(QChar(0)))
        throw Error(QStringLiteral("バックアップ名の接頭辞が不正です: %1").arg(prefix));

    // Migration runs first, since it may change the paths checked next. A path that is still
    // absolute stops the backup before a file is written.
    migratePhotoReferences();
    for (const Report& r : data.reports)
        for (const Work& w : r.works)
            for (const Photo& p : w.photos)
                if (isAbsolutePortable(p.path)) throw Error(kUnmigrated);

    const DateTime now = clock::now();
    const QString name = prefix + QLatin1Char('-') + QString::number(now.millis()) + QLatin1String(kBackupSuffix);
    const QString target = QDir(backups_).filePath(name);

    ArchiveJob job;
    job.createdAt = now;
    job.progress = progress;
    QSet<QString> seen;
    for (const Report& r : data.reports) {
        for (const Work& w : r.works) {
            for (const Photo& p : w.photos) {
                // Entry names use "/" whatever separator the reference holds,
                // which is how a restore looks them up.
                QString entryName = p.path;
                entryName.replace(QLatin1Char('\\'), QLatin1Char('/'));
                // A photo referenced twice is stored once. "photos\a.jpg" and "photos/a.jpg" count
                // as the same, because the separators are already unified.
                if (seen.contains(entryName)) continue;
                seen.insert(entryName);
                // Only references below "photos/" can be restored.
                if (!entryName.startsWith(QLatin1String("photos/"))) continue;
                QString file;
                try {
                    file = resolveManagedPath(entryName);
                } catch (const Error&) {
                    continue;
                }
                const QFileInfo info(file);
                // A missing or unreadable photo does not stop the backup: it is left out of the
                // archive, the manifest and the logged count.
                if (!info.isFile() || !info.isReadable()) continue;
                job.photos.push_back({entryName, file});
            }
        }
    }

    const std::string dataText = sanitizedDataText(data);
    if (progress) progress(QStringLiteral("バックアップ中"), 0, int(job.photos.size()));

    // Written under a name no listing shows, and renamed once complete. What
    // an interrupted earlier backup left under such a name is removed first.
    const QString partial = QDir(backups_).filePath(QLatin1Char('.') + name + QStringLiteral(".partial"));
    // Looks for ".partial" anywhere after the leading dot, not just at the end, so temporary files
    // whose names continue after it are removed as well.
    for (const QFileInfo& stale : QDir(backups_).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (stale.fileName().startsWith(QLatin1Char('.')) &&
            stale.fileName().contains(QLatin1String(kBackupSuffix) + QStringLiteral(".partial")))
            QFile::remove(stale.absoluteFilePath());
    }
    try {
        writeArchive(partial, dataText, job);
        // Both names lie in the same directory, so the rename swaps the complete file in as one
        // step.
        if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0)
            archiveFailure(target, systemErrorText(errno));
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
    syncDirectory(backups_);

    // Retention: the seven newest "backup-" archives stay.
    int kept = 0;
    // The list is newest first, so counting along it keeps the right ones: with nine "backup-"
    // archives, the eighth and ninth are removed. Archives with other prefixes are skipped without
    // being counted.
    for (const QString& file : availableBackups()) {
        if (!QFileInfo(file).fileName().startsWith(QLatin1String("backup-"))) continue;
        if (++kept <= 7) continue;
        if (!QFile::remove(file))
            throw Error(QStringLiteral("古いバックアップを削除できませんでした: %1").arg(file));
    }

    // The end of the backup, which the daily automatic backup counts from.
    data.lastBackupAt = clock::now();
    // Logged before save, so one save stores both the entry and the new backup time. The archive
    // itself was written earlier and contains neither.
    log(QStringLiteral("バックアップ"), QStringLiteral("管理データ＋写真"),
        QStringLiteral("%1 / 写真%2枚").arg(name).arg(job.photos.size()));
    save();
    return target;
}

}  // namespace saku
