// Measures the import of one large report package into a data set that
// already holds many reports, against a baseline measured in the same run:
// reading the package and computing its SHA-256, plus one save of the data
// set that results from the import.
//
//   bench_import [--reports N] [--package-reports N] [--photos N]
//                [--photo-kib N] [--rounds N] [--dir DIR] [--keep]
//
// Defaults: 1,000 stored reports; a package of 15 reports with 6 photos of
// 750 KiB each (about 90 MB). Target: import ≤ 3 × baseline, for both ways
// in: "saku-cli import" (inspection, the commits, one save) and the window's
// import flow for a worker whose person and site are already known (no
// dialog). The window's flow for a first-time worker, whose two linking
// dialogs (answered at once by a script) each save, is printed for
// information. Times are the best of the rounds; each round starts from a
// fresh copy of the data directory.

#include "bench_support.h"
#include "core/clock.h"
#include "core/models.h"
#include "formats/json.h"
#include "screens/import/import_flow.h"
#include "screens/widgets/dialog_registry.h"
#include "scripted_dialogs.h"
#include "storage/importer.h"
#include "storage/store.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>

using namespace saku;
using saku::bench::noise;
using saku::bench::uuid;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A stored report as an import would have left it: two works, companions,
// photo references and a small original.
Report storedReport(int index) {
    Report r;
    r.id = uuid();
    r.personId = uuid();
    r.worker = QStringLiteral("作業員%1").arg(index % 25);
    r.date = DateTime::local(2024, 1 + index % 12, 1 + index % 28);
    r.updatedAt = r.date.addSeconds(18 * 3600);
    r.receivedAt = r.date.addDays(1);
    r.hash = QString(64, QLatin1Char('a'));
    JsonArray records;
    for (int w = 0; w < 2; ++w) {
        Work work;
        work.id = uuid();
        work.sourceSite = QStringLiteral("現場%1").arg(index % 40);
        work.start = 480;
        work.end = 1020;
        work.breakMinutes = 60;
        work.content = QStringLiteral("配線工事と片付け、資材の搬入");
        CompanionDetail c;
        c.name = QStringLiteral("同行者%1").arg(index % 7);
        c.type = CompanionType::employee;
        c.workMinutes = 480;
        work.companionDetails.push_back(c);
        work.companions.append(c.name);
        for (int p = 0; p < 3; ++p) {
            Photo photo;
            photo.id = uuid();
            photo.path = QStringLiteral("photos/%1/%2.jpg").arg(r.id, photo.id);
            photo.takenAt = r.date.addSeconds(36000 + p);
            work.photos.push_back(photo);
        }
        records.push_back(Json(JsonObject{
            {"id", Json(work.id)}, {"siteName", Json(work.sourceSite)}, {"workContent", Json(work.content)}}));
        r.works.push_back(std::move(work));
    }
    r.original = JsonText(Json(JsonObject{{"id", Json(r.id)}, {"siteRecords", Json(std::move(records))}}),
                          Report::kOriginalDepth);
    return r;
}

QByteArray packageBytes(std::mt19937_64& rng, const QString& personId, int reports, int photos, qsizetype photoBytes) {
    JsonArray list;
    for (int i = 0; i < reports; ++i) {
        JsonArray photoList;
        for (int p = 0; p < photos; ++p)
            photoList.push_back(
                Json(JsonObject{{"id", Json(uuid())},
                                {"sharedJpegBase64", Json(noise(rng, photoBytes).toBase64().toStdString())},
                                {"takenAt", Json("2024-06-01T10:00:00")},
                                {"description", Json("作業前")}}));
        JsonObject record{{"id", Json(uuid())},
                          {"siteName", Json("本町ビル")},
                          {"siteAddress", Json("大阪市中央区本町1-1")},
                          {"startMinutes", Json(480)},
                          {"endMinutes", Json(1020)},
                          {"breakMinutes", Json(60)},
                          {"workContent", Json("分電盤交換")},
                          {"photos", Json(std::move(photoList))},
                          {"companions", Json(JsonArray{Json("佐藤")})}};
        list.push_back(Json(JsonObject{{"id", Json(uuid())},
                                       {"date", Json("2024-06-01")},
                                       {"updatedAt", Json("2024-06-01T18:00:00")},
                                       {"siteRecords", Json(JsonArray{Json(std::move(record))})}}));
    }
    const Json package(
        JsonObject{{"type", Json("saku")},
                   {"schemaVersion", Json(1)},
                   {"packageId", Json(uuid())},
                   {"person", Json(JsonObject{{"personId", Json(personId)}, {"name", Json("山田太郎")}})},
                   {"reports", Json(std::move(list))}});
    const std::string text = toCanonicalJson(package);
    return QByteArray(text.data(), qsizetype(text.size()));
}

