// The data set on a PostgreSQL server against the data folder, on a private
// server this program starts (Unix socket only, fsync on).
//
//   bench_database [--reports N] [--original-kb K] [--packages P]
//
// Defaults: 10,000 reports with originals of about 100 KB each (1 GB), and
// two programs importing 50 packages each at once.
// Targets: one rate change saved < 50 ms in the database (printed beside the
// same change in the data folder); the window shown and painted < 2 s after
// the start; the two importing programs' reports all land, none twice.

#include "bench_support.h"
#include "core/models.h"
#include "formats/json.h"
#include "pg_server.h"
#include "screens/application.h"
#include "storage/database/database_transfer.h"
#include "storage/database/pg_connection.h"
#include "storage/file_channel.h"
#include "storage/store.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

using namespace saku;
using namespace saku::bench;
using Clock = std::chrono::steady_clock;

namespace {

// Generates one data set, saves it as a data folder and loads that folder into a PostgreSQL
// server, so both start from equal content. It then times the same rate change on each, and the
// start of the program on the database. Last, two shell scripts import packages into that database
// at the same time, and the reports are counted before and after. The steps build on each other:
// the folder must be saved before it is loaded, and loaded before any store opens the database.
// The exit code judges the imports; the time targets are only printed.
double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

Data makeData(int reports, int originalKb) {
    std::mt19937_64 rng(11);
    Data d;
    for (int e = 0; e < 300; ++e) {
        Employee employee;
        employee.id = QStringLiteral("e%1").arg(e);
        employee.name = QStringLiteral("社員%1").arg(e);
        employee.createdAt = DateTime::local(2024, 1, 1);
        // Rates start at 18000 to 18299, while changeRate writes 20000 and up, so a round writes a
        // value that differs from the generated one.
        employee.rate = 18000 + e;
        d.employees.push_back(employee);
    }
    // Base64 writes four characters for three bytes, hence three quarters of the wished size: 100
    // KB asks for 76,800 bytes and becomes 102,400 characters. The noise is made once and copied,
    // which is much cheaper than new noise for each report.
    const std::string shared = base64Noise(rng, size_t(originalKb) * 1024 * 3 / 4);
    for (int i = 0; i < reports; ++i) {
        Report r;
        r.id = uuid();
        r.personId = QStringLiteral("p%1").arg(i % 300);
        r.employeeId = QStringLiteral("e%1").arg(i % 300);
        r.worker = QStringLiteral("社員%1").arg(i % 300);
        // Days stop at 28, so every pairing with a month is a valid date. Report 13 falls on 14
        // February.
        r.date = DateTime::local(2025, 1 + i % 12, 1 + i % 28);
        r.updatedAt = r.date.addSeconds(18 * 3600);
        r.receivedAt = r.date.addDays(1);
        // The index in hexadecimal, padded with zeros to 64 characters, is distinct for each
        // report: 255 becomes 62 zeros and "ff".
        r.hash = QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0'));
        Work w;
        w.id = uuid();
        w.sourceSite = QStringLiteral("本町三丁目現場");
        w.start = 480;
        w.end = 1020;
        w.breakMinutes = 60;
        w.content = QStringLiteral("配線工事と片付け");
        r.works.push_back(w);
        // Every original its own text (a changed first byte), as imports give.
        std::string photo = shared;
        // A to H belong to the base64 alphabet, so the text stays valid base64. The letter repeats
        // after eight reports, but the id beside it differs.
        photo[0] = "ABCDEFGH"[i % 8];
        r.original =
            JsonText(Json(JsonObject{{"id", Json(r.id)}, {"photo", Json(std::move(photo))}}), Report::kOriginalDepth);
        d.reports.push_back(std::move(r));
    }
    return d;
}

// The generator is passed by reference and moves on, so each call yields other photos. Every
// package also gets a new person id, though the name, site and date are always the same.
QByteArray packageBytes(std::mt19937_64& rng, int reports) {
    JsonArray list;
    for (int i = 0; i < reports; ++i) {
        JsonObject record{{"id", Json(uuid())},
                          {"siteName", Json("本町ビル")},
                          {"startMinutes", Json(480)},
                          {"endMinutes", Json(1020)},
                          {"breakMinutes", Json(60)},
                          {"workContent", Json("分電盤交換")},
                          {"photos", Json(JsonArray{Json(JsonObject{{"id", Json(uuid())},
                                                                    {"sharedJpegBase64", Json(base64Noise(rng, 20000))},
                                                                    {"takenAt", Json("2024-06-01T10:00:00")}})})}};
        list.push_back(Json(JsonObject{{"id", Json(uuid())},
                                       {"date", Json("2024-06-01")},
                                       {"updatedAt", Json("2024-06-01T18:00:00")},
                                       {"siteRecords", Json(JsonArray{Json(std::move(record))})}}));
    }
    const Json package(JsonObject{{"type", Json("saku")},
                                  {"schemaVersion", Json(1)},
                                  {"packageId", Json(uuid())},
                                  {"person", Json(JsonObject{{"personId", Json(uuid())}, {"name", Json("山田太郎")}})},
                                  {"reports", Json(std::move(list))}});
    const std::string text = toCanonicalJson(package);
    // The length is passed explicitly and the bytes are copied, as text ends with this function.
    return QByteArray(text.data(), qsizetype(text.size()));
}

// One rate change, as the edit dialog makes it, saved.
void changeRate(Store& store, int round) {
    // The rate and its log entry share one transaction, so a timed round covers both. The modulus
    // 300 matches the number of employees makeData creates.
    store.transaction([&] {
        store.data.employees[size_t(round % 300)].rate = 20000 + round;
        store.log(QStringLiteral("社員情報変更"), store.data.employees[size_t(round % 300)].name);
    });
}

}  // namespace

