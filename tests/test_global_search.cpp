/*
 * Checks the search over sites, employees, external supports, support companies and reports,
 * through the library and through the command line. The helper search() runs a query over the
 * plain records and through a freshly built SearchIndex, compares the two and returns the plain
 * hits, so a test that calls it covers both paths. Tests fill their own Data with record builders
 * and compare the hits with expected ones, where order counts. The last test saves records with a
 * Store and queries them through runCli.
 */
#include "core/global_search.h"
#include "formats/json.h"
#include "records.h"
#include "storage/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <ostream>

using namespace saku;
using namespace saku::test;

namespace saku {
// Must stay in the namespace of SearchHit: GoogleTest finds it by argument-dependent lookup and
// uses it to show hits in failure messages.
void PrintTo(const SearchHit& h, std::ostream* os) {
    *os << name(h.kind) << " " << h.recordId.toStdString() << " \"" << h.title.toStdString() << "\" / \""
        << h.subtitle.toStdString() << '"';
}
}  // namespace saku

namespace {

// Local midnight, so the dates expected in titles and subtitles are the same in whatever zone the
// tests run.
DateTime april(int day) { return DateTime::local(2025, 4, day); }

// Every search here runs both ways: over the records, and through the index
// that the search panel keeps; both must give the same hits.
std::vector<SearchHit> search(const Data& d, const QString& q) {
    std::vector<SearchHit> plain = GlobalSearch::search(d, q);
    // Built from the same data just before use, so the index is current and its own lookup is what
    // gets compared.
    const SearchIndex index(d);
    EXPECT_EQ(index.search(d, q), plain) << "the index differs for " << q.toStdString();
    // The short form: every group's count, and its first hits.
    const std::vector<SearchGroup> groups = groupByKind(plain);
    // The last argument caps the hits kept per group at one, while total must still count all of
    // them.
    const std::vector<SearchIndex::GroupSummary> summary = index.summary(d, q, 1);
    EXPECT_EQ(summary.size(), groups.size()) << q.toStdString();
    // The size check above does not stop the test, so the smaller size keeps both subscripts in
    // range after a mismatch.
    for (size_t i = 0; i < std::min(summary.size(), groups.size()); ++i) {
        EXPECT_EQ(summary[i].kind, groups[i].kind);
        EXPECT_EQ(summary[i].total, groups[i].hits.size());
        // front() relies on groupByKind making no empty groups.
        EXPECT_EQ(summary[i].first, std::vector<SearchHit>{groups[i].hits.front()});
    }
    return plain;
}

SearchHit hit(SearchKind kind, const QString& id, const QString& title, const QString& subtitle) {
    return {kind, id, title, subtitle};
}

}  // namespace

TEST(SearchMatcher, LowerCasesLikeQtAndFoldsNothingElse) {
    struct Case {
        const char* text;
        const char* query;
        bool found;
    };
    // Lower-casing can change the length of a text, so positions in the original and lowered forms
    // may differ. "xİx" becomes four units, x, i, U+0307 and x, which is why the combining dot
    // alone is found inside it. It never turns "ss" into "ß", so STRASSE stays unfound.
    const Case cases[] = {
        {"xabcx", "ABC", true},
        {"XABCX", "abc", true},
        {"ＡＢＣ工業", "ａｂｃ", true},    // full-width letters have lower-case forms too
        {"ＡＢＣ工業", "abc", false},      // but are not folded to half-width
        {"ｱｲｳ", "アイウ", false},          // half-width and full-width kana differ
        {"あいう", "アイウ", false},       // hiragana is not katakana
        {"山田 太郎", "山田太郎", false},  // inner spaces count
        {"İstanbul", "i̇stanbul", true},    // U+0130 lower-cases to two units
        {"xİx", "i̇", true},
        {"xİx", "\u0307", true},  // the combining dot alone
        {"\u212A", "k", true},    // the Kelvin sign lower-cases to k
        {"ΣΟΦΙΑ", "σοφια", true},
        {"𐐀𐐁", "𐐨", true},  // outside the basic plane
        {"STRASSE", "straße", false},
        {"", "a", false},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const SearchMatcher m(QString::fromUtf8(c.query));
        EXPECT_EQ(m.matches(text), c.found) << c.text << " / " << c.query;
        // The same answer as lower-casing the whole text.
        EXPECT_EQ(m.matches(text), text.toLower().contains(m.needle())) << c.text;
    }
}

