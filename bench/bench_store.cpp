// Measures Store::save, Store::load and Store::backup on generated data
// directories whose report originals carry Base64 photos (about 300 KB per
// report), against plain baselines measured in the same run.
//
//   bench_store [--reports N]... [--dir DIR] [--keep]
//
// Without --reports it measures 1000 reports (about 300 MB) and 3300 (about
// 1 GB) and prints how load time and memory grow between them.
// Targets: save ≤ 1.2 × (write the same bytes + fsync);
//          longest gap of a 10 ms timer on the saving thread < 50 ms;
//          load ≤ 1.5 × (read the file + SHA-256);
//          peak memory of a load < 1.3 × the data file's size;
//          backup ≤ 0.6 × zip -1 of the same files, peak memory < 1.3 × file.
// Times are the best of the rounds; memory is the highest.

#include "bench_support.h"
#include "core/clock.h"
#include "core/models.h"
#include "formats/json.h"
#include "storage/backup.h"
#include "storage/store.h"

#include <openssl/evp.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

using namespace saku;
using saku::bench::base64Noise;
using Clock = std::chrono::steady_clock;

namespace {

// Elapsed time from a to b in seconds; swapping the arguments gives a negative result.
double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// One report of about 300 KB: six photos of ~37 KB Base64 each in the original.
Report makeReport(std::mt19937_64& rng, int index) {
    Report r;
    // Identifiers come from QUuid and not from rng, so they differ between runs while the photo
    // noise repeats.
    r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    r.personId = QStringLiteral("person-%1").arg(index % 12);
    r.worker = QStringLiteral("作業員%1").arg(index % 12);
    // Month and day cycle separately and stay valid: index 30 gives month 7, day 3.
    r.date = DateTime::local(2025, 1 + index % 12, 1 + index % 28);
    r.updatedAt = r.date.addSeconds(18 * 3600);
    r.receivedAt = r.date.addDays(1);
    // Pads the index to 64 hexadecimal digits, so the value is distinct per report: 255 becomes 62
    // zeros followed by ff.
    r.hash = QStringLiteral("%1").arg(index, 64, 16, QLatin1Char('0'));
    JsonArray photos;
    Work w;
    w.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    w.sourceSite = QStringLiteral("本町三丁目現場");
    w.start = 480;
    w.end = 1020;
    w.breakMinutes = 60;
    w.content = QStringLiteral("配線工事と片付け");
    // Each photo takes 37 * 1024 = 37,888 random bytes, which Base64 turns into 50,520 characters.
    // Six of them make about 303 KB, so 1000 reports come to about 300 MB.
    for (int p = 0; p < 6; ++p) {
        // The same id goes into the original's JSON and into the Photo entry below, so the two
        // describe the same picture.
        const QString pid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        photos.push_back(Json(JsonObject{{"id", Json(pid)},
                                         {"takenAt", Json("2025-01-01T10:00:00.000")},
                                         {"data", Json(base64Noise(rng, 37 * 1024))}}));
        Photo ph;
        ph.id = pid;
        ph.path = QStringLiteral("photos/%1/%2.jpg").arg(r.id, pid);
        // 36000 seconds is 10:00 on the report's day; adding p sets the six photos one second
        // apart.
        ph.takenAt = r.date.addSeconds(36000 + p);
        w.photos.push_back(ph);
    }
    r.works.push_back(w);
    r.original =
        JsonText(Json(JsonObject{{"id", Json(r.id)},
                                 {"date", Json("2025-01-01")},
                                 {"works", Json(JsonArray{Json(JsonObject{{"site", Json("本町三丁目現場")},
                                                                          {"photos", Json(std::move(photos))}})})}}),
                 Report::kOriginalDepth);
    return r;
}

// Baseline for a save: writes the bytes in pieces of at most 1 MiB and waits for fsync inside the
// timed span, so the cost of reaching the disk is counted.
double writeAndSync(const QString& path, const std::string& bytes) {
    const auto t0 = Clock::now();
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, std::min<size_t>(bytes.size() - done, 1 << 20));
        if (n <= 0) break;
        // write may accept less than it was offered, so the next pass continues after the bytes
        // actually taken.
        done += size_t(n);
    }
    ::fsync(fd);
    ::close(fd);
    return seconds(t0, Clock::now());
}

