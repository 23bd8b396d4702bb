// Measures Store::backup on a generated data directory against `zip -0 -r`
// of the same "photos" folder, measured in the same run, and the peak memory
// of a backup and of a restore in a freshly started process for two photo
// totals.
//
//   bench_backup [--photos N] [--kb K] [--dir DIR] [--keep]
//
// Targets: backup ≤ 1.5 × zip -0 -r of the photos folder;
//          peak memory (VmHWM of a fresh process) < 200 MB, and not growing
//          with the photo total. The restore's figures are for information.
// Times are the best of two rounds.

#include "core/clock.h"
#include "core/models.h"
#include "formats/json.h"
#include "storage/backup.h"
#include "storage/restore.h"
#include "storage/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

using namespace saku;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Peak resident memory of this process in KiB, from /proc/self/status.
long peakKiB() {
    // Gives -1 when the file or the VmHWM line cannot be read. A line such as "VmHWM:   81920 kB"
    // loses its six-character label, is trimmed, and its first word becomes 81920.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// A data directory with `photos` photo files of `kb` KiB of random bytes
// (as incompressible as JPEG), four per report, all with managed paths.
void makeDataDirectory(const QString& root, int photos, int kb) {
    // The fixed seed gives the same photo bytes on every run with the same sizes; the ids, and so
    // the paths, still differ.
    std::mt19937_64 rng(42);
    QByteArray bytes(kb * 1024, Qt::Uninitialized);
    Data d;
    d.introducedAt = DateTime::local(2025, 1, 1);
    d.lastBackupAt = clock::now();  // no automatic backup while loading
    int made = 0;
    // made counts photos across reports, so the last report may hold fewer than four: 10 photos
    // give reports of 4, 4 and 2.
    for (int r = 0; made < photos; ++r) {
        Report report;
        report.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        report.worker = QStringLiteral("作業員%1").arg(r % 12);
        // Days stop at 28 so that the date exists in every month; r = 13 gives 14 February 2025.
        report.date = DateTime::local(2025, 1 + r % 12, 1 + r % 28);
        report.original = JsonText(Json(JsonObject{{"id", Json(report.id)}}), Report::kOriginalDepth);
        Work w;
        w.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        w.sourceSite = QStringLiteral("本町三丁目現場");
        for (int p = 0; p < 4 && made < photos; ++p, ++made) {
            Photo ph;
            ph.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            ph.path = QStringLiteral("photos/%1/%2.jpg").arg(report.id, ph.id);
            // The one buffer is refilled for each photo, eight bytes per random number, so no
            // photo is a copy of the one before. The min keeps the last copy inside the buffer
            // should its size not be a multiple of 8.
            for (qsizetype i = 0; i < bytes.size(); i += 8) {
                const uint64_t v = rng();
                std::memcpy(bytes.data() + i, &v, size_t(std::min<qsizetype>(8, bytes.size() - i)));
            }
            const QString file = root + QLatin1Char('/') + ph.path;
            // Opening a QFile for writing does not create missing folders, so the report's folder
            // is made first.
            QDir().mkpath(QFileInfo(file).absolutePath());
            QFile out(file);
            out.open(QIODevice::WriteOnly);
            out.write(bytes);
            w.photos.push_back(ph);
        }
        report.works.push_back(w);
        d.reports.push_back(std::move(report));
    }
    // Has to be the name that Store::file() gives, or the child would load an empty data set.
    QFile data(root + QStringLiteral("/data.json"));
    data.open(QIODevice::WriteOnly);
    data.write(QByteArray::fromStdString(toCanonicalJson(d.toJson())));
}

// What a child process reported. The -1 values stay when the child failed, which main tests
// through backupSeconds. For a restore, backupSeconds holds the restore's time and archive stays
// empty.
struct ChildResult {
    double backupSeconds = -1;
    long peak = -1;
    QString archive;
};

// Runs this program again (a fresh process, started with exec) to back up `root`.
ChildResult runChild(const QString& root) {
    // VmHWM covers a process's whole life, so generating photos or an earlier round in the same
    // process would count towards the figure.
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), root});
    // -1 waits without limit; the default of 30 seconds could cut off a large backup.
    p.waitForFinished(-1);
    ChildResult r;
    // Matches the print in child(): "2.5000 81920 /tmp/x/a" splits into seconds, KiB and archive
    // path. Any other number of parts counts as a failure.
    const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
    if (p.exitCode() != 0 || parts.size() != 3) {
        std::fprintf(stderr, "child failed: %s\n", p.readAllStandardError().constData());
        return r;
    }
    r.backupSeconds = parts[0].toDouble();
    r.peak = parts[1].toLong();
    r.archive = QString::fromUtf8(parts[2]);
    return r;
}