// The index keeps each text apart and lower-cases it the way the matcher
// does; a data set changed since the index was built is searched plainly.
TEST(SearchIndex, FindsWhatThePlainSearchFinds) {
    Data d;
    const char* names[] = {"xabcx", "ＡＢＣ工業", "İstanbul", "xİx", "\u212A", "ΣΟΦΙΑ", "𐐀𐐁", "STRASSE", ""};
    int i = 0;
    // Ids follow the order of the names, so "xabcx" is s0. The empty name is there to make the
    // index cope with a text of no length.
    for (const char* n : names) d.sites.push_back(SiteOf(QString("s%1").arg(i++), QString::fromUtf8(n)));
    // A query spanning two texts of one record matches neither.
    d.sites.push_back(SiteOf("s-split", "AB").address("CD"));
    // Neighbouring records are tested as well: "Ab" followed by "cD" would answer to "bc" if the
    // index let a match run from one record into the next.
    d.employees = {EmployeeOf("e1", "Ab"), EmployeeOf("e2", "cD")};
    // The worker "ab" and site "cd" of r1 are separate texts, while the companion of r2 really
    // contains "abcd". Only r2 may answer to "bc".
    d.reports = {ReportOf("r1").by("ab").on(april(1)).with(WorkOf().site("cd")),
                 ReportOf("r2").by("x").on(april(2)).with(
                     WorkOf().site("y").with(CompanionOf(CompanionType::employee, "abcd")))};
    // The hits are dropped because the comparison between index and plain search happens inside
    // search().
    for (const char* q :
         {"ABC", "ａｂｃ", "abc", "i̇", "\u0307", "k", "σοφια", "𐐨", "straße", "bc", "b\x01c", "abcd", "ab"})
        search(d, QString::fromUtf8(q));
    QStringList found;
    for (const SearchHit& h : search(d, "BC")) found.append(h.recordId);
    // Spelled out, since two searches that agree could still both be wrong. "bc" lies within one
    // text only in s0 and r2; s-split, e1, e2 and r1 would appear only if texts ran together.
    EXPECT_EQ(found, (QStringList{"s0", "r2"}));

    // Built before r3 is added. Answering from the texts it took then would miss r3, so the index
    // has to notice that the data has changed.
    const SearchIndex stale(d);
    d.reports.push_back(ReportOf("r3").by("abc").on(april(3)));
    EXPECT_EQ(stale.search(d, "abc"), GlobalSearch::search(d, "abc"));
    // Reports come last and keep their stored order, so the added report must be the final hit.
    EXPECT_EQ(stale.search(d, "abc").back().recordId, "r3");
}

TEST(GlobalSearch, BlankQueryFindsNothing) {
    Data d;
    // The names are themselves blank, an ordinary space here and a full-width one below. A query
    // that was not trimmed would match them, and an empty one is contained in any text.
    d.sites = {SiteOf("s1", " ")};
    d.employees = {EmployeeOf("e1", "　")};
    for (const char* q : {"", " ", "\t\n", "　", " 　 "}) EXPECT_TRUE(search(d, QString::fromUtf8(q)).empty()) << q;
}

TEST(GlobalSearch, QueryIsTrimmedAndCaseInsensitive) {
    Data d;
    // "ab c" must stay out of the hits: trimming touches only the ends of the query, and spaces
    // inside a text still count.
    d.sites = {SiteOf("s1", "xabcx"), SiteOf("s2", "ab c")};
    const std::vector<SearchHit> expected = {hit(SearchKind::site, "s1", "xabcx", "")};
    EXPECT_EQ(search(d, "ABC"), expected);
    // The trailing space is the full-width U+3000, which has to be trimmed like an ASCII one.
    EXPECT_EQ(search(d, "  aBc　"), expected);
}

