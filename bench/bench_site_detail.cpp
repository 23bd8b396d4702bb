// Measures opening the site detail of a busy site: 2,000 of 10,000 stored
// reports at one site, most works with phone-size photos (2000 × 1500 JPEG).
//
//   bench_site_detail [--reports N] [--site-reports M] [--rounds R] [--grab DIR]
//
// Target: the whole dialog (figures, summary, work table, photo strip)
// built, laid out and painted once in < 100 ms; thumbnails are decoded on
// worker threads afterwards. Figures are the best and the median of R rounds
// in one run. With --grab the dialog and the site list are written as PNGs
// at 1400×900, 800×600 and 640×480.

#include "bench_support.h"
#include "core/clock.h"
#include "core/models.h"
#include "core/sites.h"
#include "screen_bench.h"
#include "screens/frame/shell.h"
#include "screens/sites/site_detail.h"
#include "screens/sites/site_list.h"
#include "storage/file_channel.h"
#include "storage/store.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

using namespace saku;
using namespace saku::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kBudgetMs = 100.0;
// fill draws photo numbers modulo this count, so the files p0.jpg to p11.jpg cover the paths it
// can produce.
constexpr int kPhotoFiles = 12;

// Phone-size photos in the managed layout: noise-free gradients compress
// like real pictures but decode at full size.
void writePhotos(const Store& store) {
    // Saving an image does not create directories, so the folder has to exist before the first
    // save.
    QDir().mkpath(store.photos() + QStringLiteral("/bench"));
    for (int i = 0; i < kPhotoFiles; ++i) {
        // The pixels start undefined; the gradient rectangle below covers the full area, so none
        // of them reach the file.
        QImage image(2000, 1500, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 2000, 1500);
        // The modulo keeps hues within 0 to 359: for i = 11 the gradient runs from hue 330 to (330
        // + 90) % 360 = 60.
        g.setColorAt(0, QColor::fromHsv((i * 30) % 360, 120, 220));
        g.setColorAt(1, QColor::fromHsv((i * 30 + 90) % 360, 160, 90));
        p.fillRect(image.rect(), g);
        p.setPen(Qt::white);
        p.setFont(QFont(QString(), 200));
        p.drawText(image.rect(), Qt::AlignCenter, QString::number(i + 1));
        // Ends painting on the image before it is encoded.
        p.end();
        image.save(store.photos() + QStringLiteral("/bench/p%1.jpg").arg(i), "JPEG", 85);
    }
}

