/*
 * Checks that merging two person records and deleting master records keep the links in reports
 * whole. Fixtures build a Data in memory, the call under test changes it in place, and the merge
 * tests compare the result with a copy or JSON dump taken beforehand, so unwanted changes show as
 * well as missing ones. Merges come first, then the figures summed for one person, then the rules
 * for what counts as use, which decide whether a delete goes through. The last test runs merges
 * and deletes through a Store and reads the directory back with a second one.
 */
#include "core/labor.h"
#include "core/master_maintenance.h"
#include "core/person_merge.h"
#include "formats/json.h"
#include "records.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

using namespace saku;
using namespace saku::test;

namespace {

// The fixtures give their reports and companion entries the texts a written
// report has (reporter, person, names, affiliations), so that the merges can
// be seen to leave them as they were. Every work starts at 8:00.
CompanionOf written(CompanionType type, int64_t minutes) {
    // The name and affiliation match no master record, so an entry rewritten from one during a
    // merge would differ from its old copy.
    CompanionOf c(type, QStringLiteral("同行者"));
    // 240 minutes give the id companion-240, so the entries of one report need different minutes
    // to have different ids.
    c.id(QStringLiteral("companion-") + QString::number(minutes))
        .affiliation(QStringLiteral("書かれた所属"))
        .minutes(minutes);
    return c;
}

Employee employee(const QString& id, QStringList identities = {}, std::optional<int64_t> rate = std::nullopt) {
    return EmployeeOf(id, QStringLiteral("社員") + id).identities(std::move(identities)).rate(rate);
}

// The affiliation text and the company id are separate, and nothing makes them agree. CompanyUsage
// needs this for a worker whose text names a company it is not linked to.
ExternalSupport support(const QString& id, const QString& affiliation, std::optional<QString> companyId = std::nullopt,
                        QStringList identities = {}, std::optional<int64_t> rate = std::nullopt) {
    return SupportOf(id, QStringLiteral("応援") + id)
        .affiliation(affiliation)
        .company(std::move(companyId))
        .identities(std::move(identities))
        .rate(rate);
}

// Reads the first work of the report, the one the fixtures fill. at() throws on a bad index, so a
// shortened list fails the test instead of reading past the end.
const CompanionDetail& detailOf(const Data& data, size_t report, size_t index) {
    return data.reports.at(report).works.at(0).companionDetails.at(index);
}

// Two employees A (p1, p2) and B (p2); A reports once and appears in B's
// report as companion of each type; C is a bystander.
Data employeeFixture() {
    Data data;
    // p2 belongs to both A and B, so a merge has one identity to move and one duplicate to leave
    // out.
    data.employees = {employee("A", {"p1", "p2"}, 12000), employee("B", {"p2"}, 15000), employee("C")};
    data.reports.push_back(ReportOf("r1")
                               .person("person-r1")
                               .by("報告者r1")
                               .employee("A")
                               .rate(12000)
                               .with(WorkOf("r1-w").time(480, 960)));
    // Tests rely on the order of the entries: indexes 0 to 2 link to A, index 3 to C. The 11000 on
    // the first differs from the rates of A (12000) and B (15000), so repricing from either record
    // would show.
    data.reports.push_back(ReportOf("r2")
                               .person("person-r2")
                               .by("報告者r2")
                               .employee("B")
                               .rate(15000)
                               .with(WorkOf("r2-w")
                                         .time(480, 960)
                                         .with(written(CompanionType::employee, 240).employee("A").rate(11000))
                                         .with(written(CompanionType::other, 60).employee("A"))
                                         .with(written(CompanionType::externalSupport, 30).employee("A"))
                                         .with(written(CompanionType::employee, 90).employee("C"))));
    data.reports.push_back(
        ReportOf("r3").person("person-r3").by("報告者r3").employee("C").with(WorkOf("r3-w").time(480, 780)));
    return data;
}

// S appears as externalSupport and as other, T once as externalSupport, so after a merge of S into
// T three entries must link to T. The entry of type other has no rate, which makes the figures of
// S incomplete.
Data supportFixture() {
    Data data;
    data.externalSupportCompanies = {CompanyOf("k1", "甲建設"), CompanyOf("k2", "乙工業")};
    data.externalSupports = {support("S", "甲建設", QStringLiteral("k1"), {"q1"}, 20000),
                             support("T", "乙工業", QStringLiteral("k2"), {"q2"}, 18000)};
    data.employees = {employee("E")};
    data.reports.push_back(ReportOf("r1")
                               .person("person-r1")
                               .by("報告者r1")
                               .employee("E")
                               .rate(15000)
                               .with(WorkOf("r1-w")
                                         .time(480, 960)
                                         .with(written(CompanionType::externalSupport, 480).support("S").rate(20000))
                                         .with(written(CompanionType::other, 120).support("S"))
                                         .with(written(CompanionType::externalSupport, 60).support("T"))));
    return data;
}

}  // namespace

