// The changes built on what a dialog showed: each is refused, with nothing
// changed, written or backed up, when a record the dialog showed changed or
// went away before the answer, and goes through when it is as shown.

#include "core/company_maintenance.h"
#include "core/data_set.h"
#include "core/linking.h"
#include "core/lookup.h"
#include "core/person_maintenance.h"
#include "core/shown_records.h"
#include "core/site_maintenance.h"
#include "core/sites.h"
#include "formats/json.h"
#include "records.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using namespace saku;
using namespace saku::test;

namespace {

DateTime at(int y, int m, int d) { return DateTime::local(y, m, d); }

// 佐藤 (e1, ¥20,000) reported r1 without an applied rate, with a linked
// work at 本町ビル and an unlinked one at 港町; the first work names 山田
// (an employee companion not linked yet), 高橋 (support worker s1 of 甲建設)
// and 謎 (of unknown kind). r2 of 山田 waits for its worker. 鈴木 (e2),
// 木村 (s2), 乙工業 (k2) and 駅前 (t2) are used by nothing.
Data fixture() {
    Data d;
    d.employees = {EmployeeOf("e1", "佐藤").identities({"p1"}).rate(20000), EmployeeOf("e2", "鈴木")};
    d.externalSupportCompanies = {CompanyOf("k1", "甲建設"), CompanyOf("k2", "乙工業")};
    d.externalSupports = {SupportOf("s1", "高橋").affiliation("甲建設").company("k1").rate(18000),
                          SupportOf("s2", "木村")};
    d.sites = {SiteOf("t1", "本町ビル"), SiteOf("t2", "駅前")};
    d.reports = {
        ReportOf("r1")
            .on(at(2025, 4, 1))
            .person("p1")
            .employee("e1")
            .by("佐藤")
            .with(WorkOf("r1-a")
                      .site("本町ビル", "t1")
                      .time(8 * 60, 16 * 60)
                      .with(CompanionOf(CompanionType::employee, "山田").minutes(240))
                      .with(CompanionOf(CompanionType::externalSupport, "高橋").minutes(240).support("s1").rate(18000))
                      .with(CompanionOf(CompanionType::unknown, "謎").minutes(60)))
            .with(WorkOf("r1-b").site("港町").address("港町1-1").time(16 * 60, 17 * 60)),
        ReportOf("r2").on(at(2025, 4, 2)).person("p9").by("山田").with(WorkOf("r2-a").site("本町ビル", "t1")),
    };
    return d;
}

// A record a dialog shows, with what another computer may do to it.
struct Target {
    enum class Kind { employee, support, company, site, report, work, companion };
    Kind kind;
    QString id;  // the report's for the parts of a report
    int work = -1;
    int detail = -1;

    void remember(ShownRecords& shown, const Data& d) const {
        switch (kind) {
        case Kind::employee: shown.employee(d, id); break;
        case Kind::support: shown.externalSupport(d, id); break;
        case Kind::company: shown.company(d, id); break;
        case Kind::site: shown.site(d, id); break;
        case Kind::report: shown.report(d, id); break;
        case Kind::work: shown.work(d, id, work); break;
        case Kind::companion: shown.companion(d, id, work, detail); break;
        }
    }

    // What another computer's save, merged in while the dialog is open,
    // does to the record.
    void change(Data& d) const {
        switch (kind) {
        case Kind::employee: findEmployee(d, id)->rate = 21000; break;
        case Kind::support: findExternalSupport(d, id)->rate = 21000; break;
        case Kind::company: findSupportCompany(d, id)->name += QStringLiteral("（新）"); break;
        case Kind::site: findSite(d, id)->address = QStringLiteral("別の住所"); break;
        case Kind::report: findReport(d, id)->employeeId = QStringLiteral("e2"); break;
        case Kind::work: findReport(d, id)->works[size_t(work)].siteId = QStringLiteral("t2"); break;
        case Kind::companion:
            findReport(d, id)->works[size_t(work)].companionDetails[size_t(detail)].workMinutes += 30;
            break;
        }
    }

    void remove(Data& d) const {
        const auto byId = [this](auto& list) { std::erase_if(list, [this](const auto& r) { return r.id == id; }); };
        switch (kind) {
        case Kind::employee: byId(d.employees); break;
        case Kind::support: byId(d.externalSupports); break;
        case Kind::company: byId(d.externalSupportCompanies); break;
        case Kind::site: byId(d.sites); break;
        case Kind::report: byId(d.reports); break;
        case Kind::work: {
            auto& works = findReport(d, id)->works;
            works.erase(works.begin() + work);
            break;
        }
        case Kind::companion: {
            auto& details = findReport(d, id)->works[size_t(work)].companionDetails;
            details.erase(details.begin() + detail);
            break;
        }
        }
    }

