// Restoring a backup archive or an old-style JSON data file. Everything is
// checked and staged before the data directory is touched; the swap itself
// has an undo path.

#include "storage/restore.h"
#include "storage/photo_paths.h"

#include "core/number_text.h"
#include "formats/data_file.h"
#include "platform/error_text.h"
#include "platform/sha256.h"
#include "storage/backup.h"

#include "core/clock.h"
#include "core/history.h"
#include "formats/json.h"
#include "formats/zip_archive.h"
#include "platform/file_io.h"
#include "storage/store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>

namespace saku {

namespace {

const QString kBadStructure = QStringLiteral("バックアップ構造が不正です");
const QString kUnsupported = QStringLiteral("未対応のバックアップ形式です");
const QString kBadDataFormat = QStringLiteral("バックアップ形式が不正です");
const QString kBrokenReports = QStringLiteral("日報データが破損しています");
const QString kBadPhotoReference = QStringLiteral("バックアップ内の写真参照が不正です");
const QString kVerifyFailed = QStringLiteral("写真の検証に失敗しました: ");
const QString kAbsoluteInBackup = QStringLiteral("バックアップにOS固有の絶対パスが含まれています");
const QString kOutOfMemory =
    QStringLiteral("メモリが足りないため、このバックアップを読み込めませんでした。データフォルダは変更していません。");
// A manifest lists one short row per photo; far beyond any real one.
constexpr uint64_t kMaxManifestBytes = uint64_t(64) << 20;

std::function<void(const char*)>& faultHook() {
    static std::function<void(const char*)> hook;
    return hook;
}

void step(const char* name) {
    if (faultHook()) faultHook()(name);
}

QString systemMessage(int err) { return systemErrorText(err); }

QString fileName(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

void renameOrThrow(const char* stepName, const QString& from, const QString& to) {
    step(stepName);
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        const int err = errno;
        throw Error(QStringLiteral("名前を変更できませんでした: %1 → %2 (%3)").arg(from, to, systemMessage(err)));
    }
}

void removeFileOrThrow(const QString& path) {
    if (QFileInfo(path).isSymLink() || QFileInfo::exists(path)) {
        if (!QFile::remove(path)) throw Error(QStringLiteral("ファイルを削除できませんでした: %1").arg(path));
    }
}

void removeTreeOrThrow(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isDir())) {
        removeFileOrThrow(path);
        return;
    }
    if (info.exists() && !QDir(path).removeRecursively())
        throw Error(QStringLiteral("フォルダを削除できませんでした: %1").arg(path));
}

void writeDataFile(const QString& path, const Data& data) {
    writeFileAtomically(path, [&data](ByteSink& sink) {
        CanonicalJsonWriter writer(sink);
        data.write(writer);
        writer.flush();
    });
}

// A JSON value as text ("turned into text" for values that are not texts).
QString asText(const Json* v) {
    if (!v) return QStringLiteral("null");
    switch (v->type()) {
    case Json::Type::String: return v->toQString();
    case Json::Type::Int:
    case Json::Type::BigInt:
    case Json::Type::Double: return QString::fromStdString(numberText(*v));
    case Json::Type::Bool: return v->asBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::Type::Null: return QStringLiteral("null");
    case Json::Type::Array:
    case Json::Type::Object: return QString::fromStdString(toCanonicalJson(*v));
    }
    return {};
}

// Whether a JSON number equals an integer.
bool numberEquals(const Json* v, int64_t n) {
    if (!v) return false;
    if (v->isInt()) return v->asInt() == n;
    if (v->isDouble()) return v->asDouble() == double(n);
    return false;
}

// The "/"-separated pieces of a path without empty and "." pieces.
QStringList pathPieces(const QString& path) {
    QStringList pieces;
    for (const QString& piece : path.split(QLatin1Char('/')))
        if (!piece.isEmpty() && piece != QLatin1String(".")) pieces.append(piece);
    return pieces;
}

// A backup archive opened for reading, with its file entries by name; a
// later entry of the same name replaces an earlier one.
class ArchiveReader : public ZipReader {
public:
    explicit ArchiveReader(const QString& path)
        : ZipReader(path, [file = fileName(path)](const QString& detail) {
              return QStringLiteral("バックアップファイルを読み込めませんでした: %1 (%2)").arg(file, detail);
          }) {
        const uint64_t entries = count();
        for (uint64_t i = 0; i < entries; ++i) {
            const std::optional<QString> text = name(i);
            if (!text || text->endsWith(QLatin1Char('/'))) continue;
            index_.insert(*text, i);
        }
    }

