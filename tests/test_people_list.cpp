/*
 * Checks the list of employees, companies and outside workers, the figures behind it, and the
 * actions that add people or rename, retire and delete companies. One fixture feeds the tests: the
 * list and figure tests read it directly, while PeopleStoreTest puts it into a Store in a
 * temporary directory. The actions change the store's data, log what they did and save, so their
 * tests look at memory, the last log entry and the file read back. The command-line test compares
 * printed rows with those built from the same data in memory.
 */
#include "core/company_maintenance.h"
#include "core/labor.h"
#include "core/master_maintenance.h"
#include "core/people_list.h"
#include "core/person_merge.h"
#include "core/support_figures.h"
#include "formats/json.h"
#include "platform/file_io.h"
#include "records.h"
#include "storage/backup.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace saku;
using namespace saku::test;

namespace {

// Local time, midnight unless an hour is given. The period tests use that default to hit the edge
// of a day.
DateTime at(int y, int m, int d, int hour = 0) { return DateTime::local(y, m, d, hour); }

// Company id, merge mark and affiliation text are independent. The fixture leaves the affiliation
// empty, so its workers belong to a company through the id alone.
ExternalSupport support(const QString& id, const QString& name, std::optional<QString> companyId,
                        std::optional<int64_t> rate = {}, std::optional<QString> mergedInto = {},
                        const QString& affiliation = {}) {
    return SupportOf(id, name)
        .affiliation(affiliation)
        .company(std::move(companyId))
        .mergedInto(std::move(mergedInto))
        .rate(rate);
}

ExternalSupportCompany company(const QString& id, const QString& name,
                               ExternalSupportCompanyStatus status = ExternalSupportCompanyStatus::active) {
    return CompanyOf(id, name).status(status);
}

// Two companies (one without members), three workers of 田中工業 (one merged
// away), two unassigned workers, and reports in April 2025.
Data fixture() {
    Data d;
    d.employees = {
        EmployeeOf("e1", "山田").rate(18000),
        EmployeeOf("e2", "佐藤").mergedInto("e1"),  // merged into 山田
        EmployeeOf("e3", "鈴木").status(EmployeeStatus::paused),
    };
    d.externalSupportCompanies = {company("c1", "田中工業"),
                                  company("c2", "空き建設", ExternalSupportCompanyStatus::inactive)};
    // x3 still links to c1 although it was merged into x1, so it must be left out of the members.
    // x5 links to a company that does not exist and has to be listed like a worker without one. x2
    // and x4 have no rate of their own, though their entries do.
    d.externalSupports = {
        support("x1", "田中一郎", QStringLiteral("c1"), 20000),
        support("x2", "田中二郎", QStringLiteral("c1")),
        support("x3", "旧田中", QStringLiteral("c1"), {}, QStringLiteral("x1")),
        support("x4", "個人", std::nullopt),
        support("x5", "消えた会社", QStringLiteral("gone"), 15000),
    };
    // Two ids share one name, so figures grouped by site name must add them up. A work with a site
    // id is counted under the name given here, 本町 as 本町ビル; 旧倉庫 has no id and keeps its written
    // name.
    d.sites = {SiteOf("s1", "本町ビル"), SiteOf("s2", "本町ビル")};
    // The works last 540 minutes each, but what counts for a worker is the minutes of the
    // companion entry: 480, 2000 and 120 for x1, 240 for x2, 90 for x4.
    d.reports = {
        ReportOf("r1")
            .on(at(2025, 4, 1))
            .with(
                WorkOf("本町-w")
                    .site("本町", "s1")
                    .time(8 * 60, 17 * 60)
                    .with(
                        CompanionOf(CompanionType::externalSupport, "田中一郎").minutes(480).support("x1").rate(20000))
                    .with(CompanionOf(CompanionType::externalSupport, "田中二郎")
                              .minutes(240)
                              .support("x2")
                              .rate(16000))),
        ReportOf("r2")
            .on(at(2025, 4, 2))
            .with(WorkOf("旧倉庫-w")
                      .site("旧倉庫")
                      .time(8 * 60, 17 * 60)
                      .with(CompanionOf(CompanionType::externalSupport, "田中一郎")
                                .minutes(2000)
                                .support("x1")
                                .rate(20000)))
            .with(WorkOf("別棟-w")
                      .site("別棟", "s2")
                      .time(8 * 60, 17 * 60)
                      .with(CompanionOf(CompanionType::other, "田中一郎").minutes(120).support("x1").rate(20000))),
        ReportOf("r3")
            .on(at(2025, 4, 3))
            .with(WorkOf("旧倉庫-w")
                      .site("旧倉庫")
                      .time(8 * 60, 17 * 60)
                      .with(CompanionOf(CompanionType::externalSupport, "個人").minutes(90).support("x4").rate(15000))),
    };
    return d;
}

QStringList titles(const std::vector<PeopleRow>& rows) {
    QStringList t;
    for (const PeopleRow& r : rows) t.append(r.title);
    return t;
}

}  // namespace

