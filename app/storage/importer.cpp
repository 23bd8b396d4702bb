#include "storage/importer.h"
#include "core/number_text.h"
#include "platform/error_text.h"

#include "platform/sha256.h"

#include "core/clock.h"
#include "core/format.h"
#include "core/linking.h"
#include "formats/json.h"
#include "platform/file_io.h"
#include "storage/store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace saku {

namespace {

// ---- messages ----

const QString kBadExtension = QStringLiteral("拡張子が .saku ではありません");
const QString kTooLarge =
    QStringLiteral("ファイルが大きすぎます（上限 %1 MB）").arg(Importer::maxPackageBytes / (1024 * 1024));
const QString kBroken = QStringLiteral("破損したファイルです");
const QString kUnsupported = QStringLiteral("未対応の.saku形式です");
const QString kMissingRequired = QStringLiteral("必須情報が不足しています");
const QString kBadPerson = QStringLiteral("不正な作成者IDです");
const QString kBadReport = QStringLiteral("Report IDまたは現場情報が不正です");
const QString kBadDate = QStringLiteral("日付が不正です");
const QString kBadSite = QStringLiteral("現場の必須情報が不正です");
const QString kTooManyPhotos = QStringLiteral("写真枚数が上限を超えています");
const QString kBadPhotoId = QStringLiteral("写真IDが不正です");
const QString kPhotoMissingOrLarge = QStringLiteral("写真が欠損または大きすぎます");
const QString kPhotoBroken = QStringLiteral("写真が破損しています");
const QString kPhotoMismatch = QStringLiteral("同じ写真IDの内容が一致しません");
const QString kOutOfMemory = QStringLiteral("メモリが足りないため読み込めませんでした");

[[noreturn]] void formatFailure(const QString& message) { throw PackageFormatError(message); }

// A value of the wrong JSON type; reported with the general message.
class WrongTypeError : public Error {
public:
    WrongTypeError() : Error(kBroken) {}
};
[[noreturn]] void wrongType() { throw WrongTypeError(); }

// ---- reading package values ----

QString utf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The text form of a scalar: a string unchanged, a number as its digits,
// true/false as words. Missing and null give nullopt; arrays and objects are
// of the wrong type.
std::optional<QString> textForm(const Json* v) {
    if (!v || v->isNull()) return std::nullopt;
    switch (v->type()) {
    case Json::Type::String: return utf8(v->asString());
    case Json::Type::Int:
    case Json::Type::BigInt:
    case Json::Type::Double: return QString::fromStdString(numberText(*v));
    case Json::Type::Bool: return v->asBool() ? QStringLiteral("true") : QStringLiteral("false");
    default: wrongType();
    }
}

QString textOr(const Json& o, const char* key, const QString& fallback) {
    return textForm(o.find(key)).value_or(fallback);
}

// The text of an identifier; "null" when missing, and a text that can never
// match the identifier pattern for arrays and objects.
QString identifierText(const Json* v) {
    if (v && (v->isArray() || v->isObject())) return QStringLiteral("[]");
    return textForm(v).value_or(QStringLiteral("null"));
}

// A number truncated toward zero, kept inside the 64-bit range.
int64_t numberOr(const Json& o, const char* key, int64_t fallback) {
    const Json* v = o.find(key);
    if (!v || v->isNull()) return fallback;
    if (v->isInt()) return v->asInt();
    if (!v->isNumber()) wrongType();
    const double d = std::trunc(v->toDouble());
    if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

std::optional<DateTime> dateOf(const Json* v) {
    if (v && (v->isArray() || v->isObject())) return std::nullopt;
    const std::optional<QString> text = textForm(v);
    if (!text) return std::nullopt;
    return DateTime::parse(QStringView(*text));
}

// An optional array: missing or null gives nullptr; another type is wrong.
const JsonArray* optionalArray(const Json& o, const char* key) {
    const Json* v = o.find(key);
    if (!v || v->isNull()) return nullptr;
    if (!v->isArray()) wrongType();
    return &v->asArray();
}

const Json& objectElement(const Json& v) {
    if (!v.isObject()) wrongType();
    return v;
}

// ---- Base64 ----

// Length of a UTF-8 text in UTF-16 code units, the unit in which the photo
// limit is counted.
qsizetype utf16Length(const std::string& s) {
    qsizetype n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) ++n;  // a leading byte starts a character
        if ((c & 0xF8) == 0xF0) ++n;  // four-byte sequences need a surrogate pair
    }
    return n;
}

