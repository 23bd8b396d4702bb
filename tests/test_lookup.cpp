/*
 * Checks how records are found by id, identity or name, and how the people and sites written in a
 * report are linked to registered ones. The lookup tests work on data in memory, while the linking
 * tests use a store saved in a temporary directory. A linking question is built from the current
 * data, a choice is made by its position among the options, and answerLink applies it to the
 * store. The data may change between asking and answering, so several tests compare the records
 * and the saved file before and after.
 */
#include "core/linking.h"
#include "core/lookup.h"
#include "formats/json.h"
#include "records.h"
#include "storage/importer.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <functional>

using namespace saku;
using namespace saku::test;

namespace {

// A function, so that the local time is worked out at the call and not before main() has started.
DateTime kNow() { return DateTime::local(2024, 5, 4, 9, 30); }

// Two records of every kind; the first ones of the person lists share an
// identity with a record merged away before them.
Data people() {
    Data d;
    // The identity p-yamada stands on three records: the merged e0, its successor e1 and the
    // support worker x2. A search must therefore pass over e0 and keep employees and support
    // workers apart.
    d.employees = {
        EmployeeOf("e0", "旧山田").identities({"p-yamada"}).mergedInto("e1"),
        EmployeeOf("e1", "山田").identities({"p-yamada", "p-yamada-2"}),
        EmployeeOf("e2", "佐藤").identities({"p-sato"}),
    };
    d.externalSupports = {
        SupportOf("x0", "旧田中").affiliation("東和建設").identities({"p-tanaka"}).mergedInto("x1"),
        SupportOf("x1", "田中").affiliation("東和建設").company("c1").identities({"p-tanaka"}),
        SupportOf("x2", "鈴木").identities({"p-yamada"}),
    };
    d.externalSupportCompanies = {
        CompanyOf("c1", "東和建設"),
        CompanyOf("c2", "南港工業").status(ExternalSupportCompanyStatus::inactive),
    };
    // The name of s1 is also an alias of s2, which gives a search for it two candidates.
    d.sites = {SiteOf("s1", "本町ビル").aliases({"ホンマチ"}), SiteOf("s2", "南港倉庫").aliases({"本町ビル"})};
    Report r1, r2;
    r1.id = QStringLiteral("r1");
    r2.id = QStringLiteral("r2");
    r2.worker = QStringLiteral("佐藤");
    d.reports = {r1, r2};
    return d;
}

}  // namespace

// Comparing addresses shows that the lookup returns the stored record itself, so a change made
// through the pointer reaches the data.
TEST(Lookup, FindsEachKindById) {
    Data d = people();
    // The const reference picks the read-only overloads; the calls further down use d to reach the
    // writable ones.
    const Data& c = d;
    EXPECT_EQ(findReport(c, "r2"), &d.reports[1]);
    EXPECT_EQ(findSite(c, "s2"), &d.sites[1]);
    EXPECT_EQ(findEmployee(c, "e1"), &d.employees[1]);
    EXPECT_EQ(findExternalSupport(c, "x2"), &d.externalSupports[2]);
    EXPECT_EQ(findSupportCompany(c, "c2"), &d.externalSupportCompanies[1]);
    // Ids are compared exactly; an unknown or empty id finds nothing.
    EXPECT_EQ(findReport(c, "R2"), nullptr);
    EXPECT_EQ(findSite(c, ""), nullptr);
    // This and the next two ids exist, but for another kind of record, so each search has to stay
    // in its own list.
    EXPECT_EQ(findEmployee(c, "x1"), nullptr);
    EXPECT_EQ(findExternalSupport(c, "e1"), nullptr);
    EXPECT_EQ(findSupportCompany(c, "s1"), nullptr);
    // The writable forms give the same records.
    findReport(d, "r2")->worker = QStringLiteral("佐藤（修正）");
    EXPECT_EQ(d.reports[1].worker, QStringLiteral("佐藤（修正）"));
    EXPECT_EQ(findSite(d, "s1"), &d.sites[0]);
    EXPECT_EQ(findEmployee(d, "e2"), &d.employees[2]);
    // x0 was merged away and is still found by id. Only the search by identity passes over merged
    // records, so code that must not use them needs its own check.
    EXPECT_EQ(findExternalSupport(d, "x0"), &d.externalSupports[0]);
    EXPECT_EQ(findSupportCompany(d, "c1"), &d.externalSupportCompanies[0]);
}