// ---- the list ----

TEST(PeopleList, RowsInScreenOrderWithTheirTexts) {
    const Data d = fixture();
    const PeopleList list = peopleListUnfolded(d);
    // The line of c1 adds up its members: 480 + 240 + 2000 + 120 = 2840 minutes, which divided by
    // 480 gives 5.92. Its 116,333 is the 108,333 of x1 plus 8,000 for 240 minutes at 16000.
    // Entries of type other are included here, unlike in companyEntries.
    struct Case {
        PeopleRow::Kind kind;
        QString id, title, subtitle;
        std::optional<QString> companyId;
    };
    using K = PeopleRow::Kind;
    // 田中一郎: 480 + 2000 + 120 minutes; cost 20000 + 83333 + 5000.
    const Case expected[] = {
        {K::employee, "e1", "山田", "在籍　1人工 ¥18,000", {}},
        {K::employee, "e3", "鈴木", "休止　単価未設定", {}},
        {K::company, "c1", "田中工業", "利用中　5.92人工　人工代 ¥116,333", {}},
        {K::support, "x1", "田中一郎", "5.42人工　1人工 ¥20,000　利用中", QStringLiteral("c1")},
        {K::support, "x2", "田中二郎", "0.50人工　単価未設定　利用中", QStringLiteral("c1")},
        {K::company, "c2", "空き建設", "利用終了　0.00人工　人工代 ¥0", {}},
        {K::support, "x4", "個人", "所属なし　0.19人工　単価未設定　利用中", {}},
        {K::support, "x5", "消えた会社", "所属なし　0.00人工　1人工 ¥15,000　利用中", {}},
    };
    // Employees come first, then each company followed by its members, then the workers without
    // one. The unit price in a worker's line is that of the worker record: x4 reads 単価未設定 although
    // its entry was priced at 15000.
    const std::vector<PeopleRow> rows = list.rows();
    ASSERT_EQ(rows.size(), std::size(expected)) << titles(rows).join(u',').toStdString();
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].kind, expected[i].kind);
        EXPECT_EQ(rows[i].id, expected[i].id);
        EXPECT_EQ(rows[i].title, expected[i].title);
        EXPECT_EQ(rows[i].subtitle, expected[i].subtitle);
        EXPECT_EQ(rows[i].companyId, expected[i].companyId);
    }
}

// The second argument names the expanded companies by id. Workers without a company have no
// heading to fold under, so they are listed either way.
TEST(PeopleList, FoldedGroupsHideTheirMembersOnly) {
    const Data d = fixture();
    EXPECT_EQ(titles(peopleList(d, {}).rows()),
              (QStringList{"山田", "鈴木", "田中工業", "空き建設", "個人", "消えた会社"}));
    const PeopleList unfolded = peopleList(d, {QStringLiteral("c1")});
    EXPECT_TRUE(unfolded.groups[0].expanded);
    EXPECT_FALSE(unfolded.groups[1].expanded);
    // mid(2, 3) skips the two employees and takes the heading with its two members.
    EXPECT_EQ(titles(unfolded.rows()).mid(2, 3), (QStringList{"田中工業", "田中一郎", "田中二郎"}));
}