// ---- merging ----

TEST(PersonMerge, EmployeeMergeMovesIdentitiesAndEveryLinkButNoPrice) {
    Data data = employeeFixture();
    const Data before = data;
    // The caller chooses the rate: B goes from 15000 to the given 12000. The result lists the
    // identities added to the target, here p1 alone since B already has p2.
    const QStringList moved = PersonMerge::mergeEmployees(data, data.employees[0], data.employees[1], 12000);

    EXPECT_EQ(moved, QStringList{"p1"});
    const Employee& a = data.employees[0];
    const Employee& b = data.employees[1];
    // Moved identities go behind those the target had, and the shared p2 is not doubled.
    EXPECT_EQ(b.identities, (QStringList{"p2", "p1"}));
    EXPECT_TRUE(a.identities.isEmpty());
    EXPECT_EQ(b.rate, 12000);
    // The source stays in the list as an excluded record that points to its target; a merge does
    // not remove it.
    EXPECT_EQ(a.status, EmployeeStatus::excluded);
    EXPECT_EQ(a.mergedIntoPersonId, QStringLiteral("B"));
    // The source keeps its name and its own rate; the target keeps its status.
    EXPECT_EQ(a.name, before.employees[0].name);
    EXPECT_EQ(a.rate, 12000);
    EXPECT_EQ(b.status, EmployeeStatus::active);

    EXPECT_EQ(data.reports[0].employeeId, QStringLiteral("B"));
    for (size_t i = 0; i < 3; ++i)  // employee, other and externalSupport entries alike
        EXPECT_EQ(detailOf(data, 1, i).employeeId, QStringLiteral("B")) << i;
    EXPECT_EQ(detailOf(data, 1, 3).employeeId, QStringLiteral("C"));
    EXPECT_EQ(data.reports[2].employeeId, QStringLiteral("C"));

    // Everything but the links is as before: prices, written names, reporters.
    for (size_t r = 0; r < data.reports.size(); ++r) {
        const Report& now = data.reports[r];
        const Report& was = before.reports[r];
        EXPECT_EQ(now.appliedRate, was.appliedRate);
        EXPECT_EQ(now.worker, was.worker);
        EXPECT_EQ(now.personId, was.personId);
        const auto& details = now.works[0].companionDetails;
        for (size_t i = 0; i < details.size(); ++i) {
            const CompanionDetail& old = was.works[0].companionDetails[i];
            EXPECT_EQ(details[i].appliedRate, old.appliedRate);
            EXPECT_EQ(details[i].name, old.name);
            EXPECT_EQ(details[i].affiliation, old.affiliation);
            EXPECT_EQ(details[i].companionId, old.companionId);
        }
    }
    // An empty result means that the links lead to records that exist. Whether they lead to the
    // right ones is left to the checks above.
    EXPECT_TRUE(danglingLinks(data).isEmpty());
}

// B had 15000 and must lose it; an absent rate is a value to store, not a request to keep the old
// one.
TEST(PersonMerge, AbsentRateLeavesTheTargetUnrated) {
    Data data = employeeFixture();
    PersonMerge::mergeEmployees(data, data.employees[0], data.employees[1], std::nullopt);
    EXPECT_FALSE(data.employees[1].rate.has_value());
}

// A merge is refused when source and target are the same record or when either already carries a
// merge mark. The refusal has to come before the first change, because the data must be as it was
// when the error arrives.
TEST(PersonMerge, RefusalsChangeNothing) {
    struct Case {
        const char* what;
        bool support;
        int source;
        int target;
        int mergedAway;  // index of a record marked merged first, or -1
    };
    const Case cases[] = {
        {"employee into itself", false, 0, 0, -1},      {"merged employee as source", false, 0, 1, 0},
        {"employee into a merged one", false, 0, 1, 1}, {"support into itself", true, 0, 0, -1},
        {"merged support as source", true, 0, 1, 0},    {"support into a merged one", true, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Data data = c.support ? supportFixture() : employeeFixture();
        // The mark is set before the JSON is taken, so it belongs to the expected state. For
        // supports it names a record that does not exist: the refusal rests on the mark being
        // there, not on where it leads.
        if (c.mergedAway >= 0) {
            if (c.support)
                data.externalSupports[c.mergedAway].mergedIntoPersonId = QStringLiteral("elsewhere");
            else
                data.employees[c.mergedAway].mergedIntoPersonId = QStringLiteral("C");
        }
        const Json before = data.toJson();
        try {
            if (c.support)
                PersonMerge::mergeSupports(data, data.externalSupports[c.source], data.externalSupports[c.target], "丙",
                                           "k9", 1);
            else
                PersonMerge::mergeEmployees(data, data.employees[c.source], data.employees[c.target], 1);
            // Reached when the call returns normally, which counts as a failed case.
            ADD_FAILURE() << "merge was not refused";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), QStringLiteral("統合できない人物です"));
        }
        EXPECT_EQ(data.toJson(), before);
    }
}