double runZip(const QString& root, const QString& out) {
    // zip adds to an archive that already exists, so an old one would change the work being timed.
    QFile::remove(out);
    QProcess p;
    // Lets zip be given the relative name "photos", which then also starts the entry names.
    p.setWorkingDirectory(root);
    // This time includes starting the zip process, while the backup's time is taken inside the
    // child, after its start and load.
    const auto t0 = Clock::now();
    p.start(QStringLiteral("zip"),
            {QStringLiteral("-0"), QStringLiteral("-r"), QStringLiteral("-q"), out, QStringLiteral("photos")});
    p.waitForFinished(-1);
    const double t = seconds(t0, Clock::now());
    if (p.exitCode() != 0) std::fprintf(stderr, "zip failed: %s\n", p.readAllStandardError().constData());
    return t;
}

// Child mode: restores `archive` into `root`, prints "seconds peak-KiB".
int restoreChild(const QString& root, const QString& archive) {
    Store store;
    // Loading is left out of the time, but its memory is part of the peak printed below.
    store.load(root);
    const auto t0 = Clock::now();
    restore(store, archive);
    const double t = seconds(t0, Clock::now());
    std::printf("%.4f %ld\n", t, peakKiB());
    return 0;
}

ChildResult runRestoreChild(const QString& root, const QString& archive) {
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--restore-child"), root, archive});
    p.waitForFinished(-1);
    ChildResult r;
    const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
    // restoreChild prints two values, without an archive path.
    if (p.exitCode() != 0 || parts.size() != 2) {
        std::fprintf(stderr, "restore child failed: %s\n", p.readAllStandardError().constData());
        return r;
    }
    r.backupSeconds = parts[0].toDouble();
    r.peak = parts[1].toLong();
    return r;
}