// Baseline for a load: reads the whole file into memory and hashes it in one call, with no
// parsing.
double readAndHash(const QString& path) {
    const auto t0 = Clock::now();
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray all = f.readAll();
    unsigned char digest[32];
    unsigned int len = 0;
    EVP_Digest(all.constData(), size_t(all.size()), digest, &len, EVP_sha256(), nullptr);
    const double t = seconds(t0, Clock::now());
    if (digest[0] == 0 && digest[1] == 0 && digest[2] == 0) std::printf(" ");  // keep the digest used
    return t;
}

}  // namespace

// VmHWM starts afresh with this program's image (getrusage's maximum would
// still carry the forking parent's resident size).
double peakResident() {
    // The status line gives the peak in kB, hence the factor 1024: "VmHWM: 2048 kB" becomes
    // 2,097,152 bytes. The result stays 0 if the file cannot be opened or has no such line.
    double peakBytes = 0;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) peakBytes = line.mid(6).trimmed().split(' ').first().toDouble() * 1024.0;
    return peakBytes;
}

// Child mode: loads the directory and prints "seconds peak-bytes reports".
int loadChild(const QString& root) {
    const auto t0 = Clock::now();
    Store store;
    store.load(root);
    const double t = seconds(t0, Clock::now());
    // measure splits this line at spaces and expects exactly three fields, so nothing else may go
    // to standard output in this mode.
    std::printf("%.6f %.0f %zu\n", t, peakResident(), store.data.reports.size());
    return 0;
}

// Child mode: one backup of the directory; prints "seconds peak-bytes".
int backupChild(const QString& root) {
    Store store;
    store.load(root);
    // The clock starts after the load, so the time is the backup's alone. The peak still includes
    // the load, because VmHWM is the highest value since the process image started.
    const auto t0 = Clock::now();
    backup(store);
    const double t = seconds(t0, Clock::now());
    std::printf("%.6f %.0f\n", t, peakResident());
    return 0;
}

// Results for one data size: times and the timer gap in seconds, the two peaks in bytes, the file
// size in millions of bytes. The benchmark header has its own Figures and measure; they do not
// clash because base64Noise is the single name taken from that namespace.
struct Figures {
    int reports = 0;
    double fileMB = 0;
    double save = 0, write = 0, load = 0, read = 0, peak = 0, gap = 0, backup = 0, zip = 0, backupPeak = 0;
};

// The longest pause of a 10 ms timer on this thread while `work` runs.
double longestTimerGap(const std::function<void()>& work) {
    // The timer can fire only when the work lets this thread process events. A blocking stretch
    // therefore shows up as one long gap.
    QTimer timer;
    double longest = 0;
    auto last = Clock::now();
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longest = std::max(longest, seconds(last, now));
        last = now;
    });
    timer.start(10);
    last = Clock::now();
    work();
    // Counts the stretch from the last tick to the end of the work. Ticks at 10, 20 and 70 ms with
    // the end at 75 ms give gaps of 10, 10, 50 and 5, so the result is 50 ms. If the timer never
    // fires, the result is the whole duration.
    longest = std::max(longest, seconds(last, Clock::now()));
    return longest;
}

// Starts this same program in a child mode and returns the fields it printed. A non-zero exit code
// gives an empty list, which the callers catch by checking the number of fields.
QList<QByteArray> runChild(const QString& mode, const QString& root) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {mode, root});
    // -1 waits without a time limit, since a large data set can exceed the default of 30 seconds.
    child.waitForFinished(-1);
    if (child.exitCode() != 0) return {};
    return child.readAllStandardOutput().trimmed().split(' ');
}