// Standard alphabet (RFC 4648 section 4). Padding may be left out; when it
// is present it must complete the last quantum. Anything else fails.
// Decodes into `out`, whose buffer is reused from photo to photo.
bool decodeBase64(const std::string& text, QByteArray& out) {
    static const std::array<int8_t, 256> table = [] {
        std::array<int8_t, 256> t;
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = int8_t(i);
        return t;
    }();
    size_t n = text.size();
    size_t padding = 0;
    while (padding < 2 && n > 0 && text[n - 1] == '=') {
        --n;
        ++padding;
    }
    if (padding > 0 && (n + padding) % 4 != 0) return false;
    if (n % 4 == 1) return false;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    out.resize(qsizetype(n / 4 * 3 + (n % 4 == 0 ? 0 : n % 4 - 1)));
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const int a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]], d = table[in[i + 3]];
        if ((a | b | c | d) < 0) return false;
        const uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
        *o++ = uint8_t(v >> 16);
        *o++ = uint8_t(v >> 8);
        *o++ = uint8_t(v);
    }
    const size_t rest = n - i;
    if (rest >= 2) {
        const int a = table[in[i]], b = table[in[i + 1]];
        const int c = rest == 3 ? table[in[i + 2]] : 0;
        if ((a | b | c) < 0) return false;
        const uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6;
        *o++ = uint8_t(v >> 16);
        if (rest == 3) *o++ = uint8_t(v >> 8);
    }
    return true;
}

// ---- files ----

// What identifies the content of a file between two looks at it.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileStamp stampOf(const struct stat& st) { return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }

std::optional<FileStamp> stampOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return stampOf(st);
}

// A package that cannot be opened: a missing file (or folder on its way),
// no permission and a failing disk are said as such; anything else is taken
// for a damaged file.
[[noreturn]] void unreadable(const QString& path, int err) {
    if (err == ENOENT || err == ENOTDIR || err == EACCES || err == EIO)
        throw FileSystemError(fileSystemMessage(QStringLiteral("ファイルを読み込めません"), path, err));
    throw Error(kBroken);
}

// Reads the whole package once in pieces, refusing one larger than the
// limit without reading past it, and returns the SHA-256 of its bytes.
QByteArray hashPackage(const QString& path, FileStamp& stamp) {
    // Only a regular file is read. Opened without blocking, so that a pipe
    // or a device under a package name is refused instead of waited on.
    const ReadOnlyFile file(path, ReadOnlyFile::NoThrow{});
    if (!file.isOpen()) {
        if (file.error() == 0) throw Error(kBroken);
        unreadable(path, file.error());
    }
    const int fd = file.fd();
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw Error(kBroken);
    if (file.size() > size_t(Importer::maxPackageBytes)) formatFailure(kTooLarge);
    stamp = stampOf(st);

    Sha256 sha;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error(kBroken);
        }
        if (n == 0) break;
        total += n;
        if (total > Importer::maxPackageBytes) formatFailure(kTooLarge);
        sha.add(buffer.constData(), size_t(n));
    }
    if (total != qint64(file.size())) throw Error(kBroken);  // changed while being read
    return sha.digest();
}

// Writes a new photo file that must not exist yet (see writeNewFile).
// Returns false when the name was taken meanwhile.
bool writeNewPhoto(const QString& target, const QByteArray& bytes) {
    return writeNewFile(
        target, [&](ByteSink& sink) { sink.write(bytes.constData(), size_t(bytes.size())); },
        QStringLiteral("写真を保存できませんでした"));
}

// Flushes the entries of the directories that received new photos (or a new
// report folder) once, when a report object is done, whether it was parsed
// or failed: before the report can be stored, its photos' names are on disk.
class DirectorySync {
public:
    void add(const QString& dir) {
        if (!dirs_.contains(dir)) dirs_.append(dir);
    }
    ~DirectorySync() {
        for (const QString& dir : dirs_) syncDirectory(dir);
    }

private:
    QStringList dirs_;
};

