// Measures Store::save and Store::load on a generated data directory whose
// report originals carry Base64 photos, against plain file baselines measured
// in the same run.
//
//   bench_store [--reports N] [--dir DIR] [--keep]
//
// Targets: save ≤ 1.5 × (write the same bytes + fsync);
//          load ≤ 4 × (read the file + SHA-256);
//          peak memory of a load < 3 × the data file's size.
// Times are the best of three rounds; memory is the highest of the loads.

#include "clock.h"
#include "json.h"
#include "models.h"
#include "store.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

using namespace saku;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

std::string base64Noise(std::mt19937_64& rng, size_t bytes) {
    QByteArray raw(qsizetype(bytes), Qt::Uninitialized);
    for (qsizetype i = 0; i < raw.size(); i += 8) {
        const uint64_t v = rng();
        std::memcpy(raw.data() + i, &v, size_t(std::min<qsizetype>(8, raw.size() - i)));
    }
    return raw.toBase64().toStdString();
}

// One report of about 300 KB: six photos of ~37 KB Base64 each in the original.
Report makeReport(std::mt19937_64& rng, int index) {
    Report r;
    r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    r.personId = QStringLiteral("person-%1").arg(index % 12);
    r.worker = QStringLiteral("作業員%1").arg(index % 12);
    r.date = DateTime::local(2025, 1 + index % 12, 1 + index % 28);
    r.updatedAt = r.date.addSeconds(18 * 3600);
    r.receivedAt = r.date.addDays(1);
    r.hash = QStringLiteral("%1").arg(index, 64, 16, QLatin1Char('0'));
    JsonArray photos;
    Work w;
    w.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    w.sourceSite = QStringLiteral("本町三丁目現場");
    w.start = 480;
    w.end = 1020;
    w.breakMinutes = 60;
    w.content = QStringLiteral("配線工事と片付け");
    for (int p = 0; p < 6; ++p) {
        const QString pid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        photos.push_back(Json(JsonObject{{"id", Json(pid)},
                                         {"takenAt", Json("2025-01-01T10:00:00.000")},
                                         {"data", Json(base64Noise(rng, 37 * 1024))}}));
        Photo ph;
        ph.id = pid;
        ph.path = QStringLiteral("photos/%1/%2.jpg").arg(r.id, pid);
        ph.takenAt = r.date.addSeconds(36000 + p);
        w.photos.push_back(ph);
    }
    r.works.push_back(w);
    r.original = JsonText(Json(JsonObject{
        {"id", Json(r.id)},
        {"date", Json("2025-01-01")},
        {"works", Json(JsonArray{Json(JsonObject{{"site", Json("本町三丁目現場")},
                                                 {"photos", Json(std::move(photos))}})})}}),
                          Report::kOriginalDepth);
    return r;
}

double writeAndSync(const QString& path, const std::string& bytes) {
    const auto t0 = Clock::now();
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, std::min<size_t>(bytes.size() - done, 1 << 20));
        if (n <= 0) break;
        done += size_t(n);
    }
    ::fsync(fd);
    ::close(fd);
    return seconds(t0, Clock::now());
}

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

// Child mode: loads the directory and prints "seconds peak-bytes reports".
int loadChild(const QString& root) {
    const auto t0 = Clock::now();
    Store store;
    store.load(root);
    const double t = seconds(t0, Clock::now());
    // VmHWM starts afresh with this program's image (getrusage's maximum
    // would still carry the forking parent's resident size).
    double peakBytes = 0;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) peakBytes = line.mid(6).trimmed().split(' ').first().toDouble() * 1024.0;
    std::printf("%.6f %.0f %zu\n", t, peakBytes, store.data.reports.size());
    return 0;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::string_view(argv[1]) == "--load-child") return loadChild(QString::fromLocal8Bit(argv[2]));
    int reports = 1000;
    QString dirArg;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == "--reports") reports = std::atoi(argv[++i]);
        else if (std::string_view(argv[i]) == "--dir") dirArg = QString::fromLocal8Bit(argv[++i]);
    }
    const bool keep = std::string_view(argv[argc - 1]) == "--keep";
    QTemporaryDir tmp(dirArg.isEmpty() ? QDir::tempPath() + "/bench_store-XXXXXX" : dirArg + "/bench_store-XXXXXX");
    tmp.setAutoRemove(!keep);
    const QString root = tmp.filePath("data");
    if (keep) std::printf("data directory kept: %s\n", qPrintable(root));

    std::printf("generating %d reports...\n", reports);
    std::mt19937_64 rng(42);
    double saveSeconds = 0;
    qint64 fileSize = 0;
    {
        Store store;
        store.load(root);
        for (int i = 0; i < reports; ++i) store.data.reports.push_back(makeReport(rng, i));
        store.save();  // warm-up: the first write allocates the file's blocks
        saveSeconds = 1e9;
        for (int round = 0; round < 3; ++round) {
            const auto t0 = Clock::now();
            store.save();
            saveSeconds = std::min(saveSeconds, seconds(t0, Clock::now()));
        }
        fileSize = QFileInfo(store.file()).size();
    }
    QFile df(root + "/data.json");
    df.open(QIODevice::ReadOnly);
    const std::string content = df.readAll().toStdString();
    df.close();
    double writeSeconds = 1e9;
    for (int round = 0; round < 3; ++round)
        writeSeconds = std::min(writeSeconds, writeAndSync(tmp.filePath("baseline.bin"), content));
    QFile::remove(tmp.filePath("baseline.bin"));

    readAndHash(root + "/data.json");  // bring the file into the page cache
    double readSeconds = 1e9;
    for (int round = 0; round < 3; ++round) readSeconds = std::min(readSeconds, readAndHash(root + "/data.json"));

    // Load in a fresh process so its peak memory is its own; best of three.
    double loadSeconds = 1e9;
    double peak = 0;
    for (int round = 0; round < 3; ++round) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--load-child"), root});
        child.waitForFinished(-1);
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        if (child.exitCode() != 0 || figures.size() != 3 || figures[2].toLongLong() != reports) {
            std::printf("load in the child failed\n");
            return 1;
        }
        loadSeconds = std::min(loadSeconds, figures[0].toDouble());
        peak = std::max(peak, figures[1].toDouble());
    }

    const double mb = double(fileSize) / 1e6;
    const double saveRatio = saveSeconds / writeSeconds;
    const double loadRatio = loadSeconds / readSeconds;
    const double memRatio = peak / double(fileSize);
    std::printf("data file: %.1f MB, %d reports\n", mb, reports);
    std::printf("save:  %.3f s   baseline write+fsync: %.3f s   ratio %.2f (target <= 1.5) %s\n",
                saveSeconds, writeSeconds, saveRatio, saveRatio <= 1.5 ? "OK" : "MISSED");
    std::printf("load:  %.3f s   baseline read+SHA-256: %.3f s   ratio %.2f (target <= 4) %s\n",
                loadSeconds, readSeconds, loadRatio, loadRatio <= 4 ? "OK" : "MISSED");
    std::printf("load peak memory: %.1f MB = %.2f x file size (target < 3) %s\n", peak / 1e6, memRatio,
                memRatio < 3 ? "OK" : "MISSED");
    return 0;
}
