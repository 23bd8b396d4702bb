#pragma once

// The CSV ledger ("日報台帳"), the photo ZIP and the per-site bundle folder.

#include "core/datetime.h"
#include "core/format.h"
#include "core/models.h"
#include "platform/background.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

namespace saku {

class DataSet;

class Exporter {
public:
    // `text` with each of \ / : * ? " < > | and every control character
    // (NUL included) replaced by "_" (for file names), cut to the first 255
    // characters: a file name cannot hold more.
    static QString safe(const QString& text);
    // `stem` + `tail` (the extension, with any suffix before it), the stem
    // shortened at a character boundary so that the name fits the 255 bytes
    // a file name may take.
    static QString fileName(const QString& stem, const QString& tail);

    // The ledger text: BOM, a header line and one line per work entry (of the
    // site `siteId` only, when given), lines joined by CR LF.
    static QString csv(const DataSet& store, const std::vector<const Report*>& reports,
                       const std::optional<QString>& siteId = std::nullopt);
    // One line of a CSV text as the ledger writes it: every field in double
    // quotes, a quote inside doubled, no line end.
    static QString csvLine(const QStringList& fields);
    // Writes a CSV text in UTF-8 to `path`, never over the data the store
    // manages, replacing the file only once the new content is completely on
    // disk. Throws Error.
    static void writeCsvText(const QString& path, const DataSet& store, const QString& text);
    // Writes csv() in UTF-8 to `path`, replacing the file only once the new
    // content is completely on disk. Throws Error.
    static void writeCsv(const QString& path, const DataSet& store, const std::vector<const Report*>& reports,
                         const std::optional<QString>& siteId = std::nullopt);

    // The name of a photo's ZIP entry (and of its file in a bundle).
    // `position` counts from 1 within the work; `fileName` is the photo
    // file's name (for the extension).
    static QString photoEntryName(const Report& report, const Work& work, const Photo& photo, int position,
                                  const QString& fileName);

    // The archive bytes: one entry per existing photo file of the reports'
    // works (of the site `siteId` only, when given). Missing files are
    // skipped; a path the store refuses throws its Error. `progress` hears
    // of every photo (as "写真ZIPを作成中") and may stop the work by
    // throwing.
    static QByteArray photoZip(const DataSet& store, const std::vector<const Report*>& reports,
                               const std::optional<QString>& siteId = std::nullopt, const WorkProgress& progress = {});
    // Writes photoZip() to `path`, replacing the file only once the new
    // archive is completely on disk. Throws Error, or what `progress`
    // throws (nothing is written then).
    static void writePhotoZip(const QString& path, const DataSet& store, const std::vector<const Report*>& reports,
                              const std::optional<QString>& siteId = std::nullopt, const WorkProgress& progress = {});

    // The reports of the data set, in stored order, dated from the local day
    // of `start` to the end of the local day of `end`, with at least one work
    // at `site`.
    static std::vector<const Report*> bundleReports(const Data& data, const Site& site, const DateTime& start,
                                                    const DateTime& end);
    // A new folder inside `folder` with "PDF" (one PDF per report), "CSV/日報台帳.csv"
    // and "Photos" for the site and period. Returns the folder's path. Throws
    // Error; what was written up to the failure stays. `progress` hears of
    // every PDF and photo; when it throws Cancelled, the new folder is
    // removed before that passes on.
    static QString bundle(const DateTime& start, const QString& folder, const Site& site, const DataSet& store,
                          const DateTime& end, const WorkProgress& progress = {});
    // The PDF file name of a report inside a bundle.
    static QString bundlePdfName(const Report& report);
};

// The whole list of a data set's reports as pointers, in stored order.
std::vector<const Report*> allReports(const Data& data);

}  // namespace saku