TEST(PersonMerge, SupportMergeTakesTheChosenCurrentValuesAndMovesEveryLink) {
    Data data = supportFixture();
    const Data before = data;
    // Affiliation and company are those of S, the rate is that of T, so the result shows that the
    // arguments decide and not one record as a whole. T changes from 乙工業 and k2 to 甲建設 and k1 and
    // stays at 18000.
    const QStringList moved = PersonMerge::mergeSupports(data, data.externalSupports[0], data.externalSupports[1],
                                                         QStringLiteral("甲建設"), QStringLiteral("k1"), 18000);

    EXPECT_EQ(moved, QStringList{"q1"});
    const ExternalSupport& s = data.externalSupports[0];
    const ExternalSupport& t = data.externalSupports[1];
    EXPECT_EQ(t.identities, (QStringList{"q2", "q1"}));
    EXPECT_EQ(t.affiliation, QStringLiteral("甲建設"));
    EXPECT_EQ(t.companyId, QStringLiteral("k1"));
    EXPECT_EQ(t.rate, 18000);
    // The two record types retire differently: a merged worker becomes inactive, a merged employee
    // excluded.
    EXPECT_EQ(s.status, ExternalSupportStatus::inactive);
    EXPECT_EQ(s.mergedIntoPersonId, QStringLiteral("T"));
    // The retired source keeps its own affiliation, company and rate.
    EXPECT_EQ(s.affiliation, QStringLiteral("甲建設"));
    EXPECT_EQ(s.companyId, QStringLiteral("k1"));
    EXPECT_EQ(s.rate, 20000);

    // Entries 0 and 1 move over from S; entry 2 linked to T from the start. The first keeps its
    // 20000 although T has 18000.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(detailOf(data, 0, i).externalSupportId, QStringLiteral("T")) << i;
        EXPECT_EQ(detailOf(data, 0, i).appliedRate, detailOf(before, 0, i).appliedRate) << i;
        EXPECT_EQ(detailOf(data, 0, i).affiliation, detailOf(before, 0, i).affiliation) << i;
    }
    EXPECT_EQ(data.reports[0].employeeId, QStringLiteral("E"));
    EXPECT_TRUE(danglingLinks(data).isEmpty());
}

// The figures are reports, companion entries, minutes, cost and whether a rate was missing, in
// that order. Cost is minutes × rate / 480, so 480 minutes cost the rate itself.
TEST(PersonMerge, EmployeeStatsPriceEachReportOnceAndCompanionsAsStored) {
    Data data;
    data.employees = {employee("A"), employee("B")};
    // 480 minutes at 15000 and an unrated companion entry of 90.
    data.reports.push_back(ReportOf("r1").employee("A").rate(15000).with(WorkOf().time(480, 960)));
    // A gets 480 + 90 = 570 minutes. The 90 without a rate add no cost but set the flag, and the
    // hour from 480 to 540 is B's own work and stays out.
    data.reports.push_back(ReportOf("r2").employee("B").with(
        WorkOf().time(480, 540).with(CompanionOf(CompanionType::employee).minutes(90).employee("A"))));
    EXPECT_EQ(PersonMerge::employeeStats(data, "A"), (PersonMergeStats{1, 1, 570, 15000, true}));

    // Two works of one report are priced together, rounded once (570 minutes
    // at 15000 is 17812.5 → 17813); a companion entry counts its minutes as
    // stored, even beyond one day, whatever its type.
    data.reports = {
        ReportOf("r3").employee("B").rate(15000).with(WorkOf().time(480, 960)).with(WorkOf().time(480, 570)),
        ReportOf("r4").employee("C").rate(10000).with(
            WorkOf().time(480, 540).with(CompanionOf(CompanionType::other).minutes(2000).employee("B").rate(4800)))};
    // 480 + 90 + 2000 = 2570 minutes. The entry costs 2000 × 4800 / 480 = 20000 at its own rate;
    // the 10000 of the reporter C plays no part.
    EXPECT_EQ(PersonMerge::employeeStats(data, "B"), (PersonMergeStats{1, 1, 2570, 17813 + 20000, false}));
}