// Runs the stages in a fixed order, because the later ones work on the data file that the save
// stage leaves under root. The baseline files sit beside root, not in it, so they do not become
// part of the measured directory. Returns false as soon as a child gives unusable figures.
bool measure(int reports, const QString& dirArg, bool keep, Figures& f) {
    QTemporaryDir tmp(dirArg.isEmpty() ? QDir::tempPath() + "/bench_store-XXXXXX" : dirArg + "/bench_store-XXXXXX");
    tmp.setAutoRemove(!keep);
    const QString root = tmp.filePath("data");
    if (keep) std::printf("data directory kept: %s\n", qPrintable(root));

    std::printf("generating %d reports...\n", reports);
    std::fflush(stdout);
    std::mt19937_64 rng(42);
    f.reports = reports;
    qint64 fileSize = 0;
    {
        // The enclosing block ends this store's life before the child processes open the same
        // directory, and frees the generated reports before the baselines run.
        Store store;
        store.load(root);
        for (int i = 0; i < reports; ++i) store.data.reports.push_back(makeReport(rng, i));
        store.save();  // warm-up: the first write allocates the file's blocks
        // A start value above any expected time, so the first round replaces it.
        f.save = 1e9;
        for (int round = 0; round < 3; ++round) {
            const auto t0 = Clock::now();
            store.save();
            f.save = std::min(f.save, seconds(t0, Clock::now()));
        }
        // Uses a further save, so the timer and its callback do not disturb the timed rounds
        // above.
        f.gap = longestTimerGap([&] { store.save(); });
        fileSize = QFileInfo(store.file()).size();
    }
    f.fileMB = double(fileSize) / 1e6;
    {
        QFile df(root + "/data.json");
        df.open(QIODevice::ReadOnly);
        // Read before the timing starts, so the baseline measures writing alone.
        const std::string content = df.readAll().toStdString();
        f.write = 1e9;
        for (int round = 0; round < 3; ++round)
            f.write = std::min(f.write, writeAndSync(tmp.filePath("baseline.bin"), content));
        // The baseline is as large as the data file, so it is removed before the next stages need
        // disk space.
        QFile::remove(tmp.filePath("baseline.bin"));
    }

    readAndHash(root + "/data.json");  // bring the file into the page cache
    f.read = 1e9;
    for (int round = 0; round < 3; ++round) f.read = std::min(f.read, readAndHash(root + "/data.json"));

    // Load and backup in fresh processes so their peak memory is their own.
    f.load = 1e9;
    for (int round = 0; round < 3; ++round) {
        const QList<QByteArray> figures = runChild(QStringLiteral("--load-child"), root);
        // Catches a child that failed, which gives no fields, and one that loaded a different
        // number of reports than were generated.
        if (figures.size() != 3 || figures[2].toLongLong() != reports) {
            std::printf("load in the child failed\n");
            return false;
        }
        f.load = std::min(f.load, figures[0].toDouble());
        f.peak = std::max(f.peak, figures[1].toDouble());
    }
    f.backup = f.zip = 1e9;
    for (int round = 0; round < 2; ++round) {
        const QString zipFile = tmp.filePath("baseline.zip");
        // zip updates an archive that already exists, so a leftover would change what is being
        // timed.
        QFile::remove(zipFile);
        QProcess zip;
        // The names passed to zip are relative, so it has to run inside the data directory.
        zip.setWorkingDirectory(root);
        const auto t0 = Clock::now();
        zip.start("zip", {"-1", "-q", "-r", zipFile, "data.json", "photos"});
        zip.waitForFinished(-1);
        f.zip = std::min(f.zip, seconds(t0, Clock::now()));
        QFile::remove(zipFile);
        const QList<QByteArray> figures = runChild(QStringLiteral("--backup-child"), root);
        if (figures.size() != 2) {
            std::printf("backup in the child failed\n");
            return false;
        }
        f.backup = std::min(f.backup, figures[0].toDouble());
        f.backupPeak = std::max(f.backupPeak, figures[1].toDouble());
        // Removes the backup just made, so the next round starts with an empty folder and the disk
        // does not fill with copies.
        for (const QString& name : QDir(root + "/backups").entryList(QDir::Files))
            QFile::remove(root + "/backups/" + name);
    }

    const double bytes = double(fileSize);
    auto verdict = [](bool ok) { return ok ? "OK" : "MISSED"; };
    std::printf("data file: %.1f MB, %d reports\n", f.fileMB, reports);
    // The verdict uses the exact ratio while the line prints it rounded: 1.204 appears as 1.20 and
    // still counts as MISSED.
    std::printf("save:   %.3f s   baseline write+fsync: %.3f s   ratio %.2f (target <= 1.2) %s\n", f.save, f.write,
                f.save / f.write, verdict(f.save / f.write <= 1.2));
    std::printf("longest 10 ms timer gap during a save: %.1f ms (target < 50) %s\n", f.gap * 1000,
                verdict(f.gap < 0.05));
    std::printf("load:   %.3f s   baseline read+SHA-256: %.3f s   ratio %.2f (target <= 1.5) %s\n", f.load, f.read,
                f.load / f.read, verdict(f.load / f.read <= 1.5));
    std::printf("load peak memory: %.1f MB = %.2f x file size (target < 1.3) %s\n", f.peak / 1e6, f.peak / bytes,
                verdict(f.peak / bytes < 1.3));
    std::printf("backup: %.3f s   baseline zip -1: %.3f s   ratio %.2f (target <= 0.6) %s\n", f.backup, f.zip,
                f.backup / f.zip, verdict(f.backup / f.zip <= 0.6));
    std::printf("backup peak memory: %.1f MB = %.2f x file size (target < 1.3) %s\n\n", f.backupPeak / 1e6,
                f.backupPeak / bytes, verdict(f.backupPeak / bytes < 1.3));
    std::fflush(stdout);
    return true;
}