// Makes sure the photo file holds exactly `bytes`: writes it when it does not
// exist, compares digests when it does. Never replaces an existing file.
// Returns true when it wrote the file; `createdDir` is set when it made the
// photo's folder.
bool storePhoto(const QString& target, const QByteArray& bytes, DirectorySync& sync, bool& createdDir) {
    const QString dir = QFileInfo(target).absolutePath();
    if (!QFileInfo(dir).isDir()) {
        if (::mkdir(QFile::encodeName(dir).constData(), kPrivateDirectoryMode) != 0 && errno != EEXIST) {
            const int err = errno;
            if (err != ENOENT || !makePrivateDirectories(dir))
                throw FileSystemError(
                    fileSystemMessage(QStringLiteral("写真フォルダを作成できませんでした"), dir, err));
        } else {
            createdDir = true;
        }
        sync.add(QFileInfo(dir).absolutePath());
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QFileInfo info(target);
        if (info.exists() || info.isSymLink()) {
            if (!info.isFile()) throw Error(QStringLiteral("写真の保存先がファイルではありません: %1").arg(target));
            if (sha256OfFile(target) != Sha256::hexOf(bytes.constData(), size_t(bytes.size())))
                formatFailure(kPhotoMismatch);
            return false;
        }
        if (writeNewPhoto(target, bytes)) {
            sync.add(dir);
            return true;
        }
        // Another writer got there first: compare with what it wrote.
    }
    throw Error(QStringLiteral("写真を保存できませんでした: %1").arg(target));
}

QString fileNameOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString lastExtension(const QString& path) {
    const QString name = fileNameOf(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

}  // namespace

bool isPackageFileName(const QString& name) { return lastExtension(name) == QLatin1String(".saku"); }

// ---- shared helpers ----

QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(Sha256::hexOf(bytes.constData(), size_t(bytes.size())));
}

// ---- reading one report ----

namespace {

// The photos one report writes into the managed photo directory. Unless
// kept, what it wrote is removed again when it goes (the report was refused).
class PhotoWriter {
public:
    explicit PhotoWriter(const Store& store) : store_(store) {}
    ~PhotoWriter() {
        if (keep_) return;
        for (const QString& f : files_) ::unlink(QFile::encodeName(f).constData());
        if (!folder_.isEmpty()) ::rmdir(QFile::encodeName(folder_).constData());
    }
    PhotoWriter(const PhotoWriter&) = delete;
    PhotoWriter& operator=(const PhotoWriter&) = delete;

    // Stores `bytes` as the managed photo `path` (see storePhoto).
    void write(const QString& path, const QByteArray& bytes) {
        const QString target = store_.resolveManagedPath(path);
        bool createdDir = false;
        const bool wrote = storePhoto(target, bytes, sync_, createdDir);
        if (createdDir) folder_ = QFileInfo(target).absolutePath();
        if (wrote) files_.append(target);
    }
    // The files stay; their names (and the folder made for them) are added
    // to the lists.
    void keep(QStringList& files, QStringList& folders) {
        keep_ = true;
        files += files_;
        if (!folder_.isEmpty()) folders.append(folder_);
    }

private:
    const Store& store_;
    DirectorySync sync_;
    QStringList files_;
    QString folder_;
    bool keep_ = false;
};

// The companion details of a site record: its "companionDetails", or one
// detail of unknown kind per name of its plain companion list.
void readCompanions(const Json& record, Work& work) {
    if (const JsonArray* companions = optionalArray(record, "companions")) {
        for (const Json& c : *companions) {
            if (!c.isString()) wrongType();
            work.companions.append(utf8(c.asString()));
        }
    }
    const JsonArray* details = optionalArray(record, "companionDetails");
    if (details && !details->empty()) {
        for (const Json& element : *details) {
            const Json& d = objectElement(element);
            CompanionDetail detail;
            if (const Json* t = d.find("type"); t && t->isString()) {
                for (CompanionType type : allCompanionTypes())
                    if (t->asString() == saku::name(type)) detail.type = type;
            }
            detail.companionId = textForm(d.find("companionId"));
            detail.name = textOr(d, "name", QString());
            detail.affiliation = textOr(d, "affiliation", QString());
            detail.workMinutes = numberOr(d, "workMinutes", 0);
            work.companionDetails.push_back(std::move(detail));
        }
    } else {
        for (const QString& name : work.companions) {
            CompanionDetail detail;
            detail.name = name;
            work.companionDetails.push_back(std::move(detail));
        }
    }
}

// Reads the site records of one report object into works, writing their
// photos. Identifiers must be unique across the whole report.
class ReportReader {
public:
    ReportReader(const Store& store, QString reportId, DateTime date)
        : photos_(store), reportId_(std::move(reportId)), date_(date) {}