TEST(GlobalSearch, SitesMatchNameAddressOrAliasWhateverTheirStatus) {
    Data d;
    d.sites = {
        SiteOf("s1", "本町ビル").address("A町").aliases({"X", "Y"}),
        SiteOf("s2", "倉庫").aliases({"旧X倉庫"}).status(SiteStatus::archived),
        SiteOf("s3", "X邸").address(" ").status(SiteStatus::completed),
        SiteOf("s4", "無関係").address("B町 "),
        SiteOf("s5", "Y工場").address("C町").aliases({"第二"}),
    };
    // s1 and s2 are found through an alias, s3 through its name. The subtitle is the trimmed
    // address followed by "/ Alias:" and all aliases, not just the matching one. Without an
    // address it starts at the slash, and a blank address with no aliases leaves it empty.
    EXPECT_EQ(search(d, "x"), (std::vector<SearchHit>{
                                  hit(SearchKind::site, "s1", "本町ビル", "A町 / Alias: X、Y"),
                                  hit(SearchKind::site, "s2", "倉庫", "/ Alias: 旧X倉庫"),
                                  hit(SearchKind::site, "s3", "X邸", ""),
                              }));
    EXPECT_EQ(search(d, "町"), (std::vector<SearchHit>{
                                   hit(SearchKind::site, "s1", "本町ビル", "A町 / Alias: X、Y"),
                                   hit(SearchKind::site, "s4", "無関係", "B町"),
                                   hit(SearchKind::site, "s5", "Y工場", "C町 / Alias: 第二"),
                               }));
}

TEST(GlobalSearch, MergedPersonsAreNeverFound) {
    Data d;
    // The merged record matches by name and by identity, yet only the record it was merged into
    // may appear.
    d.employees = {EmployeeOf("e1", "山田").identities({"yamada"}).mergedInto("e2"),
                   EmployeeOf("e2", "山田太郎").identities({"yamada-2"})};
    d.externalSupports = {SupportOf("x1", "山田").affiliation("東和").identities({"yamada-x"}).mergedInto("x2"),
                          SupportOf("x2", "佐藤").affiliation("東和")};
    EXPECT_EQ(search(d, "山田"), (std::vector<SearchHit>{hit(SearchKind::employee, "e2", "山田太郎", "在籍")}));
    // e2 is found by its own identity "yamada-2". An identity held only by the merged record does
    // not lead to the target: x2 has none, so "yamada" brings up no external support.
    EXPECT_EQ(search(d, "yamada"), (std::vector<SearchHit>{hit(SearchKind::employee, "e2", "山田太郎", "在籍")}));
    EXPECT_EQ(search(d, "東和"), (std::vector<SearchHit>{hit(SearchKind::externalSupport, "x2", "佐藤", "東和")}));
}

TEST(GlobalSearch, PeopleAndCompanySubtitles) {
    Data d;
    d.employees = {EmployeeOf("e1", "田中").status(EmployeeStatus::active),
                   EmployeeOf("e2", "中村").status(EmployeeStatus::paused),
                   EmployeeOf("e3", "中島").identities({"phone-中"}).status(EmployeeStatus::excluded)};
    d.externalSupports = {SupportOf("x1", "中川"), SupportOf("x2", "木村").affiliation("中央設備"),
                          SupportOf("x3", "林").identities({"中-id"})};
    d.externalSupportCompanies = {CompanyOf("c1", "中央設備").status(ExternalSupportCompanyStatus::inactive)};
    // Identities are searched but not shown: e3 and x3 match through them. Employees show their
    // status and external supports their affiliation, or a fixed text when there is none. Excluded
    // employees and inactive companies are still found.
    EXPECT_EQ(search(d, "中"), (std::vector<SearchHit>{
                                   hit(SearchKind::employee, "e1", "田中", "在籍"),
                                   hit(SearchKind::employee, "e2", "中村", "休止"),
                                   hit(SearchKind::employee, "e3", "中島", "対象外"),
                                   hit(SearchKind::externalSupport, "x1", "中川", "所属なし"),
                                   hit(SearchKind::externalSupport, "x2", "木村", "中央設備"),
                                   hit(SearchKind::externalSupport, "x3", "林", "所属なし"),
                                   hit(SearchKind::supportCompany, "c1", "中央設備", "外部応援会社"),
                               }));
}

