/*
 * Writes reports out as CSV text, as a ZIP of photos, or as a bundle folder for one site. bundle()
 * selects the site's reports for a period, creates a new folder, writes a PDF per report and the
 * ledger CSV, then builds a photo ZIP, unpacks it into the folder and deletes it. Names made from
 * site, worker and id go through safe() and fileName(), which replace path separators and shorten
 * the part that may be lost. The CSV and ZIP writers check the target path first and then write
 * through writeFileAtomically.
 */
#include "formats/exporter.h"

#include "core/data_set.h"
#include "core/labor.h"
#include "formats/ledger.h"
#include "formats/output_paths.h"
#include "formats/pdf_service.h"
#include "formats/zip_archive.h"
#include "platform/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace saku {

namespace {

// Two keys can agree in these 8 characters, so names built from them still need a check for
// duplicates.
QString shortKey(const QString& text) { return text.size() > 8 ? text.left(8) : text; }

// Whether a spreadsheet program would take the text for a formula: it begins
// with "=", "+", "-", "@", a tab or a carriage return and is not a plain
// number (a negative amount stays a number).
bool readAsFormula(const QString& field) {
    if (field.isEmpty()) return false;
    const QChar first = field.front();
    if (first != QLatin1Char('=') && first != QLatin1Char('+') && first != QLatin1Char('-') &&
        first != QLatin1Char('@') && first != QLatin1Char('\t') && first != QLatin1Char('\r'))
        return false;
    static const QRegularExpression number(QStringLiteral("^[-+]?[0-9]+(\\.[0-9]+)?$"));
    // "-1200" and "+3.5" match and stay numbers; "-1+2" and "=A1" do not and count as formulas.
    return !number.match(field).hasMatch();
}

// Names come from workers' phones: a text that a spreadsheet program would
// run as a formula is written with a leading apostrophe, which makes it text.
void appendCsvField(QString& out, const QString& field) {
    // Each field is quoted, so commas and line breaks inside it need no care. Inner quotes are
    // doubled: a"b becomes "a""b". The apostrophe goes inside the quotes, where it is part of the
    // text.
    out += QLatin1Char('"');
    if (readAsFormula(field)) out += QLatin1Char('\'');
    if (field.contains(QLatin1Char('"'))) {
        QString doubled = field;
        doubled.replace(QLatin1String("\""), QLatin1String("\"\""));
        out += doubled;
    } else {
        out += field;
    }
    out += QLatin1Char('"');
}

// Adds no line break; the caller places it between the lines.
void appendCsvLine(QString& out, std::initializer_list<QString> fields) {
    bool first = true;
    for (const QString& f : fields) {
        if (!first) out += QLatin1Char(',');
        first = false;
        appendCsvField(out, f);
    }
}

// Unpacks every file entry of the archive at `zipPath` into `folder` under
// its entry name. Never replaces an existing file.
void extractZip(const QString& zipPath, const QString& folder) {
    const QString failure = QStringLiteral("写真ZIPを展開できませんでした");
    const ZipReader archive(zipPath,
                            [&failure](const QString& detail) { return failure + QStringLiteral(": ") + detail; });
    const uint64_t count = archive.count();
    for (uint64_t i = 0; i < count; ++i) {
        const std::optional<ZipReader::Stat> st = archive.stat(i);
        if (!st) archive.fail();
        const QString& name = st->name;
        if (name.endsWith(QLatin1Char('/'))) continue;  // a folder entry
        // An entry must be a plain name. With a slash or ".." it could be written outside the
        // folder.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
            name == QLatin1String(".."))
            throw Error(QStringLiteral("%1: 不正な項目名です (%2)").arg(failure, name));
        const uint64_t size = st->size.value_or(0);
        QByteArray bytes;
        bytes.reserve(qsizetype(size));
        archive.stream(i, [&](const char* data, size_t n) {
            // Takes no more than the stated size: with 10 bytes stated and 8 held, a block of 5
            // adds 2, and the callback then returns false.
            bytes.append(data, qsizetype(std::min<uint64_t>(n, size - uint64_t(bytes.size()))));
            return uint64_t(bytes.size()) < size;
        });
        // Fewer bytes than stated means a damaged entry, so nothing is written for it.
        if (uint64_t(bytes.size()) != size) throw Error(failure + QStringLiteral(": ") + name);
        QFile out(QDir(folder).filePath(name));
        // NewOnly makes the open fail when the file exists. The flush brings out a write error
        // here, which the destructor could not report.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(bytes) != bytes.size() || !out.flush())
            throw Error(QStringLiteral("写真を書き込めませんでした: %1").arg(out.fileName()));
    }
}

