#pragma once

// Report packages (".saku"): reading and checking a package, turning its
// report objects into records, and storing them in the data set.

#include "core/lookup.h"
#include "core/models.h"
#include "formats/json.h"
#include "platform/error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <optional>
#include <vector>

namespace saku {

// Whether a file name is a report package's: its last extension, in any
// case, is ".saku".
bool isPackageFileName(const QString& name);

class Store;

// A rule of the package format failed; the message is shown as it is.
class PackageFormatError : public Error {
public:
    using Error::Error;
};

// Lower-case hexadecimal SHA-256 of the bytes (64 digits).
QString sha256Hex(const QByteArray& bytes);

class Importer {
public:
    enum class Kind { fresh, duplicate, update, error };

    struct Result {
        Kind kind = Kind::error;
        QString message;
        std::optional<Report> report;  // for fresh and update only
    };

    static constexpr qint64 maxPackageBytes = 104857600;  // 100 MiB
    static constexpr qsizetype maxPhotoBase64Chars = 12582912;
    static constexpr qsizetype maxPhotosPerSite = 6;
    // Deepest nesting a package may have. The data file (and a backup's copy
    // of it) holds each report object one level deeper than its package
    // does, under the report record's "original"; whatever is imported must
    // load again with the data file's own limit.
    static constexpr size_t maxPackageDepth = kJsonMaxDepth - 1;
    // More report objects than any worker writes: the package is refused.
    static constexpr size_t maxReportsPerPackage = 10000;
    // Items needing confirmation one package leaves for its failures; past
    // it, one more item counts the rest.
    static constexpr int maxIssuesPerPackage = 100;

    explicit Importer(Store& store);

    // Reads and checks one package, parses every report object (writing
    // its photos) and classifies each against the data set, in report order.
    // A failure before the reports gives one error result; a failure inside
    // a report object gives an error result for that report only. Every
    // error leaves one item needing confirmation. Never throws for bad
    // input; nothing is saved.
    std::vector<Result> inspect(const QString& path);

    // Whether a package identifier has the UUID form (versions 1–8, standard
    // variant, either case) over its whole text.
    static bool valid(QStringView id);

    // Turns one report object into a record, writing its photos into the
    // managed photo directory and making the automatic links. Throws
    // PackageFormatError for a broken rule, other errors for anything else.
    Report parse(const Json& reportObject, const QString& personId, const QString& worker, const QString& hash);
    // The same, keeping the given object as the report's original.
    Report parse(std::shared_ptr<const Json> reportObject, const QString& personId, const QString& worker,
                 const QString& hash);

    // Removes the photo files that parsing wrote for the reports it returned
    // (and the folders it made for them): for an import given up before any
    // of them was stored.
    void discardPhotos();

    // Stores a report: appends a new one, or with `replace` puts it in the
    // place of the stored version. Records an item needing confirmation for
    // every missing link (a replacement also drops the earlier version's
    // items for links the new one has) and, with `save`, saves (throws what
    // saving throws; the changes then stay in memory).
    void commit(Report report, bool replace = false, bool save = true);

    // The verdict on a parsed report against the data set as it is now:
    // fresh, duplicate (same file, or a stored version as new or newer) or
    // update. A batch judges its reports again with it just before storing
    // each, since an earlier file of the same batch may have stored a version.
    Result classify(Report report);

    // The error result for a failure while reading `path`, recording its item
    // needing confirmation.
    Result error(const QString& path, const QString& message);

    // The fixed message of a verdict.
    static QString message(Kind kind);

private:
    std::vector<Result> inspectFile(const QString& path);

    Store& store_;
    // Photo files written for the reports returned so far, and the folders
    // made for them.
    QStringList keptPhotos_;
    QStringList keptFolders_;
    // Failures of the package being inspected, and its counting item.
    int errorsInFile_ = 0;
    std::optional<size_t> summaryIssue_;
    QString summaryId_;
};

}  // namespace saku