    QString name() const { return QStringLiteral("%1 %2/%3/%4").arg(int(kind)).arg(id).arg(work).arg(detail); }
};

using Kind = Target::Kind;

// The answer of a dialog, given what it remembered when it opened.
using Save = std::function<void(Store&)>;

// One change a dialog asks for: the records it shows, what it keeps when
// it opens (and how its answer saves), and how its effect is seen.
struct Action {
    const char* name;
    std::vector<Target> shows;
    // Opens the dialog over the data set: remembers what it shows and
    // returns its answer.
    std::function<Save(Store&, const ShownRecords&)> open;
    std::function<bool(const Data&)> done;
};

// A plain change over the records shown.
template <typename Change>
std::function<Save(Store&, const ShownRecords&)> plain(Change change) {
    return [change](Store&, const ShownRecords& shown) { return [change, shown](Store& s) { change(s, shown); }; };
}

// The answer to a linking question asked now: the option with `text`.
std::function<Save(Store&, const ShownRecords&)> linkAnswer(std::function<std::optional<LinkQuestion>(const Data&)> ask,
                                                            const char* text) {
    return [ask, text](Store& s, const ShownRecords&) -> Save {
        const LinkQuestion q = *ask(s.data);
        const int option = int(q.optionTexts().indexOf(QString::fromUtf8(text)));
        EXPECT_GE(option, 0) << text;
        return [q, option](Store& st) { answerLink(st, q, option); };
    };
}

const std::vector<Action>& actions() {
    static const std::vector<Action> all = {
        {"社員の編集",
         {{Kind::employee, "e1"}},
         [](Store& s, const ShownRecords& shown) -> Save {
             // The back-fill plan is built before the change, over the person as shown.
             auto plan =
                 std::make_shared<RateBackfillPlan>(RateBackfillPlan::forEmployee(s.data, *findEmployee(s.data, "e1")));
             return [plan, shown](Store& st) {
                 changeEmployee(st, "e1", {"佐藤", 22000, EmployeeStatus::active}, *plan,
                                RateBackfillDecision::futureOnly, shown);
             };
         },
         [](const Data& d) { return findEmployee(d, "e1")->rate == 22000; }},
        {"外部応援の編集",
         {{Kind::support, "s1"}},
         [](Store& s, const ShownRecords& shown) -> Save {
             auto plan = std::make_shared<RateBackfillPlan>(
                 RateBackfillPlan::forExternalSupport(s.data, *findExternalSupport(s.data, "s1")));
             return [plan, shown](Store& st) {
                 changeSupport(st, "s1", {"高橋", "甲建設", 19000, ExternalSupportStatus::active}, *plan,
                               RateBackfillDecision::futureOnly, shown);
             };
         },
         [](const Data& d) { return findExternalSupport(d, "s1")->rate == 19000; }},
        {"未設定分に適用",
         {{Kind::employee, "e1"}},
         [](Store& s, const ShownRecords& shown) -> Save {
             // The plan is built when the question opens, as the dialog does.
             auto plan =
                 std::make_shared<RateBackfillPlan>(RateBackfillPlan::forEmployee(s.data, *findEmployee(s.data, "e1")));
             return [plan, shown](Store& st) { backfillRate(st, *plan, 20000, "佐藤", shown); };
         },
         [](const Data& d) { return findReport(d, "r1")->appliedRate == 20000; }},
        {"社員を対象外に",
         {{Kind::employee, "e1"}},
         plain([](Store& s, const ShownRecords& shown) { retireEmployee(s, "e1", shown); }),
         [](const Data& d) { return findEmployee(d, "e1")->status == EmployeeStatus::excluded; }},
        {"外部応援を利用終了に",
         {{Kind::support, "s1"}},
         plain([](Store& s, const ShownRecords& shown) { retireSupport(s, "s1", shown); }),
         [](const Data& d) { return findExternalSupport(d, "s1")->status == ExternalSupportStatus::inactive; }},
        {"社員の削除",
         {{Kind::employee, "e2"}},
         plain([](Store& s, const ShownRecords& shown) { removeUnusedEmployee(s, "e2", {}, shown); }),
         [](const Data& d) { return !findEmployee(d, "e2"); }},
        {"外部応援の削除",
         {{Kind::support, "s2"}},
         plain([](Store& s, const ShownRecords& shown) { removeUnusedSupport(s, "s2", {}, shown); }),
         [](const Data& d) { return !findExternalSupport(d, "s2"); }},
        {"社員の統合",
         {{Kind::employee, "e2"}, {Kind::employee, "e1"}},
         plain([](Store& s, const ShownRecords& shown) { mergeEmployeeRecords(s, "e2", "e1", {}, {}, shown); }),
         [](const Data& d) { return findEmployee(d, "e2")->mergedIntoPersonId == QStringLiteral("e1"); }},
        {"外部応援の統合",
         {{Kind::support, "s2"}, {Kind::support, "s1"}},
         plain([](Store& s, const ShownRecords& shown) { mergeSupportRecords(s, "s2", "s1", {}, {}, shown); }),
         [](const Data& d) { return findExternalSupport(d, "s2")->mergedIntoPersonId == QStringLiteral("s1"); }},
        {"会社名の変更",
         {{Kind::company, "k1"}},
         plain([](Store& s, const ShownRecords& shown) { renameSupportCompany(s, "k1", "甲建設工業", shown); }),
         [](const Data& d) { return findSupportCompany(d, "k1")->name == QStringLiteral("甲建設工業"); }},
        {"会社の利用終了",
         {{Kind::company, "k1"}},
         plain([](Store& s, const ShownRecords& shown) { retireSupportCompany(s, "k1", shown); }),
         [](const Data& d) { return findSupportCompany(d, "k1")->status == ExternalSupportCompanyStatus::inactive; }},
        {"会社の削除",
         {{Kind::company, "k2"}},
         plain([](Store& s, const ShownRecords& shown) { deleteSupportCompany(s, "k2", {}, shown); }),
         [](const Data& d) { return !findSupportCompany(d, "k2"); }},
        {"現場名の変更",
         {{Kind::site, "t1"}},
         plain([](Store& s, const ShownRecords& shown) { renameSite(s, "t1", "本町タワー", shown); }),
         [](const Data& d) { return findSite(d, "t1")->name == QStringLiteral("本町タワー"); }},
        {"住所・別名の編集",
         {{Kind::site, "t1"}},
         plain([](Store& s, const ShownRecords& shown) { setSiteDetails(s, "t1", "本町1-1", {"本町"}, shown); }),
         [](const Data& d) { return findSite(d, "t1")->aliases == QStringList{"本町"}; }},
        {"現場の保管",
         {{Kind::site, "t1"}},
         plain([](Store& s, const ShownRecords& shown) { setSiteStatus(s, "t1", SiteStatus::archived, shown); }),
         [](const Data& d) { return findSite(d, "t1")->status == SiteStatus::archived; }},
        {"現場の統合",
         {{Kind::site, "t2"}, {Kind::site, "t1"}},
         plain([](Store& s, const ShownRecords& shown) { mergeSite(s, "t2", "t1", {}, shown); }),
         [](const Data& d) { return !findSite(d, "t2") && findSite(d, "t1")->aliases.contains("駅前"); }},
        {"現場の削除",
         {{Kind::site, "t2"}},
         plain([](Store& s, const ShownRecords& shown) { deleteSiteIfUnused(s, "t2", {}, shown); }),
         [](const Data& d) { return !findSite(d, "t2"); }},
        {"日報の社員の紐付け",
         {{Kind::report, "r2"}},
         linkAnswer([](const Data& d) { return workerQuestion(d, "r2"); }, "佐藤"),
         [](const Data& d) { return findReport(d, "r2")->employeeId == QStringLiteral("e1"); }},
        {"作業の現場の紐付け",
         {{Kind::work, "r1", 1}},
         linkAnswer([](const Data& d) { return siteQuestion(d, "r1", 1); }, "本町ビル　"),
         [](const Data& d) { return findReport(d, "r1")->works[1].siteId == QStringLiteral("t1"); }},
        {"同行者の紐付け",
         {{Kind::companion, "r1", 0, 0}},
         linkAnswer([](const Data& d) { return companionQuestion(d, "r1", 0, 0); }, "鈴木"),
         [](const Data& d) {
             return findReport(d, "r1")->works[0].companionDetails[0].employeeId == QStringLiteral("e2");
         }},
        {"同行者の区分",
         {{Kind::companion, "r1", 0, 2}},
         linkAnswer([](const Data& d) { return companionKindQuestion(d, "r1", 0, 2); }, "その他"),
         [](const Data& d) { return findReport(d, "r1")->works[0].companionDetails[2].type == CompanionType::other; }},
    };
    return all;
}

class ShownRecordsTest : public ::testing::Test {
protected:
    // A fresh data folder holding the fixture.
    std::unique_ptr<Store> fresh() {
        dirs.push_back(std::make_unique<QTemporaryDir>());
        auto store = std::make_unique<Store>();
        store->load(dirs.back()->filePath(QStringLiteral("data")));
        store->data = fixture();
        store->save();
        return store;
    }