    Work work(const Json& record) {
        Work work;
        const QString name = textOr(record, "siteName", QString()).trimmed();
        work.id = identifierText(record.find("id"));
        if (!Importer::valid(work.id)) formatFailure(kBadSite);
        if (used_.contains(work.id) || name.isEmpty()) formatFailure(kBadSite);
        used_.insert(work.id);
        work.sourceSite = name;

        const JsonArray* photos = optionalArray(record, "photos");
        if (photos && qsizetype(photos->size()) > Importer::maxPhotosPerSite) formatFailure(kTooManyPhotos);
        if (photos)
            for (const Json& photoElement : *photos) work.photos.push_back(photo(objectElement(photoElement)));

        readCompanions(record, work);
        work.address = textOr(record, "siteAddress", QString());
        work.start = numberOr(record, "startMinutes", 480);
        work.end = numberOr(record, "endMinutes", 1020);
        work.breakMinutes = numberOr(record, "breakMinutes", 60);
        work.content = textOr(record, "workContent", QString());
        work.photoMemo = textOr(record, "photoMemo", QString());
        return work;
    }

    // The report was taken: its photo files stay (listed in `files` and
    // `folders`).
    void keepPhotos(QStringList& files, QStringList& folders) { photos_.keep(files, folders); }

private:
    Photo photo(const Json& p) {
        Photo photo;
        photo.id = identifierText(p.find("id"));
        if (!Importer::valid(photo.id) || used_.contains(photo.id)) formatFailure(kBadPhotoId);
        used_.insert(photo.id);

        const Json* encoded = p.find("sharedJpegBase64");
        if (!encoded || !encoded->isString() ||
            (qsizetype(encoded->asString().size()) > Importer::maxPhotoBase64Chars &&
             utf16Length(encoded->asString()) > Importer::maxPhotoBase64Chars))
            formatFailure(kPhotoMissingOrLarge);
        if (!decodeBase64(encoded->asString(), decoded_)) formatFailure(kPhotoBroken);

        photo.path = QStringLiteral("photos/%1/%2.jpg").arg(reportId_, photo.id);
        photos_.write(photo.path, decoded_);

        photo.takenAt = dateOf(p.find("takenAt")).value_or(date_);
        photo.description = textOr(p, "description", QString());
        return photo;
    }

    PhotoWriter photos_;
    QString reportId_;
    DateTime date_;
    QSet<QString> used_;
    QByteArray decoded_;  // reused for every photo of the report
};

}  // namespace

// ---- importer ----

Importer::Importer(Store& store) : store_(store) {}

QString Importer::message(Kind kind) {
    switch (kind) {
    case Kind::fresh: return QStringLiteral("取り込み可能");
    case Kind::duplicate: return QStringLiteral("この日報は取り込み済みです");
    case Kind::update: return QStringLiteral("新しい修正版です");
    case Kind::error: break;
    }
    return kBroken;
}

bool Importer::valid(QStringView id) {
    // 8-4-4-4-12 hexadecimal digits; version 1–8; variant 8, 9, a or b.
    if (id.size() != 36) return false;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = id[i].unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-') return false;
            continue;
        }
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex) return false;
    }
    const char16_t version = id[14].unicode();
    const char16_t variant = id[19].unicode();
    return version >= u'1' && version <= u'8' &&
           (variant == u'8' || variant == u'9' || variant == u'a' || variant == u'b' || variant == u'A' ||
            variant == u'B');
}