// One missing rate replaces the group's cost text altogether, so no partial sum is displayed,
// while the minutes stay at 2840. The worker's own line reads as before, since it gives the rate
// of the record, which was unset all along.
TEST(PeopleList, OneUnratedEntryMarksTheGroupWhileItsMinutesStillCount) {
    Data d = fixture();
    d.reports[0].works[0].companionDetails[1].appliedRate.reset();  // 田中二郎's 240 minutes
    const PeopleList list = peopleListUnfolded(d);
    const PeopleGroup& group = list.groups[0];
    EXPECT_EQ(group.header.subtitle, "利用中　5.92人工　人工代に単価未設定あり");
    EXPECT_EQ(group.members[1].subtitle, "0.50人工　単価未設定　利用中");
}

// SupportTotals is built once and then asked by id, while supportStats is given the data at each
// call. The two routes must not drift apart.
TEST(PeopleList, TotalsOfOnePassEqualThePerPersonFigures) {
    Data d = fixture();
    // Takes the rate from the 2000 minutes of x1, so that the flag for missing rates is compared
    // as well as the sums.
    d.reports[1].works[0].companionDetails[0].appliedRate.reset();
    const SupportTotals totals(d);
    for (const ExternalSupport& s : d.externalSupports) {
        SCOPED_TRACE(s.name.toStdString());
        EXPECT_EQ(totals.of(s.id), PersonMerge::supportStats(d, s.id));
    }
    EXPECT_EQ(totals.of(QStringLiteral("nobody")), PersonMergeStats{});
}

// ---- adding ----

class PeopleStoreTest : public ::testing::Test {
protected:
    // The directory does not exist yet when load is called. The fixture then replaces the loaded
    // data and is saved, so a test starts with a file that matches memory.
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        store.load(tmp.filePath(QStringLiteral("data")));
        store.data = fixture();
        store.save();
    }
    // Needs at least one log entry, as back() on an empty list is undefined.
    const AuditEntry& lastLog() { return store.data.audit.back(); }

    // The order of these members matters: they are built top down and destroyed bottom up, so the
    // clock is set and the directory present for the whole life of the store.
    FixedNow now{at(2025, 4, 30, 10)};
    QTemporaryDir tmp;
    Store store;
};

// Employee names keep their spaces, whereas addExternalSupport trims its texts. An empty name is
// refused.
TEST_F(PeopleStoreTest, AddingAnEmployeeKeepsTheNameAsTyped) {
    EXPECT_FALSE(addEmployee(store, QString()));
    const size_t logs = store.data.audit.size();
    EXPECT_EQ(store.data.audit.size(), logs);
    ASSERT_TRUE(addEmployee(store, QStringLiteral(" 高橋 ")));
    const Employee& e = store.data.employees.back();
    EXPECT_EQ(e.name, " 高橋 ");
    EXPECT_FALSE(e.rate);
    EXPECT_EQ(e.status, EmployeeStatus::active);
    EXPECT_EQ(e.createdAt, at(2025, 4, 30, 10));
    EXPECT_EQ(e.id.size(), 36);
    EXPECT_EQ(lastLog().action, "社員新規登録");
    EXPECT_EQ(lastLog().target, " 高橋 ");
    EXPECT_EQ(lastLog().note, "");
    // The test makes no save call of its own, so adding has to write the file by itself.
    EXPECT_EQ(Data::fromJson(parseJsonFile(store.file())).employees.back().name, " 高橋 ");
}

