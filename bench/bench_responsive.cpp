// Measures how long the window's thread goes without running its timers
// while the long flows run: the import of large report packages, a person
// merge and a person delete (each after a safety backup of the whole data
// set), a company delete (the same), the photo ZIP of every report and the
// bundle of one site. A 10 ms timer ticks on the window's thread; for each
// flow the longest time between two ticks (from the start to the first and
// from the last to the end included) and the total time are printed.
// Target: a longest gap under 100 ms for each flow.
//
//   bench_responsive [--packages N] [--package-mib N] [--data-mib N]
//                    [--photo-kib N] [--full 1]
//
// Defaults (about a minute here): 3 packages of about 20 MiB and stored
// photos of about 100 MiB, phone-size photos of 3,000 KiB. "--full 1" takes
// the size of a month of four workers: six packages of about 80 MiB and
// about 355 MiB of stored photos.

#include "bench_support.h"
#include "core/lookup.h"
#include "core/models.h"
#include "formats/exporter.h"
#include "formats/json.h"
#include "screen_bench.h"
#include "screens/application.h"
#include "screens/frame/shell.h"
#include "screens/import/import_flow.h"
#include "screens/people/person_dialogs.h"
#include "screens/people/support_screens.h"
#include "screens/reports/output_actions.h"
#include "scripted_dialogs.h"
#include "storage/file_channel.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

using namespace saku;

namespace {

QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// A phone-size photo of about `bytes`: a JPEG of noise (which compresses
// little) at 4000 × 3000, its quality chosen for the size.
QByteArray phonePhoto(std::mt19937_64& rng, qsizetype bytes) {
    QImage image(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); x += 8) {
            const uint32_t v = uint32_t(rng()) | 0xFF000000u;
            for (int k = 0; k < 8 && x + k < image.width(); ++k) line[x + k] = v;
        }
    }
    QByteArray out;
    for (int quality = 95; quality >= 5; quality -= 10) {
        out.clear();
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", quality);
        if (out.size() <= bytes) break;
    }
    return out;
}

// The longest time the window's thread goes without its 10 ms timer.
class GapMeter {
public:
    GapMeter() {
        timer_.setInterval(10);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        longest_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    // Stops; returns the longest gap in milliseconds.
    double stop() {
        tick();
        timer_.stop();
        return double(longest_) / 1e6;
    }
    double elapsedMs() const { return double(clock_.nsecsElapsed()) / 1e6; }

private:
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

void run(GapMeter& meter, const char* what, const std::function<void()>& flow) {
    meter.start();
    flow();
    const double total = meter.elapsedMs();
    const double gap = meter.stop();
    std::printf("%-34s longest gap %8.1f ms  total %9.1f ms  %s\n", what, gap, total, gap < 100 ? "ok" : "OVER 100 ms");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const bool full = bench::intOption(argc, argv, "--full", 0) != 0;
    const int packages = bench::intOption(argc, argv, "--packages", full ? 6 : 3);
    const int packageMib = bench::intOption(argc, argv, "--package-mib", full ? 80 : 20);
    const int dataMib = bench::intOption(argc, argv, "--data-mib", full ? 355 : 100);
    const int photoKib = bench::intOption(argc, argv, "--photo-kib", 3000);

    const DateTime now = DateTime::local(2024, 5, 20, 9, 0);
    bench::ScreenBench screen(argc, argv, now);
    Store& store = screen.store;
    std::mt19937_64 rng(22);
    // A few distinct photos, used in turn.
    std::vector<QByteArray> samples;
    for (int i = 0; i < 4; ++i) samples.push_back(phonePhoto(rng, qsizetype(photoKib) * 1024));
    size_t nextSample = 0;
    const auto photoBytes = [&](std::mt19937_64&, qsizetype) { return samples[nextSample++ % samples.size()]; };
    const qsizetype photoSize = samples[0].size();

    // The stored data set: reports of May at one site, six photos each.
    Data& d = store.data;
    d.sites.push_back(Site(QStringLiteral("s1"), QStringLiteral("本町ビル改修"), now));
    d.employees = {Employee(QStringLiteral("e1"), QStringLiteral("山田"), now),
                   Employee(QStringLiteral("e2"), QStringLiteral("佐藤"), now),
                   Employee(QStringLiteral("e3"), QStringLiteral("鈴木"), now)};
    d.externalSupportCompanies = {ExternalSupportCompany(QStringLiteral("k1"), QStringLiteral("未使用建設"),
                                                         ExternalSupportCompanyStatus::active, now)};
    const qsizetype storedPhotos = std::max<qsizetype>(1, qsizetype(dataMib) * 1024 * 1024 / photoSize);
    for (qsizetype i = 0; i < storedPhotos; i += 6) {
        Report r;
        r.id = uuid();
        r.personId = uuid();
        r.worker = QStringLiteral("山田");
        r.employeeId = QStringLiteral("e1");
        r.date = DateTime::local(2024, 5, 1 + int(i / 6) % 19);
        r.updatedAt = r.receivedAt = r.date;
        r.hash = QString(64, QLatin1Char('a'));
        Work w;
        w.id = uuid();
        w.sourceSite = QStringLiteral("本町ビル改修");
        w.siteId = QStringLiteral("s1");
        for (qsizetype p = i; p < std::min(storedPhotos, i + 6); ++p) {
            Photo photo;
            photo.id = uuid();
            photo.path = QStringLiteral("photos/%1/%2.jpg").arg(r.id, photo.id);
            const QString file = QDir(store.root()).filePath(photo.path);
            QDir().mkpath(QFileInfo(file).absolutePath());
            QFile out(file);
            const QByteArray bytes = photoBytes(rng, photoSize);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) return 1;
            w.photos.push_back(photo);
        }
        r.works.push_back(w);
        r.original = JsonText(Json(JsonObject{}), Report::kOriginalDepth);
        d.reports.push_back(std::move(r));
    }
    store.save();

    // The packages: reports of one site with six photos each, Base64 inside.
    QTemporaryDir inbox;
    QStringList files;
    const int photosPerPackage = std::max(1, int(qint64(packageMib) * 1024 * 1024 * 3 / 4 / photoSize));
    for (int k = 0; k < packages; ++k) {
        QByteArray text = "{\"type\":\"saku\",\"schemaVersion\":1,\"packageId\":\"" + uuid().toLatin1() +
                          "\",\"person\":{\"personId\":\"" + uuid().toLatin1() + "\",\"name\":\"作業員" +
                          QByteArray::number(k) + "\"},\"reports\":[";
        for (int p = 0, report = 0; p < photosPerPackage; ++report) {
            if (report > 0) text += ',';
            text += "{\"id\":\"" + uuid().toLatin1() + "\",\"date\":\"2024-05-" + QByteArray::number(10 + report % 9) +
                    "\",\"updatedAt\":\"2024-05-19T18:00:00\"," + "\"siteRecords\":[{\"id\":\"" + uuid().toLatin1() +
                    "\",\"siteName\":\"本町ビル改修\",\"photos\":[";
            for (int n = 0; n < 6 && p < photosPerPackage; ++n, ++p) {
                if (n > 0) text += ',';
                text += "{\"id\":\"" + uuid().toLatin1() + "\",\"sharedJpegBase64\":\"" +
                        photoBytes(rng, photoSize).toBase64() + "\"}";
            }
            text += "]}]}";
        }
        text += "]}";
        QFile out(inbox.filePath(QStringLiteral("worker%1.saku").arg(k)));
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size()) return 1;
        files.append(out.fileName());
    }
    std::printf(
        "data set: %d reports, %lld photos of %lld KiB (%lld MiB); %d packages of %d photos (about %d MiB each)\n",
        int(d.reports.size()), (long long)storedPhotos, (long long)(photoSize / 1024),
        (long long)(storedPhotos * photoSize / (1024 * 1024)), packages, photosPerPackage, packageMib);

