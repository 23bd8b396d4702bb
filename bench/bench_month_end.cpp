// Measures the month-end figures and their files on one busy month.
//
//   bench_month_end [--reports N] [--rounds R] [--keep DIR]
//
// Data: N reports (10,000 by default) in May 2025 by 300 employees, with
//       150 support workers of 10 companies and 50 others as companions:
//       500 persons on the attendance sheet.
// Targets: the attendance sheet written as .xlsx < 1 s and as PDF < 2 s
//          (each with its computation). The computations alone are printed
//          for reference.
// Figures are the best and the median of R rounds after one warm-up round;
// --keep DIR leaves the files written in DIR to look at.

#include "core/month_end.h"
#include "formats/month_end_files.h"
#include "storage/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

using namespace saku;

namespace {

// Fills a store with one generated month, computes the three month-end results once to print their
// size, and then times the computations and the file writers. The attendance files are computed
// anew in each round because their targets include the computation; the statements and the
// overtime watch are written from the results computed once. The seed is fixed, so repeated runs
// of one build see the same month. The rounds write to the same file names, so only the last files
// remain.
constexpr int kEmployees = 300;
constexpr int kSupports = 150;
constexpr int kCompanies = 10;
// With the employees and supports this makes 300 + 150 + 50 = 500 possible persons. A small report
// count may not draw them all.
constexpr int kOthers = 50;
constexpr int kSites = 30;

void fill(Data& d, int reports) {
    std::mt19937 rng(20250531);
    const DateTime created = DateTime::local(2025, 1, 6, 9, 0);
    for (int i = 0; i < kEmployees; ++i)
        d.employees.emplace_back(QStringLiteral("emp-%1").arg(i), QStringLiteral("社員 %1").arg(i), created);
    for (int i = 0; i < kCompanies; ++i)
        d.externalSupportCompanies.emplace_back(QStringLiteral("co-%1").arg(i), QStringLiteral("応援会社%1").arg(i),
                                                ExternalSupportCompanyStatus::active, created);
    // Supports are dealt out to the companies in turn, 15 to each: support 23 belongs to company
    // 3, in its name as well as its id.
    for (int i = 0; i < kSupports; ++i)
        d.externalSupports.emplace_back(QStringLiteral("sup-%1").arg(i), QStringLiteral("応援 %1").arg(i),
                                        QStringLiteral("所属%1").arg(i % kCompanies), created,
                                        QStringLiteral("co-%1").arg(i % kCompanies));
    for (int i = 0; i < kSites; ++i)
        d.sites.emplace_back(QStringLiteral("site-%1").arg(i), QStringLiteral("現場%1").arg(i), created);
    for (int i = 0; i < reports; ++i) {
        Report r;
        r.id = QStringLiteral("report-%1").arg(i);
        const int employee = int(rng() % kEmployees);
        r.employeeId = QStringLiteral("emp-%1").arg(employee);
        r.worker = QStringLiteral("社員 %1").arg(employee);
        // Covers the 31 days of May and no other month, so every report counts in the month
        // measured.
        r.date = DateTime::local(2025, 5, 1 + int(rng() % 31), 18, int(rng() % 60));
        r.receivedAt = r.date;
        r.appliedRate = 20000 + int64_t(rng() % 5) * 1000;
        const int works = 1 + int(rng() % 2);
        for (int w = 0; w < works; ++w) {
            Work work;
            const int site = int(rng() % kSites);
            work.siteId = QStringLiteral("site-%1").arg(site);
            work.sourceSite = QStringLiteral("現場%1").arg(site);
            // Starts at 8:00, 8:30, 9:00 or 9:30.
            work.start = 8 * 60 + int(rng() % 4) * 30;
            // Lasts four to eight hours in half-hour steps. The latest possible end is 17:30, so
            // no work crosses midnight.
            work.end = work.start + 4 * 60 + int(rng() % 9) * 30;
            work.breakMinutes = 60;
            work.content = QStringLiteral("作業");
            const int companions = int(rng() % 4);
            for (int c = 0; c < companions; ++c) {
                CompanionDetail cd;
                // Splits the companions by tenths: 0 to 5 are external supports, 6 and 7
                // employees, 8 and 9 others.
                const int kind = int(rng() % 10);
                if (kind < 6) {
                    // Drawn once and used for both name and id, which must point to the same
                    // support.
                    const int s = int(rng() % kSupports);
                    cd.type = CompanionType::externalSupport;
                    cd.name = QStringLiteral("応援 %1").arg(s);
                    cd.externalSupportId = QStringLiteral("sup-%1").arg(s);
                    // About one support in twenty is left without an applied rate, so the data
                    // also contain unrated entries.
                    if (rng() % 20 != 0) cd.appliedRate = 15000 + int64_t(rng() % 4) * 1000;
                } else if (kind < 8) {
                    // The draw may hit the report's own worker, or somebody already listed on this
                    // work.
                    const int e = int(rng() % kEmployees);
                    cd.type = CompanionType::employee;
                    cd.name = QStringLiteral("社員 %1").arg(e);
                    cd.employeeId = QStringLiteral("emp-%1").arg(e);
                    cd.appliedRate = 20000;
                } else {
                    cd.type = CompanionType::other;
                    // Others carry no id, so the name is all that tells them apart.
                    cd.name = QStringLiteral("その他 %1").arg(int(rng() % kOthers));
                }
                // Four to eight hours, drawn independently of the work's own start and end.
                cd.workMinutes = 240 + int64_t(rng() % 9) * 30;
                // Both lists grow together, so an entry has the same position in each.
                work.companions << cd.name;
                work.companionDetails.push_back(cd);
            }
            r.works.push_back(std::move(work));
        }
        d.reports.push_back(std::move(r));
    }
}

struct Figures {
    double best = 0, median = 0;
};

// Calls once one time more than rounds, as the warm-up is not recorded. rounds must be at least 1,
// or there would be no first element to return; main clamps it accordingly.
Figures measure(int rounds, const std::function<void()>& once) {
    once();  // warm-up: page cache, fonts, allocator
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        once();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    // After sorting, the first time is the best. For an even number of rounds this takes the upper
    // of the two middle values: with 4 rounds, the third fastest.
    return {times.front(), times[times.size() / 2]};
}

// A target of 0 means that none is printed. The verdict compares the median, not the best, so one
// lucky round cannot meet a target.
void print(const char* what, const Figures& f, double targetMs = 0) {
    std::printf("%-48s best %9.2f ms  median %9.2f ms", what, f.best, f.median);
    if (targetMs > 0) std::printf("  target < %.0f ms: %s", targetMs, f.median < targetMs ? "met" : "MISSED");
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int reports = 10000;
    int rounds = 5;
    QString keep;
    const QStringList args = app.arguments();
    // Stops one short of the end because every option needs a value after it. Text that is not a
    // number converts to 0 and is raised to 1, so "--rounds abc" runs one round.
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--reports")) reports = std::max(1, args[i + 1].toInt());
        if (args[i] == QLatin1String("--rounds")) rounds = std::max(1, args[i + 1].toInt());
        if (args[i] == QLatin1String("--keep")) keep = QFileInfo(args[i + 1]).absoluteFilePath();
    }

