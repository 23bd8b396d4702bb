// The photo wall filling with photos that this computer has not fetched yet
// from a private database server (Unix socket only), scrolled through page
// by page as each page's tiles arrive.
//
//   bench_photo_wall [--photos N] [--width W] [--height H] [--shots DIR]
//
// Defaults: 1,000 phone photos (JPEG, 2016 × 1512, about 300 KB each).
// --shots keeps pictures of the window as the wall is first painted
// ("wall-waiting.png") and once it is filled ("wall-filled.png").
// Target: the longest pause of the window's thread (a 10 ms timer's longest
// gap) while the wall fills < 100 ms. Printed besides: the wall built and
// first painted, and the time until every tile has its picture.

#include "bench_support.h"
#include "core/models.h"
#include "pg_server.h"
#include "screens/application.h"
#include "screens/frame/shell.h"
#include "screens/widgets/theme.h"
#include "screens/widgets/thumbnails.h"
#include "storage/database/database_transfer.h"
#include "storage/file_channel.h"
#include "storage/store.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

using namespace saku;
using namespace saku::bench;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// A photo-like JPEG: smooth colour with grain, so it compresses as a phone
// photo does (a few hundred KB), not as a flat picture.
QByteArray phonePhoto(std::mt19937_64& rng, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    const int hue = int(rng() % 360);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int grain = int(rng() % 24);
            const QColor c = QColor::fromHsv((hue + x / 40) % 360, 120 + (y * 100) / height, 140 + grain);
            line[x] = c.rgb();
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 80);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    // The window is built off screen unless a display is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installBundledFonts();
    theme::apply(app);
    const int count = intOption(argc, argv, "--photos", 1000);
    const int width = intOption(argc, argv, "--width", 2016);
    const int height = intOption(argc, argv, "--height", 1512);
    const QString shots = QString::fromLocal8Bit(option(argc, argv, "--shots"));
    QTemporaryDir tmp;

    test::PgServer server;
    const QString url = server.connectionString();
    initializeDatabase(url);

    // Another computer sends the photos up: a few different pictures, every
    // file its own bytes (a unique tail after the picture's end).
    std::printf("making %d photos of %d × %d…\n", count, width, height);
    std::mt19937_64 rng(3);
    std::vector<QByteArray> pictures;
    for (int i = 0; i < 8; ++i) pictures.push_back(phonePhoto(rng, width, height));
    qint64 bytes = 0;
    {
        Store other;
        other.useDatabase(url);
        other.loadForStart(tmp.filePath(QStringLiteral("other")), {});
        constexpr int kPerReport = 4;
        for (int first = 0; first < count; first += kPerReport) {
            Report r;
            r.id = uuid();
            r.worker = QStringLiteral("社員%1").arg(first % 30);
            r.date = DateTime::local(2025, 1 + first % 12, 1 + first % 28);
            r.updatedAt = r.date.addSeconds(18 * 3600);
            r.receivedAt = r.date.addDays(1);
            r.hash = QStringLiteral("%1").arg(first, 64, 16, QLatin1Char('0'));
            Work w;
            w.id = uuid();
            w.sourceSite = QStringLiteral("本町三丁目現場");
            w.start = 480;
            w.end = 1020;
            for (int i = first; i < std::min(count, first + kPerReport); ++i) {
                Photo p;
                p.id = uuid();
                p.path = QStringLiteral("photos/%1/%2.jpg").arg(r.id, p.id);
                p.description = QStringLiteral("分電盤 %1").arg(i);
                QByteArray file = pictures[size_t(i) % pictures.size()];
                file += p.id.toLatin1();
                bytes += file.size();
                const QString local = other.localPhotoFile(p.path);
                QDir().mkpath(QFileInfo(local).absolutePath());
                QFile f(local);
                if (!f.open(QIODevice::WriteOnly) || f.write(file) != file.size()) return 1;
                w.photos.push_back(p);
            }
            r.works.push_back(w);
            other.data.reports.push_back(std::move(r));
        }
        const auto t0 = Clock::now();
        other.save();
        std::printf("%d photos (%.0f KB each on average) sent to the server: %.1f s\n", count,
                    double(bytes) / count / 1024, ms(t0, Clock::now()) / 1000);
    }

    // This computer: on the server, nothing in its photo cache.
    Store store;
    store.useDatabase(url);
    store.loadForStart(tmp.filePath(QStringLiteral("here")), {});
    MethodChannel channel{QStringLiteral("bench/photo-wall")};
    App window(store, QStringList{}, channel);
    window.resize(1400, 900);
    window.show();
    QCoreApplication::processEvents();

    // The window's thread: the longest time between two ticks of a 10 ms
    // timer, and how much of it the thread itself ran (the rest it waited
    // for a processor that other programs had).
    double longestGap = 0, longestGapCpu = 0, longestBusy = 0;
    Clock::time_point lastTick = Clock::now();
    double lastCpu = threadCpuMs();
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        const double cpu = threadCpuMs();
        const double gap = ms(lastTick, now);
        if (gap > longestGap) {
            longestGap = gap;
            longestGapCpu = cpu - lastCpu;
        }
        longestBusy = std::max(longestBusy, cpu - lastCpu);
        lastTick = now;
        lastCpu = cpu;
    });
    ticker.start();
    lastTick = Clock::now();
    lastCpu = threadCpuMs();

    const auto start = Clock::now();
    window.shell().selectPage(Page::photos);
    QListView* view = nullptr;
    for (QListView* v : window.findChildren<QListView*>(QStringLiteral("photoWall")))
        if (v->isVisible()) view = v;
    if (!view) return 1;
    view->viewport()->repaint();
    const double built = ms(start, Clock::now());
    if (!shots.isEmpty()) {
        window.grab().save(QDir(shots).filePath(QStringLiteral("wall-waiting.png")));
        // The picture is no pause of the window.
        lastTick = Clock::now();
        lastCpu = threadCpuMs();
    }
    ThumbnailCache& cache = ThumbnailCache::of(&window.shell());
    QAbstractItemModel* model = view->model();

    // Every 50 ms: when the tiles in sight all have their pictures, the next page.
    int pages = 1, shown = 0, missing = 0;
    double firstPage = 0;
    QEventLoop loop;
    QTimer driver;
    driver.setInterval(50);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        const QRect sight = view->viewport()->rect();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (!view->visualRect(index).intersects(sight)) continue;
            const QString file = index.data(photoFileRole).toString();
            if (cache.get(file, nullptr, index.data(photoPathRole).toString()) == ThumbnailCache::State::loading)
                return;
        }
        if (firstPage == 0) firstPage = ms(start, Clock::now());
        QScrollBar* bar = view->verticalScrollBar();
        if (bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + bar->pageStep());
            ++pages;
            return;
        }
        loop.quit();
    });
    driver.start();
    loop.exec();
    const double filled = ms(start, Clock::now());
    ticker.stop();
    if (!shots.isEmpty()) window.grab().save(QDir(shots).filePath(QStringLiteral("wall-filled.png")));
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        shown += QFileInfo::exists(index.data(photoFileRole).toString()) ? 1 : 0;
    }
    missing = model->rowCount() - shown;

    std::printf("wall built and first painted: %.1f ms\n", built);
    std::printf("first page of tiles with their pictures: %.0f ms\n", firstPage);
    std::printf("all %d tiles shown (%d pages scrolled through): %.1f s; %d photos fetched, %d missing\n",
                int(model->rowCount()), pages, filled / 1000, shown, missing);
    std::printf(
        "longest pause of the window's thread while the wall filled: %.1f ms (%.2f × 100 ms), of which it ran "
        "%.1f ms\n",
        longestGap, longestGap / 100, longestGapCpu);
    std::printf("longest work of the window's thread between two ticks: %.1f ms\n", longestBusy);
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) > 0) std::printf("load average of the machine: %.2f\n", load[0]);
    return missing == 0 ? 0 : 1;
}