TEST(GlobalSearch, ReportTitleAndSubtitleFollowTheRepresentativeWork) {
    Data d;
    d.reports = {
        // Found by the worker only: the first work stands for it, no companions.
        ReportOf("r1")
            .by("鈴木")
            .on(april(1))
            .with(WorkOf().site("本町").content("配線").with(CompanionOf(CompanionType::employee, "佐藤次郎")))
            .with(WorkOf().site("駅前").content("点検")),
        // The second work matches; companions only by matching names.
        ReportOf("r2")
            .by("山田")
            .on(april(2))
            .with(WorkOf().site("本町").content("配線"))
            .with(WorkOf()
                      .site("駅前")
                      .content("鈴木さん手配")
                      .with(CompanionOf(CompanionType::employee, "佐藤"))
                      .with(CompanionOf(CompanionType::employee, "鈴木一郎"))
                      .with(CompanionOf(CompanionType::externalSupport, "鈴木花子").affiliation("東和"))),
        // Matching only through an affiliation: no companion part.
        ReportOf("r3").by("田中").on(april(3)).with(WorkOf().site("倉庫").content("清掃").with(
            CompanionOf(CompanionType::externalSupport, "佐藤").affiliation("鈴木工業"))),
        // Matching through the plain list of companion texts.
        ReportOf("r4").by("田中").on(april(4)).with(WorkOf().site("倉庫").names({"鈴木"})),
        // Matching through the address; empty parts are left out.
        ReportOf("r5").by("田中").on(april(5)).with(WorkOf().address("鈴木町1-2")),
        // No works at all: only the date.
        ReportOf("r6").by("鈴木").on(april(6)),
        ReportOf("r7").by("田中").on(april(7)).with(WorkOf().site("倉庫").content("清掃")),
    };
    // A report's title is its date and worker, joined by a full-width space. The subtitle is the
    // date, then site, content and matching companions of one work: the first that matches, or
    // simply the first if none does. In r5 the address matches but is not displayed, so only the
    // date is left. r7 holds the query nowhere and is absent.
    EXPECT_EQ(search(d, "鈴木"), (std::vector<SearchHit>{
                                     hit(SearchKind::report, "r1", "2025/04/01　鈴木", "2025/04/01 / 本町 / 配線"),
                                     hit(SearchKind::report, "r2", "2025/04/02　山田",
                                         "2025/04/02 / 駅前 / 鈴木さん手配 / 同行: 鈴木一郎、鈴木花子"),
                                     hit(SearchKind::report, "r3", "2025/04/03　田中", "2025/04/03 / 倉庫 / 清掃"),
                                     hit(SearchKind::report, "r4", "2025/04/04　田中", "2025/04/04 / 倉庫"),
                                     hit(SearchKind::report, "r5", "2025/04/05　田中", "2025/04/05"),
                                     hit(SearchKind::report, "r6", "2025/04/06　鈴木", "2025/04/06"),
                                 }));
}

TEST(GlobalSearch, ReportFoundByIdShowsItsFirstWork) {
    Data d;
    d.reports = {ReportOf("7f3a9c1e-aaaa")
                     .by("山田")
                     .on(april(9))
                     .with(WorkOf().site("本町").content("配線"))
                     .with(WorkOf().site("駅前").content("点検"))};
    // The id matches by its beginning and without regard to case. No work contains the query, so
    // the first one represents the report, as it does when only the worker matches.
    EXPECT_EQ(search(d, "7F3A"), (std::vector<SearchHit>{hit(SearchKind::report, "7f3a9c1e-aaaa", "2025/04/09　山田",
                                                             "2025/04/09 / 本町 / 配線")}));
}

TEST(GlobalSearch, PassesComeInTheirOrderWhateverTheStoredOrder) {
    Data d;
    // Reports first in the data set and in numbers, yet listed last.
    for (int i = 0; i < 3; ++i)
        d.reports.push_back(ReportOf(QString("r%1").arg(i)).by("東").on(april(10 + i)).with(WorkOf().site("東口")));
    d.externalSupportCompanies = {CompanyOf("c1", "東和")};
    d.externalSupports = {SupportOf("x1", "東山")};
    d.employees = {EmployeeOf("e1", "東野"), EmployeeOf("e2", "西野"), EmployeeOf("e3", "伊東")};
    d.sites = {SiteOf("s1", "東棟"), SiteOf("s2", "西棟").address("東町")};

    std::vector<std::pair<SearchKind, QString>> order;
    // Only kind and id are kept, because this test is about order and not about the texts.
    for (const SearchHit& h : search(d, "東")) order.emplace_back(h.kind, h.recordId);
    // Within a kind the stored order holds: s2 follows s1 although it matches by address, and e3
    // follows e1 because e2 does not match.
    const std::vector<std::pair<SearchKind, QString>> expected = {
        {SearchKind::site, "s1"},
        {SearchKind::site, "s2"},
        {SearchKind::employee, "e1"},
        {SearchKind::employee, "e3"},
        {SearchKind::externalSupport, "x1"},
        {SearchKind::supportCompany, "c1"},
        {SearchKind::report, "r0"},
        {SearchKind::report, "r1"},
        {SearchKind::report, "r2"},
    };
    EXPECT_EQ(order, expected);

    const std::vector<SearchGroup> groups = groupByKind(search(d, "東"));
    // Stops the test on a wrong count, since the subscripts below would otherwise run past the
    // end.
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(groups[0].kind, SearchKind::site);
    EXPECT_EQ(groups[1].kind, SearchKind::employee);
    EXPECT_EQ(groups[1].hits.size(), 2u);
    EXPECT_EQ(groups[4].kind, SearchKind::report);
    EXPECT_EQ(groups[4].hits.size(), 3u);
}