    // Declared before the store, so the directory is removed only after the store is destroyed.
    QTemporaryDir tmp;
    Store store;
    // Loads from a path in the new temporary directory. The generated data are then put straight
    // into memory and this program does not save them.
    store.load(tmp.filePath(QStringLiteral("data")));
    fill(store.data, reports);
    const QString outDir = keep.isEmpty() ? tmp.filePath(QStringLiteral("out")) : keep;
    QDir().mkpath(outDir);
    auto out = [&outDir](const char* name) { return outDir + QLatin1Char('/') + QString::fromUtf8(name); };
    const QDate month(2025, 5, 1);
    const Data& data = store.data;

    // These results give the counts printed below; statements and watch are also the input of the
    // timings that only write.
    const AttendanceSheet sheet = attendanceSheet(data, month);
    const std::vector<SupportStatement> statements = supportStatements(data, month);
    const OvertimeWatch watch = overtimeWatch(data, month);
    size_t lines = 0;
    for (const SupportStatement& st : statements) lines += st.lines.size();
    std::printf(
        "%d reports in May 2025: %zu persons on the attendance sheet, %zu statements with %zu lines, "
        "%zu employees watched; %d rounds\n",
        reports, sheet.rows.size(), statements.size(), lines, watch.rows.size(), rounds);

    print("attendanceSheet", measure(rounds, [&] { attendanceSheet(data, month); }));
    print("supportStatements", measure(rounds, [&] { supportStatements(data, month); }));
    print("overtimeWatch", measure(rounds, [&] { overtimeWatch(data, month); }));
    print("attendance sheet as .xlsx (computed + written)",
          measure(rounds, [&] { writeAttendanceXlsx(out("出面表.xlsx"), store, attendanceSheet(data, month)); }), 1000);
    print("attendance sheet as PDF (computed + written)",
          measure(rounds,
                  [&] {
                      // The sheet is computed inside the round, so the 2000 ms target covers
                      // computing and writing together.
                      writeAttendancePdf(out("出面表.pdf"), store, attendanceSheet(data, month),
                                         QStringLiteral("本社"));
                  }),
          2000);
    // Only the writing is timed here, and no target is passed, so no verdict appears.
    print("statements as .xlsx (written)",
          measure(rounds, [&] { writeStatementsXlsx(out("応援会社別明細.xlsx"), store, statements); }));
    print("statements as PDF (written)", measure(rounds, [&] {
              writeStatementsPdf(out("応援会社別明細.pdf"), store, statements, QStringLiteral("本社"));
          }));
    print("overtime watch as .xlsx (written)",
          measure(rounds, [&] { writeOvertimeXlsx(out("時間外の目安.xlsx"), store, watch); }));
    // A missed target shows in the printed lines only; the exit code stays 0.
    return 0;
}