// Identities are compared exactly, with upper and lower case kept apart, and an empty one matches
// nobody. The same identity may belong to an employee and a support worker at once, as p-yamada
// does.
TEST(Lookup, IdentitiesSkipMergedRecordsAndStayWithinTheirKind) {
    const Data d = people();
    struct Case {
        const char* identity;
        const char* employee;  // nullptr: none
        const char* support;
    } cases[] = {
        {"p-yamada", "e1", "x2"},  // the merged e0 comes first but never matches
        {"p-yamada-2", "e1", nullptr}, {"p-tanaka", nullptr, "x1"}, {"p-sato", "e2", nullptr},
        {"P-SATO", nullptr, nullptr},  {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const Employee* e = employeeWithIdentity(d, QString::fromUtf8(c.identity));
        const ExternalSupport* s = externalSupportWithIdentity(d, QString::fromUtf8(c.identity));
        // Comparing ids instead of pointers makes a failure readable. A missing record becomes a
        // null QString, which Qt treats as equal to the empty string expected here.
        EXPECT_EQ(e ? e->id : QString(), QString::fromUtf8(c.employee ? c.employee : "")) << c.identity;
        EXPECT_EQ(s ? s->id : QString(), QString::fromUtf8(c.support ? c.support : "")) << c.identity;
    }
}

// Only a whole, unchanged name or alias matches: a part of the name or a leading space finds
// nothing. This is stricter than ensureSupportCompany, which trims first.
TEST(Lookup, SiteByNameOrAliasInStoredOrder) {
    const Data d = people();
    EXPECT_EQ(siteNamed(d, "本町ビル"), &d.sites[0]) << "the first site wins over a later alias";
    EXPECT_EQ(siteNamed(d, "ホンマチ"), &d.sites[0]);
    EXPECT_EQ(siteNamed(d, "南港倉庫"), &d.sites[1]);
    EXPECT_EQ(siteNamed(d, "南港"), nullptr);
    EXPECT_EQ(siteNamed(d, " 本町ビル"), nullptr) << "names are compared as they are";
}

// The linked site's current name takes precedence over what the report says.
TEST(Lookup, SiteNameIsTheLinkedSiteElseTheWrittenName) {
    Data d;
    d.sites = {SiteOf("s1", "本町ビル")};
    Work w;
    w.sourceSite = QStringLiteral("ホンマチ");
    EXPECT_EQ(siteName(d, w), QStringLiteral("ホンマチ"));
    w.siteId = QStringLiteral("s1");
    EXPECT_EQ(siteName(d, w), QStringLiteral("本町ビル"));
    // A link to a site that no longer exists falls back to the written name, so the work does not
    // lose its label.
    w.siteId = QStringLiteral("deleted");
    EXPECT_EQ(siteName(d, w), QStringLiteral("ホンマチ"));
}

TEST(Lookup, SupportCompanyEnsuredByTrimmedNameAndCreatedOnce) {
    // Stops the clock, which lets createdAt be compared exactly below.
    FixedNow now(kNow());
    Data d;
    d.externalSupportCompanies = {CompanyOf("c1", "東和建設").status(ExternalSupportCompanyStatus::inactive)};
    // Both the ordinary and the wide space count as blank, and a blank name creates no company.
    EXPECT_EQ(ensureSupportCompany(d, QStringLiteral("  　")), nullptr);
    // The inactive company is found and reused; creating another would give two records with one
    // name.
    EXPECT_EQ(ensureSupportCompany(d, QStringLiteral(" 東和建設 "))->id, QStringLiteral("c1"));
    ExternalSupportCompany* made = ensureSupportCompany(d, QStringLiteral(" 南港工業"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name, QStringLiteral("南港工業"));
    EXPECT_EQ(made->status, ExternalSupportCompanyStatus::active);
    EXPECT_EQ(made->createdAt, kNow());
    EXPECT_TRUE(Importer::valid(made->id));
    // Copied because a further call may add a company and move the records, which would leave the
    // made pointer dangling.
    const QString id = made->id;
    EXPECT_EQ(ensureSupportCompany(d, QStringLiteral("南港工業"))->id, id);
    // Five calls with three different names leave two companies: the stored one and the single new
    // one.
    EXPECT_EQ(d.externalSupportCompanies.size(), 2u);
}

TEST(Lookup, NewIdsAreLowerCaseVersionFourUuids) {
    const QString a = newUuid();
    const QString b = newUuid();
    EXPECT_NE(a, b);
    for (const QString& id : {a, b}) {
        EXPECT_TRUE(Importer::valid(id)) << id.toStdString();
        EXPECT_EQ(id, id.toLower());
        // In the 8-4-4-4-12 form the version digit comes after 8 + 1 + 4 + 1 = 14 characters,
        // which is index 14.
        EXPECT_EQ(id[14], QLatin1Char('4'));
    }
}

// ---- the choices of the linking questions ----

namespace {

// A company after a merge: the merged-away "山本翔太" (e0) went into
// "山本 翔太" (e2), and the support worker "木村" (x0) into "木村 健" (x1).
// The report r1 of 山本翔太 names the companions 佐藤 (employee) and 木村
// (external support), and the site "本町 ビル"; nothing of it is linked yet.
class LinkingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here ends SetUp, and GoogleTest then skips the test body, so nothing
        // runs without a usable directory.
        ASSERT_TRUE(tmp.isValid());
        // The store is given its place in the temporary directory before it is filled, so the save
        // below goes there.
        store.load(tmp.filePath(QStringLiteral("data")));
        Data& d = store.data;
        d.employees = {
            EmployeeOf("e0", "山本翔太")
                .identities({"p-yamamoto-old"})
                .mergedInto("e2")
                .status(EmployeeStatus::excluded),
            EmployeeOf("e1", "田中 一郎").identities({"p-tanaka"}),
            EmployeeOf("e2", "山本 翔太").identities({"p-yamamoto"}),
        };
        d.externalSupports = {
            SupportOf("x0", "木村").affiliation("東和").identities({"c-kimura-old"}).mergedInto("x1"),
            SupportOf("x1", "木村 健").affiliation("東和").identities({"c-kimura"}),
        };
        d.sites = {SiteOf("s1", "南港倉庫").address("南港1-1"), SiteOf("s2", "本町ビル").address("本町2-2")};
        d.reports = {ReportOf("r1")
                         .on(DateTime::local(2024, 5, 3))
                         .by("山本翔太")
                         .person("p-new")
                         .with(WorkOf("w1")
                                   .site("本町 ビル")
                                   .with(CompanionOf(CompanionType::employee, "佐藤").id("c-sato"))
                                   .with(CompanionOf(CompanionType::externalSupport, "木村").id("c-new")))};
        // One open issue for each unlinked reference in r1: the worker, the site and the two
        // companions. The tests count on these four to notice when one is removed.
        d.issues = {issue(workerItemReason("山本翔太")), issue(siteItemReason("本町 ビル")),
                    issue(companionItemReason("佐藤", CompanionType::employee)),
                    issue(companionItemReason("木村", CompanionType::externalSupport))};
        // Writes a first file, which the tests then compare byte for byte to see whether an answer
        // saved anything.
        store.save();
    }

    // The file field carries the report's id, which ties the issue to r1.
    static Issue issue(const QString& reason) {
        Issue i;
        i.file = QStringLiteral("r1");
        i.reason = reason;
        return i;
    }

    // Searches again on each call, so the result is current even after an answer has changed the
    // store. It is dereferenced without a check, so r1 must exist.
    const Report& report() { return *findReport(store.data, QStringLiteral("r1")); }
    // Index 0 is the employee companion 佐藤 and index 1 the support worker 木村; companionAt uses the
    // same positions.
    const CompanionDetail& companion(int i) { return report().works[0].companionDetails[size_t(i)]; }
    // Like the two helpers after it, this builds a new question from the data as it is now. A test
    // that needs an outdated question must keep the returned value.
    LinkQuestion worker() { return *workerQuestion(store.data, QStringLiteral("r1")); }
    LinkQuestion site() { return *siteQuestion(store.data, QStringLiteral("r1"), 0); }
    LinkQuestion companionAt(int i) { return *companionQuestion(store.data, QStringLiteral("r1"), 0, i); }

    // Returns nullopt when no option has this text. answerLink takes nullopt as a closed question,
    // so a test should first assert that the option exists; otherwise a misspelt text would pass
    // as an answer that changed nothing.
    static std::optional<int> option(const LinkQuestion& q, const QString& text) {
        const qsizetype i = q.optionTexts().indexOf(text);
        return i < 0 ? std::nullopt : std::optional<int>(int(i));
    }

    // Declared before the store and therefore destroyed after it, so the directory is still there
    // for as long as the store is.
    QTemporaryDir tmp;
    FixedNow now{DateTime::local(2024, 5, 4, 9, 30)};
    Store store;
};

}  // namespace

