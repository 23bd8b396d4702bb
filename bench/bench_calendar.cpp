// Measures the build of one month of the calendar screen with many reports
// stored: every day cell computes its year's holidays and scans all reports
// and employees, on every rebuild.
//
//   bench_calendar [--reports N] [--rounds R]
//
// Target: one month view (cell figures + widgets + layout + paint) < 50 ms.
// Figures are the best and the median of R rounds in one run.

#include "bench_support.h"
#include "core/calendar_logic.h"
#include "core/clock.h"
#include "core/models.h"
#include "screen_bench.h"
#include "screens/calendar/calendar_screen.h"
#include "screens/calendar/day_cell_content.h"
#include "screens/frame/shell.h"
#include "scripted_dialogs.h"
#include "storage/file_channel.h"
#include "storage/store.h"

#include <QPixmap>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

using namespace saku;
using namespace saku::bench;
using Clock = std::chrono::steady_clock;

namespace {

// Fills a store with generated reports, opens the calendar page in a real shell window and then
// times the same month at rising cost: bare cell figures, the screen's widgets, the screen laid
// out and painted, and a rebuild inside the window. Every measurement reads that one store, so it
// is filled before the shell is made. The random seed is fixed, so repeated runs of one build work
// on the same data. The month to show travels through the shell's state, not as an argument.
constexpr double kBudgetMs = 50.0;

// A company of 40 employees (35 active) with `count` reports over 2025,
// one or two works each, some with companions.
void fill(Data& d, int count) {
    std::mt19937 rng(20250430);
    d.introducedAt = DateTime::local(2025, 1, 6, 9, 0);
    for (int i = 0; i < 40; ++i) {
        const EmployeeStatus status = i < 35 ? EmployeeStatus::active : EmployeeStatus::paused;
        d.employees.emplace_back(QStringLiteral("emp-%1").arg(i), QStringLiteral("社員%1").arg(i),
                                 DateTime::local(2024, 12, 1), QStringList{}, std::nullopt, 15000, status);
    }
    for (int i = 0; i < 20; ++i)
        d.sites.emplace_back(QStringLiteral("site-%1").arg(i), QStringLiteral("現場%1").arg(i),
                             DateTime::local(2024, 12, 1));
    for (int i = 0; i < count; ++i) {
        Report r;
        r.id = QStringLiteral("report-%1").arg(i);
        // Draws 0 to 41. The values 40 and 41 leave employeeId empty, about one report in 21,
        // while the worker's name is still set.
        const int employee = int(rng() % 42);  // a few not linked to anyone
        if (employee < 40) r.employeeId = QStringLiteral("emp-%1").arg(employee);
        r.worker = QStringLiteral("社員%1").arg(employee);
        // The day runs from 1 to 365 but the month stays January, so this relies on
        // DateTime::local carrying surplus days into later months: day 120 stands for 30 April.
        r.date = DateTime::local(2025, 1, 1 + int(rng() % 365), 7 + int(rng() % 10), int(rng() % 60));
        const int works = 1 + int(rng() % 2);
        for (int w = 0; w < works; ++w) {
            Work work;
            work.id = QStringLiteral("%1-%2").arg(r.id).arg(w);
            work.siteId = QStringLiteral("site-%1").arg(rng() % 20);
            work.sourceSite = QStringLiteral("現場");
            work.start = 8 * 60;
            work.end = 17 * 60;
            work.breakMinutes = 60;
            // One work in three gets a companion. The draw covers all 40 employees, so it can hit
            // a paused one or the report's own worker.
            if (rng() % 3 == 0) {
                CompanionDetail c;
                c.name = QStringLiteral("同行者");
                c.type = CompanionType::employee;
                c.employeeId = QStringLiteral("emp-%1").arg(rng() % 40);
                c.workMinutes = 240;
                work.companionDetails.push_back(c);
            }
            r.works.push_back(std::move(work));
        }
        d.reports.push_back(std::move(r));
    }
    for (int day : {2, 3, 15, 22, 28}) {
        CompanyHoliday h;
        h.date = DateTime::local(2025, 4, day);
        d.companyHolidays.push_back(h);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int reports = intOption(argc, argv, "--reports", 10000);
    const int rounds = std::max(1, intOption(argc, argv, "--rounds", 15));
    ScreenBench bench(argc, argv, DateTime::local(2025, 4, 30, 10, 0));
    Store& store = bench.store;
    fill(store.data, reports);
    std::printf("%d reports, %zu employees; month 2025-04 (35 cells), 2025-03 (42 cells)\n", reports,
                store.data.employees.size());

    MethodChannel channel(QStringLiteral("bench/files"));
    ScriptedCalendarDialogs dialogs;
    Shell shell(store, {}, channel);
    // The registry gets the address of a local object, so dialogs is declared before the shell and
    // outlives it.
    shell.registry().replace<CalendarDialogs>(&dialogs);
    installCalendarScreen(shell);
    shell.resize(1400, 1000);
    shell.show();
    shell.selectPage(Page::calendar);
    // Handles the events of the first show now, so that they are not charged to the first timed
    // round.
    QCoreApplication::processEvents();

    const Data& data = store.data;
    const DateTime now = clock::now();
    // Collects a value from every cell computed and ends up in the exit code, so the compiler
    // cannot drop the calls being timed.
    int sink = 0;
    for (const auto& [year, month] : {std::pair{2025, 4}, std::pair{2025, 3}}) {
        std::printf("-- %d-%02d\n", year, month);
        print("cell figures only (all cells)",
              measure(rounds,
                      [&] {
                          // Grid entries without a day are skipped, so April costs 30 cell
                          // computations a round, not 35.
                          for (const auto& day : monthGrid(year, month))
                              if (day) sink += calendarDayCellContent(data, *day, std::nullopt, now).dayNumber;
                      }),
              kBudgetMs);
        print("cell figures, one employee filtered",
              measure(rounds,
                      [&] {
                          for (const auto& day : monthGrid(year, month))
                              if (day)
                                  sink += calendarDayCellContent(data, *day, QStringLiteral("emp-3"), now).dayNumber;
                      }),
              kBudgetMs);
        // Neither buildCalendar nor rebuild is given a month, so it has to be in the state before
        // they run.
        shell.state().calendarMonth = DateTime::local(year, month, 1);
        // Deleting the widgets is part of the timed round, here and in the next measurement.
        print("screen build (widgets, no layout or paint)",
              measure(rounds, [&] { delete buildCalendar(shell.context(), dialogs); }), kBudgetMs);
        print("screen build + layout + paint",
              measure(rounds,
                      [&] {
                          QWidget* screen = buildCalendar(shell.context(), dialogs);
                          screen->resize(1152, 904);
                          screen->grab();  // lays out and paints every cell
                          delete screen;
                      }),
              kBudgetMs);
        print("month switch in the window (rebuild + paint)",
              measure(rounds,
                      [&] {
                          shell.rebuild();
                          // No event loop runs here, so widgets released with deleteLater would
                          // pile up from round to round. This destroys them within the round that
                          // replaced them.
                          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                          shell.grab();
                      }),
              kBudgetMs);
    }
    std::printf("budget: %.0f ms per month view\n", kBudgetMs);
    // The day numbers of April alone add up to 465 per pass, far above 42, so this only serves to
    // use sink. A missed budget does not change the exit code.
    return sink == 42 ? 1 : 0;
}