    std::vector<std::unique_ptr<QTemporaryDir>> dirs;
};

}  // namespace

// Each change goes through on the records as shown, and is refused when a
// record the dialog showed changed or went away meanwhile: nothing in memory
// or in the data folder changes (no history entry, no backup).
TEST_F(ShownRecordsTest, AChangeIsRefusedWhenARecordItShowedChangedOrWentAway) {
    const struct {
        const char* what;
        void (Target::*meanwhile)(Data&) const;  // null: nothing happens meanwhile
    } outcomes[] = {{"unchanged", nullptr}, {"changed", &Target::change}, {"removed", &Target::remove}};

    for (const Action& action : actions()) {
        for (const auto& outcome : outcomes) {
            // Every record the dialog shows in turn; one run when none changes.
            const size_t runs = outcome.meanwhile ? action.shows.size() : 1;
            for (size_t i = 0; i < runs; ++i) {
                SCOPED_TRACE(std::string(action.name) + " / " + outcome.what + " / " +
                             action.shows[i].name().toStdString());
                auto store = fresh();
                ShownRecords shown;
                for (const Target& t : action.shows) t.remember(shown, store->data);
                const Save save = action.open(*store, shown);
                if (outcome.meanwhile) (action.shows[i].*outcome.meanwhile)(store->data);

                const Json before = store->data.toJson();
                const auto folder = snapshotTree(store->root());
                if (!outcome.meanwhile) {
                    EXPECT_NO_THROW(save(*store));
                    EXPECT_TRUE(action.done(store->data));
                    EXPECT_NE(snapshotTree(store->root()), folder) << "saved";
                    continue;
                }
                EXPECT_THROW(save(*store), DataConflictError);
                EXPECT_EQ(store->data.toJson(), before);
                EXPECT_EQ(snapshotTree(store->root()), folder) << "nothing written, no backup";
            }
        }
    }
}