    std::optional<uint64_t> find(const QString& name) const {
        const auto it = index_.constFind(name);
        if (it == index_.constEnd()) return std::nullopt;
        return *it;
    }

private:
    QHash<QString, uint64_t> index_;
};

// Writes one verified photo below the staging directory. The bytes are
// digested as they are written; a mismatch fails the whole restore.
void stagePhoto(const ArchiveReader& archive, uint64_t index, const QString& path, const Json& row,
                const QString& stageDir) {
    const QString failure = kVerifyFailed + path;
    // The manifest's size as a whole number of bytes; anything else cannot match.
    const Json* sizeValue = row.find("size");
    int64_t expected = -1;
    if (sizeValue && sizeValue->isInt())
        expected = sizeValue->asInt();
    else if (sizeValue && sizeValue->isDouble() && sizeValue->asDouble() >= 0 && sizeValue->asDouble() < 9.0e18 &&
             double(int64_t(sizeValue->asDouble())) == sizeValue->asDouble())
        expected = int64_t(sizeValue->asDouble());
    if (expected < 0) throw Error(failure);
    if (const auto declared = archive.declaredSize(index); declared && *declared != uint64_t(expected))
        throw Error(failure);
    const Json* shaValue = row.find("sha256");
    if (!shaValue || !shaValue->isString()) throw Error(failure);

    const QString target = stageDir + QLatin1Char('/') + pathPieces(path).join(QLatin1Char('/'));
    if (!makePrivateDirectories(QFileInfo(target).absolutePath()))
        throw Error(QStringLiteral("フォルダを作成できませんでした: %1").arg(QFileInfo(target).absolutePath()));
    const QByteArray native = QFile::encodeName(target);
    // A second manifest row of the same path replaces the first one's file.
    ::unlink(native.constData());
    const int fd = createFile(target, O_EXCL);
    if (fd < 0) {
        const int err = errno;
        throw Error(QStringLiteral("ファイルを作成できませんでした: %1 (%2)").arg(target, systemMessage(err)));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    FileSink sink(fd, target);
    Sha256 digest;
    int64_t count = 0;
    archive.stream(index, [&](const char* data, size_t size) {
        count += int64_t(size);
        if (count > expected) return false;  // longer than the manifest says
        digest.add(data, size);
        sink.write(data, size);
        return true;
    });
    if (count != expected || digest.hex() != QByteArray::fromStdString(shaValue->asString())) throw Error(failure);
}

void createSafetyBackup(Store& store, const BackupProgress& progress) {
    if (!store.hasStoredData()) return;
    BackupProgress relay;
    if (progress)
        relay = [progress](const QString&, int done, int total) {
            progress(QStringLiteral("安全バックアップ中"), done, total);
        };
    backup(store, QLatin1String(kBeforeRestorePrefix), relay);
}

// Puts the new data file and the staged photo directory in place. Any
// failure of a rename puts back what was moved, so the previous data file and
// photos are where they were.
void commitRestore(Store& store, const Data& newData, const QString& stagedPhotos) {
    const QString file = store.file();
    const QString photos = store.photos();
    const QString fileRestore = file + QStringLiteral(".restore");
    const QString fileAside = file + QStringLiteral(".pre-restore");
    const QString photosAside = photos + QStringLiteral(".pre-restore");

    writeDataFile(fileRestore, newData);
    try {
        removeFileOrThrow(fileAside);
        removeTreeOrThrow(photosAside);
    } catch (...) {
        QFile::remove(fileRestore);
        throw;
    }

    bool dataAside = false;
    bool photosMovedAside = false;
    bool photosIn = false;
    try {
        if (QFileInfo::exists(file)) {
            renameOrThrow("rename-data-aside", file, fileAside);
            dataAside = true;
        }
        if (QFileInfo::exists(photos)) {
            renameOrThrow("rename-photos-aside", photos, photosAside);
            photosMovedAside = true;
        }
        renameOrThrow("rename-photos-in", stagedPhotos, photos);
        photosIn = true;
        renameOrThrow("rename-data-in", fileRestore, file);
    } catch (...) {
        // The undo moves things back rather than deleting them, so a failing
        // step here never costs the previous state.
        if (photosIn) ::rename(QFile::encodeName(photos).constData(), QFile::encodeName(stagedPhotos).constData());
        if (photosMovedAside && !QFileInfo::exists(photos))
            ::rename(QFile::encodeName(photosAside).constData(), QFile::encodeName(photos).constData());
        if (dataAside && !QFileInfo::exists(file))
            ::rename(QFile::encodeName(fileAside).constData(), QFile::encodeName(file).constData());
        QFile::remove(fileRestore);
        syncDirectory(store.root());
        throw;
    }
    syncDirectory(store.root());
    // The restore has happened; leftovers of the previous state are only tidied.
    QDir(photosAside).removeRecursively();
    QFile::remove(fileAside);
    syncDirectory(store.root());
}

// On a shared database the restore is one transaction on the server: every
// record, original, photo (from `photoRoot`) and the history. Only once it
// has committed is this computer's photo cache replaced by `stagedPhotos`
// (empty: the cache is emptied and fills again from the server).
void restoreOnServer(Store& store, Data newData, const QString& photoRoot, const QString& stagedPhotos) {
    store.replaceAll(std::move(newData), photoRoot);
    const QString photos = store.photos();
    const QString aside = photos + QStringLiteral(".pre-restore");
    QDir(aside).removeRecursively();
    if (QFileInfo::exists(photos) &&
        ::rename(QFile::encodeName(photos).constData(), QFile::encodeName(aside).constData()) != 0)
        QDir(photos).removeRecursively();
    if (stagedPhotos.isEmpty() ||
        ::rename(QFile::encodeName(stagedPhotos).constData(), QFile::encodeName(photos).constData()) != 0)
        makePrivateDirectories(photos);
    QDir(aside).removeRecursively();
}

RestoreResult restoreLegacyJson(Store& store, const QString& path, const BackupProgress& progress) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("ファイルを読み込めませんでした: %1").arg(path));
    Data newData;
    try {
        const QByteArray bytes = f.readAll();
        if (f.error() != QFileDevice::NoError)
            throw Error(QStringLiteral("ファイルを読み込めませんでした: %1").arg(path));
        newData = validatedData(std::string_view(bytes.constData(), size_t(bytes.size())));
    } catch (const std::bad_alloc&) {
        throw Error(kOutOfMemory);
    }
    createSafetyBackup(store, progress);
    if (store.usesDatabase()) {
        newData.audit.push_back(
            auditEntry(QStringLiteral("復元"), fileName(path), QStringLiteral("旧JSON形式（写真本体なし）")));
        restoreOnServer(store, std::move(newData), store.root(), QString());
        migratePhotoReferences(store);
        RestoreResult result;
        result.legacyJson = true;
        return result;
    }
    {
        const QString file = store.file();
        const QString fileRestore = file + QStringLiteral(".restore");
        const QString fileAside = file + QStringLiteral(".pre-restore");
        writeDataFile(fileRestore, newData);
        bool dataAside = false;
        try {
            removeFileOrThrow(fileAside);
            // A photo folder left aside by an earlier restore would be taken for
            // this restore's if it were cut off; the photos in use stay in place.
            removeTreeOrThrow(store.photos() + QStringLiteral(".pre-restore"));
            if (QFileInfo::exists(file)) {
                renameOrThrow("rename-data-aside", file, fileAside);
                dataAside = true;
            }
            renameOrThrow("rename-data-in", fileRestore, file);
        } catch (...) {
            if (dataAside && !QFileInfo::exists(file))
                ::rename(QFile::encodeName(fileAside).constData(), QFile::encodeName(file).constData());
            QFile::remove(fileRestore);
            syncDirectory(store.root());
            throw;
        }
        syncDirectory(store.root());
        QFile::remove(fileAside);
    }

    store.data = std::move(newData);
    store.markAsWritten();  // the data file holds it now
    migratePhotoReferences(store);
    store.log(QStringLiteral("復元"), fileName(path), QStringLiteral("旧JSON形式（写真本体なし）"));
    store.save();
    RestoreResult result;
    result.legacyJson = true;
    return result;
}

}  // namespace