double readAndHash(const QString& path) {
    const auto t0 = Clock::now();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray all = f.readAll();
    const QString digest = sha256Hex(all);
    const double t = seconds(t0, Clock::now());
    if (digest.isEmpty()) std::printf(" ");
    return t;
}

bool copyFile(const QString& from, const QString& to) {
    QFile::remove(to);
    return QFile::copy(from, to);
}

struct Round {
    double import = 1e9;
    double save = 1e9;
    size_t reports = 0;
    size_t photosWritten = 0;
    int dialogs = 0;

    void keepBest(const Round& o) {
        import = std::min(import, o.import);
        save = std::min(save, o.save);
        reports = o.reports;
        photosWritten = o.photosWritten;
        dialogs = o.dialogs;
    }
};

enum class Way { cli, window };

// One import into a fresh copy of the data directory.
Round importOnce(const QString& seedFile, const QString& root, const QString& package, Way way) {
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    copyFile(seedFile, QDir(root).filePath("data.json"));
    Store store;
    store.load(root);
    store.data.audit.clear();

    Round r;
    QWidget window;
    ScriptedImportPrompts answers;
    // A first-time worker: the first report registers the worker and the
    // site; the others of the package, parsed before that, pick them.
    answers.onChoose = [](const QString&, const QStringList& options) {
        for (int i = 1; i < options.size(); ++i)
            if (options[i].startsWith(QStringLiteral("山田太郎")) || options[i].startsWith(QStringLiteral("本町ビル")))
                return std::optional<int>(i);
        return std::optional<int>(0);
    };
    DialogRegistry registry;
    registry.replace<ImportPrompts>(&answers);
    ImportFlow flow(store, &window, registry);
    flow.setParent(nullptr);

    const auto t0 = Clock::now();
    if (way == Way::cli) {
        std::vector<Importer::Result> results = Importer(store).inspect(package);
        for (Importer::Result& result : results) {
            if (result.kind == Importer::Kind::fresh) Importer(store).commit(std::move(*result.report), false, false);
            if (result.kind == Importer::Kind::error) std::printf("  error: %s\n", qPrintable(result.message));
        }
        store.save();
    } else {
        flow.importFiles({package});
    }
    r.import = seconds(t0, Clock::now());
    r.dialogs = int(answers.questions.size());

    const auto t1 = Clock::now();
    store.save();
    r.save = seconds(t1, Clock::now());
    r.reports = store.data.reports.size();
    for (const Report& rep : store.data.reports)
        for (const Work& w : rep.works)
            for (const Photo& p : w.photos)
                if (QFileInfo::exists(store.photoFile(p))) ++r.photosWritten;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int storedReports = 1000, packageReports = 15, photos = 6, photoKib = 750, rounds = 3;
    QString dirArg;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view a(argv[i]);
        if (a == "--reports")
            storedReports = std::atoi(argv[++i]);
        else if (a == "--package-reports")
            packageReports = std::atoi(argv[++i]);
        else if (a == "--photos")
            photos = std::atoi(argv[++i]);
        else if (a == "--photo-kib")
            photoKib = std::atoi(argv[++i]);
        else if (a == "--rounds")
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--dir")
            dirArg = QString::fromLocal8Bit(argv[++i]);
    }
    QTemporaryDir tmp(dirArg.isEmpty() ? QDir::tempPath() + "/bench_import-XXXXXX" : dirArg + "/bench_import-XXXXXX");
    if (!tmp.isValid()) {
        std::printf("cannot create a working directory\n");
        return 1;
    }
    if (std::string_view(argv[argc - 1]) == "--keep") {
        tmp.setAutoRemove(false);
        std::printf("working directory kept: %s\n", qPrintable(tmp.path()));
    }

    std::printf("generating %d stored reports and a package of %d reports x %d photos x %d KiB...\n", storedReports,
                packageReports, photos, photoKib);
    const QString personId = uuid();
    const QString seed = tmp.filePath("seed.json");
    const QString seedKnown = tmp.filePath("seed-known.json");
    {
        Store store;
        store.load(tmp.filePath("seed"));
        for (int i = 0; i < storedReports; ++i) store.data.reports.push_back(storedReport(i));
        store.data.lastBackupAt = clock::now();  // no automatic backup when the copies are opened
        store.save();
        copyFile(store.file(), seed);
        // The same data set where the package's worker and site are known.
        store.data.employees.emplace_back(uuid(), QStringLiteral("山田太郎"), clock::now(), QStringList{personId});
        store.data.sites.emplace_back(uuid(), QStringLiteral("本町ビル"), clock::now());
        store.save();
        copyFile(store.file(), seedKnown);
    }
    std::mt19937_64 rng(7);
    const QString package = tmp.filePath("package.saku");
    {
        QFile f(package);
        f.open(QIODevice::WriteOnly);
        f.write(packageBytes(rng, personId, packageReports, photos, qsizetype(photoKib) * 1024));
    }
    const double packageMb = double(QFileInfo(package).size()) / 1e6;

    readAndHash(package);  // into the page cache, as the import finds it
    double readHash = 1e9;
    for (int i = 0; i < 3; ++i) readHash = std::min(readHash, readAndHash(package));

    Round cli, known, firstTime;
    for (int i = 0; i < rounds; ++i) {
        cli.keepBest(importOnce(seed, tmp.filePath("cli"), package, Way::cli));
        known.keepBest(importOnce(seedKnown, tmp.filePath("known"), package, Way::window));
        firstTime.keepBest(importOnce(seed, tmp.filePath("first"), package, Way::window));
    }

    const size_t expected = size_t(storedReports + packageReports);
    for (const Round* r : {&cli, &known, &firstTime}) {
        if (r->reports != expected || r->photosWritten != size_t(packageReports * photos)) {
            std::printf("import incomplete: %zu / %zu reports, %zu photos\n", r->reports, expected, r->photosWritten);
            return 1;
        }
    }
    const double baseline = readHash + cli.save;
    const double cliRatio = cli.import / baseline;
    const double knownRatio = known.import / baseline;
    std::printf("package: %.1f MB, %d reports, %d photos; data set: %d reports before\n", packageMb, packageReports,
                packageReports * photos, storedReports);
    std::printf("baseline: read+SHA-256 %.3f s + one save %.3f s = %.3f s\n", readHash, cli.save, baseline);
    std::printf("saku-cli import (inspect, commits, one save): %.3f s   ratio %.2f (target <= 3) %s\n", cli.import,
                cliRatio, cliRatio <= 3 ? "OK" : "MISSED");
    std::printf("window flow, known worker (%d dialogs): %.3f s   ratio %.2f (target <= 3) %s\n", known.dialogs,
                known.import, knownRatio, knownRatio <= 3 ? "OK" : "MISSED");
    std::printf("window flow, first-time worker (%d dialogs, each saving): %.3f s   ratio %.2f (information)\n",
                firstTime.dialogs, firstTime.import, firstTime.import / baseline);
    return cliRatio <= 3 && knownRatio <= 3 ? 0 : 1;
}