// Child mode: loads the store, backs up once, prints "seconds peak-KiB archive".
int child(const QString& root) {
    // The store's destructor releases the directory's lock when this returns. The parent waits for
    // each child to end before starting the next, so they do not meet at the lock.
    Store store;
    store.load(root);
    const auto t0 = Clock::now();
    const QString archive = backup(store);
    const double t = seconds(t0, Clock::now());
    std::printf("%.4f %ld %s\n", t, peakKiB(), archive.toUtf8().constData());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // The child modes come before the option parsing, which would reject their arguments. Their
    // names and argument counts must match what runChild and runRestoreChild pass.
    if (args.size() == 2 && args[0] == QLatin1String("--child")) return child(args[1]);
    if (args.size() == 3 && args[0] == QLatin1String("--restore-child")) return restoreChild(args[1], args[2]);

    int photos = 2000;
    int kb = 300;
    QString dir;
    bool keep = false;
    // An option that is last and lacks its value fails its condition and falls through to the
    // usage message; ++i steps over a value that was taken.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--photos") && i + 1 < args.size())
            photos = args[++i].toInt();
        else if (args[i] == QLatin1String("--kb") && i + 1 < args.size())
            kb = args[++i].toInt();
        else if (args[i] == QLatin1String("--dir") && i + 1 < args.size())
            dir = args[++i];
        else if (args[i] == QLatin1String("--keep"))
            keep = true;
        else {
            std::fprintf(stderr, "usage: bench_backup [--photos N] [--kb K] [--dir DIR] [--keep]\n");
            return 2;
        }
    }
    // QTemporaryDir replaces the XXXXXX with a unique ending. --dir chooses the place, and so the
    // disk that is measured.
    QTemporaryDir tmp(dir.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench_backup-XXXXXX")
                                    : dir + QStringLiteral("/bench_backup-XXXXXX"));
    tmp.setAutoRemove(!keep);
    const QString big = tmp.filePath(QStringLiteral("big"));
    const QString small = tmp.filePath(QStringLiteral("small"));
    // A tenth of the photos, but at least one: 2000 gives 200, and 5 gives 1.
    const int smallPhotos = std::max(1, photos / 10);

    std::printf("generating %d photos of %d KiB (and %d for the memory comparison) …\n", photos, kb, smallPhotos);
    makeDataDirectory(big, photos, kb);
    makeDataDirectory(small, smallPhotos, kb);
    // With the defaults, 2000 × 300 / 1024 is about 586 MiB.
    const double totalMiB = double(photos) * kb / 1024.0;

    double bestZip = 1e9;
    double bestBackup = 1e9;
    long peakBig = 0;
    ChildResult restoreBig;
    // zip and backup run in turn within each round, so both are measured under similar conditions.
    // The shortest times are kept, but the highest memory peak.
    for (int round = 1; round <= 2; ++round) {
        const double z = runZip(big, tmp.filePath(QStringLiteral("photos.zip")));
        const ChildResult b = runChild(big);
        if (b.backupSeconds < 0) return 1;
        std::printf("round %d: zip -0 -r %.3f s   backup %.3f s   peak %.1f MiB\n", round, z, b.backupSeconds,
                    b.peak / 1024.0);
        bestZip = std::min(bestZip, z);
        bestBackup = std::min(bestBackup, b.backupSeconds);
        peakBig = std::max(peakBig, b.peak);
        // The restore writes into the directory being measured, so it waits until both backups of
        // it are done. It needs the archive, which is deleted just below.
        if (round == 2) {
            restoreBig = runRestoreChild(big, b.archive);
            std::printf("restore of that archive: %.3f s   peak %.1f MiB\n", restoreBig.backupSeconds,
                        restoreBig.peak / 1024.0);
        }
        // Removed so that the second round does not start with the first round's archives on the
        // disk.
        QFile::remove(b.archive);
        QFile::remove(tmp.filePath(QStringLiteral("photos.zip")));
    }
    const ChildResult s = runChild(small);
    if (s.backupSeconds < 0) return 1;
    const ChildResult restoreSmall = runRestoreChild(small, s.archive);

    // A backup of 3.0 s against a zip of 2.4 s gives 1.25, which prints OK.
    const double ratio = bestBackup / bestZip;
    std::printf("\nphotos: %d × %d KiB = %.0f MiB\n", photos, kb, totalMiB);
    std::printf("zip -0 -r photos (best): %.3f s (%.0f MiB/s)\n", bestZip, totalMiB / bestZip);
    std::printf("Store::backup    (best): %.3f s (%.0f MiB/s)\n", bestBackup, totalMiB / bestBackup);
    std::printf("ratio backup / zip: %.2f  (target ≤ 1.50)  %s\n", ratio, ratio <= 1.5 ? "OK" : "MISSED");
    // The peaks are in KiB: dividing by 1024 prints MiB, and the limit of 200 MiB is written as
    // 200 * 1024.
    std::printf("peak memory, %d photos: %.1f MiB; %d photos: %.1f MiB  (target < 200 MiB, not growing)  %s\n", photos,
                peakBig / 1024.0, smallPhotos, s.peak / 1024.0, peakBig < 200 * 1024 ? "OK" : "MISSED");
    std::printf("restore peak memory, %d photos: %.1f MiB; %d photos: %.1f MiB\n", photos, restoreBig.peak / 1024.0,
                smallPhotos, restoreSmall.peak / 1024.0);
    return 0;
}