std::optional<QString> RestoreResult::warning() const {
    if (legacyJson)
        return QStringLiteral("日報データは復元しましたが、この旧バックアップには写真本体が含まれていません。");
    if (!missingPhotos.isEmpty())
        return QStringLiteral("写真が%1枚不足しています。「確認が必要」を確認してください。").arg(missingPhotos.size());
    return std::nullopt;
}

void setRestoreFaultHook(std::function<void(const char*)> hook) { faultHook() = std::move(hook); }

QString recoverInterruptedRestore(const QString& root) {
    const QDir dir(root);
    const QString file = dir.filePath(QStringLiteral("data.json"));
    const QString photos = dir.filePath(QStringLiteral("photos"));
    const QString fileRestore = file + QStringLiteral(".restore");
    const QString fileAside = file + QStringLiteral(".pre-restore");
    const QString photosAside = photos + QStringLiteral(".pre-restore");
    const auto present = [](const QString& path) {
        const QFileInfo info(path);
        return info.exists() || info.isSymLink();
    };

    QString undone;
    if (!present(file) && present(fileAside)) {
        // The swap moves the data file aside first, then the photo folder,
        // then brings in the new photos and last the new data file: with the
        // data file missing, whatever was moved aside is the previous state.
        if (QFileInfo(photosAside).isDir() && !QFileInfo(photosAside).isSymLink()) {
            if (present(photos)) {
                // The backup's photos, already in place: they go back to a
                // staging name and are removed with the other leftovers.
                renameOrThrow("recover-photos-out", photos,
                              dir.filePath(QStringLiteral(".restore-stage-%1").arg(clock::now().micros())));
            }
            renameOrThrow("recover-photos-back", photosAside, photos);
        }
        renameOrThrow("recover-data-back", fileAside, file);
        syncDirectory(root);
        undone = QStringLiteral("中断された復元を取り消し、復元前のデータと写真に戻しました");
    } else if (present(file) && !present(photos) && QFileInfo(photosAside).isDir()) {
        // An undo that brought the data file back but not the photo folder.
        renameOrThrow("recover-photos-back", photosAside, photos);
        syncDirectory(root);
        undone = QStringLiteral("中断された復元の写真フォルダを元に戻しました");
    }

    // Leftovers that hold nothing the data set needs.
    if (present(file)) QFile::remove(fileRestore);
    QFile::remove(file + QStringLiteral(".tmp"));
    QFile::remove(fileRestore + QStringLiteral(".tmp"));
    for (const QFileInfo& entry :
         dir.entryInfoList({QStringLiteral(".restore-stage-*")}, QDir::AllEntries | QDir::Hidden | QDir::System)) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
    const QDir backups(dir.filePath(QStringLiteral("backups")));
    for (const QFileInfo& entry : backups.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString name = entry.fileName();
        if (name.startsWith(QLatin1Char('.')) &&
            name.contains(QLatin1String(kBackupSuffix) + QStringLiteral(".partial")))
            QFile::remove(entry.absoluteFilePath());
    }
    return undone;
}

