// Measures the month-end destination on busy months: 10,000 reports in each
// of April and May 2025 from 500 persons (employees, support workers of ten
// companies and others), each tab built with its figures, laid out and
// painted, and a month switch in the window between the two (the page
// rebuilt with the tab shown).
//
//   bench_month_end_screen [--reports N] [--rounds R]
//
// Target: each tab < 100 ms, a month switch < 100 ms. Figures are the best
// and the median of R rounds in one run.

#include "bench_support.h"
#include "core/models.h"
#include "core/month_end.h"
#include "screen_bench.h"
#include "screens/calendar/calendar_screen.h"
#include "screens/frame/shell.h"
#include "screens/month_end/month_end_screen.h"
#include "scripted_dialogs.h"
#include "storage/file_channel.h"
#include "storage/store.h"

#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <random>

using namespace saku;
using namespace saku::bench;

namespace {

// Every measurement in this run is printed against this one budget, the figures computed alone as
// well as the painted tabs.
constexpr double kBudgetMs = 100.0;
// The first two count stored records. kOthers has none behind it: it only bounds the number in a
// companion's name, その他0 to その他49, which makes up the 500 persons.
constexpr int kEmployees = 300, kSupports = 150, kOthers = 50;

// 500 persons and `count` reports over the days of each of April and May
// 2025.
void fill(Data& d, int count) {
    // The fixed seed makes the same build generate the same data in each run, so figures can be
    // compared. An rng() call added anywhere below shifts all values drawn after it.
    std::mt19937 rng(20250531);
    const DateTime created = DateTime::local(2024, 12, 1);
    for (int i = 0; i < kEmployees; ++i)
        d.employees.emplace_back(QStringLiteral("emp-%1").arg(i), QStringLiteral("社員%1").arg(i), created);
    for (int i = 0; i < 10; ++i)
        d.externalSupportCompanies.emplace_back(QStringLiteral("co-%1").arg(i), QStringLiteral("応援会社%1").arg(i),
                                                ExternalSupportCompanyStatus::active, created);
    // Supports are dealt out evenly, 15 to a company: number 23 gets 応援会社3 and co-3. The modulus
    // must match the ten companies above, or ids would point to no record.
    for (int i = 0; i < kSupports; ++i)
        d.externalSupports.emplace_back(QStringLiteral("sup-%1").arg(i), QStringLiteral("応援%1").arg(i),
                                        QStringLiteral("応援会社%1").arg(i % 10), created,
                                        QStringLiteral("co-%1").arg(i % 10));
    for (int i = 0; i < 20; ++i)
        d.sites.emplace_back(QStringLiteral("site-%1").arg(i), QStringLiteral("現場%1").arg(i), created);
    // The date is drawn by the caller before the body runs; all other random values are drawn
    // here, through the captured generator.
    auto report = [&](int i, const DateTime& date) {
        Report r;
        r.id = QStringLiteral("report-%1").arg(i);
        const int employee = int(rng() % kEmployees);
        r.employeeId = QStringLiteral("emp-%1").arg(employee);
        r.worker = QStringLiteral("社員%1").arg(employee);
        r.date = date;
        // One report in ten on average is left without a rate, so the figures also meet unset
        // rates.
        if (rng() % 10) r.appliedRate = 20000;
        Work work;
        work.id = r.id + QStringLiteral("-w");
        work.siteId = QStringLiteral("site-%1").arg(rng() % 20);
        work.sourceSite = QStringLiteral("現場");
        // Times are minutes from midnight: 480 is 8:00, and the end falls on 17:00, 18:00, 19:00
        // or 20:00. With the hour's break that is 8 to 11 hours of work.
        work.start = 8 * 60;
        work.end = 17 * 60 + int(rng() % 4) * 60;
        work.breakMinutes = 60;
        const int companions = int(rng() % 3);
        for (int c = 0; c < companions; ++c) {
            CompanionDetail detail;
            // Five companions in six are external supports whose id and name come from the same
            // index; the rest carry a name only.
            if (rng() % 6) {
                const int s = int(rng() % kSupports);
                detail.type = CompanionType::externalSupport;
                detail.externalSupportId = QStringLiteral("sup-%1").arg(s);
                detail.name = QStringLiteral("応援%1").arg(s);
                if (rng() % 8) detail.appliedRate = 16000;
            } else {
                detail.type = CompanionType::other;
                detail.name = QStringLiteral("その他%1").arg(rng() % kOthers);
            }
            detail.workMinutes = 240 + int(rng() % 5) * 60;
            work.companionDetails.push_back(detail);
        }
        r.works.push_back(std::move(work));
        return r;
    };
    // May reports fall on days 1 to 31 between 17:00 and 17:59.
    for (int i = 0; i < count; ++i)
        d.reports.push_back(report(i, DateTime::local(2025, 5, 1 + int(rng() % 31), 17, int(rng() % 60))));
    // Ids go on from count, so the months never share one: with 10,000 each, April takes
    // report-10000 to report-19999. The modulus is 30 because April has no 31st.
    for (int i = 0; i < count; ++i)
        d.reports.push_back(report(count + i, DateTime::local(2025, 4, 1 + int(rng() % 30), 17, 0)));
}

}  // namespace