int main(int argc, char** argv) {
    // The window is built off screen unless a display is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int reports = intOption(argc, argv, "--reports", 10000);
    const int originalKb = intOption(argc, argv, "--original-kb", 100);
    const int packages = intOption(argc, argv, "--packages", 50);
    QTemporaryDir tmp;

    // With fsync on, a commit waits for the disk. Without it the database figures would leave out
    // the cost of a durable save.
    test::PgServer server(test::PgServer::Options{.fsync = true});
    const QString url = server.connectionString();
    initializeDatabase(url);

    std::printf("generating %d reports with originals of %d KB…\n", reports, originalKb);
    const Data data = makeData(reports, originalKb);

    // The data folder.
    const QString folder = tmp.filePath("folder");
    {
        // This store is gone before the folder is read again, so what follows depends on the saved
        // files, not on memory.
        Store store;
        store.loadForStart(folder, {});
        store.data = data;
        store.save();
    }
    std::printf("data file: %.0f MB\n", double(QFile(folder + "/data.json").size()) / 1e6);

    // Into the database.
    auto t0 = Clock::now();
    loadFolderIntoDatabase(folder, url);
    std::printf("db load of the folder: %.1f s\n", ms(t0, Clock::now()) / 1000);

    Figures folderRate, dbRate, dbStart, windowStart;
    {
        Store store;
        store.loadForStart(folder, {});
        int round = 0;
        // The counter lives outside the lambda, so each round changes the next employee instead of
        // rewriting the same value.
        folderRate = measure(3, [&] { changeRate(store, round++); });
    }
    {
        // A new store per round forces a full read from the server each time. useDatabase comes
        // before loadForStart so that the load goes to the database.
        dbStart = measure(3, [&] {
            Store store;
            store.useDatabase(url);
            store.loadForStart(tmp.filePath("pc"), {});
        });
        // From the start to the window shown and painted on its first page.
        MethodChannel channel{QStringLiteral("bench/database")};
        // The store is declared before the window and so outlives it. Tearing both down is
        // included in the round.
        windowStart = measure(3, [&] {
            Store store;
            store.useDatabase(url);
            store.loadForStart(tmp.filePath("pc"), {});
            App window(store, QStringList{}, channel);
            window.resize(1400, 900);
            window.show();
            QCoreApplication::processEvents();
            window.grab();
        });
        // Opened outside the measurement, so the rate change is timed without the initial load.
        Store store;
        store.useDatabase(url);
        store.loadForStart(tmp.filePath("pc"), {});
        int round = 0;
        dbRate = measure(7, [&] { changeRate(store, round++); });
    }
    print("rate change saved, data folder", folderRate);
    print("rate change saved, database", dbRate, 50);
    // Below 1 the database is faster: 2 ms against 800 ms prints 0.0025.
    std::printf("ratio database / data folder (median): %.4f\n", dbRate.median / folderRate.median);
    print("data set read at start, database", dbStart, 2000);
    print("window shown and painted after start, database", windowStart, 2000);
    // Brings the figures out before the long import begins, even when the output is piped and
    // therefore buffered.
    std::fflush(stdout);

    // Two programs importing at once.
    std::mt19937_64 rng(5);
    QStringList lists[2];
    for (int side = 0; side < 2; ++side)
        for (int p = 0; p < packages; ++p) {
            const QString path = tmp.filePath(QStringLiteral("p%1-%2.saku").arg(side).arg(p));
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(packageBytes(rng, 2)) < 0) return 1;
            lists[side] << path;
        }
    // The count before the import is what the landed reports are measured from: 10,000 before and
    // 10,200 after means 200 landed.
    size_t before = 0;
    {
        Store store;
        store.useDatabase(url);
        store.loadForStart(tmp.filePath("pc"), {});
        before = store.data.reports.size();
    }
    QProcess programs[2];
    t0 = Clock::now();
    for (int side = 0; side < 2; ++side) {
        // One program per package, as staff import them one after another.
        programs[side].setProgram(QStringLiteral("/bin/sh"));
        // The script stops at the first failed import and passes the failure on as its exit code.
        // The four values are filled in by one arg call, so a percent sign inside the connection
        // string is not taken for a placeholder. Each side has its own data directory and shares
        // only the database.
        QString script;
        for (const QString& path : lists[side])
            script += QStringLiteral("'%1/saku-cli' import --database '%2' --data-dir '%3' '%4' >/dev/null || exit 1\n")
                          .arg(QCoreApplication::applicationDirPath(), url,
                               tmp.filePath(QStringLiteral("pc%1").arg(side)), path);
        programs[side].setArguments({QStringLiteral("-c"), script});
        // start returns without waiting for the script, which is what lets the two sides overlap.
        programs[side].start();
    }
    bool ok = true;
    // Waits without a time limit. ok stands last on purpose: placed first, a failure of the first
    // program would short-circuit the wait for the second.
    for (QProcess& p : programs) ok = p.waitForFinished(-1) && p.exitCode() == 0 && ok;
    const double importMs = ms(t0, Clock::now());
    Store store;
    store.useDatabase(url);
    store.loadForStart(tmp.filePath("pc"), {});
    // A set keeps each id once, so it is smaller than the report list if any id occurs twice.
    QSet<QString> ids;
    for (const Report& r : store.data.reports) ids.insert(r.id);
    const size_t landed = store.data.reports.size() - before;
    std::printf(
        "two programs importing %d packages each (2 reports each): %.1f s, %s; %zu reports landed of %d, "
        "%s\n",
        packages, importMs / 1000, ok ? "both succeeded" : "A PROGRAM FAILED", landed, 2 * packages * 2,
        ids.size() == qsizetype(store.data.reports.size()) ? "none twice" : "SOME TWICE");
    // Two sides with two reports per package make four per package number: 50 packages must land
    // 200 reports.
    return ok && landed == size_t(4 * packages) ? 0 : 1;
}