Data validatedData(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || text[first] != '{') {
        parseJson(text);  // text that is not JSON fails as such
        throw Error(kBadDataFormat);
    }
    Data data = readDataText(text);
    for (const Report& r : data.reports)
        // A report without works is what a package with an empty list of
        // site records gives; only a report without id cannot be kept.
        if (r.id.isEmpty()) throw Error(kBrokenReports);
    return data;
}

RestoreResult restore(Store& store, const QString& file, const BackupProgress& progress) {
    // Only a regular file is opened: a pipe or device would block the reader.
    if (const QFileInfo info(file); info.exists() && !info.isFile())
        throw Error(QStringLiteral("バックアップファイルを読み込めませんでした: %1 (通常のファイルではありません)")
                        .arg(fileName(file)));
    const QString name = fileName(file);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && name.mid(dot).toLower() == QLatin1String(".json")) return restoreLegacyJson(store, file, progress);

    // Checking: nothing is written.
    ArchiveReader archive(file);
    const auto manifestIndex = archive.find(QStringLiteral("manifest.json"));
    const auto dataIndex = archive.find(QStringLiteral("data.json"));
    if (!manifestIndex || !dataIndex) throw Error(kBadStructure);

    const std::optional<std::string> manifestText = archive.readAll(*manifestIndex, kMaxManifestBytes);
    if (!manifestText) throw Error(kUnsupported);
    const Json manifest = parseJson(*manifestText);
    if (!manifest.isObject()) throw Error(kUnsupported);
    const Json* format = manifest.find("format");
    if (!format || !format->isString() || format->asString() != kBackupFormat ||
        !numberEquals(manifest.find("version"), 1))
        throw Error(kUnsupported);
    const Json* photoList = manifest.find("photos");
    if (photoList && !photoList->isNull() && !photoList->isArray()) throw Error(kBadPhotoReference);
    static const JsonArray noPhotos;
    const JsonArray& rows = (photoList && photoList->isArray()) ? photoList->asArray() : noPhotos;

    Data newData;
    try {
        newData = validatedData(*archive.readAll(*dataIndex));
    } catch (const std::bad_alloc&) {
        throw Error(kOutOfMemory);
    }

    // Staging: only the staging directory is written.
    const QString stage = QDir(store.root()).filePath(QStringLiteral(".restore-stage-%1").arg(clock::now().micros()));
    const QString stagedPhotos = stage + QStringLiteral("/photos");
    QStringList missing;
    try {
        if (!makePrivateDirectories(stagedPhotos))
            throw Error(QStringLiteral("フォルダを作成できませんでした: %1").arg(stagedPhotos));

        int done = 0;
        const int total = int(rows.size());
        if (progress) progress(QStringLiteral("バックアップを検証中"), 0, total);
        for (const Json& row : rows) {
            if (!row.isObject()) throw Error(kBadPhotoReference);
            QString path = asText(row.find("path"));
            path.replace(QLatin1Char('\\'), QLatin1Char('/'));
            // Only paths below "photos/" are ever written, and only below the
            // staging directory; entry names themselves are never paths.
            if (!path.startsWith(QLatin1String("photos/")) || isAbsolutePortable(path) ||
                path.split(QLatin1Char('/')).contains(QStringLiteral("..")) || pathPieces(path).size() < 2)
                throw Error(kBadPhotoReference);
            if (const auto entry = archive.find(path))
                stagePhoto(archive, *entry, path, row, stage);
            else
                missing.append(path);
            if (progress) progress(QStringLiteral("バックアップを検証中"), ++done, total);
        }
        // One call flushes every staged file before anything is swapped.
        if (const int fd = ::open(QFile::encodeName(stage).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }

        const DateTime now = clock::now();
        for (const Report& report : newData.reports) {
            for (const Work& work : report.works) {
                for (const Photo& photo : work.photos) {
                    if (isAbsolutePortable(photo.path)) throw Error(kAbsoluteInBackup);
                    QString slashed = photo.path;
                    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
                    // A reference climbing out with ".." has no staged file.
                    const bool climbs = slashed.split(QLatin1Char('/')).contains(QStringLiteral(".."));
                    const QStringList pieces = pathPieces(slashed);
                    if (!climbs && !pieces.isEmpty() &&
                        QFileInfo(stage + QLatin1Char('/') + pieces.join(QLatin1Char('/'))).isFile())
                        continue;
                    if (!missing.contains(photo.path)) missing.append(photo.path);
                    Issue issue;
                    issue.id = QStringLiteral("missing-photo-%1-%2").arg(report.id, photo.id);
                    issue.file = report.id;
                    issue.reason = QStringLiteral("バックアップ内で写真が不足しています（%1）").arg(photo.id);
                    issue.at = now;
                    newData.issues.push_back(std::move(issue));
                }
            }
        }

        createSafetyBackup(store, progress);
        if (store.usesDatabase()) {
            newData.audit.push_back(
                auditEntry(QStringLiteral("復元"), name,
                           QStringLiteral("写真%1枚 / 欠損%2枚").arg(rows.size()).arg(missing.size())));
            restoreOnServer(store, std::move(newData), stage, stagedPhotos);
            QDir(stage).removeRecursively();
            RestoreResult result;
            result.missingPhotos = missing;
            return result;
        }
        commitRestore(store, newData, stagedPhotos);
    } catch (...) {
        QDir(stage).removeRecursively();
        throw;
    }

    store.data = std::move(newData);
    store.markAsWritten();  // the data file holds it now
    store.log(QStringLiteral("復元"), name, QStringLiteral("写真%1枚 / 欠損%2枚").arg(rows.size()).arg(missing.size()));
    QDir(stage).removeRecursively();
    store.save();

    RestoreResult result;
    result.missingPhotos = missing;
    return result;
}

}  // namespace saku