Importer::Result Importer::error(const QString& path, const QString& message) {
    // One package leaves a bounded number of items: past the limit, one item
    // counts the rest.
    ++errorsInFile_;
    if (errorsInFile_ > maxIssuesPerPackage) {
        const int more = errorsInFile_ - maxIssuesPerPackage;
        const QString reason = QStringLiteral("ほかに%1件の日報を読み込めませんでした").arg(more);
        std::vector<Issue>& issues = store_.data.issues;
        if (summaryIssue_ && *summaryIssue_ < issues.size() && issues[*summaryIssue_].id == summaryId_) {
            issues[*summaryIssue_].reason = reason;
            return Result{Kind::error, message, std::nullopt};
        }
        summaryId_ = newUuid();
        summaryIssue_ = issues.size();
        Issue issue;
        issue.id = summaryId_;
        issue.file = fileNameOf(path);
        issue.reason = reason;
        issue.at = clock::now();
        issues.push_back(std::move(issue));
        return Result{Kind::error, message, std::nullopt};
    }
    Issue issue;
    issue.id = newUuid();
    issue.file = fileNameOf(path);
    issue.reason = message;
    issue.at = clock::now();
    store_.data.issues.push_back(std::move(issue));
    return Result{Kind::error, message, std::nullopt};
}

std::vector<Importer::Result> Importer::inspect(const QString& path) {
    errorsInFile_ = 0;
    summaryIssue_.reset();
    try {
        return inspectFile(path);
    } catch (const PackageFormatError& e) {
        return {error(path, e.message())};
    } catch (const JsonParseError& e) {
        return {error(path, e.message())};
    } catch (const FileSystemError& e) {
        return {error(path, e.message())};
    } catch (const std::bad_alloc&) {
        return {error(path, kOutOfMemory)};
    } catch (const std::exception&) {
        return {error(path, kBroken)};
    }
}

std::vector<Importer::Result> Importer::inspectFile(const QString& path) {
    if (!isPackageFileName(path)) formatFailure(kBadExtension);

    // The bytes are hashed in one pass and decoded in a second one (each
    // without an extra copy of the whole file); the file must be the same
    // file with the same size and time afterwards, else it changed meanwhile.
    FileStamp stamp;
    const QString hash = QString::fromLatin1(hashPackage(path, stamp).toHex());
    if (stampOf(path) != stamp) throw Error(kBroken);
    Json root = parseJsonFile(path, maxPackageDepth);
    if (stampOf(path) != stamp) throw Error(kBroken);
    if (!root.isObject()) formatFailure(kBroken);

    const Json* type = root.find("type");
    const Json* version = root.find("schemaVersion");
    if (!type || !type->isString() || type->asString() != "saku" || !version || !version->isNumber() ||
        version->toDouble() != 1.0)
        formatFailure(kUnsupported);

    const Json* person = root.find("person");
    const Json* reports = root.find("reports");
    if (!valid(identifierText(root.find("packageId"))) || !person || !person->isObject() || !reports ||
        !reports->isArray())
        formatFailure(kMissingRequired);

    const QString personId = identifierText(person->find("personId"));
    if (!valid(personId)) formatFailure(kBadPerson);

    std::vector<Result> results;
    JsonArray& elements = root.find("reports")->asArray();
    // More report objects than one import takes: the package is refused
    // whole, saying so.
    if (elements.size() > maxReportsPerPackage)
        formatFailure(
            QStringLiteral("日報の数が上限（%1件）を超えています").arg(formatGrouped(int64_t(maxReportsPerPackage))));
    results.reserve(elements.size());
    for (Json& element : elements) {
        try {
            objectElement(element);
            const QString worker = textOr(*root.find("person"), "name", QString());
            // The element becomes the report's original without a copy.
            auto original = std::make_shared<const Json>(std::move(element));
            element = Json();
            results.push_back(classify(parse(std::move(original), personId, worker, hash)));
        } catch (const PackageFormatError& e) {
            results.push_back(error(path, e.message()));
        } catch (const FileSystemError& e) {
            results.push_back(error(path, e.message()));
        } catch (const std::bad_alloc&) {
            results.push_back(error(path, kOutOfMemory));
        } catch (const std::exception&) {
            results.push_back(error(path, kBroken));
        }
    }
    return results;
}

