// Measures the report PDF and the CSV ledger on generated data.
//
//   bench_outputs [--photo-size WxH] [--rounds N] [--reports N] [--huge-mb N]
//
// Targets: the PDF of a report with three works and six photos each is
//          written in ≤ 2 × (reading its photo files + SHA-256) + 50 ms,
//          both measured in this run;
//          the CSV ledger of 10,000 reports is written in < 0.5 s;
//          the PDF of a report whose site name and work content are 100 MB
//          of text each (as a package may carry) is written in < 2 s (it
//          shows the texts cut), and the site bundle of that report in < its
//          CSV ledger + 2 s (the ledger keeps the texts whole: its time is
//          that of writing some 200 MB, measured in this run).
// Times are the median of the rounds, after one warm-up round each.

#include "formats/exporter.h"
#include "formats/pdf_service.h"
#include "storage/store.h"

#include <openssl/evp.h>
#include <sys/resource.h>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

using namespace saku;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Sorts its own copy, so the caller's list stays as it was. An even count gives the upper of the
// two middle values: index 2 of four. The list must not be empty, which holds because the round
// counts are kept at 1 or more.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Calls f once more than `rounds`, eight times at the default of 7, and leaves the first call out
// of the result. What f returns is discarded, so f has to store anything the caller wants to keep.
template <typename F>
double measure(int rounds, F&& f) {
    f();  // warm-up: page cache, fonts, allocator
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto a = Clock::now();
        f();
        times.push_back(ms(a, Clock::now()));
    }
    return median(times);
}