// Covers both ways to a person: the lists shown to the user, and the lookup by id. Each leaves out
// e0 and x0.
TEST_F(LinkingTest, MergedAwayPersonsAreNeverOffered) {
    QStringList employeeNames, supportNames;
    for (const Employee* e : offeredEmployees(store.data)) employeeNames.append(e->name);
    for (const ExternalSupport* s : offeredExternalSupports(store.data)) supportNames.append(s->name);
    struct Case {
        const char* chooser;
        QStringList offered;
        QStringList expected;
    };
    // The worker and support questions open with an entry for registering someone new, while the
    // employee companion question has none. A support worker's text is the name, a wide space and
    // the affiliation.
    const Case cases[] = {
        {"offered employees", employeeNames, {"田中 一郎", "山本 翔太"}},
        {"offered support workers", supportNames, {"木村 健"}},
        {"worker", worker().optionTexts(), {"＋ 新しい社員として登録", "田中 一郎", "山本 翔太", "後で確認する"}},
        {"employee companion", companionAt(0).optionTexts(), {"田中 一郎", "山本 翔太", "後で確認する"}},
        {"support companion",
         companionAt(1).optionTexts(),
         {"＋ 新しい外部応援として登録", "木村 健　東和", "後で確認する"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.offered, c.expected) << c.chooser;

    // By id, a merged-away person cannot be linked to; the others can.
    EXPECT_EQ(linkableEmployee(store.data, "e0"), nullptr);
    // Returns the stored record itself. The null for "gone" above x0 and x1 shows that an unknown
    // id is refused in the same way as a merged one.
    EXPECT_EQ(linkableEmployee(store.data, "e2"), &store.data.employees[2]);
    EXPECT_EQ(linkableEmployee(store.data, "gone"), nullptr);
    EXPECT_EQ(linkableExternalSupport(store.data, "x0"), nullptr);
    EXPECT_EQ(linkableExternalSupport(store.data, "x1"), &store.data.externalSupports[1]);
}

TEST_F(LinkingTest, NoLinkIsEverMadeToAPersonMergedAwayWhileTheQuestionWasOpen) {
    // The questions are asked before the merge of 山本 翔太 into 田中 一郎
    // and of 木村 健 into a third worker; the answers come after it.
    const LinkQuestion askedWorker = worker();
    const LinkQuestion askedEmployee = companionAt(0);
    const LinkQuestion askedSupport = companionAt(1);
    store.data.employees[2].mergedIntoPersonId = QStringLiteral("e1");
    // No record x9 exists. A merge target being set is enough to rule the person out, whether or
    // not it can be found.
    store.data.externalSupports[1].mergedIntoPersonId = QStringLiteral("x9");
    // The two merges exist only in memory so far. If an answer saved the store, they would be
    // written and the bytes would differ.
    const QByteArray saved = readFile(store.file());
    struct Case {
        const char* question;
        const LinkQuestion& asked;
        QString option;
    };
    const Case cases[] = {
        {"worker", askedWorker, QStringLiteral("山本 翔太")},
        {"employee companion", askedEmployee, QStringLiteral("山本 翔太")},
        {"support companion", askedSupport, QStringLiteral("木村 健　東和")},
    };
    for (const Case& c : cases) {
        // The outdated question still has to offer the person; without this check the refusal
        // below would prove nothing.
        ASSERT_TRUE(option(c.asked, c.option)) << c.question;
        // The choice is checked against the data at the time of the answer, and a refusal returns
        // nullopt just as closing the question does.
        EXPECT_EQ(answerLink(store, c.asked, option(c.asked, c.option)), std::nullopt) << c.question;
    }
    EXPECT_FALSE(report().employeeId);
    EXPECT_FALSE(companion(0).employeeId);
    EXPECT_FALSE(companion(1).externalSupportId);
    EXPECT_EQ(store.data.employees[2].identities, QStringList{"p-yamamoto"}) << "no identity given to it";
    EXPECT_EQ(store.data.externalSupports[1].identities, QStringList{"c-kimura"});
    EXPECT_EQ(store.data.employees.size(), 3u) << "and nobody registered instead";
    EXPECT_EQ(store.data.issues.size(), 4u);
    EXPECT_EQ(readFile(store.file()), saved);

    // Nor does the automatic matching link to a merged-away person.
    Report again = report();
    // again is a copy, so the stored report stays unlinked. The two identities set here belong to
    // e2 and x1, which would match if they had not just been merged away.
    again.personId = QStringLiteral("p-yamamoto");
    again.works[0].companionDetails[1].companionId = QStringLiteral("c-kimura");
    linkAutomatically(store.data, again);
    EXPECT_FALSE(again.employeeId);
    EXPECT_FALSE(again.works[0].companionDetails[1].externalSupportId);
}

// The focus is the option chosen beforehand for the user. It may rest on a person or site only
// when exactly one offered record fits the written name; with none or several it rests on the last
// option, which changes nothing.
TEST_F(LinkingTest, TheFocusStartsOnTheOneNamesakeElseOnLater) {
    Data& d = store.data;
    // 鈴木 twice: neither is the one; a blank name is nobody's; an inactive
    // support worker is not offered.
    d.employees.push_back(EmployeeOf("e3", "鈴木"));
    // Without its space this is the same name as e3, so 鈴木 has two candidates.
    d.employees.push_back(EmployeeOf("e4", "鈴 木"));
    // Once spaces are ignored, this name is empty. It would match a report with no worker name if
    // blank names were not left out.
    d.employees.push_back(EmployeeOf("e5", "　"));
    d.externalSupports.push_back(SupportOf("x2", "高橋").status(ExternalSupportStatus::inactive));
    d.sites.push_back(SiteOf("s3", "北浜").aliases({"北浜 第二"}));
    struct Case {
        const char* what;
        // Functions instead of finished questions, because each question has to be built after its
        // row has changed the report.
        std::function<void(Report&)> rename;
        std::function<LinkQuestion()> ask;
        QString focused;
    };
    // The inner function keeps a copy of the pointer n. That is enough because the names passed in
    // are string literals, which last for the whole program.
    auto renameWorker = [](const char* n) { return [n](Report& r) { r.worker = QString::fromUtf8(n); }; };
    auto renameSite = [](const char* n) { return [n](Report& r) { r.works[0].sourceSite = QString::fromUtf8(n); }; };
    auto renameCompanion = [](int i, const char* n) {
        return [i, n](Report& r) { r.works[0].companionDetails[size_t(i)].name = QString::fromUtf8(n); };
    };
    auto askWorker = [this] { return worker(); };
    auto askSite = [this] { return site(); };
    auto askEmployee = [this] { return companionAt(0); };
    auto askSupport = [this] { return companionAt(1); };
    // Site and support texts join the name and the address or affiliation with a wide space. 北浜
    // has no address, so its text ends in that space.
    const Case cases[] = {
        // The employee named as in the report, spaces of either width ignored.
        {"worker, spaces", renameWorker("山本翔太"), askWorker, QStringLiteral("山本 翔太")},
        {"worker, wide space", renameWorker("田中　一郎"), askWorker, QStringLiteral("田中 一郎")},
        {"worker, nobody", renameWorker("山田"), askWorker, QStringLiteral("後で確認する")},
        {"worker, two namesakes", renameWorker("鈴木"), askWorker, QStringLiteral("後で確認する")},
        {"worker, no name", renameWorker(""), askWorker, QStringLiteral("後で確認する")},
        // Never the first employee of the list.
        {"companion, nobody", renameCompanion(0, "佐藤"), askEmployee, QStringLiteral("後で確認する")},
        {"companion, named", renameCompanion(0, "山本 翔太"), askEmployee, QStringLiteral("山本 翔太")},
        {"companion, two namesakes", renameCompanion(0, "鈴木"), askEmployee, QStringLiteral("後で確認する")},
        {"support, named", renameCompanion(1, "木村健"), askSupport, QStringLiteral("木村 健　東和")},
        {"support, merged name", renameCompanion(1, "木村"), askSupport, QStringLiteral("後で確認する")},
        {"support, inactive", renameCompanion(1, "高橋"), askSupport, QStringLiteral("後で確認する")},
        {"site, name", renameSite("本町 ビル"), askSite, QStringLiteral("本町ビル　本町2-2")},
        {"site, alias", renameSite("北浜第二"), askSite, QStringLiteral("北浜　")},
        {"site, nobody", renameSite("天満"), askSite, QStringLiteral("後で確認する")},
    };
    for (const Case& c : cases) {
        // The same report is reused and changes from earlier rows remain. This does no harm, since
        // each row sets the very field its own question reads.
        Report& r = *findReport(d, QStringLiteral("r1"));
        c.rename(r);
        const LinkQuestion q = c.ask();
        // Both limits are asserted before the focus is used as an index; a negative value cast to
        // size_t would read far outside the options.
        ASSERT_GE(q.focus, 0) << c.what;
        ASSERT_LT(q.focus, int(q.options.size())) << c.what;
        EXPECT_EQ(q.options[size_t(q.focus)].text, c.focused) << c.what;
        EXPECT_EQ(q.options.back().text, QStringLiteral("後で確認する")) << c.what;
        EXPECT_EQ(q.options.back().action, LinkOption::Action::later) << c.what;
    }
    // The question about a companion's kind also starts on the choice that does nothing, here the
    // cancel entry.
    const LinkQuestion kind = *companionKindQuestion(d, QStringLiteral("r1"), 0, 0);
    EXPECT_EQ(kind.options[size_t(kind.focus)].text, QStringLiteral("キャンセル"));
}

// Closing a question and choosing to decide later are two different inputs, nullopt and a real
// option, and both must leave the records and the file untouched.
TEST_F(LinkingTest, ClosingOrLeavingForLaterChangesNothing) {
    const QByteArray saved = readFile(store.file());
    // A full copy, so that any change in the store can be found without naming each field.
    const Data before = store.data;
    struct Case {
        const char* what;
        LinkQuestion asked;
        bool closed;  // else "後で確認する"
    };
    // All questions are built before the first answer. They stay up to date because none of these
    // answers may change the data.
    const Case cases[] = {
        {"worker closed", worker(), true},
        {"worker later", worker(), false},
        {"site closed", site(), true},
        {"site later", site(), false},
        {"employee companion closed", companionAt(0), true},
        {"support companion later", companionAt(1), false},
    };
    for (const Case& c : cases) {
        const std::optional<int> choice = c.closed ? std::nullopt : option(c.asked, QStringLiteral("後で確認する"));
        ASSERT_TRUE(c.closed || choice) << c.what;
        EXPECT_EQ(answerLink(store, c.asked, choice), std::nullopt) << c.what;
        // Comparing the canonical JSON covers all the data that is written out, including the
        // issues, in one step.
        EXPECT_EQ(toCanonicalJson(store.data.toJson()), toCanonicalJson(before.toJson()))
            << c.what << ": nothing registered, linked or removed";
        EXPECT_EQ(readFile(store.file()), saved) << c.what;
    }

    // Registering stays an explicit choice.
    const LinkQuestion w = worker();
    answerLink(store, w, option(w, QStringLiteral("＋ 新しい社員として登録")));
    // Asserted before index 3 is read: three employees came from SetUp, and the new one is added
    // at the end. The sites below work the same way, with index 2 for the third.
    ASSERT_EQ(store.data.employees.size(), 4u);
    EXPECT_EQ(report().employeeId, store.data.employees[3].id);
    // Asked only now, so the question reflects the store after the worker was registered.
    const LinkQuestion s = site();
    answerLink(store, s, option(s, QStringLiteral("＋ 新しい現場として登録")));
    ASSERT_EQ(store.data.sites.size(), 3u);
    EXPECT_EQ(report().works[0].siteId, store.data.sites[2].id);
}