// A name that is blank after trimming is refused. The trimmed affiliation is looked up by name:
// 田中工業 finds c1, a blank one gives no company, and 新興建設 is unknown and creates one.
TEST_F(PeopleStoreTest, AddingASupportTrimsAndFindsOrCreatesTheCompany) {
    struct Case {
        QString name, affiliation;
        bool added;
        QString storedName, storedAffiliation;
        std::optional<QString> company;  // name of the linked company
    };
    const Case cases[] = {
        {"  ", "田中工業", false, "", "", {}},
        {" 田中三郎 ", " 田中工業 ", true, "田中三郎", "田中工業", QStringLiteral("田中工業")},
        {"一人親方", "  ", true, "一人親方", "", {}},
        {"新人", "新興建設", true, "新人", "新興建設", QStringLiteral("新興建設")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Taken anew in each round, because the cases share one store and earlier ones have added
        // to it.
        const size_t supports = store.data.externalSupports.size();
        const size_t logs = store.data.audit.size();
        EXPECT_EQ(addExternalSupport(store, c.name, c.affiliation), c.added);
        if (!c.added) {
            EXPECT_EQ(store.data.externalSupports.size(), supports);
            EXPECT_EQ(store.data.audit.size(), logs);
            continue;
        }
        const ExternalSupport& s = store.data.externalSupports.back();
        EXPECT_EQ(s.name, c.storedName);
        EXPECT_EQ(s.affiliation, c.storedAffiliation);
        EXPECT_FALSE(s.rate);
        ASSERT_EQ(s.companyId.has_value(), c.company.has_value());
        if (c.company) {
            // Counting the matches shows that the id exists and is unique; a search that stopped
            // at the first hit would miss a duplicate.
            int matches = 0;
            for (const ExternalSupportCompany& co : store.data.externalSupportCompanies)
                if (co.id == *s.companyId) {
                    EXPECT_EQ(co.name, *c.company);
                    ++matches;
                }
            EXPECT_EQ(matches, 1);
        }
        EXPECT_EQ(store.data.audit.size(), logs + 1);  // a new company gets no entry of its own
        EXPECT_EQ(lastLog().action, "外部応援新規登録");
        EXPECT_EQ(lastLog().target, c.storedName);
        EXPECT_EQ(lastLog().note, c.storedAffiliation);
    }
    // The existing company got the member; the new one is the last group.
    EXPECT_EQ(store.data.externalSupportCompanies.size(), 3u);
    const PeopleList list = peopleListUnfolded(store.data);
    EXPECT_EQ(titles(list.groups[0].members), (QStringList{"田中一郎", "田中二郎", "田中三郎"}));
    EXPECT_EQ(list.groups.back().header.title, "新興建設");
    EXPECT_EQ(titles(list.groups.back().members), QStringList{"新人"});
    EXPECT_EQ(Data::fromJson(parseJsonFile(store.file())).externalSupports.size(), 8u);
}

// ---- worker and company figures ----

TEST(SupportFigures, WorkerCountsEveryTypeAndUnclampedMinutes) {
    const Data d = fixture();
    const std::vector<SupportEntry> entries = supportEntries(d, QStringLiteral("x1"));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].detail->type, CompanionType::other);
    // 2000 minutes are more than a day has (1440) and are taken as stored. They cost 2000 × 20000
    // / 480 = 83333.33, rounded to 83333.
    const SupportFigures f = supportFigures(d, entries);
    EXPECT_EQ(f.minutes, 480 + 2000 + 120);
    EXPECT_EQ(f.cost, 20000 + 83333 + 5000);
    EXPECT_FALSE(f.incomplete);
    // Names in order of first occurrence; s2 shares the name of s1.
    ASSERT_EQ(f.sites.size(), 2u);
    EXPECT_EQ(f.sites[0].name, "本町ビル");
    EXPECT_EQ(f.sites[0].minutes, 480 + 120);
    EXPECT_EQ(f.sites[1].name, "旧倉庫");
    EXPECT_EQ(f.sites[1].minutes, 2000);

    // x5 appears in no report. Having no entries is not the same as a missing rate, so the flag
    // stays clear.
    const SupportFigures none = supportFigures(d, supportEntries(d, QStringLiteral("x5")));
    EXPECT_EQ(none.minutes, 0);
    EXPECT_EQ(none.cost, 0);
    EXPECT_FALSE(none.incomplete);
    EXPECT_TRUE(none.sites.empty());
}