// A photo-like JPEG: smooth colour fields with fine noise, so that it
// compresses as camera pictures do.
QByteArray photoJpeg(std::mt19937& rng, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // Base colours of 40 to 215 with noise of up to 18 stay within 22 to 233, so the clamp below
    // takes effect only if these ranges are widened.
    std::uniform_int_distribution<int> colour(40, 215), noise(-18, 18);
    const QColor a(colour(rng), colour(rng), colour(rng)), b(colour(rng), colour(rng), colour(rng));
    for (int y = 0; y < height; ++y) {
        // The cast relies on Format_RGB32, which stores each pixel as one 32-bit QRgb; another
        // format would need other code here.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The blend runs diagonally from colour a at the top left towards b at the bottom
            // right: in a 2000 x 1500 picture, pixel (1000, 750) gets t = 0.5.
            const double t = double(x + y) / double(width + height);
            auto mix = [&](int p, int q) { return std::clamp(int(p + (q - p) * t) + noise(rng), 0, 255); };
            line[x] = qRgb(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

// The unit of work behind the PDF's target: one photo read whole, then hashed. Returns the raw
// digest, 32 bytes for SHA-256, or an empty array when the file can't be opened.
QByteArray readAndHash(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr);
    // The length is passed explicitly because a digest is binary and may contain zero bytes.
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

// An empty rate means that none was applied, which differs from a rate of 0. The employee id is
// given only for companions who are employees.
CompanionDetail companion(CompanionType type, int64_t minutes, std::optional<int64_t> rate,
                          std::optional<QString> employeeId = {}) {
    CompanionDetail c;
    c.type = type;
    c.name = QStringLiteral("同行者");
    c.workMinutes = minutes;
    c.appliedRate = rate;
    c.employeeId = std::move(employeeId);
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int width = 2000, height = 1500, rounds = 7, reportCount = 10000, hugeMb = 100;
    const QStringList args = app.arguments();
    // Options are read as name and value pairs. An unknown name is skipped together with its
    // value, and a last name without a value is ignored.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--photo-size")) {
            const QStringList wh = args[i + 1].split(QLatin1Char('x'));
            width = wh.value(0).toInt();
            height = wh.value(1).toInt();
        } else if (args[i] == QLatin1String("--rounds")) {
            rounds = std::max(1, args[i + 1].toInt());
        } else if (args[i] == QLatin1String("--reports")) {
            reportCount = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--huge-mb")) {
            hugeMb = std::max(1, args[i + 1].toInt());
        }
    }

    // Declared before the store, so the folder is removed only after the store is gone. The
    // store's data and all output files lie in it, and the early return below cleans it up as
    // well.
    QTemporaryDir tmp;
    Store store;
    store.load(tmp.filePath(QStringLiteral("data")));

    // ---- the report PDF ----
    std::mt19937 rng(5);
    // This report is handed to the PDF service directly and is not added to store.data. The
    // huge-text part below copies it as its starting point.
    Report report;
    report.id = QStringLiteral("5b1d7c2e-0000-4000-8000-000000000001");
    report.worker = QStringLiteral("山田太郎");
    report.date = DateTime::local(2024, 5, 3);
    QStringList photoFiles;
    qint64 photoBytes = 0;
    for (int w = 0; w < 3; ++w) {
        Work work;
        work.id = QStringLiteral("w%1").arg(w);
        work.sourceSite = QStringLiteral("現場%1").arg(w + 1);
        work.address = QStringLiteral("東京都千代田区丸の内%1-1").arg(w + 1);
        work.start = 480;
        work.end = 1020;
        work.breakMinutes = 60;
        work.content = QStringLiteral("配管の交換と点検。").repeated(8);
        work.companions = {QStringLiteral("佐藤"), QStringLiteral("鈴木")};
        work.photoMemo = QStringLiteral("作業前後の様子");
        for (int p = 0; p < 6; ++p) {
            Photo photo;
            photo.id = QStringLiteral("p%1-%2").arg(w).arg(p);
            photo.path = QStringLiteral("photos/%1/%2.jpg").arg(report.id, photo.id);
            photo.description = QStringLiteral("写真%1").arg(p + 1);
            // photo.path is relative to the store's root; the file itself goes under that root, so
            // that path and file agree.
            const QString file = store.root() + QLatin1Char('/') + photo.path;
            // QFile doesn't create missing folders, so the photo's folder has to exist before
            // open().
            QDir().mkpath(QFileInfo(file).absolutePath());
            QFile out(file);
            // Each picture continues the same random sequence, so the 18 files differ in content
            // and none can stand in for another.
            const QByteArray bytes = photoJpeg(rng, width, height);
            // A short write counts as a failure too, since a truncated photo would falsify both
            // the baseline and the PDF. The file is closed at the end of each pass, before any
            // timing starts.
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                return 1;
            }
            photoBytes += bytes.size();
            photoFiles << file;
            work.photos.push_back(photo);
        }
        report.works.push_back(work);
    }
    const QString pdfPath = tmp.filePath(QStringLiteral("report.pdf"));
    // Taken in the same run and after its own warm-up, so the target follows the speed of the
    // machine and of its file cache.
    const double baseline = measure(rounds, [&] {
        for (const QString& f : photoFiles) readAndHash(f);
    });
    const double build = measure(rounds, [&] { ReportPdfService::build(store, report); });
    // Each round overwrites the same path; the file left by the last one supplies the document
    // size printed below.
    const double write = measure(rounds, [&] { ReportPdfService::write(pdfPath, store, report); });
    // For comparison only: the same number of bytes written and flushed.
    const QByteArray document = ReportPdfService::build(store, report);
    const QString flushPath = tmp.filePath(QStringLiteral("flush.bin"));
    // The order matters: flush() hands Qt's buffer to the system and fsync() then waits for the
    // device. Without the flush, bytes still in the buffer would escape the fsync.
    const double flush = measure(rounds, [&] {
        QFile f(flushPath);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        f.write(document);
        f.flush();
        ::fsync(f.handle());
    });
    // A baseline of 40 ms allows 130 ms.
    const double allowed = 2 * baseline + 50;
    std::printf("PDF: 3 works x 6 photos of %dx%d, %.1f MB of JPEG, document %.1f MB\n", width, height,
                double(photoBytes) / 1e6, double(QFileInfo(pdfPath).size()) / 1e6);
    std::printf("  read + SHA-256 of the photos: %8.1f ms\n", baseline);
    std::printf("  build (in memory):            %8.1f ms\n", build);
    // The printed ratio leaves out the fixed 50 ms, so a value above 2 can still be OK: 120 ms
    // against a baseline of 40 ms is ratio 3.00, yet within the 130 ms allowed.
    std::printf(
        "  write (build + file + fsync): %8.1f ms   target <= 2 x %.1f + 50 = %.1f ms   ratio write/baseline %.2f  "
        "%s\n",
        write, baseline, allowed, write / baseline, write <= allowed ? "OK" : "MISSED");
    std::printf("  for comparison, the document's bytes written + fsync alone: %.1f ms\n", flush);

    // ---- the CSV ledger ----
    Data& d = store.data;
    for (int e = 0; e < 50; ++e)
        d.employees.push_back(
            Employee(QStringLiteral("e%1").arg(e), QStringLiteral("社員%1").arg(e), DateTime::local(2024, 1, 1)));
    for (int s = 0; s < 20; ++s)
        d.sites.push_back(
            Site(QStringLiteral("s%1").arg(s), QStringLiteral("現場%1").arg(s), DateTime::local(2024, 1, 1)));
    d.reports.clear();
    d.reports.reserve(size_t(reportCount));
    // Values follow from i alone, without random draws. Report 47 belongs to e47 at site s7, is
    // dated 17 February 2024, has the rate 17000 and ends at minute 1067, which is 17:47.
    for (int i = 0; i < reportCount; ++i) {
        Report r;
        r.id = QStringLiteral("r%1").arg(i);
        r.employeeId = QStringLiteral("e%1").arg(i % 50);
        r.worker = QStringLiteral("社員%1").arg(i % 50);
        r.date = DateTime::local(2024, 1, 1).addDays(i % 200);
        r.receivedAt = r.date.addSeconds(19 * 3600);
        r.appliedRate = 15000 + (i % 5) * 1000;
        Work w;
        w.id = QStringLiteral("w");
        w.sourceSite = QStringLiteral("現場%1").arg(i % 20);
        w.siteId = QStringLiteral("s%1").arg(i % 20);
        w.start = 480;
        w.end = 1020 + i % 60;
        w.breakMinutes = 60;
        // The double quotes are deliberate content: a CSV field has to escape them.
        w.content = QStringLiteral("内装工事、\"仕上げ\"と清掃");
        // Three companions of different types per report. The employee is the one after the
        // report's own worker, wrapping from e49 to e0, so nobody accompanies himself; every
        // seventh report has no rate for its external support.
        w.companionDetails = {
            companion(CompanionType::employee, 480, 15000, QStringLiteral("e%1").arg((i + 1) % 50)),
            companion(CompanionType::externalSupport, 300, i % 7 == 0 ? std::nullopt : std::optional<int64_t>(18000)),
            companion(CompanionType::other, 60, std::nullopt)};
        r.works = {w};
        d.reports.push_back(std::move(r));
    }
    // These pointers refer to the reports in the store and hold only while that vector is
    // unchanged. The huge-text part clears it and therefore collects a new list.
    const std::vector<const Report*> all = allReports(d);
    const QString csvPath = tmp.filePath(QStringLiteral("ledger.csv"));
    const double csvBuild = measure(rounds, [&] { Exporter::csv(store, all); });
    const double csvWrite = measure(rounds, [&] { Exporter::writeCsv(csvPath, store, all); });
    std::printf("CSV: %d reports, %.1f MB\n", reportCount, double(QFileInfo(csvPath).size()) / 1e6);
    std::printf("  text (in memory):             %8.1f ms\n", csvBuild);
    std::printf("  write (text + file + fsync):  %8.1f ms   target < 500 ms   ratio to target %.2f  %s\n", csvWrite,
                csvWrite / 500.0, csvWrite < 500 ? "OK" : "MISSED");

    // ---- huge texts ----
    // One report at one site whose name and work content are each `hugeMb`
    // MB of UTF-8 text (three bytes a character), with one photo.
    d.reports.clear();
    d.sites.clear();
    // The cast comes first so that the product is computed in 64 bits. 100 MB gives 33,333,333
    // characters, hence 16,666,666 repeats of the two-character name and 8,333,333 of the
    // four-character content.
    const qsizetype hugeChars = qsizetype(hugeMb) * 1000 * 1000 / 3;
    Site hugeSite(QStringLiteral("s-huge"), QStringLiteral("現場").repeated(hugeChars / 2),
                  DateTime::local(2024, 1, 1));
    d.sites.push_back(hugeSite);
    {
        // The copied photo keeps its path under the first report's id, where its file was written,
        // so a new report id needs no new file.
        Report r = report;
        r.id = QStringLiteral("5b1d7c2e-0000-4000-8000-000000000002");
        Work w = r.works.front();
        w.siteId = hugeSite.id;
        w.sourceSite = hugeSite.name;
        w.content = QStringLiteral("作業内容").repeated(hugeChars / 4);
        w.photos.resize(1);
        r.works = {w};
        d.reports.push_back(std::move(r));
    }
    // A reference into the vector: nothing may be added to d.reports from here on.
    const Report& hugeReport = d.reports.front();
    // With the warm-up, each huge step runs at most four times, whatever --rounds says.
    const int hugeRounds = std::min(rounds, 3);
    const QString hugePdf = tmp.filePath(QStringLiteral("huge.pdf"));
    const double hugePdfMs = measure(hugeRounds, [&] { ReportPdfService::write(hugePdf, store, hugeReport); });
    const std::vector<const Report*> hugeList = allReports(d);
    const QString hugeCsv = tmp.filePath(QStringLiteral("huge.csv"));
    const double hugeCsvMs = measure(hugeRounds, [&] { Exporter::writeCsv(hugeCsv, store, hugeList, hugeSite.id); });
    // The size has to be read before the file is removed. Removing it frees its space before the
    // bundles, which hold the same texts, are written.
    const double hugeCsvMb = double(QFileInfo(hugeCsv).size()) / 1e6;
    QFile::remove(hugeCsv);
    const QString bundleFolder = tmp.filePath(QStringLiteral("bundles"));
    const double bundleMs = measure(hugeRounds, [&] {
        const QString folder =
            Exporter::bundle(DateTime::local(2024, 1, 1), bundleFolder, hugeSite, store, DateTime::local(2024, 12, 31));
        // Each bundle is deleted within the round, so only one takes up space at a time; the
        // deletion counts in the measured time.
        QDir(folder).removeRecursively();
    });
    // ru_maxrss is the peak of the whole process so far, not of the last step. Linux reports it in
    // kilobytes, hence the division by 1024 when printing.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("Huge texts: site name and work content of %d MB each, one photo\n", hugeMb);
    std::printf(
        "  PDF write:                    %8.1f ms   target < 2000 ms   ratio to target %.2f  %s   document %.2f MB\n",
        hugePdfMs, hugePdfMs / 2000.0, hugePdfMs < 2000 ? "OK" : "MISSED", double(QFileInfo(hugePdf).size()) / 1e6);
    std::printf("  CSV ledger alone:             %8.1f ms   %.0f MB\n", hugeCsvMs, hugeCsvMb);
    // The ledger's own time is allowed in full: 900 ms for the CSV gives the bundle 2900 ms.
    const double bundleTarget = hugeCsvMs + 2000;
    std::printf(
        "  bundle (PDF, CSV, photos):    %8.1f ms   target < %.1f + 2000 = %.1f ms   ratio to target %.2f  %s\n",
        bundleMs, hugeCsvMs, bundleTarget, bundleMs / bundleTarget, bundleMs < bundleTarget ? "OK" : "MISSED");
    std::printf("  peak memory of this run:      %8.1f MB\n", double(usage.ru_maxrss) / 1024.0);
    // A missed target shows only in the printed text; the exit status stays 0.
    return 0;
}
