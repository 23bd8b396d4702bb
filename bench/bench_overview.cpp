// Measures the screens that scan the whole data set on every rebuild: the
// global search (on every keystroke), the home dashboard and the photo wall.
//
//   bench_overview [--reports N] [--people N] [--rounds R]
//
// Data set: N reports (default 10,000), each with two works, companions and
// one photo per work; N people (default 1,000 each of sites, employees and
// external support workers). The panel searches through an index of the
// data set, built at the first query after a change. Targets: one query
// < 20 ms with the panel,
// home < 30 ms, photo wall (2 × N photos) opened < 200 ms. Figures are the
// best and the median of R rounds in one run.

#include "bench_support.h"
#include "core/clock.h"
#include "core/global_search.h"
#include "core/models.h"
#include "core/overview.h"
#include "screen_bench.h"
#include "screens/frame/shell.h"
#include "screens/overview/home_screen.h"
#include "screens/overview/overview_screens.h"
#include "screens/overview/photo_wall.h"
#include "screens/search/search_panel.h"
#include "storage/file_channel.h"
#include "storage/store.h"

#include <time.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <vector>

using namespace saku;
using namespace saku::bench;
using Clock = std::chrono::steady_clock;

namespace {

// CPU time of this thread: on a shared machine the wall clock also counts
// the time other programs held the processor.

const char* kFamily[] = {"山田", "佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺", "中村", "小林", "加藤"};
// The moduli in person() and fill() repeat the lengths of these lists, so a list and its modulus
// must change together. The queries in main rely on the contents: Kenji and 本町 occur here, 該当なし
// nowhere.
const char* kGiven[] = {"太郎", "花子", "一郎", "健", "美咲", "翔太", "陽子", "大輔", "Kenji", "Aiko"};
const char* kPlace[] = {"本町", "駅前", "北倉庫", "市民体育館", "港南", "West Tower", "緑ヶ丘", "中央"};
const char* kContent[] = {"足場組立", "配管工事と後片付け", "電気配線の確認", "内装仕上げ", "外壁補修 Aフロア"};

// Ten family and ten given names make only 100 combinations, so among 1,000 people many share a
// name and a query for one finds several.
QString person(std::mt19937& rng) {
    return QString::fromUtf8(kFamily[rng() % 10]) + QLatin1Char(' ') + QString::fromUtf8(kGiven[rng() % 10]);
}

// Expects empty lists and at least one person: reports pick employees and sites by index and take
// a modulus by `people`. People and sites are therefore created before the reports, which copy
// names and addresses from them.
void fill(Data& d, int reports, int people) {
    // A fixed seed, so that runs of the same build search and draw the same data.
    std::mt19937 rng(20250430);
    const DateTime created = DateTime::local(2024, 1, 1);
    for (int i = 0; i < people; ++i) {
        const QString place = QString::fromUtf8(kPlace[rng() % 8]);
        d.sites.emplace_back(QStringLiteral("site-%1").arg(i), QStringLiteral("%1工事%2").arg(place).arg(i), created,
                             QStringLiteral("東京都%1区%2丁目").arg(place).arg(i % 9 + 1),
                             QStringList{QStringLiteral("%1-%2").arg(place).arg(i)});
        // Every tenth employee is paused, the others are active.
        d.employees.emplace_back(QStringLiteral("emp-%1").arg(i), person(rng), created,
                                 QStringList{QStringLiteral("device-%1").arg(i)}, std::nullopt, 15000,
                                 i % 10 == 0 ? EmployeeStatus::paused : EmployeeStatus::active);
        d.externalSupports.emplace_back(QStringLiteral("sup-%1").arg(i), person(rng),
                                        QStringLiteral("協力会社%1").arg(i % 50), created);
    }
    // The 50 names match the 協力会社0 to 協力会社49 used for the supports above and for the companions'
    // affiliations below.
    for (int i = 0; i < 50; ++i)
        d.externalSupportCompanies.emplace_back(QStringLiteral("co-%1").arg(i), QStringLiteral("協力会社%1").arg(i),
                                                ExternalSupportCompanyStatus::active, created);
    for (int i = 0; i < reports; ++i) {
        Report r;
        // The number is padded to six digits, so ids have equal length: report 42 starts with
        // 0b5c000042.
        r.id = QStringLiteral("0b5c%1-7d1e-4a2b-9c3d-report").arg(i, 6, 10, QLatin1Char('0'));
        const int employee = int(rng() % uint32_t(people));
        r.employeeId = QStringLiteral("emp-%1").arg(employee);
        r.worker = d.employees[size_t(employee)].name;
        // Days stop at 28 so that the date is valid in February as well.
        r.date = DateTime::local(2025, 1 + int(rng() % 4), 1 + int(rng() % 28), 8, 0);
        // Every 40th report moves to 30 April, the day given to ScreenBench in main: 250 of
        // 10,000. The draw above can't reach that day, so no others fall on it. Drawing first and
        // replacing afterwards leaves the random sequence unchanged.
        if (i % 40 == 0) r.date = DateTime::local(2025, 4, 30, 7, 30);
        r.appliedRate = 15000;
        for (int w = 0; w < 2; ++w) {
            Work work;
            work.id = QStringLiteral("%1-%2").arg(r.id).arg(w);
            const int site = int(rng() % uint32_t(people));
            // About one work in four has no site id but still carries the name and address, so
            // works not linked to a site are covered too.
            if (rng() % 4) work.siteId = QStringLiteral("site-%1").arg(site);
            work.sourceSite = d.sites[size_t(site)].name;
            work.address = d.sites[size_t(site)].address;
            work.content = QString::fromUtf8(kContent[rng() % 5]);
            work.start = 8 * 60;
            work.end = 12 * 60;
            // The first companion is an employee without affiliation, the second an external
            // support with a company name. Each name goes into both the plain list and the
            // details.
            for (int c = 0; c < 2; ++c) {
                CompanionDetail detail;
                detail.name = person(rng);
                detail.type = c ? CompanionType::externalSupport : CompanionType::employee;
                detail.affiliation = c ? QStringLiteral("協力会社%1").arg(rng() % 50) : QString();
                detail.workMinutes = 240;
                work.companions.append(detail.name);
                work.companionDetails.push_back(detail);
            }
            // Only the record is made: no image file is written for this path.
            Photo photo;
            photo.id = QStringLiteral("%1-photo").arg(work.id);
            photo.path = QStringLiteral("photos/%1/%2.jpg").arg(r.id, photo.id);
            photo.description = QStringLiteral("施工前の状態 %1").arg(w);
            work.photos.push_back(photo);
            r.works.push_back(std::move(work));
        }
        d.reports.push_back(std::move(r));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int reports = intOption(argc, argv, "--reports", 10000);
    // At least 1, because fill() takes random numbers modulo this value.
    const int people = std::max(1, intOption(argc, argv, "--people", 1000));
    const int rounds = std::max(1, intOption(argc, argv, "--rounds", 15));
    ScreenBench bench(argc, argv, DateTime::local(2025, 4, 30, 10, 0));
    Store& store = bench.store;
    fill(store.data, reports, people);
    std::printf("%d reports (2 works, 2 companions, 2 photos each), %d sites, employees and supports\n", reports,
                people);

    MethodChannel channel(QStringLiteral("bench/files"));
    Shell shell(store, {}, channel);
    installOverviewScreens(shell);
    installSearchPanel(shell);
    shell.resize(1400, 900);
    shell.show();
    // Works off the events from show() before the first measurement.
    QCoreApplication::processEvents();

    size_t sink = 0;
    std::printf("-- search (no hits / few hits / many hits)\n");
    // Being optional, the index can be rebuilt inside the timed call and still outlive it. The one
    // from the last round serves all queries below, which is valid only because the data isn't
    // changed in between. From the second round on, the time includes destroying the previous
    // index.
    std::optional<SearchIndex> index;
    print("SearchIndex built (once after each change of the data)", measure(rounds, [&] { index.emplace(store.data); }),
          20);
    for (const char* query : {"該当なし", "Kenji", "本町", "a"}) {
        char label[96];
        std::snprintf(label, sizeof label, "GlobalSearch.search \"%s\"", query);
        size_t hits = 0;
        // Measured before printing because the label line comes first and the hit count follows
        // it. Each round finds the same number, so keeping the last is enough.
        const Figures f =
            measure(rounds, [&] { hits = GlobalSearch::search(store.data, QString::fromUtf8(query)).size(); });
        print(label, f, 20);
        std::printf("%52s %zu hits\n", "", hits);
        // The label buffer is reused, so each print has to come before the next snprintf.
        std::snprintf(label, sizeof label, "SearchIndex.search \"%s\"", query);
        print(label, measure(rounds, [&] { sink += index->search(store.data, QString::fromUtf8(query)).size(); }), 20);
        std::snprintf(label, sizeof label, "SearchIndex.summary, 4 per group \"%s\"", query);
        print(label, measure(rounds, [&] { sink += index->summary(store.data, QString::fromUtf8(query), 4).size(); }),
              20);
        sink += hits;
        std::snprintf(label, sizeof label, "  typed: index search + panel + paint \"%s\"", query);
        print(label,
              measure(rounds,
                      [&] {
                          // One round is a whole keystroke: set the text, then paint the top right
                          // 560 x 600 pixels, which start at x = 840 in the 1400 wide window.
                          // Clearing the text and deleting released widgets, both timed as well,
                          // let the next round start from an empty search.
                          shell.setSearchText(QString::fromUtf8(query));
                          shell.grab(QRect(shell.width() - 560, 0, 560, 600));
                          shell.setSearchText(QString());
                          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                      }),
              20);
    }

    std::printf("-- home\n");
    print("figures only", measure(rounds, [&] { sink += size_t(homeFigures(store, clock::now()).sitesToday); }), 30);
    print("screen build + layout + paint",
          measure(rounds,
                  [&] {
                      // Built, laid out by grab() without being shown, and deleted in each round,
                      // so no widgets carry over to the next one.
                      QWidget* screen = buildHome(shell.context());
                      screen->resize(1152, 804);
                      screen->grab();
                      delete screen;
                  }),
          30);

    std::printf("-- photo wall (%d photos)\n", reports * 2);
    print("photo list only", measure(rounds, [&] { sink += photoWall(store.data).size(); }), 200);
    print("screen build + layout + first paint",
          measure(rounds,
                  [&] {
                      // A new screen each round, of which only the part visible at 1152 x 804 is
                      // painted; the list of all photos is timed separately above.
                      QWidget* screen = buildPhotoWall(shell.context());
                      screen->resize(1152, 804);
                      screen->grab();
                      delete screen;
                  }),
          200);
    // Has to run while the shell still exists, since the cache is obtained from it.
    ThumbnailCache::of(&shell).waitForIdle();
    // Making the exit status depend on the sum keeps the measured calls from being optimised away.
    // The timings have no influence on it.
    return sink == 42 ? 1 : 0;
}