// mkpath also succeeds when the folder is already there.
void makePath(const QString& path) {
    if (!QDir().mkpath(path)) throw Error(QStringLiteral("フォルダを作成できませんでした: %1").arg(path));
}

}  // namespace

// The pointers lead into data.reports, so they hold only while that vector is not changed.
std::vector<const Report*> allReports(const Data& data) {
    std::vector<const Report*> list;
    list.reserve(data.reports.size());
    for (const Report& r : data.reports) list.push_back(&r);
    return list;
}

QString Exporter::safe(const QString& text) {
    // A file name holds at most 255 bytes, so more characters than that are
    // never used; a name of many megabytes is not copied whole for each file.
    constexpr qsizetype kMaxNameChars = 255;
    qsizetype keep = std::min(text.size(), kMaxNameChars);
    // When the cut would fall between the two halves of a surrogate pair, one unit less is kept,
    // so no half character remains.
    if (keep < text.size() && text[keep - 1].isHighSurrogate() && text[keep].isLowSurrogate()) --keep;
    QString out = text.left(keep);
    for (QChar& c : out) {
        switch (c.unicode()) {
        case u'\\':
        case u'/':
        case u':':
        case u'*':
        case u'?':
        case u'"':
        case u'<':
        case u'>':
        case u'|': c = QLatin1Char('_'); break;
        default:
            // Control characters are replaced too, among them tabs and line breaks.
            if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char('_');
            break;
        }
    }
    return out;
}

// Joins the two parts and shortens only the stem, so put whatever tells files apart, and the
// extension, in the tail. The limit counts UTF-8 bytes, not characters.
QString Exporter::fileName(const QString& stem, const QString& tail) {
    // 255 bytes per name, less room for the ".tmp" that a file is first
    // written under.
    constexpr qsizetype kMaxBytes = 255 - 4;
    const qsizetype tailBytes = tail.toUtf8().size();
    // A tail of 20 bytes leaves 251 - 20 = 231 bytes for the stem, which is room for 77 characters
    // of three bytes each.
    qsizetype budget = kMaxBytes - tailBytes;
    // With a tail beyond the limit the stem is dropped entirely.
    if (budget < 0) budget = 0;
    if (stem.toUtf8().size() <= budget) return stem + tail;
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < stem.size()) {
        // A surrogate pair is measured and kept as one character of four bytes; its halves have no
        // valid UTF-8 form of their own.
        const bool pair = stem[end].isHighSurrogate() && end + 1 < stem.size() && stem[end + 1].isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const qsizetype size = stem.mid(end, units).toUtf8().size();
        if (bytes + size > budget) break;
        bytes += size;
        end += units;
    }
    return stem.left(end) + tail;
}