// Fills the data in memory. The fixed seed repeats the same reports from run to run, so adding,
// removing or reordering a draw changes the data that follows it. Needs 1 <= atSite <= count,
// otherwise the divisions below hit zero.
void fill(Data& d, int count, int atSite) {
    std::mt19937 rng(20250430);
    for (int i = 0; i < 40; ++i)
        d.employees.emplace_back(QStringLiteral("emp-%1").arg(i), QStringLiteral("社員%1").arg(i),
                                 DateTime::local(2024, 12, 1), QStringList{}, std::nullopt, 15000);
    d.externalSupports.emplace_back(QStringLiteral("sup-1"), QStringLiteral("応援一郎"), QStringLiteral("協力工務店"),
                                    DateTime::local(2024, 12, 1), std::nullopt, QStringList{}, std::nullopt, 18000);
    for (int i = 0; i < 20; ++i)
        d.sites.emplace_back(QStringLiteral("site-%1").arg(i), QStringLiteral("現場%1 本町二丁目ビル新築工事").arg(i),
                             DateTime::local(2024, 12, 1), QStringLiteral("東京都千代田区本町2-%1").arg(i),
                             QStringList{QStringLiteral("本町ビル"), QStringLiteral("HB%1").arg(i)});
    for (int i = 0; i < count; ++i) {
        // Spreads the busy site's reports evenly and yields exactly atSite of them. With 10000 and
        // 2000 the stride is 5, so reports 0, 5, 10 up to 9995 are busy. With 10000 and 3000 the
        // stride is 3 and the second condition stops after report 8997; without it 3334 reports
        // would match.
        const bool busy = i % (count / atSite) == 0 && i / (count / atSite) < atSite;
        Report r;
        r.id = QStringLiteral("report-%1").arg(i);
        // 40 and 41 lie outside the 40 generated employees, so about one report in 21 has a worker
        // name but no employee id.
        const int employee = int(rng() % 42);
        if (employee < 40) r.employeeId = QStringLiteral("emp-%1").arg(employee);
        r.worker = QStringLiteral("社員%1").arg(employee);
        // Days stop at 28 so that the date exists in every month. The latest possible date, 28
        // December 2025, still lies before the clock time fixed in main.
        r.date = DateTime::local(2024 + int(rng() % 2), 1 + int(rng() % 12), 1 + int(rng() % 28));
        if (rng() % 20) r.appliedRate = 15000;
        Work work;
        work.id = QStringLiteral("%1-0").arg(r.id);
        // The other reports draw from site-1 to site-19, so site-0 gets nothing beyond the busy
        // ones.
        work.siteId = busy ? QStringLiteral("site-0") : QStringLiteral("site-%1").arg(1 + rng() % 19);
        work.sourceSite = QStringLiteral("現場");
        work.start = 8 * 60;
        work.end = 17 * 60;
        work.breakMinutes = 60;
        work.content = QStringLiteral("内装下地 ボード張り 第%1工区 開口補強と墨出し確認").arg(rng() % 9);
        if (rng() % 3 == 0) {
            CompanionDetail c;
            c.name = QStringLiteral("社員%1").arg(rng() % 40);
            c.type = CompanionType::employee;
            c.employeeId = QStringLiteral("emp-%1").arg(rng() % 40);
            c.workMinutes = 240;
            c.appliedRate = 15000;
            work.companionDetails.push_back(c);
        }
        // Drawn independently of the employee companion above, so a work can have neither, one or
        // both (about one in twelve). This companion is left without an applied rate.
        if (rng() % 4 == 0) {
            CompanionDetail c;
            c.name = QStringLiteral("応援一郎");
            c.type = CompanionType::externalSupport;
            c.affiliation = QStringLiteral("協力工務店");
            c.externalSupportId = QStringLiteral("sup-1");
            c.workMinutes = 480;
            work.companionDetails.push_back(c);
        }
        // The limit is drawn again before each pass, so the chance of going on is 3/4, then 2/4,
        // then 1/4, and three photos is the maximum. That averages about 1.2 photos per work,
        // roughly 2,400 tiles for 2,000 reports; a single draw would average 1.5.
        for (int p = 0; p < int(rng() % 4); ++p) {
            Photo photo;
            photo.id = QStringLiteral("%1-p%2").arg(r.id).arg(p);
            photo.path = QStringLiteral("photos/bench/p%1.jpg").arg(rng() % kPhotoFiles);
            if (p == 0) photo.description = QStringLiteral("着工前の状況 北側から撮影");
            work.photos.push_back(photo);
        }
        r.works.push_back(std::move(work));
        d.reports.push_back(std::move(r));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int reports = intOption(argc, argv, "--reports", 10000);
    // Keeps the precondition of fill: at least one busy report and no more than are stored.
    const int atSite = std::clamp(intOption(argc, argv, "--site-reports", 2000), 1, reports);
    // measure reads the first and middle entries of its sorted times, so it needs at least one
    // round.
    const int rounds = std::max(1, intOption(argc, argv, "--rounds", 15));
    // Stays empty without --grab, which skips the screenshots at the end.
    const QString grab = QString::fromLocal8Bit(option(argc, argv, "--grab"));
    // Creates the application, so it has to come before the photos, which draw text, and before
    // the widgets. It also fixes the clock, so the period ending now is the same in each run.
    ScreenBench bench(argc, argv, DateTime::local(2025, 12, 31, 10, 0));
    Store& store = bench.store;
    writePhotos(store);
    fill(store.data, reports, atSite);

    MethodChannel channel(QStringLiteral("bench/files"));
    Shell shell(store, {}, channel);
    installSiteScreens(shell);
    shell.resize(1400, 900);
    shell.show();
    shell.selectPage(Page::sites);
    // Lets the shell's own show and layout events run here, so they do not fall into the first
    // timed round.
    QCoreApplication::processEvents();
    ShellContext& ctx = shell.context();

    // Run once untimed, to print how many rows and photos the dialog has to show. The period has
    // no start and ends at the fixed now.
    const SiteFigures f = siteFigures(store.data, QStringLiteral("site-0"), SitePeriod{std::nullopt, clock::now()});
    size_t photos = 0;
    for (const LaborEntry& p : f.pairs) photos += p.work->photos.size();
    std::printf("%d reports stored, %d at the site: %zu work rows, %zu photo tiles\n", reports, f.reportCount,
                f.pairs.size(), photos);

    print("figures only",
          measure(rounds,
                  [&] {
                      (void)siteFigures(store.data, QStringLiteral("site-0"), SitePeriod{std::nullopt, clock::now()});
                  }),
          kBudgetMs);
    // The delete is inside the timed work, so this figure and the two dialog figures after it
    // include tearing the widgets down.
    print("dialog build (widgets, no layout or paint)",
          measure(rounds, [&] { delete buildSiteDetail(ctx, QStringLiteral("site-0"), &shell); }), kBudgetMs);
    print("dialog build + layout",
          measure(rounds,
                  [&] {
                      QDialog* dialog = buildSiteDetail(ctx, QStringLiteral("site-0"), &shell);
                      // Polishing applies the style and fonts that size hints depend on;
                      // activating the layout then places the widgets without showing the window.
                      dialog->ensurePolished();
                      dialog->layout()->activate();
                      delete dialog;
                  }),
          kBudgetMs);
    print("dialog build + layout + first paint",
          measure(rounds,
                  [&] {
                      QDialog* dialog = buildSiteDetail(ctx, QStringLiteral("site-0"), &shell);
                      // Rendering into a pixmap forces both layout and painting without showing
                      // the dialog; the picture is discarded.
                      dialog->grab();
                      delete dialog;
                  }),
          kBudgetMs);

    // Thumbnails arrive from the workers after the first paint.
    {
        QDialog* dialog = buildSiteDetail(ctx, QStringLiteral("site-0"), &shell);
        QElapsedTimer t;
        t.start();
        dialog->show();
        QCoreApplication::processEvents();
        // The timer started after the build, so this covers showing the dialog and its first batch
        // of events, not its construction.
        const qint64 shown = t.elapsed();
        while (t.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::printf("dialog shown in %lld ms; the window kept processing events while thumbnails loaded\n",
                    static_cast<long long>(shown));
        if (!grab.isEmpty()) {
            QDir().mkpath(grab);
            for (const QSize size : {QSize(1400, 900), QSize(800, 600), QSize(640, 480)}) {
                shell.resize(size);
                QCoreApplication::processEvents();
                shell.grab().save(
                    QStringLiteral("%1/site_list_%2x%3.png").arg(grab).arg(size.width()).arg(size.height()));
                // A new dialog for each size, built after the shell has been resized and its
                // events have run.
                QDialog* d = buildSiteDetail(ctx, QStringLiteral("site-0"), &shell);
                d->show();
                QElapsedTimer w;
                w.start();
                while (w.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                d->grab().save(
                    QStringLiteral("%1/site_detail_%2x%3.png").arg(grab).arg(size.width()).arg(size.height()));
                // The end of the work table and the photo strip.
                if (auto* area = d->findChild<QScrollArea*>(QStringLiteral("siteDetailContent"))) {
                    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
                    // Gives the tiles scrolled into view another second of event processing before
                    // the second picture.
                    w.restart();
                    while (w.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                    d->grab().save(
                        QStringLiteral("%1/site_detail_end_%2x%3.png").arg(grab).arg(size.width()).arg(size.height()));
                }
                delete d;
            }
        }
        delete dialog;
    }
    std::printf("budget: %.0f ms to open the dialog\n", kBudgetMs);
    return 0;
}