Importer::Result Importer::classify(Report report) {
    for (const Report& stored : store_.data.reports) {
        if (stored.id != report.id) continue;
        if (stored.hash == report.hash || !report.updatedAt.isAfter(stored.updatedAt))
            return Result{Kind::duplicate, message(Kind::duplicate), std::nullopt};
        return Result{Kind::update, message(Kind::update), std::move(report)};
    }
    return Result{Kind::fresh, message(Kind::fresh), std::move(report)};
}

Report Importer::parse(const Json& reportObject, const QString& personId, const QString& worker, const QString& hash) {
    return parse(std::make_shared<const Json>(reportObject), personId, worker, hash);
}

Report Importer::parse(std::shared_ptr<const Json> original, const QString& personId, const QString& worker,
                       const QString& hash) {
    const Json& o = objectElement(*original);

    const QString reportId = identifierText(o.find("id"));
    const Json* records = o.find("siteRecords");
    if (!valid(reportId) || !records || !records->isArray()) formatFailure(kBadReport);

    const std::optional<DateTime> date = dateOf(o.find("date"));
    const std::optional<DateTime> updatedAt = dateOf(o.find("updatedAt"));
    if (!date || !updatedAt) formatFailure(kBadDate);

    ReportReader reader(store_, reportId, *date);
    std::vector<Work> works;
    works.reserve(records->asArray().size());
    for (const Json& element : records->asArray()) works.push_back(reader.work(objectElement(element)));

    Report report;
    report.id = reportId;
    report.personId = personId;
    report.worker = worker;
    report.date = *date;
    report.updatedAt = *updatedAt;
    report.receivedAt = clock::now();
    report.hash = hash;
    report.works = std::move(works);
    linkAutomatically(store_.data, report);
    // Kept as the text the data file will hold for it.
    report.original = JsonText(*original, Report::kOriginalDepth);
    reader.keepPhotos(keptPhotos_, keptFolders_);
    return report;
}

void Importer::discardPhotos() {
    for (const QString& f : keptPhotos_) ::unlink(QFile::encodeName(f).constData());
    for (const QString& d : keptFolders_) ::rmdir(QFile::encodeName(d).constData());
    keptPhotos_.clear();
    keptFolders_.clear();
}

void Importer::commit(Report report, bool replace, bool save) {
    Data& data = store_.data;
    const QString reportId = report.id;
    const QString worker = report.worker;

    // Items for every link still missing, in report order.
    std::vector<Issue> items;
    const auto item = [&](const QString& reason) {
        Issue issue;
        issue.id = newUuid();
        issue.file = reportId;
        issue.reason = reason;
        issue.at = clock::now();
        items.push_back(std::move(issue));
    };
    if (!report.employeeId) item(workerItemReason(report.worker));
    for (const Work& w : report.works)
        if (!w.siteId) item(siteItemReason(w.sourceSite));
    for (const Work& w : report.works) {
        for (const CompanionDetail& c : w.companionDetails) {
            if ((c.type == CompanionType::employee && !c.employeeId) ||
                (c.type == CompanionType::externalSupport && !c.externalSupportId))
                item(companionItemReason(c.name, c.type));
        }
    }

    Report* stored = findReport(data, reportId);
    const bool replaced = stored && replace;
    if (!stored) {
        const QString note = worker + QStringLiteral(" / ") + dateTimeText(report.date);
        data.reports.push_back(std::move(report));
        store_.log(QStringLiteral("日報取り込み"), reportId, note);
    } else if (replace) {
        const QString note = worker + QStringLiteral(" / ") + dateTimeText(report.updatedAt);
        *stored = std::move(report);
        store_.log(QStringLiteral("修正版置き換え"), reportId, note);
    }
    for (Issue& i : items) data.issues.push_back(std::move(i));
    // The earlier version's items for links the new version has are settled.
    if (replaced) settleItems(data, reportId);
    if (save) store_.save();
}

}  // namespace saku
