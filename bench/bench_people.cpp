// Measures the destination "社員" and the company detail with many people
// and reports stored: the list's figures come from one pass over the reports,
// the company detail walks the reports once for its period.
//
//   bench_people [--reports N] [--rounds R] [--save-to DIR]
//
// With --save-to the generated data set is written to the data folder DIR
// (to look at the screens with it) and nothing is measured.
// Targets: the destination with every group unfolded < 100 ms; opening a
// company detail < 50 ms. Figures are the best and the median of R rounds in
// one run; the per-person walk (one pass over the reports per worker) is
// measured beside the one-pass figures as the baseline.

#include "bench_support.h"
#include "core/clock.h"
#include "core/models.h"
#include "core/people_list.h"
#include "core/person_merge.h"
#include "core/support_figures.h"
#include "screen_bench.h"
#include "screens/frame/shell.h"
#include "screens/people/people_screen.h"
#include "screens/people/support_screens.h"
#include "storage/file_channel.h"
#include "storage/store.h"

#include <QPixmap>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace saku;
using namespace saku::bench;
using Clock = std::chrono::steady_clock;

namespace {

// Handed to print() beside the measured figures; the exit code does not depend on whether a budget
// is kept.
constexpr double kListBudgetMs = 100.0;
constexpr double kCompanyBudgetMs = 50.0;
constexpr int kCompanies = 50;
constexpr int kEmployees = 100;
constexpr int kSupports = 400;  // 500 people in all

// 100 employees, 400 support workers in 50 companies (a few unassigned or
// merged away), 30 sites, and `count` reports over 2025 with one or two
// works and support companions, some of them without a rate.
void fill(Data& d, int count) {
    // The fixed seed makes each run with the same count build the same data. An rng() call added
    // or moved below changes every value drawn after it.
    std::mt19937 rng(20250430);
    const DateTime created = DateTime::local(2024, 12, 1);
    for (int i = 0; i < kEmployees; ++i)
        d.employees.emplace_back(QStringLiteral("emp-%1").arg(i), QStringLiteral("社員%1").arg(i), created,
                                 QStringList{}, std::nullopt, 15000 + 500 * (i % 10));
    for (int i = 0; i < kCompanies; ++i)
        d.externalSupportCompanies.emplace_back(QStringLiteral("co-%1").arg(i), QStringLiteral("応援会社%1").arg(i),
                                                ExternalSupportCompanyStatus::active, created);
    for (int i = 0; i < kSupports; ++i) {
        std::optional<QString> company;
        // Leaves 10 of the 400 without a company id (39, 79, … 399), though their affiliation text
        // still names one. Companies hold 8 workers each, or 6 where two of these fall: 39 and 239
        // would both go to co-39.
        if (i % 40 != 39) company = QStringLiteral("co-%1").arg(i % kCompanies);
        std::optional<QString> merged;
        // Workers 96, 193, 290 and 387 point at sup-0, which has no merge target itself, so a
        // merge is one step long.
        if (i % 97 == 96) merged = QStringLiteral("sup-0");
        std::optional<int64_t> rate;
        // Every seventh worker from sup-0 on has no rate; the others get 18000 to 22000, for
        // example 19000 for i = 1.
        if (i % 7 != 0) rate = 18000 + 1000 * (i % 5);
        d.externalSupports.emplace_back(QStringLiteral("sup-%1").arg(i), QStringLiteral("応援者%1").arg(i),
                                        QStringLiteral("応援会社%1").arg(i % kCompanies), created, company,
                                        QStringList{}, merged, rate);
    }
    for (int i = 0; i < 30; ++i)
        d.sites.emplace_back(QStringLiteral("site-%1").arg(i), QStringLiteral("現場%1").arg(i), created);
    for (int i = 0; i < count; ++i) {
        Report r;
        r.id = QStringLiteral("report-%1").arg(i);
        const int employee = int(rng() % kEmployees);
        r.employeeId = QStringLiteral("emp-%1").arg(employee);
        r.worker = QStringLiteral("社員%1").arg(employee);
        // The day runs from 1 to 365 and is counted from 1 January, so this needs DateTime::local
        // to carry day 32 over to 1 February.
        r.date = DateTime::local(2025, 1, 1 + int(rng() % 365));
        r.appliedRate = 15000;
        const int works = 1 + int(rng() % 2);
        for (int w = 0; w < works; ++w) {
            Work work;
            work.id = QStringLiteral("%1-%2").arg(r.id).arg(w);
            work.siteId = QStringLiteral("site-%1").arg(rng() % 30);
            work.sourceSite = QStringLiteral("現場");
            // Times are minutes of the day: 480 to 1020 less the 60 minute break leaves 480
            // minutes of work.
            work.start = 8 * 60;
            work.end = 17 * 60;
            work.breakMinutes = 60;
            // Gives 0, 1 or 2 companions, one on average. With 1.5 works per report, 10,000
            // reports hold about 15,000 entries.
            const int companions = int(rng() % 3);
            for (int k = 0; k < companions; ++k) {
                // Drawn from all 400 workers, so unassigned and merged ones get entries too, and
                // one work may name the same worker twice.
                const int s = int(rng() % kSupports);
                CompanionDetail c;
                c.name = QStringLiteral("応援者%1").arg(s);
                // About one entry in ten has the type "other" but still carries a support worker's
                // id.
                c.type = rng() % 10 == 0 ? CompanionType::other : CompanionType::externalSupport;
                c.affiliation = QStringLiteral("応援会社%1").arg(s % kCompanies);
                c.externalSupportId = QStringLiteral("sup-%1").arg(s);
                // 240 to 480 minutes in steps of an hour: a draw of 3 gives 420.
                c.workMinutes = 240 + 60 * int(rng() % 5);
                if (rng() % 50 != 0) c.appliedRate = 18000;
                work.companionDetails.push_back(c);
            }
            r.works.push_back(std::move(work));
        }
        d.reports.push_back(std::move(r));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int reports = intOption(argc, argv, "--reports", 10000);
    // At least one round, since a best and a median need a figure to come from.
    const int rounds = std::max(1, intOption(argc, argv, "--rounds", 15));
    const char* saveTo = option(argc, argv, "--save-to");
    if (saveTo) {
        // Filling and saving needs no window, so this branch returns before ScreenBench is set up.
        QCoreApplication core(argc, argv);
        Store store;
        store.load(QString::fromLocal8Bit(saveTo));
        fill(store.data, reports);
        store.save();
        std::printf("%d reports written to %s\n", reports, qPrintable(store.file()));
        return 0;
    }
    ScreenBench bench(argc, argv, DateTime::local(2025, 12, 30, 10, 0));
    Store& store = bench.store;
    fill(store.data, reports);
    const Data& data = store.data;
    size_t entries = 0;
    for (const Report& r : data.reports)
        for (const Work& w : r.works) entries += w.companionDetails.size();
    std::printf("%d reports, %zu companion entries, %d employees, %d support workers in %d companies\n", reports,
                entries, kEmployees, kSupports, kCompanies);

    // Declared before the shell, which is given it, so that it is destroyed after the shell.
    MethodChannel channel(QStringLiteral("bench/files"));
    Shell shell(store, {}, channel);
    installPeopleScreen(shell);
    shell.resize(1400, 900);
    shell.show();
    shell.selectPage(Page::people);
    // Works off the events pending from showing the window, so that they do not fall into the
    // first measured round.
    QCoreApplication::processEvents();
    for (const ExternalSupportCompany& c : data.externalSupportCompanies)
        shell.state().expandedSupportGroups.insert(c.id);

    // Collects a result from the calculations measured without a widget, so that the compiler
    // cannot drop them as unused.
    size_t sink = 0;
    std::printf("-- destination \"社員\", every group unfolded\n");
    // The work grows with workers times reports: 400 walks over 10,000 reports are 4 million
    // report visits in a round.
    const Figures perPerson = measure(rounds, [&] {
        for (const ExternalSupport& s : data.externalSupports)
            sink += size_t(PersonMerge::supportStats(data, s.id).workedMinutes);
    });
    print("baseline: one pass over the reports per worker", perPerson, 0);
    const Figures rows = measure(rounds, [&] { sink += peopleListUnfolded(data).rows().size(); });
    print("rows and figures (one pass)", rows, kListBudgetMs);
    // Owns the screen that buildPeopleScreen() returns. The reset in the second lambda keeps its
    // destruction out of the build lambda, which then finds the pointer empty.
    std::unique_ptr<QWidget> built;
    const Figures screen = measure(
        rounds,
        [&] {
            built.reset(buildPeopleScreen(shell.context()));
            // The screen stands alone here, outside the shell's layout, so it has to be given a
            // size before it is painted.
            built->resize(1152, 780);
            built->grab();  // lays out and paints the visible rows
        },
        [&] { built.reset(); });
    print("screen build + layout + paint", screen, kListBudgetMs);
    const Figures window = measure(rounds, [&] {
        shell.rebuild();
        // No event loop runs between rounds, so widgets released with deleteLater() would pile up.
        // This deletes them at once and counts their deletion in the round's time.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        shell.grab();
    });
    print("rebuild in the window (as after a save)", window, kListBudgetMs);
    // The lower bound keeps the division defined should the median come out as 0.
    std::printf("one pass vs per-worker walk: %.1f× faster\n", perPerson.median / std::max(rows.median, 1e-6));

    std::printf("-- company detail of the largest company\n");
    QString largest;
    size_t most = 0;
    // Largest means most entries, not most members, as the entries are what the figures are summed
    // from. On a tie the first company stays; without any entries the id stays empty.
    for (const ExternalSupportCompany& c : data.externalSupportCompanies) {
        // The period has no start and ends at the current clock time, the same as in the figures
        // measured below.
        const size_t n = companyEntries(data, c.id, {std::nullopt, clock::now()}).size();
        if (n > most) {
            most = n;
            largest = c.id;
        }
    }
    std::printf("%zu entries of %zu members\n", most, companyMembers(data, largest).size());
    print("figures only",
          measure(rounds,
                  [&] {
                      // Picks the entries anew in each round, so the time covers both finding them
                      // and summing them.
                      sink += size_t(
                          supportFigures(data, companyEntries(data, largest, {std::nullopt, clock::now()})).minutes);
                  }),
          kCompanyBudgetMs);
    std::unique_ptr<CompanyDetailDialog> dialog;
    print("dialog build + layout + paint",
          measure(
              rounds,
              [&] {
                  // The shell is the parent, yet the unique_ptr deletes the dialog first; a
                  // QObject leaves its parent when destroyed, so it is not deleted twice. grab()
                  // paints it without opening it.
                  dialog = std::make_unique<CompanyDetailDialog>(shell.context(), largest, &shell);
                  dialog->grab();
              },
              [&] { dialog.reset(); }),
          kCompanyBudgetMs);
    std::printf("budgets: %.0f ms for the destination, %.0f ms for a company detail\n", kListBudgetMs,
                kCompanyBudgetMs);
    // Reading sink here makes the sums count as used.
    return sink == 42 ? 1 : 0;
}