TEST(CliSearch, PrintsHitsAsJsonLinesOrGroupedText) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("d");
    {
        // The inner block ends the Store's life before runCli opens the same directory, so the
        // command works from what save() wrote.
        Store store;
        // save() takes no path, so load() has to come first to name the directory. Nothing has
        // created that directory yet, and load() must accept this.
        store.load(dir);
        store.data.sites = {SiteOf("s1", "本町\"ビル\"").address("A町").aliases({"X"})};
        store.data.employees = {EmployeeOf("e1", "本田")};
        store.data.reports = {ReportOf("r1").by("山田").on(april(3)).with(WorkOf().site("本町").content("配線\n点検"))};
        store.save();
    }

    const CliRun json = runCli({"search", "本", "--json", "--data-dir", dir});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QStringList lines = json.out.split('\n', Qt::SkipEmptyParts);
    // One line per hit. The report's content contains a line break, which must be escaped in the
    // JSON; a raw one would split the object and make four lines.
    ASSERT_EQ(lines.size(), 3);
    const char* kinds[] = {"site", "employee", "report"};
    const char* ids[] = {"s1", "e1", "r1"};
    for (int i = 0; i < 3; ++i) {
        const Json o = parseJson(lines[i].toStdString());
        ASSERT_TRUE(o.isObject()) << lines[i].toStdString();
        // Exactly four members, so adding a field to the output breaks this test on purpose of the
        // format being fixed.
        EXPECT_EQ(o.asObject().size(), 4u);
        EXPECT_EQ(o.find("kind")->toQString(), kinds[i]);
        EXPECT_EQ(o.find("id")->toQString(), ids[i]);
        ASSERT_NE(o.find("title"), nullptr);
        ASSERT_NE(o.find("subtitle"), nullptr);
    }
    // Quotes, and the line break below, must survive the trip through the JSON writer and parser
    // unchanged.
    EXPECT_EQ(parseJson(lines[0].toStdString()).find("title")->toQString(), "本町\"ビル\"");
    EXPECT_EQ(parseJson(lines[2].toStdString()).find("subtitle")->toQString(), "2025/04/03 / 本町 / 配線\n点検");

    const CliRun text = runCli({"search", "本", "--data-dir", dir});
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    // A heading with the count opens each group, titles are indented by two spaces and subtitles
    // by four. A line break inside a subtitle repeats the indent, so the second line of the
    // content stays under its hit. Blank lines stand between groups only, not after the last.
    EXPECT_EQ(text.out,
              "現場（1件）\n"
              "  本町\"ビル\"\n"
              "    A町 / Alias: X\n"
              "\n"
              "自社社員（1件）\n"
              "  本田\n"
              "    在籍\n"
              "\n"
              "日報（1件）\n"
              "  2025/04/03　山田\n"
              "    2025/04/03 / 本町 / 配線\n"
              "    点検\n");

    // Finding nothing is a success, with exit code 0. The text form says so in a sentence; the
    // JSON form prints nothing, so a program reading it line by line simply gets no hits.
    const CliRun none = runCli({"search", "見つからない", "--data-dir", dir});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, "該当するデータがありません\n");
    const CliRun noneJson = runCli({"search", "見つからない", "--json", "--data-dir", dir});
    EXPECT_EQ(noneJson.exitCode, 0);
    EXPECT_EQ(noneJson.out, "");

    // Leaving out the query is a usage error, unlike a query without hits: exit code 2 and a
    // message on the error stream.
    const CliRun missing = runCli({"search", "--data-dir", dir});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_FALSE(missing.err.isEmpty());
}