    MethodChannel channel{QStringLiteral("bench/files")};
    App app(store, QStringList{}, channel);
    ScriptedPrompts prompts;
    prompts.onConfirmPermanentDelete = [](const QString&) { return true; };
    ScriptedImportPrompts importDialogs;  // every question is closed at once
    ScriptedPersonPrompts people;
    people.onPick = [](const QString&, const QStringList& options) -> std::optional<int> {
        const qsizetype i = options.indexOf(QStringLiteral("佐藤"));
        return i < 0 ? std::nullopt : std::optional<int>(int(i));
    };
    people.onConfirmMerge = [](const MergeConfirmation&) { return MergeChoices{}; };
    ScriptedPeoplePrompts peopleMenus;
    peopleMenus.onChoose = [](const QString&, const QStringList&) { return std::optional<int>(1); };
    ScriptedOutputPrompts output;
    QTemporaryDir outputs;
    output.onSaveFile = [&](const ScriptedOutputPrompts::SaveQuestion&) { return outputs.filePath("photos.zip"); };
    output.onBundleDialog = [](const QString&, BundlePeriod&, OutputPrompts&) { return true; };
    output.onChooseFolder = [&](const QString&) { return outputs.path(); };
    Shell& shell = app.shell();
    shell.registry().replace<Prompts>(&prompts);
    shell.registry().replace<ImportPrompts>(&importDialogs);
    shell.registry().replace<PersonPrompts>(&people);
    shell.registry().replace<PeoplePrompts>(&peopleMenus);
    shell.registry().replace<OutputPrompts>(&output);
    app.resize(1400, 900);
    app.show();
    QCoreApplication::processEvents();
    ShellContext& ctx = shell.context();

    GapMeter meter;
    shell.selectPage(Page::reports);
    run(meter, "import of the packages", [&] { shell.runImport(files); });
    shell.selectPage(Page::people);
    run(meter, "person merge (safety backup)", [&] { mergeEmployee(ctx, QStringLiteral("e1")); });
    run(meter, "person delete (safety backup)", [&] { deleteEmployee(ctx, QStringLiteral("e3")); });
    run(meter, "company delete (safety backup)", [&] { manageExternalSupportCompany(ctx, QStringLiteral("k1")); });
    // A figure of work that did not happen would be no figure at all.
    const Employee* merged = findEmployee(store.data, QStringLiteral("e1"));
    if (!merged || !merged->mergedIntoPersonId || findEmployee(store.data, QStringLiteral("e3")) ||
        findSupportCompany(store.data, QStringLiteral("k1"))) {
        std::fprintf(stderr, "the merge or a delete did not happen; the figures above mean nothing\n");
        return 1;
    }
    shell.selectPage(Page::reports);
    run(meter, "photo ZIP of every report", [&] { savePhotoZip(ctx, allReports(store.data)); });
    const Site site = store.data.sites[0];
    shell.selectPage(Page::sites);
    run(meter, "bundle of one site and month", [&] { openBundleDialog(ctx, site); });
    std::printf("snack: %s\n", prompts.snacks.join(QStringLiteral(" | ")).toStdString().c_str());
    return 0;
}