QString Exporter::csv(const DataSet& store, const std::vector<const Report*>& reports,
                      const std::optional<QString>& siteId) {
    const std::vector<LedgerLine> lines = ledgerLines(store, reports, siteId);
    QString out;
    out.reserve(qsizetype(64 + lines.size() * 256));
    // The byte order mark lets spreadsheet programs recognise the text as UTF-8, which matters for
    // the Japanese headings.
    out += QChar(0xFEFF);
    const QStringList& columns = ledgerColumns();
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i > 0) out += QLatin1Char(',');
        appendCsvField(out, columns[i]);
    }
    const QString unrated = QStringLiteral("単価未設定");
    // A missing support or total cost is spelled out as having no unit price, so it cannot be
    // mistaken for 0. A missing line.cost is left as an empty field instead.
    auto yen = [&unrated](const std::optional<int64_t>& cost) { return cost ? QString::number(*cost) : unrated; };
    for (const LedgerLine& line : lines) {
        // The break comes before each line, so the text ends without one.
        out += QLatin1String("\r\n");
        // The order of these fields must match ledgerColumns(), which supplies the header; nothing
        // here compares the two.
        appendCsvLine(out, {formatDate(line.date), line.employee, line.site, line.content, formatManDays(line.manDays),
                            line.cost ? QString::number(*line.cost) : QString(),
                            formatLocal(line.receivedAt, u"yyyy/MM/dd HH:mm"), formatManDays(line.selfManDays),
                            formatManDays(line.companyCompanionManDays), formatManDays(line.supportManDays),
                            formatManDays(line.otherManDays), formatManDays(line.totalManDays),
                            QString::number(line.companyCost), yen(line.supportCost), yen(line.totalCost)});
    }
    return out;
}

void Exporter::writeCsv(const QString& path, const DataSet& store, const std::vector<const Report*>& reports,
                        const std::optional<QString>& siteId) {
    writeCsvText(path, store, csv(store, reports, siteId));
}

// Takes a list whose length is known only at run time, but quotes its fields just as csv() does.
// The line break is left to the caller.
QString Exporter::csvLine(const QStringList& fields) {
    QString out;
    bool first = true;
    for (const QString& f : fields) {
        if (!first) out += QLatin1Char(',');
        first = false;
        appendCsvField(out, f);
    }
    return out;
}

void Exporter::writeCsvText(const QString& path, const DataSet& store, const QString& text) {
    // The check comes before the write, so a refused path is never touched.
    checkOutputPath(store, path);
    const QByteArray bytes = text.toUtf8();
    writeFileAtomically(
        path, [&](ByteSink& sink) { sink.write(bytes.constData(), size_t(bytes.size())); }, FileAccess::shared);
}

namespace {

// A photo's entry name with `extra` (such as "_2") before the extension.
// The keys, the number and `extra` are what tell photos apart; a long site or
// worker name is what gets shortened.
QString photoName(const Report& report, const Work& work, const Photo& photo, int position, const QString& file,
                  const QString& extra) {
    // The extension comes from the stored file in lower case: "IMG.JPG" gives "jpg". A file
    // without one is named as a jpg.
    const QString suffix = Exporter::safe(QFileInfo(file).suffix().toLower());
    const QString names = Exporter::safe(work.sourceSite) + QLatin1Char('_') + Exporter::safe(report.worker);
    // The position and `extra` belong to the tail, so shortening a long site or worker name cannot
    // make two names equal again.
    const QString tail = QLatin1Char('_') + Exporter::safe(shortKey(report.id)) + QLatin1Char('_') +
                         Exporter::safe(shortKey(photo.id)) + QLatin1Char('_') + QString::number(position) + extra +
                         QLatin1Char('.') + (suffix.isEmpty() ? QStringLiteral("jpg") : suffix);
    return Exporter::fileName(formatFileDate(report.date) + QLatin1Char('_') + names, tail);
}

}  // namespace

QString Exporter::photoEntryName(const Report& report, const Work& work, const Photo& photo, int position,
                                 const QString& fileName) {
    return photoName(report, work, photo, position, fileName, QString());
}

