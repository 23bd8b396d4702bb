#pragma once

// The small data sets the month-end figures are computed by hand on.

#include "core/models.h"
#include "records.h"

#include <QDate>
#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

namespace saku::test {

inline DateTime may(int d, int hour = 0) { return DateTime::local(2025, 5, d, hour); }
inline const QDate kMay(2025, 5, 1);

// May 2025 (480 minutes to a man-day). Reports, in stored order:
//   r0 04-30 佐藤(e1) 本町ビル 480 min; 高橋(x1) 480 min — outside the month
//   r1 05-02 鈴木(e2) rate 24000, 本町ビル 08:00–17:00 less 60 = 480 min;
//            高橋(x1) 90 min at 15000; 佐藤(e1) 300 min at 20000 — counted
//            through r2 (same day and site): left out; 田中さん (other) 240 min
//   r2 05-02 佐藤(e1) rate 20000, 本町ビル 480 min; 山本 (unlinked support, no
//            affiliation) 480 min without rate; 渡辺(x3) 120 min at 16000
//   r3 05-12 新人 (unlinked, no rate): 駅前 240 min with 高橋(x1) 480 min at
//            15000 and 渡辺(x3) 240 min without rate; 北工区 (not linked)
//            60 min with 高橋(x1) 60 min at 15000
//   r4 05-12 鈴木(e2) rate 24000, 駅前 120 min; 伊藤(x2) 200 min at 18000;
//            佐藤(e1) 60 min at 20000 (no own report that day: counted)
//   r5 06-01 鈴木(e2) — outside the month
inline Data monthEndData() {
    Data d;
    d.employees = {EmployeeOf("e1", "佐藤"), EmployeeOf("e2", "鈴木")};
    d.externalSupportCompanies = {CompanyOf("c1", "東和建設")};
    d.externalSupports = {SupportOf("x1", "高橋").affiliation("東和").company("c1"),
                          SupportOf("x2", "伊藤").affiliation("伊藤工務"), SupportOf("x3", "渡辺").company("c1")};
    d.sites = {SiteOf("s1", "本町ビル"), SiteOf("s2", "駅前")};
    d.companyHolidays = {CompanyHoliday{may(7)}};
    using T = CompanionType;
    d.reports = {
        ReportOf("r0")
            .on(DateTime::local(2025, 4, 30))
            .employee("e1")
            .rate(20000)
            .with(WorkOf()
                      .site("本町ビル", "s1")
                      .time(480, 960)
                      .with(CompanionOf(T::externalSupport, "高橋").support("x1").minutes(480).rate(15000))),
        ReportOf("r1").on(may(2)).employee("e2").by("鈴木").rate(24000).with(
            WorkOf()
                .site("本町ビル", "s1")
                .time(480, 1020, 60)
                .with({CompanionOf(T::externalSupport, "高橋").support("x1").minutes(90).rate(15000),
                       CompanionOf(T::employee, "佐藤").employee("e1").minutes(300).rate(20000),
                       CompanionOf(T::other, "田中さん").minutes(240)})),
        ReportOf("r2").on(may(2)).employee("e1").by("佐藤").rate(20000).with(
            WorkOf()
                .site("本町ビル", "s1")
                .time(480, 960)
                .with({CompanionOf(T::externalSupport, "山本").minutes(480),
                       CompanionOf(T::externalSupport, "渡辺").support("x3").minutes(120).rate(16000)})),
        ReportOf("r3").on(may(12)).by("新人").with(
            {WorkOf()
                 .site("駅前", "s2")
                 .time(480, 720)
                 .with({CompanionOf(T::externalSupport, "高橋").support("x1").minutes(480).rate(15000),
                        CompanionOf(T::externalSupport, "渡辺").support("x3").minutes(240)}),
             WorkOf().site("北工区").time(780, 840).with(
                 CompanionOf(T::externalSupport, "高橋").support("x1").minutes(60).rate(15000))}),
        ReportOf("r4").on(may(12)).employee("e2").by("鈴木").rate(24000).with(
            WorkOf()
                .site("駅前", "s2")
                .time(480, 600)
                .with({CompanionOf(T::externalSupport, "伊藤").support("x2").minutes(200).rate(18000),
                       CompanionOf(T::employee, "佐藤").employee("e1").minutes(60).rate(20000)})),
        ReportOf("r5")
            .on(DateTime::local(2025, 6, 1))
            .employee("e2")
            .rate(24000)
            .with(WorkOf().site("駅前", "s2").time(480, 960)),
    };
    return d;
}

// Minutes per day of May with the given days set (day → minutes).
inline std::vector<int64_t> mayMinutes(std::initializer_list<std::pair<int, int64_t>> days) {
    std::vector<int64_t> m(31, 0);
    for (const auto& [day, minutes] : days) m[size_t(day - 1)] = minutes;
    return m;
}

// A report of `employee` on `date` with `minutes` over works of at most a
// day each (a report's minutes are not clamped, a work's are).
inline Report dayReport(const QString& id, const QString& employee, const QDate& date, int64_t minutes,
                        const QString& site = QStringLiteral("s1")) {
    ReportOf r(id);
    r.on(DateTime::local(date.year(), date.month(), date.day())).employee(employee);
    for (int64_t left = minutes; left > 0; left -= 1440)
        r.with(WorkOf().siteId(site).time(0, std::min<int64_t>(left, 1440)));
    return r;
}

// e1's week from Sunday 04-27 to Sunday 05-04 (a week across the month's
// start), with e2 and two who are not listed.
inline Data overtimeData() {
    Data d;
    d.employees = {EmployeeOf("e3", "田村"), EmployeeOf("e2", "鈴木"), EmployeeOf("e1", "佐藤")};
    d.reports = {
        dayReport("a27", "e1", QDate(2025, 4, 27), 480),  // a Sunday: 休日労働 of April
        dayReport("a28", "e1", QDate(2025, 4, 28), 480),
        dayReport("a29", "e1", QDate(2025, 4, 29), 480),  // a national holiday, still a working day here
        dayReport("a30", "e1", QDate(2025, 4, 30), 480), dayReport("m1", "e1", QDate(2025, 5, 1), 600),
        dayReport("m2", "e1", QDate(2025, 5, 2), 480), dayReport("m3", "e1", QDate(2025, 5, 3), 180),
        dayReport("m4", "e1", QDate(2025, 5, 4), 420),
        // e1 as a companion: left out at the site of its own report of the
        // day, counted at another site.
        ReportOf("b2").on(may(2)).employee("e2").with(WorkOf().siteId("s1").time(480, 960).with(
            CompanionOf(CompanionType::employee, "佐藤").employee("e1").minutes(300))),
        ReportOf("b3").on(may(3)).employee("e2").with(WorkOf().siteId("s2").time(480, 960).with(
            CompanionOf(CompanionType::employee, "佐藤").employee("e1").minutes(120))),
        ReportOf("u5").on(may(5)).by("新人").with(WorkOf().time(0, 900)),  // not linked: no row
        dayReport("t", "e3", QDate(2025, 3, 10), 600),                     // before the agreement year: no row
    };
    return d;
}

}  // namespace saku::test