// What no screen shows does not count: the identities a person gathers by
// linking, the photos and companions of a work, the works of a report.
TEST_F(ShownRecordsTest, WhatNoScreenShowsDoesNotCount) {
    const struct {
        const char* what;
        Target shows;
        std::function<void(Data&)> meanwhile;
    } cases[] = {
        {"a person's identities",
         {Kind::employee, "e1"},
         [](Data& d) { findEmployee(d, "e1")->identities.append(QStringLiteral("p7")); }},
        {"a support worker's identities",
         {Kind::support, "s1"},
         [](Data& d) { findExternalSupport(d, "s1")->identities.append(QStringLiteral("q7")); }},
        {"a work's companions",
         {Kind::work, "r1", 0},
         [](Data& d) { findReport(d, "r1")->works[0].companionDetails[0].employeeId = QStringLiteral("e2"); }},
        {"a work's photos",
         {Kind::work, "r1", 1},
         [](Data& d) {
             findReport(d, "r1")->works[1].photos.push_back(Photo{"ph1", "photos/ph1.jpg", {}, {}});
         }},
        {"a report's works",
         {Kind::report, "r1"},
         [](Data& d) { findReport(d, "r1")->works[1].siteId = QStringLiteral("t1"); }},
        {"another record", {Kind::site, "t1"}, [](Data& d) { findSite(d, "t2")->address = QStringLiteral("駅前1"); }},
    };
    const Data original = fixture();
    for (const auto& c : cases) {
        Data d = original;
        ShownRecords shown;
        c.shows.remember(shown, d);
        c.meanwhile(d);
        EXPECT_TRUE(shown.unchangedIn(d)) << c.what;
        EXPECT_NO_THROW(shown.ensureUnchanged(d)) << c.what;
    }
}

// A record that was not there when shown counts as changed once it is
// there; nothing remembered holds for any data set; what was remembered
// first stays when a record is remembered again.
TEST_F(ShownRecordsTest, AbsenceIsRememberedAndTheFirstLookStays) {
    Data d = fixture();
    EXPECT_TRUE(ShownRecords().unchangedIn(d));
    EXPECT_TRUE(ShownRecords().unchangedIn(Data()));

    ShownRecords absent;
    absent.employee(d, "e9");
    EXPECT_TRUE(absent.unchangedIn(d));
    d.employees.push_back(EmployeeOf("e9", "新人"));
    EXPECT_FALSE(absent.unchangedIn(d));
    EXPECT_THROW(absent.ensureUnchanged(d), DataConflictError);

    ShownRecords twice;
    twice.employee(d, "e1");
    findEmployee(d, "e1")->rate = 21000;
    twice.employee(d, "e1");  // the dialog still shows ¥20,000
    EXPECT_FALSE(twice.unchangedIn(d));
    findEmployee(d, "e1")->rate = 20000;
    EXPECT_TRUE(twice.unchangedIn(d));
}