// Company figures count the externalSupport entries linked to its members. For c1 that makes 480 +
// 240 + 2000 = 2720 minutes, while its line in the people list stands at 2840.
TEST(SupportFigures, CompanyCountsExternalSupportEntriesOfItsMembersInThePeriod) {
    Data d = fixture();
    // The 240 minutes of x2 lose their rate, so a period that includes 1 April is incomplete and
    // lacks their 8000.
    d.reports[0].works[0].companionDetails[1].appliedRate.reset();
    const DateTime now = at(2025, 4, 30, 10);
    struct Case {
        const char* what;
        // No start means no lower limit, whereas an end has to be given.
        std::optional<DateTime> start;
        DateTime end;
        int64_t minutes, cost;
        bool incomplete;
        size_t entries;
    };
    const Case cases[] = {
        // The "other" entry of 田中一郎 does not count for the company.
        {"all time", std::nullopt, now, 480 + 240 + 2000, 20000 + 83333, true, 3},
        {"one day", at(2025, 4, 2), at(2025, 4, 2), 2000, 83333, false, 1},
        {"end day included", std::nullopt, at(2025, 4, 1), 480 + 240, 20000, true, 2},
        {"start after end", at(2025, 4, 3), at(2025, 4, 1), 0, 0, false, 0},
        {"before everything", std::nullopt, at(2025, 3, 31), 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Limits work by whole days: from 2 April to 2 April still finds the 2000 minutes. A start
        // after the end gives an empty result, not an error.
        const std::vector<SupportEntry> entries = companyEntries(d, QStringLiteral("c1"), {c.start, c.end});
        const SupportFigures f = supportFigures(d, entries);
        EXPECT_EQ(entries.size(), c.entries);
        EXPECT_EQ(f.minutes, c.minutes);
        EXPECT_EQ(f.cost, c.cost);
        EXPECT_EQ(f.incomplete, c.incomplete);
    }
    EXPECT_EQ(companyMembers(d, QStringLiteral("c1")).size(), 2u);  // 旧田中 was merged away
    EXPECT_TRUE(companyEntries(d, QStringLiteral("c2"), {std::nullopt, now}).empty());
}

TEST(SupportFigures, PeriodEndsAtTheLastSecondOfItsDay) {
    // The end is given as 10:00 but reaches to 23:59:59 of that day; the next midnight is already
    // outside.
    const SupportPeriod period{std::nullopt, at(2025, 4, 2, 10)};
    EXPECT_TRUE(period.contains(DateTime::local(2025, 4, 2, 23, 59, 59)));
    EXPECT_FALSE(period.contains(at(2025, 4, 3)));
    const SupportPeriod from{at(2025, 4, 2), at(2025, 4, 5)};
    EXPECT_FALSE(from.contains(DateTime::local(2025, 4, 1, 23, 59, 59)));
    EXPECT_TRUE(from.contains(at(2025, 4, 2)));
}

// ---- company management ----

TEST_F(PeopleStoreTest, RenameGivesEveryWorkerTheNewAffiliationButLeavesReports) {
    store.data.reports[0].works[0].companionDetails[0].affiliation = QStringLiteral("田中工業");
    const size_t logs = store.data.audit.size();
    // The same name, a blank one and the same name with spaces: the text is trimmed before it is
    // judged, and a refusal writes no log entry.
    for (const char* unchanged : {"田中工業", "  ", " 田中工業 "}) {
        EXPECT_FALSE(renameSupportCompany(store, QStringLiteral("c1"), QString::fromUtf8(unchanged)));
    }
    EXPECT_EQ(store.data.audit.size(), logs);

    ASSERT_TRUE(renameSupportCompany(store, QStringLiteral("c1"), QStringLiteral(" 田中建設 ")));
    EXPECT_EQ(store.data.externalSupportCompanies[0].name, "田中建設");
    for (const ExternalSupport& s : store.data.externalSupports) {
        SCOPED_TRACE(s.name.toStdString());
        const bool member = s.companyId == QStringLiteral("c1");  // the merged-away 旧田中 too
        // Comparing the two truth values checks both directions: x1, x2 and x3 have the new text,
        // x4 and x5 do not.
        EXPECT_EQ(s.affiliation == QStringLiteral("田中建設"), member);
    }
    EXPECT_EQ(store.data.reports[0].works[0].companionDetails[0].affiliation, "田中工業");
    EXPECT_EQ(lastLog().action, "外部応援会社名変更");
    // The log entry goes under the old name, and the new one is in the note, so it tells both.
    EXPECT_EQ(lastLog().target, "田中工業");
    EXPECT_EQ(lastLog().note, "→ 田中建設");
    EXPECT_EQ(Data::fromJson(parseJsonFile(store.file())).externalSupportCompanies[0].name, "田中建設");
}

// deleteSupportCompany works in this order: find the company, make a backup, check its use, remove
// it. An unknown id therefore ends without a backup, and a company in use ends with one.
TEST_F(PeopleStoreTest, CompanyUsedOnlyThroughAnAffiliationTextCanBeDeletedAfterARename) {
    // The entry of x4 is of type externalSupport, the type whose affiliation text counts. c2 has
    // no workers, so this text is its sole use.
    store.data.reports[2].works[0].companionDetails[0].affiliation = QStringLiteral("空き建設");
    store.save();
    EXPECT_TRUE(supportCompanyIsUsed(store, QStringLiteral("c2")));
    const size_t logs = store.data.audit.size();
    EXPECT_FALSE(deleteSupportCompany(store, QStringLiteral("c2")));
    EXPECT_EQ(store.data.externalSupportCompanies.size(), 2u);
    EXPECT_EQ(store.data.audit.back().action, "バックアップ");  // only the backup's own entry
    EXPECT_EQ(store.data.audit.size(), logs + 1);

    // The rename leaves the text in the report alone. It now matches no company, and c2 becomes
    // unused.
    ASSERT_TRUE(renameSupportCompany(store, QStringLiteral("c2"), QStringLiteral("空き工務店")));
    EXPECT_FALSE(supportCompanyIsUsed(store, QStringLiteral("c2")));
    const int backups = int(availableBackups(store).size());
    clock::setFixed(at(2025, 4, 30, 11));  // a backup name of its own
    ASSERT_TRUE(deleteSupportCompany(store, QStringLiteral("c2")));
    EXPECT_EQ(int(availableBackups(store).size()), backups + 1);
    // A safety backup of its own kind, which the seven regular ones do not count.
    EXPECT_TRUE(QFile::exists(
        store.backups() + QStringLiteral("/before-delete-%1.saku-manager-backup").arg(at(2025, 4, 30, 11).millis())));
    ASSERT_EQ(store.data.externalSupportCompanies.size(), 1u);
    EXPECT_EQ(lastLog().action, "外部応援会社削除");
    EXPECT_EQ(lastLog().target, "空き工務店");
    EXPECT_EQ(lastLog().note, "未使用マスターを完全削除");
    EXPECT_EQ(Data::fromJson(parseJsonFile(store.file())).externalSupportCompanies.size(), 1u);
    EXPECT_FALSE(deleteSupportCompany(store, QStringLiteral("c2")));  // gone: no second backup
    EXPECT_EQ(int(availableBackups(store).size()), backups + 1);
}

// c1 is active and c2 already inactive in the fixture, yet both calls write a log entry: unlike a
// rename, retiring does not ask whether anything changes.
TEST_F(PeopleStoreTest, RetiringSetsTheStatusEvenWhenAlreadyRetired) {
    for (const char* id : {"c1", "c2"}) {
        retireSupportCompany(store, QString::fromLatin1(id));
        EXPECT_EQ(lastLog().action, "外部応援会社利用終了");
        EXPECT_EQ(lastLog().note, "所属者・過去実績を保持");
    }
    for (const ExternalSupportCompany& c : Data::fromJson(parseJsonFile(store.file())).externalSupportCompanies)
        EXPECT_EQ(c.status, ExternalSupportCompanyStatus::inactive);
    EXPECT_EQ(store.data.audit.back().target, "空き建設");
}

// ---- command-line tool ----

TEST_F(PeopleStoreTest, CliPrintsTheUnfoldedRowsAsJsonLines) {
    const CliRun run = runCli({QStringLiteral("people"), QStringLiteral("--json"), QStringLiteral("--data-dir"),
                               tmp.filePath(QStringLiteral("cli"))});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "");  // an empty directory lists nobody

    // The fixture's directory is locked by this test's store; give the tool a copy.
    const QString copy = tmp.filePath(QStringLiteral("copy"));
    ASSERT_TRUE(QDir().mkpath(copy));
    ASSERT_TRUE(QFile::copy(store.file(), copy + QStringLiteral("/data.json")));
    const CliRun listed =
        runCli({QStringLiteral("people"), QStringLiteral("--json"), QStringLiteral("--data-dir"), copy});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    const QStringList lines = listed.out.split(u'\n', Qt::SkipEmptyParts);
    // The expected rows come from the data in memory, so this test covers loading and printing;
    // the texts themselves are pinned down in the list tests.
    const std::vector<PeopleRow> rows = peopleListUnfolded(store.data).rows();
    ASSERT_EQ(lines.size(), qsizetype(rows.size()));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        const QJsonObject o = QJsonDocument::fromJson(lines[i].toUtf8()).object();
        // QJsonObject sorts its keys, so this is alphabetical and not the order of output.
        // companyId is present in rows without a company too, as null.
        EXPECT_EQ(o.keys(), (QStringList{"companyId", "id", "kind", "subtitle", "title"}));
        EXPECT_EQ(o.value("id").toString(), rows[size_t(i)].id);
        EXPECT_EQ(o.value("title").toString(), rows[size_t(i)].title);
        EXPECT_EQ(o.value("subtitle").toString(), rows[size_t(i)].subtitle);
    }
    const QJsonObject member = QJsonDocument::fromJson(lines[3].toUtf8()).object();
    EXPECT_EQ(member.value("kind").toString(), "support");
    EXPECT_EQ(member.value("companyId").toString(), "c1");
    const QJsonObject group = QJsonDocument::fromJson(lines[2].toUtf8()).object();
    EXPECT_EQ(group.value("kind").toString(), "company");
    EXPECT_TRUE(group.value("companyId").isNull());
    // The last row is x5. Its record links to gone, but the row has null because that company does
    // not exist.
    const QJsonObject unassigned = QJsonDocument::fromJson(lines.last().toUtf8()).object();
    EXPECT_TRUE(unassigned.value("companyId").isNull());
    EXPECT_EQ(QJsonDocument::fromJson(lines[0].toUtf8()).object().value("kind").toString(), "employee");

    // Without --json a row is title and subtitle joined by a full-width space, and members are
    // indented by four spaces.
    const CliRun plain = runCli({QStringLiteral("people"), QStringLiteral("--data-dir"), copy});
    ASSERT_EQ(plain.exitCode, 0);
    EXPECT_TRUE(plain.out.startsWith("山田　在籍　1人工 ¥18,000\n")) << plain.out.toStdString();
    EXPECT_TRUE(plain.out.contains("\n    田中一郎　5.42人工"));
}