// Without a site the photos of all works are taken, otherwise only those of works at that site.
// The bytes of all photos are held in memory until the archive is built.
QByteArray Exporter::photoZip(const DataSet& store, const std::vector<const Report*>& reports,
                              const std::optional<QString>& siteId, const WorkProgress& progress) {
    const QString stage = QStringLiteral("写真ZIPを作成中");
    int total = 0;
    // Counts with the same site filter as the loop below, and includes photos whose file is
    // missing, so the count done ends exactly at the total.
    for (const Report* report : reports)
        for (const Work& work : report->works)
            if (!siteId.has_value() || work.siteId == siteId) total += int(work.photos.size());
    int done = 0;
    if (progress) progress(stage, Counted::photos, done, total);
    std::vector<ZipEntry> entries;
    QSet<QString> names;
    for (const Report* report : reports) {
        for (const Work& work : report->works) {
            if (siteId.has_value() && work.siteId != siteId) continue;
            int position = 0;
            for (const Photo& photo : work.photos) {
                ++position;  // missing files keep their number
                // The call for 0 was already made before the loop, so the first photo is not
                // announced again.
                if (progress && done > 0) progress(stage, Counted::photos, done, total);
                ++done;
                const QString path = store.resolveManagedPath(photo.path);
                const QFileInfo info(path);
                // A missing file is passed over, while one that exists but cannot be read stops
                // the export.
                if (!info.isFile()) continue;
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly))
                    throw Error(QStringLiteral("写真を読み込めませんでした: %1").arg(path));
                ZipEntry entry;
                entry.bytes = file.readAll();
                // readAll returns whatever it got before an error, so only the file's error state
                // reveals a partial read.
                if (file.error() != QFileDevice::NoError)
                    throw Error(QStringLiteral("写真を読み込めませんでした: %1").arg(path));
                entry.name = photoEntryName(*report, work, photo, position, info.fileName());
                // Two photos whose keys agree in their first characters would
                // share a name; the later one gets a number so neither is lost.
                if (names.contains(entry.name)) {
                    // The number goes through photoName again and not onto the finished name, so
                    // it stands before the extension and the length limit still holds.
                    for (int n = 2;; ++n) {
                        const QString candidate =
                            photoName(*report, work, photo, position, info.fileName(), QStringLiteral("_%1").arg(n));
                        if (!names.contains(candidate)) {
                            entry.name = candidate;
                            break;
                        }
                    }
                }
                names.insert(entry.name);
                entry.modified = time_t(info.lastModified().toSecsSinceEpoch());
                entries.push_back(std::move(entry));
            }
        }
    }
    // The last step: the count now equals the total.
    if (progress) progress(stage, Counted::photos, done, total);
    return storedZip(entries, QStringLiteral("写真ZIPを作成できませんでした"));
}

void Exporter::writePhotoZip(const QString& path, const DataSet& store, const std::vector<const Report*>& reports,
                             const std::optional<QString>& siteId, const WorkProgress& progress) {
    // Checked before the photos are read, so a refused path costs no work.
    checkOutputPath(store, path);
    const QByteArray bytes = photoZip(store, reports, siteId, progress);
    writeFileAtomically(
        path, [&](ByteSink& sink) { sink.write(bytes.constData(), size_t(bytes.size())); }, FileAccess::shared);
}

// Compares whole local days, both ends included. With an end of 10 May at any hour, the limit is
// the start of 11 May, so a report from the evening of the 10th is still taken.
std::vector<const Report*> Exporter::bundleReports(const Data& data, const Site& site, const DateTime& start,
                                                   const DateTime& end) {
    const DateTime first = start.localDay();
    const DateTime afterLast = end.localDay().addDays(1);
    std::vector<const Report*> selected;
    for (const Report& report : data.reports) {
        if (report.date.isBefore(first) || !report.date.isBefore(afterLast)) continue;
        for (const Work& work : report.works) {
            if (work.siteId == site.id) {
                selected.push_back(&report);
                // One matching work is enough; going on would add the report again for each
                // further work at the site.
                break;
            }
        }
    }
    return selected;
}

QString Exporter::bundlePdfName(const Report& report) {
    // The id comes from outside; sanitised like the other parts so that it
    // can never add a folder level.
    return fileName(formatFileDate(report.date) + QLatin1Char('_') + safe(report.worker),
                    QLatin1Char('_') + safe(report.id.left(8)) + QStringLiteral(".pdf"));
}