int main(int argc, char** argv) {
    const int reports = intOption(argc, argv, "--reports", 10000);
    const int rounds = std::max(1, intOption(argc, argv, "--rounds", 9));
    // The time given lies after the latest generated report, 31 May at 17:59.
    ScreenBench bench(argc, argv, DateTime::local(2025, 5, 31, 18, 0));
    Store& store = bench.store;
    // The data is in place before the shell is built, so no later change of it falls into a
    // measurement.
    fill(store.data, reports);

    MethodChannel channel(QStringLiteral("bench/files"));
    // Declared before the shell and so destroyed after it; the shell's registry is given the
    // address of this object.
    ScriptedCalendarDialogs dialogs;
    Shell shell(store, {}, channel);
    shell.registry().replace<CalendarDialogs>(&dialogs);
    installMonthEndScreen(shell);
    shell.resize(1400, 900);
    shell.show();
    shell.selectPage(Page::monthEnd);
    // Handles the events left by show() and the page selection now, so that the first timed round
    // doesn't pay for them.
    QCoreApplication::processEvents();

    const Data& data = store.data;
    const QDate may(2025, 5, 1);
    const AttendanceSheet sheet = attendanceSheet(data, may);
    std::printf("%d reports in each of 2025-04 and 2025-05; %zu rows on the attendance sheet of May\n", reports,
                sheet.rows.size());

    // Result sizes are summed here and printed at the end, which keeps the compiler from dropping
    // calls whose results nobody else reads.
    size_t sink = 0;
    std::printf("-- figures alone\n");
    print("attendance sheet", measure(rounds, [&] { sink += attendanceSheet(data, may).rows.size(); }), kBudgetMs);
    print("statements of every company", measure(rounds, [&] { sink += supportStatements(data, may).size(); }),
          kBudgetMs);
    print("overtime watch", measure(rounds, [&] { sink += overtimeWatch(data, may).rows.size(); }), kBudgetMs);

    std::printf("-- each tab built with its figures, laid out and painted (1152 x 820)\n");
    const char* tabs[] = {"出面表 (attendance sheet)", "応援会社別明細 (all companies)", "時間外の目安 (overtime)"};
    shell.state().monthEndMonth = may;
    for (int tab = 0; tab < 3; ++tab) {
        shell.state().monthEndTab = tab;
        print(tabs[tab],
              measure(rounds,
                      [&] {
                          // The widget is never shown; grab() forces its layout and paints it into
                          // a pixmap. Building and deleting it are inside the timed round too.
                          QWidget* screen = buildMonthEnd(shell.context());
                          screen->resize(1152, 820);
                          screen->grab();
                          delete screen;
                      }),
              kBudgetMs);
    }

    std::printf("-- month switch in the window (rebuild + layout + paint)\n");
    for (int tab = 0; tab < 3; ++tab) {
        shell.state().monthEndTab = tab;
        bool april = false;
        print(tabs[tab],
              measure(rounds,
                      [&] {
                          // Flipping before use means that consecutive rounds of a tab always show
                          // different months, so each rebuild is a real switch.
                          april = !april;
                          shell.state().monthEndMonth = april ? QDate(2025, 4, 1) : may;
                          shell.rebuild();
                          // Objects released with deleteLater() normally wait for the event loop,
                          // which doesn't run between rounds. Deleting them here keeps old pages
                          // from piling up and counts their removal in the switch.
                          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                          shell.grab();
                      }),
              kBudgetMs);
    }
    std::printf("budget: %.0f ms per tab and per month switch (checksum %zu)\n", kBudgetMs, sink);
    return 0;
}