TEST(PersonMerge, SupportStats) {
    Data data = supportFixture();
    data.externalSupports.push_back(support("U", ""));
    EXPECT_EQ(PersonMerge::supportStats(data, "U"), PersonMergeStats{});
    // 480 minutes at 20000 plus an unrated entry of type other.
    EXPECT_EQ(PersonMerge::supportStats(data, "S"), (PersonMergeStats{0, 2, 600, 20000, true}));
}

// ---- usage and deletion ----

TEST(MasterMaintenance, EmployeeUsage) {
    struct Case {
        const char* what;
        Report report;
        bool used;
    };
    // Use means a link by id from a report, as its reporter or as a companion of either type tried
    // here. An entry without the id does not count.
    const Case cases[] = {
        {"reporter", ReportOf("r").employee("X"), true},
        {"companion of type employee in another's report",
         ReportOf("r").employee("Y").with(WorkOf().with(CompanionOf(CompanionType::employee).employee("X"))), true},
        {"companion of type other", ReportOf("r").with(WorkOf().with(CompanionOf(CompanionType::other).employee("X"))),
         true},
        {"named by text only", ReportOf("r").employee("Y").with(WorkOf().with(CompanionOf(CompanionType::employee))),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Data data;
        data.employees = {employee("X", {"p"}), employee("Y")};
        // Identities and merge marks of others are no use.
        data.employees[1].mergedIntoPersonId = QStringLiteral("X");
        data.reports.push_back(c.report);
        EXPECT_EQ(MasterMaintenance::employeeIsUsed(data, "X"), c.used);
        EXPECT_EQ(MasterMaintenance::deleteEmployeeIfUnused(data, "X"), !c.used);
        EXPECT_EQ(data.employees.size(), c.used ? 2u : 1u);
    }
}

TEST(MasterMaintenance, SupportUsage) {
    Data data = supportFixture();
    // U has a company and an identity but appears in no report, and neither of the two counts as
    // use.
    data.externalSupports.push_back(support("U", "甲建設", QStringLiteral("k1"), {"q9"}));
    EXPECT_TRUE(MasterMaintenance::externalSupportIsUsed(data, "S"));
    EXPECT_TRUE(MasterMaintenance::externalSupportIsUsed(data, "T"));
    EXPECT_FALSE(MasterMaintenance::externalSupportIsUsed(data, "U"));

    // An entry of type other still counts.
    data.reports[0].works[0].companionDetails.erase(data.reports[0].works[0].companionDetails.begin());
    // The erased entry was the 480 minutes of S, so the 120 minutes of type other are now its last
    // link.
    EXPECT_TRUE(MasterMaintenance::externalSupportIsUsed(data, "S"));
    EXPECT_FALSE(MasterMaintenance::deleteExternalSupportIfUnused(data, "S"));
    EXPECT_EQ(data.externalSupports.size(), 3u);

    EXPECT_TRUE(MasterMaintenance::deleteExternalSupportIfUnused(data, "U"));
    ASSERT_EQ(data.externalSupports.size(), 2u);
    EXPECT_EQ(data.externalSupports[1].id, QStringLiteral("T"));
    // Deleting the same id again is a success that removes nothing further.
    EXPECT_TRUE(MasterMaintenance::deleteExternalSupportIfUnused(data, "U"));
    EXPECT_EQ(data.externalSupports.size(), 2u);
}

// A company is in use when a worker record links to its id, or when an externalSupport entry
// carries its exact name as affiliation. The cases take one way at a time.
TEST(MasterMaintenance, CompanyUsage) {
    const ExternalSupportCompany company = CompanyOf("k", "丙組");
    struct Case {
        const char* what;
        std::vector<ExternalSupport> supports;
        std::vector<CompanionDetail> companions;
        bool used;
    };
    // M was merged into N, who belongs to another company, so M's own link to k is what keeps the
    // company in use.
    ExternalSupport mergedAway = support("M", "丙組", QStringLiteral("k"));
    mergedAway.mergedIntoPersonId = QStringLiteral("N");
    mergedAway.status = ExternalSupportStatus::inactive;
    const Case cases[] = {
        {"a member", {support("M", "別の名", QStringLiteral("k"))}, {}, true},
        {"only a merged-away member", {mergedAway, support("N", "他社", QStringLiteral("k2"))}, {}, true},
        {"affiliation written exactly", {}, {CompanionOf(CompanionType::externalSupport).affiliation("丙組")}, true},
        {"trailing space", {}, {CompanionOf(CompanionType::externalSupport).affiliation("丙組 ")}, false},
        {"affiliation of an entry of type other", {}, {CompanionOf(CompanionType::other).affiliation("丙組")}, false},
        {"worker named with the company but not linked", {support("M", "丙組")}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Data data;
        data.externalSupportCompanies = {company};
        data.externalSupports = c.supports;
        data.reports.push_back(ReportOf("r").with(WorkOf().with(c.companions)));
        EXPECT_EQ(MasterMaintenance::externalSupportCompanyIsUsed(data, company), c.used);
        // The record passed may be the list's own.
        EXPECT_EQ(MasterMaintenance::deleteExternalSupportCompanyIfUnused(data, data.externalSupportCompanies[0]),
                  !c.used);
        EXPECT_EQ(data.externalSupportCompanies.size(), c.used ? 1u : 0u);
    }

    // A nameless company is not used by entries without affiliation.
    Data data;
    const ExternalSupportCompany nameless = CompanyOf("z", "");
    data.reports.push_back(ReportOf("r").with(WorkOf().with(CompanionOf(CompanionType::externalSupport))));
    EXPECT_FALSE(MasterMaintenance::externalSupportCompanyIsUsed(data, nameless));
}

// ---- through the data file ----

TEST(PeopleDataFile, MergesAndDeletesSurviveAReloadWithoutLosingALink) {
    QTemporaryDir tmp;
    FixedNow now{DateTime::local(2025, 5, 1, 9)};
    const QString root = tmp.filePath("data");
    Json expected;
    {
        // This store lives in a block of its own, so its life ends before the second one opens the
        // same directory, and the comparison covers what is on disk.
        Store store;
        store.load(root);
        Data& data = store.data;
        const Data employees = employeeFixture();
        const Data supports = supportFixture();
        data.employees = employees.employees;
        data.employees.push_back(employee("D"));  // never used
        data.externalSupportCompanies = supports.externalSupportCompanies;
        data.externalSupports = supports.externalSupports;
        data.reports = employees.reports;
        // This report also has the id r1 and is filed by E, who is not among these employees.
        // Without a new id and the reporter C, two reports would share an id and the link to E
        // would dangle.
        data.reports.push_back(supports.reports[0]);
        data.reports.back().id = QStringLiteral("r4");
        data.reports.back().employeeId = QStringLiteral("C");
        store.save();

        PersonMerge::mergeEmployees(data, data.employees[0], data.employees[1], 15000);
        // T stays with k2, which leaves the merged-away S as the one worker linked to k1.
        PersonMerge::mergeSupports(data, data.externalSupports[0], data.externalSupports[1], "乙工業",
                                   QStringLiteral("k2"), std::nullopt);
        EXPECT_FALSE(MasterMaintenance::deleteEmployeeIfUnused(data, "B"));
        EXPECT_TRUE(MasterMaintenance::deleteEmployeeIfUnused(data, "D"));
        EXPECT_FALSE(MasterMaintenance::deleteExternalSupportIfUnused(data, "T"));
        // The company of the merged-away worker stays in use.
        EXPECT_FALSE(MasterMaintenance::deleteExternalSupportCompanyIfUnused(data, data.externalSupportCompanies[0]));
        store.save();
        EXPECT_TRUE(danglingLinks(data).isEmpty()) << danglingLinks(data).join(", ").toStdString();
        expected = data.toJson();
    }
    Store reloaded;
    reloaded.load(root);
    EXPECT_EQ(reloaded.data.toJson(), expected);
    EXPECT_TRUE(danglingLinks(reloaded.data).isEmpty());
    // What a removal that ignored the usage would leave behind.
    Data careless = reloaded.data;
    // B is dropped past the usage check, which breaks six links: the merge mark of A, the
    // reporters of r1 and r2, and the three entries moved from A. It also proves that
    // danglingLinks can find something, without which its empty results above would mean little.
    std::erase_if(careless.employees, [](const Employee& e) { return e.id == "B"; });
    EXPECT_EQ(danglingLinks(careless),
              (QStringList{"merged employee A", "reporter of r1", "reporter of r2", "companion employee in r2",
                           "companion employee in r2", "companion employee in r2"}));
    EXPECT_EQ(reloaded.data.employees.size(), 3u);
    EXPECT_EQ(reloaded.data.reports[0].employeeId, QStringLiteral("B"));
    // Report 3 is the one renamed r4, whose first entry linked to S before the merge.
    EXPECT_EQ(detailOf(reloaded.data, 3, 0).externalSupportId, QStringLiteral("T"));
}