// Returns the path of the folder it created, which may carry a number. The order matters: the
// folder must exist before the first progress step, since a cancel removes it.
QString Exporter::bundle(const DateTime& start, const QString& folder, const Site& site, const DataSet& store,
                         const DateTime& end, const WorkProgress& progress) {
    checkOutputFolder(store, folder);
    makePath(folder);
    const DateTime startDay = start.toLocal();
    // Built from the start alone, so a period from May to June 2024 is still named "_2024-05".
    const QString period = QLatin1Char('_') + QString::number(startDay.year()) + formatLocal(startDay, u"-MM");
    const QDir parent(folder);
    // Never write into an existing folder: take the first free name and
    // create it in one step, so a folder made meanwhile is not reused.
    QString base;
    for (int n = 1;; ++n) {
        // The first try has no number, the next ends in "_2024-05_2". As part of the tail, the
        // number survives the shortening of a long site name.
        const QString name = fileName(safe(site.name), n == 1 ? period : period + QStringLiteral("_%1").arg(n));
        const QString candidate = parent.filePath(name);
        // exists() follows links and is false for a link with no target, so links are tested
        // separately.
        if (QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink()) continue;
        if (parent.mkdir(name)) {
            base = candidate;
            break;
        }
        // If the name is there now, someone else took it and the next number is tried. If not, the
        // creation itself failed, and trying on would never end.
        if (!QFileInfo::exists(candidate))
            throw Error(QStringLiteral("フォルダを作成できませんでした: %1").arg(candidate));
    }
    // A cancelled bundle leaves nothing: the steps are where a cancel comes
    // from, and the new folder goes before it passes on.
    const WorkProgress step = [&progress, &base](const QString& stage, Counted counted, int done, int total) {
        // An empty function must not be called, so a bundle without progress passes through here
        // without effect.
        if (!progress) return;
        try {
            progress(stage, counted, done, total);
        } catch (const Cancelled&) {
            QDir(base).removeRecursively();
            throw;
        }
    };
    const QString pdfDir = base + QStringLiteral("/PDF");
    const QString csvDir = base + QStringLiteral("/CSV");
    const QString photoDir = base + QStringLiteral("/Photos");
    makePath(pdfDir);
    makePath(csvDir);
    makePath(photoDir);

    const std::vector<const Report*> selected = bundleReports(store.data, site, start, end);
    // Two reports of one worker and day whose ids begin alike would share a
    // name: the later one gets a number, so no PDF replaces another.
    QSet<QString> pdfNames;
    const QString pdfStage = QStringLiteral("PDFを作成中");
    const int pdfTotal = int(selected.size());
    int pdfsDone = 0;
    for (const Report* report : selected) {
        // Announced before each PDF with the number finished so far: three reports give 0, 1 and
        // 2. A cancel therefore falls between two PDFs.
        step(pdfStage, Counted::reports, pdfsDone++, pdfTotal);
        QString name = bundlePdfName(*report);
        // Repeats the pattern of bundlePdfName with a number before the extension, so a change to
        // one belongs in the other as well.
        for (int n = 2; pdfNames.contains(name); ++n)
            name = fileName(formatFileDate(report->date) + QLatin1Char('_') + safe(report->worker),
                            QLatin1Char('_') + safe(report->id.left(8)) + QStringLiteral("_%1.pdf").arg(n));
        pdfNames.insert(name);
        ReportPdfService::write(pdfDir + QLatin1Char('/') + name, store, *report);
    }
    // The reports may also hold works at other sites; passing the site limits the ledger to this
    // one, while each PDF is given the whole report.
    writeCsv(csvDir + QStringLiteral("/日報台帳.csv"), store, selected, site.id);

    const QString zipPath = base + QStringLiteral("/photos.zip");
    // Replaces the stage text of photoZip with the bundle's own and goes through step, so a cancel
    // among the photos removes the folder too.
    const WorkProgress photoProgress = [&step](const QString&, Counted counted, int done, int total) {
        step(QStringLiteral("写真を書き出し中"), counted, done, total);
    };
    writePhotoZip(zipPath, store, selected, site.id, photoProgress);
    // Unpacking the finished archive gives the Photos folder the same selection and names as a
    // separate photo export.
    extractZip(zipPath, photoDir);
    // The archive was only a means to fill the folder, so a bundle that still holds it counts as
    // failed.
    if (!QFile::remove(zipPath)) throw Error(QStringLiteral("一時ファイルを削除できませんでした: %1").arg(zipPath));
    return base;
}

}  // namespace saku