int main(int argc, char** argv) {
    // Has to exist before runChild asks for the application's path and before the timer and the
    // processes are used.
    QCoreApplication app(argc, argv);
    // The child modes are handled before the options are parsed, and need exactly a mode and a
    // directory.
    if (argc == 3 && std::string_view(argv[1]) == "--load-child") return loadChild(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::string_view(argv[1]) == "--backup-child") return backupChild(QString::fromLocal8Bit(argv[2]));
    std::vector<int> sizes;
    QString dirArg;
    // The last argument is not examined as an option name, since it could have no value after it.
    // --reports can be repeated and adds one data size each time.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == "--reports")
            sizes.push_back(std::atoi(argv[++i]));
        else if (std::string_view(argv[i]) == "--dir")
            dirArg = QString::fromLocal8Bit(argv[++i]);
    }
    if (sizes.empty()) sizes = {1000, 3300};
    // --keep is recognised only as the last argument, outside the loop above.
    const bool keep = std::string_view(argv[argc - 1]) == "--keep";
    std::vector<Figures> all;
    for (int reports : sizes) {
        Figures f;
        if (!measure(reports, dirArg, keep, f)) return 1;
        all.push_back(f);
    }
    // Growth from the smallest to the largest set, against the file size.
    if (all.size() >= 2) {
        // First and last follow the order on the command line, so the factors read as growth when
        // the sizes are given in ascending order, as the defaults are.
        const Figures& a = all.front();
        const Figures& b = all.back();
        const double size = b.fileMB / a.fileMB;
        // Cost that grows in step with the data shows factors close to the size factor; a clearly
        // larger one means it grows faster than the file.
        std::printf("growth %.0f MB -> %.0f MB (x%.2f): load time x%.2f, load memory x%.2f, backup time x%.2f\n",
                    a.fileMB, b.fileMB, size, b.load / a.load, b.peak / a.peak, b.backup / a.backup);
    }
    return 0;
}
