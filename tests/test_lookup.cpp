#include "importer.h"
#include "lookup.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace saku;
using namespace saku::test;

namespace {

DateTime kNow() { return DateTime::local(2024, 5, 4, 9, 30); }

// Two records of every kind; the first ones of the person lists share an
// identity with a record merged away before them.
Data people() {
    Data d;
    const DateTime t = DateTime::local(2024, 1, 1);
    d.employees = {
        Employee("e0", "旧山田", t, {"p-yamada"}, QStringLiteral("e1")),
        Employee("e1", "山田", t, {"p-yamada", "p-yamada-2"}),
        Employee("e2", "佐藤", t, {"p-sato"}),
    };
    d.externalSupports = {
        ExternalSupport("x0", "旧田中", "東和建設", t, {}, {"p-tanaka"}, QStringLiteral("x1")),
        ExternalSupport("x1", "田中", "東和建設", t, QStringLiteral("c1"), {"p-tanaka"}),
        ExternalSupport("x2", "鈴木", "", t, {}, {"p-yamada"}),
    };
    d.externalSupportCompanies = {
        ExternalSupportCompany("c1", "東和建設", ExternalSupportCompanyStatus::active, t),
        ExternalSupportCompany("c2", "南港工業", ExternalSupportCompanyStatus::inactive, t),
    };
    d.sites = {Site("s1", "本町ビル", t, {}, {"ホンマチ"}), Site("s2", "南港倉庫", t, {}, {"本町ビル"})};
    Report r1, r2;
    r1.id = QStringLiteral("r1");
    r2.id = QStringLiteral("r2");
    r2.worker = QStringLiteral("佐藤");
    d.reports = {r1, r2};
    return d;
}

}  // namespace

TEST(Lookup, FindsEachKindById) {
    Data d = people();
    const Data& c = d;
    EXPECT_EQ(findReport(c, "r2"), &d.reports[1]);
    EXPECT_EQ(findSite(c, "s2"), &d.sites[1]);
    EXPECT_EQ(findEmployee(c, "e1"), &d.employees[1]);
    EXPECT_EQ(findExternalSupport(c, "x2"), &d.externalSupports[2]);
    EXPECT_EQ(findSupportCompany(c, "c2"), &d.externalSupportCompanies[1]);
    // Ids are compared exactly; an unknown or empty id finds nothing.
    EXPECT_EQ(findReport(c, "R2"), nullptr);
    EXPECT_EQ(findSite(c, ""), nullptr);
    EXPECT_EQ(findEmployee(c, "x1"), nullptr);
    EXPECT_EQ(findExternalSupport(c, "e1"), nullptr);
    EXPECT_EQ(findSupportCompany(c, "s1"), nullptr);
    // The writable forms give the same records.
    findReport(d, "r2")->worker = QStringLiteral("佐藤（修正）");
    EXPECT_EQ(d.reports[1].worker, QStringLiteral("佐藤（修正）"));
    EXPECT_EQ(findSite(d, "s1"), &d.sites[0]);
    EXPECT_EQ(findEmployee(d, "e2"), &d.employees[2]);
    EXPECT_EQ(findExternalSupport(d, "x0"), &d.externalSupports[0]);
    EXPECT_EQ(findSupportCompany(d, "c1"), &d.externalSupportCompanies[0]);
}

TEST(Lookup, IdentitiesSkipMergedRecordsAndStayWithinTheirKind) {
    const Data d = people();
    struct Case {
        const char* identity;
        const char* employee;  // nullptr: none
        const char* support;
    } cases[] = {
        {"p-yamada", "e1", "x2"},  // the merged e0 comes first but never matches
        {"p-yamada-2", "e1", nullptr},
        {"p-tanaka", nullptr, "x1"},
        {"p-sato", "e2", nullptr},
        {"P-SATO", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const Employee* e = employeeWithIdentity(d, QString::fromUtf8(c.identity));
        const ExternalSupport* s = externalSupportWithIdentity(d, QString::fromUtf8(c.identity));
        EXPECT_EQ(e ? e->id : QString(), QString::fromUtf8(c.employee ? c.employee : "")) << c.identity;
        EXPECT_EQ(s ? s->id : QString(), QString::fromUtf8(c.support ? c.support : "")) << c.identity;
    }
}

TEST(Lookup, SiteByNameOrAliasInStoredOrder) {
    const Data d = people();
    EXPECT_EQ(siteNamed(d, "本町ビル"), &d.sites[0]) << "the first site wins over a later alias";
    EXPECT_EQ(siteNamed(d, "ホンマチ"), &d.sites[0]);
    EXPECT_EQ(siteNamed(d, "南港倉庫"), &d.sites[1]);
    EXPECT_EQ(siteNamed(d, "南港"), nullptr);
    EXPECT_EQ(siteNamed(d, " 本町ビル"), nullptr) << "names are compared as they are";
}

TEST(Lookup, SiteNameIsTheLinkedSiteElseTheWrittenName) {
    Data d;
    d.sites = {Site("s1", "本町ビル", DateTime::local(2024, 1, 1))};
    Work w;
    w.sourceSite = QStringLiteral("ホンマチ");
    EXPECT_EQ(siteName(d, w), QStringLiteral("ホンマチ"));
    w.siteId = QStringLiteral("s1");
    EXPECT_EQ(siteName(d, w), QStringLiteral("本町ビル"));
    w.siteId = QStringLiteral("deleted");
    EXPECT_EQ(siteName(d, w), QStringLiteral("ホンマチ"));
}

TEST(Lookup, SupportCompanyEnsuredByTrimmedNameAndCreatedOnce) {
    FixedNow now(kNow());
    Data d;
    d.externalSupportCompanies = {
        ExternalSupportCompany("c1", "東和建設", ExternalSupportCompanyStatus::inactive, DateTime::local(2024, 1, 1))};
    EXPECT_EQ(ensureSupportCompany(d, QStringLiteral("  　")), nullptr);
    EXPECT_EQ(ensureSupportCompany(d, QStringLiteral(" 東和建設 "))->id, QStringLiteral("c1"));
    ExternalSupportCompany* made = ensureSupportCompany(d, QStringLiteral(" 南港工業"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name, QStringLiteral("南港工業"));
    EXPECT_EQ(made->status, ExternalSupportCompanyStatus::active);
    EXPECT_EQ(made->createdAt, kNow());
    EXPECT_TRUE(Importer::valid(made->id));
    const QString id = made->id;
    EXPECT_EQ(ensureSupportCompany(d, QStringLiteral("南港工業"))->id, id);
    EXPECT_EQ(d.externalSupportCompanies.size(), 2u);
}

TEST(Lookup, NewIdsAreLowerCaseVersionFourUuids) {
    const QString a = newUuid();
    const QString b = newUuid();
    EXPECT_NE(a, b);
    for (const QString& id : {a, b}) {
        EXPECT_TRUE(Importer::valid(id)) << id.toStdString();
        EXPECT_EQ(id, id.toLower());
        EXPECT_EQ(id[14], QLatin1Char('4'));
    }
}
